/*
 * Tests ReplaceFileContent, which writes a file's new content whole with a given mode and reports
 * success as a bool. It goes through a temporary file that is renamed over the target. A failure,
 * or a kill before the rename, leaves the old file as it was. The last test checks the name
 * predicates against the leftover patterns it lists.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

#include "platform/file_replace.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

using namespace lumen;

namespace {
class FileReplaceTest : public test::TempDirTest {};
} // namespace

TEST_F(FileReplaceTest, ReplacesTheContentWholeWithTheMode) {
    const std::string name = tmp.WriteFile("list", "old\n");
    // The mode is read back through stat with the file type bits masked off, and must be exactly
    // 0640.
    ASSERT_TRUE(ReplaceFileContent(name, "new\ncontent\n", 0640));
    EXPECT_EQ(tmp.ReadFile("list"), "new\ncontent\n");
    struct stat st {};
    ASSERT_EQ(::stat(name.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    // A target that does not exist yet is created, even with empty content.
    ASSERT_TRUE(ReplaceFileContent(tmp / "fresh", "", 0600));
    EXPECT_TRUE(tmp.Exists("fresh"));
}

TEST_F(FileReplaceTest, AFailureLeavesNoTraceAndTheOldFile) {
    // A missing parent folder makes the call fail.
    EXPECT_FALSE(ReplaceFileContent(tmp / "missing/list", "x", 0644));
    // The target is a folder: the rename fails and the temporary file goes.
    ASSERT_EQ(::mkdir((tmp / "folder").c_str(), 0700), 0);
    tmp.WriteFile("folder/inside", "keep");
    EXPECT_FALSE(ReplaceFileContent(tmp / "folder", "x", 0644));
    EXPECT_EQ(tmp.ReadFile("folder/inside"), "keep");
    // Counts every entry except the folder; zero proves that no temporary file was left behind.
    int entries = 0;
    for (const auto& e : std::filesystem::directory_iterator(tmp.Path()))
        entries += e.path().filename() != "folder";
    EXPECT_EQ(entries, 0);
}

TEST_F(FileReplaceTest, AKillBeforeTheRenameKeepsTheOldFileAndLeavesOnlyAHiddenTemporaryFile) {
    const std::string name = tmp.WriteFile("settings.xml", "old");
    // Runs the call in a process that is killed at the crash point named "replace-written", which
    // comes before the rename, as the test's name says.
    ASSERT_TRUE(test::KilledAtCrashPoint("replace-written", [&] { ReplaceFileContent(name, "new", 0600); }));
    EXPECT_EQ(tmp.ReadFile("settings.xml"), "old");
    const auto names = tmp.List();
    // Exactly two names remain: the temporary file, which the test expects first in the listing,
    // and the untouched target.
    ASSERT_EQ(names.size(), 2u);
    EXPECT_TRUE(IsTempFileName(names[0])) << names[0];
    EXPECT_EQ(names[1], "settings.xml");
}

// By these cases, a copy leftover is the exact base name followed by one or more groups of a dot
// and six letters or digits; five characters, a trailing dot, a hyphen or a longer base name do
// not match. The rewrite form is "MP3" or "ID3TMP", then six letters or digits, then ".tmp", in
// that exact case and with nothing before it.
TEST(EarlierTempFileNames, OneSuffixOrMoreAndTheRewriteForms) {
    const struct {
        const char* name;
        bool copyLeftover; // of "Lumenvale.db"
        bool rewrite;
    } cases[] = {
        {"Lumenvale.db.Ab12Cd", true, false},
        {"Lumenvale.db.Ab12Cd.XyZ789", true, false},
        {"Lumenvale.db.Ab12Cd.XyZ789.000000", true, false},
        {"Lumenvale.db", false, false},
        {"Lumenvale.db.", false, false},
        {"Lumenvale.db.Ab12C", false, false},
        {"Lumenvale.db.Ab12Cd.", false, false},
        {"Lumenvale.db.Ab12Cd.XyZ78", false, false},
        {"Lumenvale.db.Ab-2Cd", false, false},
        {"Lumenvale.db-journal", false, false},
        {"Lumenvale.dbx.Ab12Cd", false, false},
        {"MP3Ab12Cd.tmp", false, true},
        {"ID3TMPAb12Cd.tmp", false, true},
        {"MP3Ab12C.tmp", false, false},
        {"MP3Ab12Cd.TMP", false, false},
        {"mp3Ab12Cd.tmp", false, false},
        {"MP3Ab12Cd.mp3", false, false},
        {"XMP3Ab12Cd.tmp", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsEarlierTempFileName(c.name, "Lumenvale.db"), c.copyLeftover) << c.name;
        EXPECT_EQ(IsEarlierRewriteTempFileName(c.name), c.rewrite) << c.name;
    }
}
