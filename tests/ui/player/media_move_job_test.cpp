// The player page's background moves: one file after the other, never
// replacing, and a cancel that stops between files.
#include "ui/player/media_move_job.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>

#include "core/nw_utils.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace lumen {
namespace {

// True once the job is done; false when it is still at work after the bound.
bool WaitDone(const MediaMoveJob& job) {
    return test::WaitUntil([&] { return job.Done(); }, std::chrono::seconds(30));
}

TEST(MediaMoveJobTest, MovesEachFileAndGoesOnAfterAFailure) {
    test::TempDir tmp;
    const std::string a = tmp.WriteFile("lib/S/a.mp3", "a");
    const std::string b = tmp.WriteFile("lib/S/deep/b.mp3", "b");
    tmp.WriteFile("player/S/a.mp3", "taken");
    MediaMoveJob job({{a, tmp / "player/S/a.mp3"}, {b, tmp / "player/S/deep/b.mp3"}});
    ASSERT_TRUE(WaitDone(job)) << "the moves did not end";
    EXPECT_EQ(job.Errors(), (std::vector<int>{EEXIST, 0}));
    EXPECT_FALSE(job.Succeeded());
    EXPECT_EQ(tmp.ReadFile("player/S/a.mp3"), "taken");
    EXPECT_EQ(tmp.ReadFile("lib/S/a.mp3"), "a");
    EXPECT_EQ(tmp.ReadFile("player/S/deep/b.mp3"), "b");
}

TEST(MediaMoveJobTest, ACancelStopsBetweenFiles) {
    test::TempDir tmp;
    std::vector<MediaMove> moves;
    for (int i = 0; i < 20; ++i)
        moves.push_back(
            {tmp.WriteFile("lib/" + std::to_string(i), "x"), tmp / ("player/" + std::to_string(i))});
    MediaMoveJob job(moves);
    job.Cancel();
    ASSERT_TRUE(WaitDone(job)) << "the moves did not end";
    // Every file is either moved whole or untouched, and nothing after the
    // first one left behind was moved.
    bool stopped = false;
    for (std::size_t i = 0; i < moves.size(); ++i) {
        const int error = job.Errors()[i];
        ASSERT_TRUE(error == 0 || error == ECANCELED) << error;
        EXPECT_EQ(FileExists(moves[i].to), error == 0);
        EXPECT_EQ(FileExists(moves[i].from), error != 0);
        if (error != 0)
            stopped = true;
        else
            EXPECT_FALSE(stopped) << i;
    }
    EXPECT_EQ(job.Succeeded(), !stopped);
}

} // namespace
} // namespace lumen
