/*
 * Tests that RunInBackground runs work on a WorkerPool thread and hands its result to a callback
 * on the main thread. SetUp installs a QueuedMainThread as the main thread, and TearDown shuts the
 * pool down before clearing it. Each test pumps that queue until its callback sets a flag. The
 * tests cover a value, an exception that arrives as text, and a shut-down pool that refuses the
 * job.
 */
#include "engine/run_in_background.h"

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>

#include "core/main_thread.h"
#include "engine/worker_pool.h"

namespace lumen {
namespace {

using namespace std::chrono_literals;

class RunInBackgroundTest : public ::testing::Test {
protected:
    void SetUp() override { SetMainThread(&main); }
    void TearDown() override {
        pool.Shutdown();
        SetMainThread(nullptr);
    }

    // Pumps the main thread until done is set or the time is up.
    template <class Done> bool PumpUntil(Done done) {
        // A 10 s deadline pumped in 20 ms slices makes a lost callback fail the test instead of
        // hanging it; the last done() check counts a completion from the final pump.
        const auto end = std::chrono::steady_clock::now() + 10s;
        while (!done() && std::chrono::steady_clock::now() < end)
            main.WaitAndPump(20ms);
        return done();
    }

    QueuedMainThread main;
    // A single worker thread, so jobs run one at a time off the main thread.
    WorkerPool pool{"background", 1};
};

TEST_F(RunInBackgroundTest, TheResultReachesTheMainThread) {
    const std::thread::id mainId = std::this_thread::get_id();
    std::thread::id workedOn, doneOn;
    bool done = false;
    BackgroundResult<int> got;
    ASSERT_TRUE(RunInBackground<int>(
        pool,
        [&] {
            workedOn = std::this_thread::get_id();
            return 42;
        },
        [&](BackgroundResult<int> r) {
            doneOn = std::this_thread::get_id();
            got = std::move(r);
            done = true;
        }));
    ASSERT_TRUE(PumpUntil([&] { return done; }));
    // The work must run on the worker, and the callback must be marshalled back to the main
    // thread.
    EXPECT_NE(workedOn, mainId);
    EXPECT_EQ(doneOn, mainId);
    EXPECT_TRUE(got.ok);
    EXPECT_EQ(got.value, 42);
}

TEST_F(RunInBackgroundTest, AnExceptionOfTheWorkArrivesAsItsText) {
    bool done = false;
    BackgroundResult<std::string> got;
    RunInBackground<std::string>(
        pool, []() -> std::string { throw std::runtime_error("no feed there"); },
        [&](BackgroundResult<std::string> r) {
            got = std::move(r);
            done = true;
        });
    ASSERT_TRUE(PumpUntil([&] { return done; }));
    // ok is false, and the exception's what() text is carried in error.
    EXPECT_FALSE(got.ok);
    EXPECT_EQ(got.error, "no feed there");
}

TEST_F(RunInBackgroundTest, ARefusingPoolSaysSo) {
    pool.Shutdown();
    bool called = false;
    // A pool that is shut down makes RunInBackground return false.
    EXPECT_FALSE(RunInBackground<int>(
        pool, [] { return 1; }, [&](BackgroundResult<int>) { called = true; }));
    // One pump shows that no callback was queued for the refused job either.
    main.Pump();
    EXPECT_FALSE(called);
}

} // namespace
} // namespace lumen
