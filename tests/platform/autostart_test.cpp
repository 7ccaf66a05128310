/*
 * Tests the XDG autostart entry: how a command's arguments become the Exec value, where the entry
 * file lives, how enable writes it and disable removes it, how isOn reads it back, and how
 * failures surface. The AutostartTest fixture gives each test a temporary folder and an
 * environment in which the entry lands at tmp/home/.config/autostart/lumenvale.desktop. Each Exec
 * value is checked in two ways: our own splitter must give back the exact arguments, and where GIO
 * is built in, GLib's reading of the saved file must give them back too.
 */
#include "platform/autostart.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <system_error>
#include <unistd.h>

#include "tests/platform/glib_desktop_entry.h"
#include "tests/support/desktop_exec.h"
#include "tests/support/temp_dir.h"

using namespace lumen;

namespace {

class AutostartTest : public test::TempDirTest {
protected:
    // Runs before every test, so no test touches the real home or XDG variables; until a test sets
    // XDG_CONFIG_HOME itself, the entry is expected under tmp/home/.config.
    void SetUp() override { IsolateEnvironment(); }
    // Relative to tmp; this is where the entry is expected whenever XDG_CONFIG_HOME gives no
    // usable absolute folder.
    const std::string kEntry = "home/.config/autostart/lumenvale.desktop";
};

} // namespace

TEST(DesktopExecLine, QuotesTheProgramAndEscapesWhatTheRulesReserve) {
    struct Case {
        std::vector<std::string> argv;
        std::string exec;
    };
    // Each case pins the exact text and then splits it back, so a quoting that reads differently
    // from the written arguments fails. In the fourth case the "%" of the path is doubled to "%%",
    // since a single one would start a field code. The last case shows that an argument with a
    // space and an empty argument are both quoted, while "/mini" stays bare.
    const Case cases[] = {
        {{"/usr/bin/lumenvale", "/mini"}, "\"/usr/bin/lumenvale\" /mini"},
        {{"/opt/my apps/lumenvale", "/mini"}, "\"/opt/my apps/lumenvale\" /mini"},
        // " ` $ escaped inside the quotes; the backslash once for Exec and once for the file.
        {{"/x/a\"b`c$d\\e", "/mini"}, "\"/x/a\\\\\"b\\\\`c\\\\$d\\\\\\\\e\" /mini"},
        {{"/x/100%/lumenvale", "/mini"}, "\"/x/100%%/lumenvale\" /mini"},
        {{"/x/lumenvale", "two words", ""}, "\"/x/lumenvale\" \"two words\" \"\""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DesktopExecLine(c.argv), c.exec) << c.argv[0];
        EXPECT_EQ(test::SplitDesktopExecValue(c.exec), c.argv) << c.exec;
    }
}

TEST_F(AutostartTest, TheEntryFileFollowsXdgConfigHome) {
    EXPECT_EQ(AutostartEntryFile(), tmp / kEntry);
    env.Set("XDG_CONFIG_HOME", tmp / "elsewhere");
    // With an absolute value the entry moves below it, under autostart/.
    EXPECT_EQ(AutostartEntryFile(), tmp / "elsewhere/autostart/lumenvale.desktop");
    // A relative value is not used.
    env.Set("XDG_CONFIG_HOME", "relative/config");
    EXPECT_EQ(AutostartEntryFile(), tmp / kEntry);
}

TEST_F(AutostartTest, EnableWritesTheEntryThatRunsTheCommandAndDisableRemovesIt) {
    XdgAutostart autostart;
    EXPECT_FALSE(autostart.isOn());
    const std::vector<std::string> command{"/home/u/my \"odd\" $dir/100% sure/lumenvale", "/mini"};
    autostart.enable(command);
    EXPECT_TRUE(autostart.isOn());
    const std::string entry = tmp.ReadFile(kEntry);
    // Everything before the Exec line must be exactly these three lines in this order; the Exec
    // line itself is compared by splitting, not as text.
    EXPECT_EQ(entry.substr(0, entry.find("Exec=")), "[Desktop Entry]\nType=Application\nName=Lumenvale\n");
    EXPECT_EQ(test::SplitDesktopExecValue(test::DesktopEntryExec(entry)), command);
    // Masking with perms::all drops the file type bits, leaving only the mode to compare with
    // 0644.
    EXPECT_EQ(std::filesystem::status(tmp / kEntry).permissions() & std::filesystem::perms::all,
              std::filesystem::perms(0644));
    // Only the entry is left in the folder: the write went through a renamed file.
    EXPECT_EQ(tmp.List("home/.config/autostart"), std::vector<std::string>{"lumenvale.desktop"});

    // Written again whole over a changed entry.
    tmp.WriteFile(kEntry, "[Desktop Entry]\nExec=old\nHidden=true\n");
    // The hand-written entry has Hidden=true, so it reads as off. Enable has to replace the whole
    // file, because rewriting only Exec would leave the Hidden line in force.
    EXPECT_FALSE(autostart.isOn());
    autostart.enable(command);
    EXPECT_TRUE(autostart.isOn());

    autostart.disable();
    EXPECT_FALSE(tmp.Exists(kEntry));
    EXPECT_FALSE(autostart.isOn());
    autostart.disable(); // nothing to remove is no error
}

