/*
 * Tests FolderWatcher, which watches a folder and every folder below it through one descriptor. It
 * adds watches for folders made later, drops the watches of removed folders, and does not follow
 * symbolic links. Drain polls that descriptor and calls ReadEvents until the events stop.
 */
#include "platform/folder_watcher.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <poll.h>

#include "tests/support/temp_dir.h"

namespace lumen {
namespace {

namespace fs = std::filesystem;

// Reads events until none arrive for a short while; true when any change came.
bool Drain(FolderWatcher& w) {
    bool changed = false;
    pollfd p{w.Fd(), POLLIN, 0};
    // Each poll waits up to 200 ms, so Drain returns only after a quiet spell. ReadEvents stands
    // first in the "||", so it runs on every round even after a change has been seen.
    while (::poll(&p, 1, 200) > 0)
        changed = w.ReadEvents() || changed;
    return changed;
}

TEST(FolderWatcher, ReportsChangesInNewNestedFoldersToo) {
    test::TempDir tmp;
    fs::create_directories(tmp / "done/old");
    FolderWatcher w;
    ASSERT_TRUE(w.Start(tmp / "done"));
    // One watch for done and one for done/old.
    EXPECT_EQ(w.WatchCount(), 2u);
    EXPECT_FALSE(Drain(w));

    fs::create_directories(tmp / "done/new/deeper");
    EXPECT_TRUE(Drain(w));
    // Both new folders got a watch, giving four: done, old, new and deeper.
    EXPECT_EQ(w.WatchCount(), 4u);
    // A file finished in the new nested folder is seen.
    tmp.WriteFile("done/new/deeper/ep.mp3", "x");
    EXPECT_TRUE(Drain(w));
    fs::rename(tmp / "done/old", tmp / "done/renamed");
    EXPECT_TRUE(Drain(w));
}

TEST(FolderWatcher, LinksAreNotFollowedSoALoopEnds) {
    test::TempDir tmp;
    fs::create_directories(tmp / "done/a");
    fs::create_directory_symlink(tmp / "done", tmp / "done/a/loop");
    fs::create_directories(tmp / "elsewhere");
    fs::create_directory_symlink(tmp / "elsewhere", tmp / "done/out");
    FolderWatcher w;
    ASSERT_TRUE(w.Start(tmp / "done"));
    EXPECT_EQ(w.WatchCount(), 2u); // done and done/a
    tmp.WriteFile("elsewhere/f", "x");
    // The file is written in done/out's target, which has no watch, so no change arrives.
    EXPECT_FALSE(Drain(w));
}

TEST(FolderWatcher, AFolderRemovedAndMadeAgainIsWatchedAgain) {
    test::TempDir tmp;
    fs::create_directories(tmp / "done/sub");
    FolderWatcher w;
    ASSERT_TRUE(w.Start(tmp / "done"));
    fs::remove(tmp / "done/sub");
    Drain(w);
    // The removed folder's watch is gone, leaving only the one on done.
    EXPECT_EQ(w.WatchCount(), 1u);
    fs::create_directories(tmp / "done/sub");
    Drain(w);
    EXPECT_EQ(w.WatchCount(), 2u);
    tmp.WriteFile("done/sub/f", "x");
    EXPECT_TRUE(Drain(w));
}

TEST(FolderWatcher, NoFolderNoWatch) {
    test::TempDir tmp;
    FolderWatcher w;
    // A missing folder, a regular file and an empty path all make Start fail; with no watch,
    // ReadEvents reports nothing.
    EXPECT_FALSE(w.Start(tmp / "missing"));
    EXPECT_FALSE(w.Active());
    tmp.WriteFile("file", "x");
    EXPECT_FALSE(w.Start(tmp / "file"));
    EXPECT_FALSE(w.Start(""));
    EXPECT_FALSE(w.ReadEvents());
}

} // namespace
} // namespace lumen
