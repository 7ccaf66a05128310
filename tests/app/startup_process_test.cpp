#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "core/nw_utils.h"
#include "engine/common_helpers.h"
#include "engine/settings_dm.h"
#include "platform/instance_channel.h"
#include "platform/url_schemes.h"
#include "tests/support/lang_fixture.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

using namespace lumen;
using namespace std::chrono_literals;

namespace {

class StartupProcessTest : public test::TempDirTest {
protected:
    void SetUp() override {
        IsolateEnvironment();
        dataFolder = tmp / "home/.local/share/Nordwick Software/" + GetVersionFolderName() + "/";
        socket = tmp / "run/LumenvaleMutex.socket";
    }

    std::vector<std::string> Args(std::vector<std::string> params) const {
        params.insert(params.begin(), LUMENVALE_EXE);
        return params;
    }
    test::ProcessResult Run(const std::vector<std::string>& params, const test::EnvChanges& env = {}) {
        return test::RunProcess(Args(params), env, 60s, tmp.Path());
    }
    // Starts the first instance and waits until it takes requests.
    void StartFirst(test::BackgroundProcess& first) {
        first.Start(Args({"/mini"}), {}, tmp.Path());
        ASSERT_TRUE(test::WaitUntil(
            [&] { return tmp.Exists("run/LumenvaleMutex.socket") || !first.Running(); }, 30s));
        ASSERT_TRUE(first.Running()) << first.ErrorOutput();
    }
    std::string LogFile() const { return tmp.ReadFile(dataFolder + "Lumenvale.log"); }

    std::string dataFolder;
    std::string socket;
};

} // namespace

TEST_F(StartupProcessTest, ALaterStartWithoutAnAddressMakesTheFirstShowItself) {
    test::BackgroundProcess first;
    StartFirst(first);
    const auto second = Run({});
    EXPECT_EQ(second.exitCode, 0) << second.err;
    // "/cleanflagged" in a later start only asks the first instance to show itself.
    const auto third = Run({"/cleanflagged"});
    EXPECT_EQ(third.exitCode, 0) << third.err;
    // A close request sent afterwards is handled after the popups.
    ASSERT_TRUE(SendInstanceRequest(socket, InstanceRequest::Close, 5s));
    const auto end = first.Wait(30s);
    ASSERT_FALSE(end.timedOut);
    EXPECT_EQ(end.exitCode, 0) << end.err;
    const std::string log = LogFile();
    EXPECT_NE(log.find("**** Logging Enabled"), std::string::npos);
    EXPECT_NE(log.find("Single instance: show request from a later start"), std::string::npos) << log;
}

TEST_F(StartupProcessTest, SigtermEndsTheFirstInstanceCleanly) {
    test::BackgroundProcess first;
    StartFirst(first);
    const auto end = first.Stop(30s);
    EXPECT_FALSE(end.timedOut);
    EXPECT_EQ(end.signal, 0);
    EXPECT_EQ(end.exitCode, 0) << end.err;
    // The shutdown wrote the log, closed the database and saved the settings.
    EXPECT_NE(LogFile().find("**** Logging Enabled"), std::string::npos);
    EXPECT_TRUE(FileExists(dataFolder + "Lumenvale.db"));
    EXPECT_TRUE(FileExists(dataFolder + "settings.xml"));
    // The next start is the first instance again. (The first ended at once and
    // left its socket, which the next first instance replaces.)
    ASSERT_EQ(::unlink(socket.c_str()), 0);
    test::BackgroundProcess again;
    StartFirst(again);
    EXPECT_EQ(again.Stop(30s).exitCode, 0);
}

