/*
 * Exercises MoveFileNoReplace, MoveFileToUniqueName and FreeSpaceNear on files in a temporary
 * directory. Most tests set allowRename to false, which forces the copy path even though source
 * and target share a file system. The progress callback both records reports and, by returning
 * false, stops a copy midway. The cases check that a move neither replaces nor writes through an
 * existing target, and that a failed copy leaves the source whole with no target behind. They also
 * cover kept permission bits, the (1) marks added to taken names, and the reuse of an identical
 * file left by an interrupted move.
 */
#include "core/file_move.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "core/nw_utils.h"
#include "platform/file_replace.h"
#include "tests/support/temp_dir.h"

namespace lumen {
namespace {

// Builds count bytes from the position alone, so equal counts give equal content. i*131 on its own
// would repeat every 256 bytes; adding i/7 shifts each repeat, so a chunk written at the wrong
// offset changes the result.
std::string Pattern(std::size_t count) {
    std::string s(count, '\0');
    for (std::size_t i = 0; i < count; ++i)
        s[i] = static_cast<char>((i * 131 + i / 7) & 0xFF);
    return s;
}

class FileMoveTest : public test::TempDirTest {};

TEST_F(FileMoveTest, RenameOrCopyMovesTheWholeFile) {
    // Runs once with rename allowed and once forcing a copy. The target is unlinked at the end of
    // each pass so that the second pass does not meet an existing file and get EEXIST.
    for (const bool allowRename : {true, false}) {
        SCOPED_TRACE(allowRename);
        // 2 * kFileMoveChunk + 12345 bytes needs three pieces, the last one partial, so every kind
        // of progress report occurs.
        const std::string content = Pattern(2 * kFileMoveChunk + 12345);
        const std::string from = tmp.WriteFile("src/ep.mp3", content);
        const std::string to = tmp / "dst/ep.mp3";
        ASSERT_TRUE(ForceFolders(tmp / "dst"));
        std::vector<std::pair<std::int64_t, std::int64_t>> reports;
        FileMoveOptions options;
        options.allowRename = allowRename;
        options.progress = [&](std::int64_t copied, std::int64_t total) {
            reports.emplace_back(copied, total);
            return true;
        };
        ASSERT_EQ(0, MoveFileNoReplace(from, to, options));
        EXPECT_FALSE(FileExists(from));
        EXPECT_EQ(content, tmp.ReadFile("dst/ep.mp3"));
        if (allowRename) {
            EXPECT_TRUE(reports.empty()); // same file system: a rename, nothing copied
        } else {
            const std::int64_t total = static_cast<std::int64_t>(content.size());
            const std::int64_t chunk = static_cast<std::int64_t>(kFileMoveChunk);
            const std::vector<std::pair<std::int64_t, std::int64_t>> expected{
                {0, total}, {chunk, total}, {2 * chunk, total}, {total, total}};
            EXPECT_EQ(expected, reports);
        }
        ::unlink(to.c_str());
    }
}

TEST_F(FileMoveTest, CopyKeepsThePermissionBits) {
    const std::string from = tmp.WriteFile("a.sh", "#!/bin/sh\n");
    // A mode with execute bits and no access for others must be carried over for the check below
    // to match.
    ASSERT_EQ(0, ::chmod(from.c_str(), 0750));
    FileMoveOptions options;
    options.allowRename = false;
    ASSERT_EQ(0, MoveFileNoReplace(from, tmp / "b.sh", options));
    struct stat st {};
    ASSERT_EQ(0, ::stat((tmp / "b.sh").c_str(), &st));
    EXPECT_EQ(0750u, st.st_mode & 0777u);
}

TEST_F(FileMoveTest, FailedCopyLeavesTheSourceAndNoPartialTarget) {
    const std::string content = Pattern(3 * kFileMoveChunk);
    const std::string from = tmp.WriteFile("src/ep.mp3", content);
    FileMoveOptions options;
    options.allowRename = false;
    std::int64_t lastCopied = -1;
    options.progress = [&](std::int64_t copied, std::int64_t) {
        lastCopied = copied;
        return copied < static_cast<std::int64_t>(kFileMoveChunk); // fails after the first piece
    };
    // With copied equal to one chunk the callback returns false, MoveFileNoReplace returns
    // ECANCELED, and lastCopied shows that no further report followed.
    EXPECT_EQ(ECANCELED, MoveFileNoReplace(from, tmp / "ep.mp3", options));
    EXPECT_EQ(static_cast<std::int64_t>(kFileMoveChunk), lastCopied);
    EXPECT_EQ(content, tmp.ReadFile("src/ep.mp3"));
    // The source keeps all 3 chunks, and nothing is left under the final name.
    EXPECT_FALSE(tmp.Exists("ep.mp3"));
}

TEST_F(FileMoveTest, NeverReplacesAnExistingTarget) {
    for (const bool allowRename : {true, false}) {
        SCOPED_TRACE(allowRename);
        const std::string from = tmp.WriteFile("new.mp3", "new");
        const std::string to = tmp.WriteFile("old.mp3", "old");
        FileMoveOptions options;
        options.allowRename = allowRename;
        // Both the rename path and the copy path refuse an existing target with EEXIST and leave
        // both files untouched.
        EXPECT_EQ(EEXIST, MoveFileNoReplace(from, to, options));
        EXPECT_EQ("new", tmp.ReadFile("new.mp3"));
        EXPECT_EQ("old", tmp.ReadFile("old.mp3"));
    }
}

TEST_F(FileMoveTest, NeverWritesThroughALinkAtTheTarget) {
    const std::string victim = tmp.WriteFile("victim.txt", "keep");
    // The target name is a symbolic link to a regular file. The move still reports EEXIST, and
    // neither the linked file nor the source changes.
    ASSERT_EQ(0, ::symlink(victim.c_str(), (tmp / "ep.mp3").c_str()));
    const std::string from = tmp.WriteFile("src/ep.mp3", "audio");
    FileMoveOptions options;
    options.allowRename = false;
    EXPECT_EQ(EEXIST, MoveFileNoReplace(from, tmp / "ep.mp3", options));
    EXPECT_EQ("keep", tmp.ReadFile("victim.txt"));
    EXPECT_EQ("audio", tmp.ReadFile("src/ep.mp3"));
}

TEST_F(FileMoveTest, MissingSourceOrTargetFolderFailsCleanly) {
    // Called without options. A missing source gives ENOENT and creates nothing at the target.
    EXPECT_EQ(ENOENT, MoveFileNoReplace(tmp / "nothing.mp3", tmp / "x.mp3"));
    EXPECT_FALSE(tmp.Exists("x.mp3"));
    const std::string from = tmp.WriteFile("ep.mp3", "audio");
    FileMoveOptions options;
    options.allowRename = false;
    // A target folder that does not exist gives ENOENT; the folders are not created, and the
    // source stays in place.
    EXPECT_EQ(ENOENT, MoveFileNoReplace(from, tmp / "no/such/folder/ep.mp3", options));
    EXPECT_EQ("audio", tmp.ReadFile("ep.mp3"));
}

TEST_F(FileMoveTest, UniqueNamesAppendOneMarkPerTakenName) {
    tmp.WriteFile("dst/ep1.mp3", "first");
    const struct {
        const char* content;
        const char* expected;
    } cases[] = {{"second", "dst/ep1(1).mp3"}, {"third", "dst/ep1(1)(1).mp3"}};
    for (const auto& c : cases) {
        const std::string from = tmp.WriteFile("src/ep1.mp3", c.content);
        // error starts at -1, so the check below proves it is set to 0 on success.
        int error = -1;
        EXPECT_EQ(tmp / c.expected, MoveFileToUniqueName(from, tmp / "dst/ep1.mp3", {}, error));
        EXPECT_EQ(0, error);
        EXPECT_EQ(c.content, tmp.ReadFile(c.expected));
    }
    EXPECT_EQ("first", tmp.ReadFile("dst/ep1.mp3"));

    int error = 0;
    // On failure the returned path is empty and error holds the errno-style code, here ENOENT for
    // a missing source.
    EXPECT_EQ("", MoveFileToUniqueName(tmp / "src/gone.mp3", tmp / "dst/gone.mp3", {}, error));
    EXPECT_EQ(ENOENT, error);
}

TEST_F(FileMoveTest, FreeSpaceComesFromTheNearestExistingFolder) {
    const std::int64_t here = FreeSpaceNear(tmp.Path());
    EXPECT_GT(here, 0);
    // The same file system, so only other writers on the machine make a difference.
    const std::int64_t below = FreeSpaceNear(tmp / "player/not/yet/made/");
    EXPECT_GT(below, 0);
    // The tolerance of 1 << 30 bytes, 1 GiB, allows for other writers between the two calls.
    EXPECT_LT(std::llabs(below - here), std::int64_t{1} << 30);
    EXPECT_FALSE(FolderExists(tmp / "player"));
    // -1 marks failure: an empty or relative path has no existing ancestor to measure, while the
    // root folder gives 0 or more.
    EXPECT_EQ(-1, FreeSpaceNear(""));
    EXPECT_EQ(-1, FreeSpaceNear("relative/folder"));
    EXPECT_GT(FreeSpaceNear("/"), -1);
}

TEST_F(FileMoveTest, AcrossDrivesAFileWithTheSameBytesIsTheCopyOfAnInterruptedMove) {
    // A crash between the copy and the deletion of its source left both.
    const struct {
        std::vector<std::pair<const char*, std::string>> before; // in dst
        std::string content;                                     // of the source
        const char* expected;
        std::vector<std::string> after; // in dst
    } cases[] = {
        {{{"ep1.mp3", Pattern(5000)}}, Pattern(5000), "ep1.mp3", {"ep1.mp3"}},
        {{{"ep1.mp3", "other"}, {"ep1(1).mp3", Pattern(5000)}},
         Pattern(5000),
         "ep1(1).mp3",
         {"ep1(1).mp3", "ep1.mp3"}},
        // Same size, other bytes: another file, so a copy under the next name.
        {{{"ep1.mp3", "abcde"}}, "ABCDE", "ep1(1).mp3", {"ep1(1).mp3", "ep1.mp3"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        // dst is cleared before each case so that files from the previous case cannot take names.
        std::filesystem::remove_all(tmp / "dst");
        for (const auto& [name, content] : c.before)
            tmp.WriteFile(std::string("dst/") + name, content);
        const std::string from = tmp.WriteFile("src/ep1.mp3", c.content);
        FileMoveOptions options;
        options.allowRename = false;
        int error = -1;
        EXPECT_EQ(tmp / (std::string("dst/") + c.expected),
                  MoveFileToUniqueName(from, tmp / "dst/ep1.mp3", options, error));
        EXPECT_EQ(0, error);
        // The source is removed in every case, including when an existing copy is reused instead
        // of copying again.
        EXPECT_FALSE(FileExists(from));
        EXPECT_TRUE(tmp.ReadFile(std::string("dst/") + c.expected) == c.content);
        // after is written in byte order, where '(' sorts before '.', because it is compared whole
        // against the folder listing.
        EXPECT_EQ(tmp.List("dst"), c.after);
    }
}

TEST_F(FileMoveTest, ACopyIsWrittenUnderAHiddenNameAndRemovedWhenItFails) {
    const std::string content = Pattern(3 * kFileMoveChunk);
    const std::string from = tmp.WriteFile("src/ep.mp3", content);
    ASSERT_TRUE(ForceFolders(tmp / "dst"));
    FileMoveOptions options;
    options.allowRename = false;
    std::vector<std::string> seen;
    options.progress = [&](std::int64_t copied, std::int64_t) {
        // The listing is taken at each report after the first. The copy is cancelled at 2 chunks,
        // so seen holds dst as it was midway through the copy.
        if (copied > 0)
            seen = tmp.List("dst");
        return copied < static_cast<std::int64_t>(2 * kFileMoveChunk);
    };
    EXPECT_EQ(ECANCELED, MoveFileNoReplace(from, tmp / "dst/ep.mp3", options));
    // While it copied, the episode's name did not exist yet.
    ASSERT_EQ(seen.size(), 1u);
    // Midway through the copy, the only entry is a file with a temporary name. After cancellation
    // it is removed and dst is empty.
    EXPECT_TRUE(IsTempFileName(seen[0])) << seen[0];
    EXPECT_TRUE(tmp.List("dst").empty());
    EXPECT_TRUE(tmp.ReadFile("src/ep.mp3") == content);
}

} // namespace
} // namespace lumen
