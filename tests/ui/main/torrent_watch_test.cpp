/*
 * Tests the folder watch that emits scanDue once a watched tree has stayed quiet for a given
 * number of milliseconds after a change. The watch gets its quiet time at construction, is
 * switched by Setup(enabled, folder) and is halted by Stop. Each test counts scanDue while it runs
 * the event loop.
 */
#include "ui/main/torrent_watch.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>
#include <filesystem>

#include "tests/core/gui/qt_app.h"
#include "tests/core/gui/tick_counter.h"
#include "tests/support/temp_dir.h"

namespace lumen {
namespace {

namespace fs = std::filesystem;

// Runs the event loop for ms milliseconds so that file events and the watch's timer are delivered.
// Each processEvents call spends at most 10 ms.
void PumpFor(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

TEST(TorrentWatch, ABurstSpreadOverTimeGivesOneScanAfterItsLastChange) {
    test::TestApp();
    test::TempDir tmp;
    fs::create_directories(tmp / "done");
    // 400 ms quiet time, against writes 150 ms apart below.
    TorrentWatch watch(nullptr, 400);
    int scans = 0;
    QObject::connect(&watch, &TorrentWatch::scanDue, [&] { ++scans; });
    watch.Setup(true, tmp / "done");
    ASSERT_TRUE(watch.Active());
    for (int i = 0; i < 4; ++i) {
        tmp.WriteFile("done/part" + std::to_string(i), "x");
        PumpFor(150); // less than the quiet time each
    }
    // Four writes over about 600 ms, each within 400 ms of the one before, so no scan has come
    // yet.
    EXPECT_EQ(scans, 0);
    // Each scan, and then a quiet time more without another.
    ASSERT_TRUE(QTest::qWaitFor([&] { return scans > 0; }, 10000));
    ASSERT_TRUE(test::WaitTicksOf(400, 1));
    EXPECT_EQ(scans, 1);
    // A single later write gives exactly one more scan.
    tmp.WriteFile("done/later", "x");
    ASSERT_TRUE(QTest::qWaitFor([&] { return scans > 1; }, 10000));
    ASSERT_TRUE(test::WaitTicksOf(400, 1));
    EXPECT_EQ(scans, 2);
}

TEST(TorrentWatch, ALinkLoopNeitherHangsNorScans) {
    test::TestApp();
    test::TempDir tmp;
    fs::create_directories(tmp / "done/a");
    // A symlink back to the watched folder makes the tree loop. Setup must return, and the link
    // must not count as a change.
    fs::create_directory_symlink(tmp / "done", tmp / "done/a/loop");
    TorrentWatch watch(nullptr, 100);
    int scans = 0;
    QObject::connect(&watch, &TorrentWatch::scanDue, [&] { ++scans; });
    watch.Setup(true, tmp / "done");
    EXPECT_TRUE(watch.Active());
    ASSERT_TRUE(test::WaitTicksOf(100, 3)) << "three of the watch's quiet times";
    EXPECT_EQ(scans, 0);
}

TEST(TorrentWatch, OffOrWithoutAFolderWatchesNothingAndStopDropsADueScan) {
    test::TestApp();
    test::TempDir tmp;
    TorrentWatch watch(nullptr, 200);
    int scans = 0;
    QObject::connect(&watch, &TorrentWatch::scanDue, [&] { ++scans; });
    // Off, or on with an empty folder, leaves the watch inactive. Only "on" with a folder
    // activates it.
    watch.Setup(false, tmp.Path());
    EXPECT_FALSE(watch.Active());
    watch.Setup(true, "");
    EXPECT_FALSE(watch.Active());
    watch.Setup(true, tmp.Path());
    EXPECT_TRUE(watch.Active());
    tmp.WriteFile("f", "x");
    PumpFor(50);
    // Stop comes 50 ms after the write, well inside the 200 ms quiet time, so the pending scan
    // must be dropped.
    watch.Stop();
    ASSERT_TRUE(test::WaitTicksOf(200, 2)) << "two of the watch's quiet times";
    EXPECT_EQ(scans, 0);
}

} // namespace
} // namespace lumen