TEST_F(StartupProcessTest, UninstallWithoutADisplayAgreesToNothing) {
    const std::string command = "\"" + std::string(LUMENVALE_EXE) + "\" %1";
    ASSERT_TRUE(RegisterProtocol("pcast", command, "podcast feeds"));
    ASSERT_TRUE(RegisterProtocol("podcast", command, "podcast feeds"));
    ASSERT_TRUE(ForceFolders(dataFolder, 0700));
    tmp.WriteFile(dataFolder.substr(tmp.Path().size() + 1) + "notes.txt", "mine");
    const test::EnvChanges noDisplay{
        {"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}, {"QT_QPA_PLATFORM", std::nullopt}};

    const auto refused = Run({"/uninstall", tmp / "home"}, noDisplay);
    EXPECT_EQ(refused.exitCode, 0) << refused.err;
    EXPECT_NE(refused.err.find("Nothing was deleted"), std::string::npos) << refused.err;

    const auto asked = Run({"/uninstall", "\"" + dataFolder + "\""}, noDisplay);
    EXPECT_EQ(asked.exitCode, 0) << asked.err;
    EXPECT_NE(
        asked.err.find("Uninstall: Do you want to completely delete all user data for Lumenvale, including\n"
                       "your subscriptions"),
        std::string::npos)
        << asked.err;
    // Nobody could answer, so nothing was deleted; the handlers are gone.
    EXPECT_EQ(tmp.ReadFile(dataFolder + "notes.txt"), "mine");
    EXPECT_FALSE(IsProtocolOwner("pcast", command));
    EXPECT_FALSE(IsProtocolOwner("podcast", command));
    EXPECT_FALSE(FileExists(SchemeHandlerEntryFile()));
    // It never started the program: no instance took the lock.
    EXPECT_FALSE(tmp.Exists("run/LumenvaleMutex.socket"));
}

TEST_F(StartupProcessTest, ALaterStartHandsItsAddressOverThroughNumberedFiles) {
    test::BackgroundProcess first;
    StartFirst(first);
    const auto second = Run({"http://host/feed.xml"});
    EXPECT_EQ(second.exitCode, 0) << second.err;
    // The running instance takes a file at its next pick-up tick; until then
    // it holds the address.
    const auto handedOver = [&](const std::string& name, const std::string& address) {
        std::ifstream in(dataFolder + name, std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        return text == address + "\r\n" || !tmp.Exists(dataFolder + name);
    };
    EXPECT_TRUE(handedOver("1.sub", "http://host/feed.xml"));
    // A link of our own scheme; with "/uninstall" it is only handed over.
    const auto third = Run({"pcast://host/other.xml", "/uninstall", dataFolder});
    EXPECT_EQ(third.exitCode, 0) << third.err;
    EXPECT_TRUE(handedOver("2.sub", "http://host/other.xml"));
    EXPECT_TRUE(test::WaitUntil([&] { return !tmp.Exists(dataFolder + "1.sub"); }, 30s))
        << "the running instance picks the address up";
    EXPECT_TRUE(FileExists(dataFolder + "Lumenvale.db"));
    // No address: a capital scheme name, or an address in the second parameter.
    EXPECT_EQ(Run({"HTTP://host/x.xml"}).exitCode, 0);
    EXPECT_EQ(Run({"/mini", "http://host/y.xml"}).exitCode, 0);
    EXPECT_FALSE(FileExists(dataFolder + "3.sub"));
    // The counter lives on in the per-user registry.
    EXPECT_NE(
        tmp.ReadFile("home/.config/Nordwick Software/Lumenvale 1.0/State/.values").find("SubscribeCounter"),
        std::string::npos);
    EXPECT_EQ(first.Stop(30s).exitCode, 0);
}

TEST_F(StartupProcessTest, CleanFlaggedUnansweredChangesNothingAndEnds) {
    const auto r = Run({"/cleanflagged"}, {{"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find("Are you sure that you want to clear the table with flagged episodes?"),
              std::string::npos)
        << r.err;
    EXPECT_TRUE(FileExists(dataFolder + "Lumenvale.db"));
}

TEST_F(StartupProcessTest, TheDownloadFolderIsCheckedBeforeTheProgramRuns) {
    const test::EnvChanges noDisplay = {{"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}};
    // A folder on a drive that is not there: nobody can be asked, so the start ends.
    tmp.WriteFile(dataFolder.substr(tmp.Path().size() + 1) + "settings.xml",
                  "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\r\n<Lumenvale>\r\n  <Settings>\r\n"
                  "    <DownloadPath>" +
                      tmp / "usb/Podcasts/" + "</DownloadPath>\r\n  </Settings>\r\n</Lumenvale>\r\n");
    const auto r = Run({"/mini"}, noDisplay);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find("Unable to write to download directory: " + tmp / "usb/Podcasts/"),
              std::string::npos)
        << r.err;
    EXPECT_FALSE(tmp.Exists("usb"));

    // The default folder is made for a new user.
    ASSERT_EQ(::unlink((dataFolder + "settings.xml").c_str()), 0);
    ::unlink(socket.c_str()); // left by the start that ended at once
    test::BackgroundProcess first;
    StartFirst(first);
    EXPECT_EQ(first.Stop(30s).exitCode, 0);
    EXPECT_TRUE(FolderExists(tmp / "home/Podcasts"));
}

namespace {

// The program started from a folder of the test's own (a link to the built
// one), so that a translation file can lie beside it.
class TranslationFileProcessTest : public StartupProcessTest {
protected:
    void SetUp() override {
        StartupProcessTest::SetUp();
        ASSERT_TRUE(ForceFolders(tmp / "bin", 0700));
        exe = tmp / "bin/lumenvale";
        std::error_code ec;
        std::filesystem::create_hard_link(LUMENVALE_EXE, exe, ec);
        if (ec)
            std::filesystem::copy_file(LUMENVALE_EXE, exe);
    }
    test::ProcessResult RunBeside(std::vector<std::string> params) {
        params.insert(params.begin(), exe);
        return test::RunProcess(
            params,
            {{"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}, {"QT_QPA_PLATFORM", std::nullopt}},
            60s, tmp.Path());
    }
    std::string exe;
};

} // namespace

TEST_F(TranslationFileProcessTest, ADamagedFileEndsTheStartWithAnErrorNamingIt) {
    tmp.WriteFile("bin/Lumenvale.BTF", std::string("BABEL\0\0S_V_S_02.00\0\x05", 21));
    const auto r = RunBeside({"/mini"});
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_NE(r.err.find(tmp / "bin/Lumenvale.BTF"), std::string::npos) << r.err;
    // Before any other module: no instance, no database.
    EXPECT_FALSE(tmp.Exists("run/LumenvaleMutex.socket"));
    EXPECT_FALSE(FileExists(dataFolder + "Lumenvale.db"));
}

TEST_F(TranslationFileProcessTest, TheStoredLanguageSpeaksInTheUninstallQuestion) {
    tmp.WriteFile("bin/Lumenvale.BTF", test::EnglishSwedishFile(test::AddSwedishLangTexts));
    ASSERT_TRUE(ForceFolders(dataFolder, 0700));
    {
        TSettingsDM settings(dataFolder);
        settings.LanguageSetting.SetAsString("swedish");
        settings.Settings.Save();
    }
    const auto r = RunBeside({"/uninstall", dataFolder});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find("Avinstallera: Do you want to completely delete"), std::string::npos) << r.err;
    EXPECT_TRUE(FileExists(dataFolder + "settings.xml"));
}
