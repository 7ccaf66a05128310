/*
 * Checks WalkFiles and RemoveTempFiles against folder trees built in a temporary directory. The
 * fixture's Walk joins each reported relative folder with the file name, and Sorted orders the
 * results so that tests indifferent to listing order can compare whole vectors. The cases cover
 * hidden files, nested and empty folders, a trailing slash on the root, the program's temporary
 * files, where a subfolder's files fall in the output, symbolic links, and missing or empty roots.
 */
#include "core/dir_walk.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace lumen {
namespace {

class DirWalkTest : public test::TempDirTest {
protected:
    // rel and name are joined with no separator, so a non-empty rel must already end in a slash,
    // as in "Daily News/b.mp3"; files at the top come with an empty rel.
    std::vector<std::string> Walk(const std::string& folder) {
        std::vector<std::string> seen;
        WalkFiles(folder,
                  [&](const std::string& rel, const std::string& name) { seen.push_back(rel + name); });
        return seen;
    }
    static std::vector<std::string> Sorted(std::vector<std::string> v) {
        std::sort(v.begin(), v.end());
        return v;
    }
};

TEST_F(DirWalkTest, ListsEveryFileBelowWithItsRelativeFolder) {
    tmp.WriteFile("root/a.mp3", "a");
    tmp.WriteFile("root/.hidden.mp3", "h");
    tmp.WriteFile("root/Daily News/b.mp3", "b");
    tmp.WriteFile("root/Daily News/deeper/c.mp3", "c");
    // An empty folder adds nothing to the output. Asserting mkdir's 0 return stops the test if
    // setup fails, so it cannot pass without the folder.
    ASSERT_EQ(0, ::mkdir((tmp / "root/empty").c_str(), 0755));
    const std::vector<std::string> expected{".hidden.mp3", "Daily News/b.mp3", "Daily News/deeper/c.mp3",
                                            "a.mp3"};
    EXPECT_EQ(expected, Sorted(Walk(tmp / "root")));
    // A trailing slash on the root must not double the separator or change any relative folder.
    EXPECT_EQ(expected, Sorted(Walk(tmp / "root/")));
}

TEST_F(DirWalkTest, TheProgramsTemporaryFilesAreNeverWalkedAndGoAtStart) {
    tmp.WriteFile("root/a.mp3", "a");
    tmp.WriteFile("root/.lumenvale-tmp-Ab12Cd", "left by a crash");
    tmp.WriteFile("root/Show/.lumenvale-tmp-000000", "left by a crash");
    // Names that only look alike are real files.
    for (const char* name :
         {".lumenvale-tmp-Ab12C", ".lumenvale-tmp-Ab12Cde", ".lumenvale-tmp-Ab.2Cd", "lumenvale-tmp-Ab12Cd"})
        tmp.WriteFile(std::string("root/Show/") + name, "real");
    // Each near-miss differs from the temporary pattern in one way: one character short, one too
    // long, a dot among the six characters, or no leading dot.
    const std::vector<std::string> real{"Show/.lumenvale-tmp-Ab.2Cd", "Show/.lumenvale-tmp-Ab12C",
                                        "Show/.lumenvale-tmp-Ab12Cde", "Show/lumenvale-tmp-Ab12Cd", "a.mp3"};
    EXPECT_EQ(real, Sorted(Walk(tmp / "root")));
    // Only the two exact-pattern files are deleted, one at the top and one in Show, so the count
    // is 2. The walk after the deletion matches the one before, because the walk had already
    // skipped them.
    EXPECT_EQ(2, RemoveTempFiles(tmp / "root"));
    EXPECT_EQ((std::vector<std::string>{"Show", "a.mp3"}), tmp.List("root"));
    EXPECT_EQ(real, Sorted(Walk(tmp / "root")));
}

TEST_F(DirWalkTest, AFolderIsWalkedWhereTheListingMeetsIt) {
    tmp.WriteFile("root/sub/x", "x");
    tmp.WriteFile("root/sub/y", "y");
    tmp.WriteFile("root/z", "z");
    const std::vector<std::string> seen = Walk(tmp / "root");
    ASSERT_EQ(3u, seen.size());
    // The two files of sub stand together, before or after z.
    const auto first = std::find(seen.begin(), seen.end(), "sub/x");
    const auto second = std::find(seen.begin(), seen.end(), "sub/y");
    ASSERT_NE(seen.end(), first);
    ASSERT_NE(seen.end(), second);
    // Positions that differ by exactly 1 show that the walk descends into sub as soon as the
    // listing meets it, rather than after all the top-level files.
    EXPECT_EQ(1, std::abs(static_cast<int>(first - second)));
}

TEST_F(DirWalkTest, LinksToFoldersAreNotFollowedSoALoopEnds) {
    tmp.WriteFile("root/sub/a.mp3", "a");
    tmp.WriteFile("outside/b.mp3", "b");
    // Three links lead to folders (an absolute loop back to root, a relative .. inside sub, and an
    // outside folder), one leads to a file, and one leads nowhere. Only the link to a file is
    // listed, as linked.mp3; no folder link is entered, so the walk ends.
    ASSERT_EQ(0, ::symlink((tmp / "root").c_str(), (tmp / "root/sub/loop").c_str()));
    ASSERT_EQ(0, ::symlink("..", (tmp / "root/sub/up").c_str()));
    ASSERT_EQ(0, ::symlink((tmp / "outside").c_str(), (tmp / "root/elsewhere").c_str()));
    ASSERT_EQ(0, ::symlink((tmp / "outside/b.mp3").c_str(), (tmp / "root/linked.mp3").c_str()));
    ASSERT_EQ(0, ::symlink((tmp / "gone").c_str(), (tmp / "root/broken.mp3").c_str()));
    const std::vector<std::string> expected{"linked.mp3", "sub/a.mp3"};
    EXPECT_EQ(expected, Sorted(Walk(tmp / "root")));
}

TEST_F(DirWalkTest, AMissingOrEmptyFolderNameGivesNothing) {
    EXPECT_TRUE(Walk(tmp / "missing").empty());
    // An empty folder name yields no entries at all.
    EXPECT_TRUE(Walk("").empty());
}

} // namespace
} // namespace lumen
