// "cmake --install" puts the program where a desktop finds it, and the
// installed program starts from there.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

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

    // The installed program runs and ends as the built one does.
    test::BackgroundProcess program;
    program.Start({prefix + "/bin/lumenvale", "/mini"}, {}, tmp.Path());
    ASSERT_TRUE(
        test::WaitUntil([&] { return tmp.Exists("run/LumenvaleMutex.socket") || !program.Running(); }, 60s));
    ASSERT_TRUE(program.Running()) << program.ErrorOutput();
    const auto end = program.Stop(30s);
    EXPECT_FALSE(end.timedOut);
    EXPECT_EQ(end.exitCode, 0) << end.err;
}

} // namespace
