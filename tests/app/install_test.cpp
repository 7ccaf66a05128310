// "cmake --install" puts the program where a desktop finds it, and the
// installed program starts from there.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "core/nw_utils.h"
#include "engine/common_helpers.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

using namespace lumen;
using namespace std::chrono_literals;

namespace {

class InstallTest : public test::TempDirTest {
protected:
    void SetUp() override { IsolateEnvironment(); }
};

TEST_F(InstallTest, TheProgramItsHelpItsEntryAndItsIconGoWhereTheDesktopLooks) {
    const std::string prefix = tmp / "prefix";
    const auto install = test::RunProcess(
        {LUMEN_CMAKE_COMMAND, "--install", LUMEN_BUILD_DIR, "--prefix", prefix}, {}, 600s, tmp.Path());
    ASSERT_EQ(install.exitCode, 0) << install.out << install.err;

    for (const char* file :
         {"bin/lumenvale", "share/lumenvale/help/index.html", "share/lumenvale/help/HTML/settings.html",
          "share/lumenvale/help/HTML/import.html", "share/lumenvale/help/HTML/Forms/newfeed.html",
          "share/lumenvale/help/HTML/Forms/feedproperties.html", "share/applications/lumenvale.desktop",
          "share/icons/hicolor/scalable/apps/lumenvale.svg"})
        EXPECT_TRUE(FileExists(prefix + "/" + file)) << file;
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        const std::string px = std::to_string(size);
        EXPECT_TRUE(FileExists(prefix + "/share/icons/hicolor/" + px + "x" + px + "/apps/lumenvale.png"))
            << size;
    }
    const std::string entry = tmp.ReadFile("prefix/share/applications/lumenvale.desktop");
    EXPECT_EQ(entry.rfind("[Desktop Entry]\n", 0), 0u);
    for (const char* line : {"\nType=Application\n", "\nName=Lumenvale\n", "\nExec=lumenvale %u\n",
                             "\nIcon=lumenvale\n", "\nStartupWMClass=Lumenvale\n"})
        EXPECT_NE(entry.find(line), std::string::npos) << line;

    EXPECT_NE(entry.find("\nMimeType=x-scheme-handler/pcast;x-scheme-handler/podcast;\n"), std::string::npos);

    // The installed program runs and ends as the built one does. Its entry is
    // where the desktop looks, and the program found through PATH.
    const char* path = std::getenv("PATH");
    const test::EnvChanges desktop = {{"XDG_DATA_DIRS", prefix + "/share"},
                                      {"PATH", prefix + "/bin:" + (path ? path : "/usr/bin:/bin")}};
    const auto runOnce = [&](const std::string& program) {
        test::BackgroundProcess run;
        run.Start({program, "/mini"}, desktop, tmp.Path());
        ASSERT_TRUE(
            test::WaitUntil([&] { return tmp.Exists("run/LumenvaleMutex.socket") || !run.Running(); }, 60s));
        ASSERT_TRUE(run.Running()) << run.ErrorOutput();
        const auto end = run.Stop(30s);
        EXPECT_FALSE(end.timedOut);
        EXPECT_EQ(end.exitCode, 0) << end.err;
        ::unlink((tmp / "run/LumenvaleMutex.socket").c_str()); // left by the end at once
    };
    runOnce(prefix + "/bin/lumenvale");
    // It takes the links (silently, as a new user's settings say) through the
    // installed entry, and writes no entry of its own that would hide it.
    const std::string ours = "[Default Applications]\nx-scheme-handler/pcast=lumenvale.desktop;\n"
                             "x-scheme-handler/podcast=lumenvale.desktop;\n";
    EXPECT_EQ(tmp.ReadFile("home/.config/mimeapps.list"), ours);
    EXPECT_EQ(tmp.List("home/.local/share/applications"), std::vector<std::string>{});

    // A copy that is not installed (the build's) writes an entry of its own
    // name beside it, and the installed entry stays the one of its name.
    runOnce(LUMENVALE_EXE);
    EXPECT_EQ(tmp.List("home/.local/share/applications"),
              std::vector<std::string>{"lumenvale-local.desktop"});
    EXPECT_EQ(tmp.ReadFile("home/.config/mimeapps.list"),
              "[Default Applications]\nx-scheme-handler/pcast=lumenvale-local.desktop;\n"
              "x-scheme-handler/podcast=lumenvale-local.desktop;\n");
    // And the installed program takes the links back through its own entry.
    runOnce(prefix + "/bin/lumenvale");
    EXPECT_EQ(tmp.ReadFile("home/.config/mimeapps.list"), ours);
}

} // namespace
