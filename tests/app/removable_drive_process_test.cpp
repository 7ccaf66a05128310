// The program's start-up and shutdown with removable-drive mode: the program
// runs in a private mount namespace in which the disk that holds it says it is
// removable, so the real start-up and shutdown steps run the mode.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "core/nw_utils.h"
#include "engine/common_helpers.h"
#include "platform/storage_probe.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

using namespace lumen;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// The full name of a program on PATH ("" when missing): processes start without a PATH search.
std::string FindProgram(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string rest = path ? path : "/usr/bin:/bin";
    while (!rest.empty()) {
        const std::size_t colon = rest.find(':');
        const std::string folder = rest.substr(0, colon);
        rest = colon == std::string::npos ? std::string() : rest.substr(colon + 1);
        if (!folder.empty() && ::access((folder + "/" + name).c_str(), X_OK) == 0)
            return folder + "/" + name;
    }
    return {};
}

class RemovableDriveProcessTest : public test::TempDirTest {
protected:
    void SetUp() override {
        IsolateEnvironment();
        dataFolder = tmp / "home/.local/share/Nordwick Software/" + GetVersionFolderName() + "/";
        tempFolder = tmp / "home/.cache/Nordwick Software/Lumenvale 2.0/__Lumenvale__/";
        stickFolder = tmp / "stick/Podcasts/";
        ASSERT_TRUE(ForceFolders(dataFolder, 0700));
        // The stick carries its download folder: the start-up checks that it is writable.
        ASSERT_TRUE(ForceFolders(stickFolder));

        // The program and its data folder must share a mount whose block
        // device the kernel lists; its flag is then laid over with "1".
        const StorageProbe probe;
        const auto programMount = probe.MountOf(LUMENVALE_EXE);
        const auto dataMount = probe.MountOf(dataFolder);
        if (!programMount || !dataMount || programMount->mountPoint != dataMount->mountPoint)
            GTEST_SKIP() << "the program and the temporary folder lie on different mounts";
        flagFile = probe.RemovableFlagFile(*programMount);
        if (flagFile.empty())
            GTEST_SKIP() << "the program's mount has no block device";
        removableFlag = tmp.WriteFile("removable", "1\n");
        unshare = FindProgram("unshare");
        if (unshare.empty())
            GTEST_SKIP() << "no unshare program";
        const auto probeRun = test::RunProcess(
            {unshare, "-m", "sh", "-c", "mount --bind \"$0\" \"$1\"", removableFlag, flagFile});
        if (probeRun.exitCode != 0)
            GTEST_SKIP() << "no private mount namespace here: " << probeRun.err;
    }

    // The program with the given parameters, on a removable drive or not.
    std::vector<std::string> Args(bool removable, std::vector<std::string> params = {"/mini"}) const {
        std::vector<std::string> argv;
        if (removable)
            argv = {
                unshare, "-m",          "sh",    "-c", "mount --bind \"$1\" \"$2\" && shift 2 && exec \"$@\"",
                "sh",    removableFlag, flagFile};
        argv.push_back(LUMENVALE_EXE);
        argv.insert(argv.end(), params.begin(), params.end());
        return argv;
    }
    void StartFirst(test::BackgroundProcess& process, bool removable) {
        ::unlink((tmp / "run/LumenvaleMutex.socket").c_str());
        process.Start(Args(removable), {}, tmp.Path());
        ASSERT_TRUE(test::WaitUntil(
            [&] { return tmp.Exists("run/LumenvaleMutex.socket") || !process.Running(); }, 30s));
        ASSERT_TRUE(process.Running()) << process.ErrorOutput();
    }
    void WriteSettings() {
        tmp.WriteFile(Relative(dataFolder) + "settings.xml",
                      "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\r\n<Lumenvale>\r\n  <Settings>\r\n"
                      "    <DownloadPath>" +
                          stickFolder + "</DownloadPath>\r\n  </Settings>\r\n</Lumenvale>\r\n");
    }
    std::string Relative(const std::string& path) const { return path.substr(tmp.Path().size() + 1); }
    std::string Settings() const { return tmp.ReadFile(Relative(dataFolder) + "settings.xml"); }
    static bool Holds(const std::string& text, const std::string& part) {
        return text.find(part) != std::string::npos;
    }
    // The instance takes requests before its database exists: waits for the
    // settings that the start-up step saves.
    bool SettingsComeToHold(const std::string& part) const {
        return test::WaitUntil([&] { return Holds(Settings(), part); }, 30s);
    }
    const std::string kInTheMode = "<SavedDownloadPath>";