TEST_F(AutostartTest, TheEntryRunsTheProgramWhateverItsPathHolds) {
    XdgAutostart autostart;
    // Each folder name holds characters the Exec rules reserve, or a line break; the program file
    // is made executable before enable runs.
    for (const char* folder : test::kAwkwardProgramFolders) {
        SCOPED_TRACE(folder);
        // GLib takes an entry only when its program exists.
        const std::string program = tmp.WriteFile(std::string("bin/") + folder + "/lumenvale", "#!/bin/sh\n");
        ::chmod(program.c_str(), 0755);
        const std::vector<std::string> command{program, "/mini"};
        autostart.enable(command);
        const std::string entry = tmp.ReadFile(kEntry);
        EXPECT_EQ(test::SplitDesktopExecValue(test::DesktopEntryExec(entry)), command);
        // Folders holding "%" are skipped for GLib, which looks for the program under the doubled
        // "%%" name and refuses the entry. The comparison is against an optional, so a refused
        // entry fails the check.
        if (test::GlibRunsProgramsIn(folder)) {
            EXPECT_EQ(test::GlibExecArguments(tmp / kEntry), command) << entry;
        }
    }
}

TEST_F(AutostartTest, IsOnReadsTheMainGroupOnly) {
    struct Case {
        const char* name;
        std::string content;
        bool on;
    };
    // Only keys of the [Desktop Entry] group count: an Exec or Hidden in another group is ignored,
    // and lines starting with "#" are comments. Blanks around "=" are allowed, and an Exec that is
    // empty or only blanks means off.
    const Case cases[] = {
        {"good", "[Desktop Entry]\nType=Application\nName=Lumenvale\nExec=\"/x/lumenvale\" /mini\n", true},
        {"empty Exec", "[Desktop Entry]\nType=Application\nExec=\n", false},
        {"blank Exec", "[Desktop Entry]\nExec=   \n", false},
        {"no Exec", "[Desktop Entry]\nType=Application\nName=Lumenvale\n", false},
        {"hidden", "[Desktop Entry]\nExec=/x/lumenvale\nHidden=true\n", false},
        {"hidden with blanks", "[Desktop Entry]\nHidden = true\nExec = /x/lumenvale\n", false},
        {"not hidden", "[Desktop Entry]\nExec=/x/lumenvale\nHidden=false\n", true},
        {"comment", "# Exec=/x/lumenvale\n[Desktop Entry]\n#Exec=/x\n", false},
        {"Exec of another group", "[Desktop Entry]\nType=Application\n[Desktop Action x]\nExec=/x\n", false},
        {"Hidden of another group", "[Desktop Entry]\nExec=/x\n[Desktop Action x]\nHidden=true\n", true},
        {"empty file", "", false},
    };
    XdgAutostart autostart;
    for (const auto& c : cases) {
        tmp.WriteFile(kEntry, c.content);
        EXPECT_EQ(autostart.isOn(), c.on) << c.name;
    }
    // A missing entry and a folder at the entry's path both read as off rather than raising.
    std::filesystem::remove(tmp / kEntry);
    EXPECT_FALSE(autostart.isOn()) << "no entry";
    std::filesystem::create_directories(tmp / kEntry);
    EXPECT_FALSE(autostart.isOn()) << "a folder in its place";
}

TEST_F(AutostartTest, AFileWhereTheFolderBelongsRaisesAndWritesNothing) {
    // A regular file stands where the autostart folder belongs, so the folder cannot be made and
    // the entry cannot be written.
    tmp.WriteFile("home/.config/autostart", "not a folder");
    XdgAutostart autostart;
    try {
        autostart.enable({"/x/lumenvale", "/mini"});
        FAIL() << "no error";
    } catch (const std::system_error& e) {
        // The error's message must name the blocking path.
        EXPECT_NE(std::string(e.what()).find(tmp / "home/.config/autostart"), std::string::npos) << e.what();
    }
    EXPECT_EQ(tmp.ReadFile("home/.config/autostart"), "not a folder");
    EXPECT_FALSE(autostart.isOn());
    EXPECT_NO_THROW(autostart.disable()); // nothing there to remove
}

TEST_F(AutostartTest, AnEntryThatCannotBeRemovedRaises) {
    XdgAutostart autostart;
    autostart.enable({"/x/lumenvale", "/mini"});
    // Leaving the folder readable and searchable but not writable keeps the entry readable while
    // its removal fails.
    std::filesystem::permissions(tmp / "home/.config/autostart",
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    // Root ignores the mode bits, so the removal would succeed and the test would prove nothing.
    if (::access((tmp / "home/.config/autostart").c_str(), W_OK) == 0)
        GTEST_SKIP() << "the folder stays writable (running as root)";
    EXPECT_THROW(autostart.disable(), std::system_error);
    // A failed disable leaves the entry in place, and isOn still reports it.
    EXPECT_TRUE(autostart.isOn());
    // Gives the owner write permission on the folder back.
    std::filesystem::permissions(tmp / "home/.config/autostart", std::filesystem::perms::owner_all);
}