    std::string dataFolder, tempFolder, stickFolder, flagFile, removableFlag, unshare;
};

} // namespace

TEST_F(RemovableDriveProcessTest, StartUpEntersTheModeAfterTheDatabaseAndShutdownEndsIt) {
    WriteSettings();
    test::BackgroundProcess program;
    StartFirst(program, true);
    // Saved at start: downloads go to the private folder, the run is recorded.
    ASSERT_TRUE(SettingsComeToHold(kInTheMode)) << Settings();
    const std::string running = Settings();
    EXPECT_TRUE(Holds(running, "<DownloadPath>" + tempFolder + "</DownloadPath>")) << running;
    EXPECT_TRUE(Holds(running, "<SavedDownloadPath>" + stickFolder + "</SavedDownloadPath>")) << running;
    EXPECT_TRUE(FileExists(dataFolder + "Lumenvale.db"));
    tmp.WriteFile(Relative(tempFolder) + "Show/ep.mp3", "downloaded during the run");

    const auto end = program.Stop(60s);
    EXPECT_EQ(end.exitCode, 0) << end.err;
    EXPECT_EQ(tmp.ReadFile(Relative(stickFolder) + "Show/ep.mp3"), "downloaded during the run");
    EXPECT_FALSE(fs::exists(tempFolder));
    const std::string ended = Settings();
    EXPECT_TRUE(Holds(ended, "<DownloadPath>" + stickFolder + "</DownloadPath>")) << ended;
    EXPECT_TRUE(Holds(ended, "<SavedDownloadPath/>")) << ended;
}

TEST_F(RemovableDriveProcessTest, WithoutItsDatabaseTheProgramNeverEntersTheMode) {
    WriteSettings();
    ASSERT_TRUE(ForceFolders(dataFolder + "Lumenvale.db", 0700)); // a folder cannot be opened
    const auto run = test::RunProcess(Args(true), {}, 60s, tmp.Path());
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_FALSE(Holds(Settings(), "SavedDownloadPath"));
    EXPECT_FALSE(fs::exists(tempFolder));
}

TEST_F(RemovableDriveProcessTest, AKilledRunIsUndoneAndItsDownloadsReachTheStickLater) {
    WriteSettings();
    {
        test::BackgroundProcess program;
        StartFirst(program, true);
        ASSERT_TRUE(SettingsComeToHold(kInTheMode)) << Settings();
        tmp.WriteFile(Relative(tempFolder) + "Show/ep.mp3", "downloaded, then killed");
        ::kill(program.Pid(), SIGKILL);
        program.Wait(30s);
    }
    ASSERT_TRUE(Holds(Settings(), "<DownloadPath>" + tempFolder + "</DownloadPath>"));

    // From the fixed disk: the user's folder is back before anything else runs.
    {
        test::BackgroundProcess program;
        StartFirst(program, false);
        ASSERT_TRUE(SettingsComeToHold("<SavedDownloadPath/>")) << Settings();
        const std::string restored = Settings();
        EXPECT_TRUE(Holds(restored, "<DownloadPath>" + stickFolder + "</DownloadPath>")) << restored;
        EXPECT_TRUE(Holds(restored, "<SavedDownloadPath/>")) << restored;
        EXPECT_EQ(program.Stop(60s).exitCode, 0);
        EXPECT_TRUE(FileExists(tempFolder + "Show/ep.mp3"));
        EXPECT_TRUE(Holds(tmp.ReadFile(Relative(dataFolder) + "Lumenvale.log"), tempFolder));
    }

    // From the stick again: the waiting download moves at the end.
    test::BackgroundProcess program;
    StartFirst(program, true);
    ASSERT_TRUE(SettingsComeToHold(kInTheMode)) << Settings();
    EXPECT_EQ(program.Stop(60s).exitCode, 0);
    EXPECT_EQ(tmp.ReadFile(Relative(stickFolder) + "Show/ep.mp3"), "downloaded, then killed");
    EXPECT_FALSE(fs::exists(tempFolder));
}
