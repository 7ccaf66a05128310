/*
 * Exercises WorkerPool from outside, through its counters and through tasks that block on a Gate,
 * so a test can freeze the pool in a known state, check the counts and then release it. Each wait
 * goes through WaitUntil with a timeout and is asserted, so a pool that stalls fails the test
 * instead of hanging it. The last test checks the SyncPool helper, which runs its queue only when
 * RunAll is called.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "core/log_sink.h"
#include "engine/worker_pool.h"
#include "tests/support/captured_log.h"
#include "tests/support/process.h"
#include "tests/support/sync_pool.h"

using namespace lumen;
using lumen::test::WaitUntil;
using namespace std::chrono_literals;

namespace {

// Holds tasks until the test opens it.
class Gate {
public:
    // Waiting on the predicate covers spurious wakeups and an Open that came before Wait; once
    // open, the gate stays open, so every later Wait returns at once.
    void Wait() {
        std::unique_lock l(m_mutex);
        m_cv.wait(l, [this] { return m_open; });
    }
    void Open() {
        {
            // The flag is set under the mutex so a waiter cannot check it, miss it and then sleep
            // past the notify.
            std::lock_guard l(m_mutex);
            m_open = true;
        }
        m_cv.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_open = false;
};

} // namespace

TEST(WorkerPoolTest, RunsAtMostItsLimitAtOnce) {
    WorkerPool pool("P", 3);
    Gate gate;
    std::atomic<int> running{0}, peak{0}, done{0};
    for (int i = 0; i < 12; ++i)
        pool.Submit([&] {
            // Each task raises peak to its own count with a compare-exchange loop; a failed
            // exchange refreshes seen, and the loop stops once now is no longer above it.
            const int now = ++running;
            int seen = peak.load();
            while (now > seen && !peak.compare_exchange_weak(seen, now)) {
            }
            gate.Wait();
            --running;
            ++done;
        });
    // With a limit of 3 and 12 tasks all parked at the gate, exactly 3 run and 12 - 3 = 9 wait in
    // the queue.
    ASSERT_TRUE(WaitUntil([&] { return running.load() == 3; }, 10s));
    EXPECT_EQ(pool.ThreadCount(), 3);
    EXPECT_EQ(pool.RunningCount(), 3);
    EXPECT_EQ(pool.QueuedCount(), 9u);
    gate.Open();
    ASSERT_TRUE(WaitUntil([&] { return done.load() == 12; }, 10s));
    EXPECT_EQ(peak.load(), 3);
    EXPECT_EQ(pool.ThreadCount(), 3); // the threads stay for later work
}

TEST(WorkerPoolTest, WaitingTasksRunInSubmissionOrder) {
    WorkerPool pool("P", 1);
    Gate gate;
    std::mutex m;
    std::vector<int> order;
    // This task holds the only thread, so all 20 following tasks are queued before any runs, and
    // their order then depends only on the queue.
    pool.Submit([&] { gate.Wait(); });
    for (int i = 0; i < 20; ++i)
        pool.Submit([&, i] {
            std::lock_guard l(m);
            order.push_back(i);
        });
    gate.Open();
    ASSERT_TRUE(WaitUntil(
        [&] {
            std::lock_guard l(m);
            return order.size() == 20;
        },
        10s));
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(order[static_cast<std::size_t>(i)], i);
}

TEST(WorkerPoolTest, AThrowingTaskIsLoggedAndTheThreadLivesOn) {
    test::CapturedLog log;
    WorkerPool pool("CheckerPool", 1);
    std::atomic<int> after{0};
    // The log must hold two lines, one per throw, the first naming the pool and the exception's
    // message; the single thread must live on to run the third task.
    pool.Submit([] { throw std::runtime_error("feed exploded"); });
    pool.Submit([] { throw 42; });
    pool.Submit([&] { ++after; });
    ASSERT_TRUE(WaitUntil([&] { return after.load() == 1; }, 10s));
    EXPECT_EQ(pool.ThreadCount(), 1);
    const auto lines = log.JoinedLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("CheckerPool"), std::string::npos);
    EXPECT_NE(lines[0].find("feed exploded"), std::string::npos);
}

TEST(WorkerPoolTest, LimitsBelowOneCountAsOne) {
    // Zero and negative limits, from the constructor or from SetMaxCount, must read back as 1 and
    // still run work.
    for (int limit : {0, -1, -100}) {
        WorkerPool pool("P", limit);
        EXPECT_EQ(pool.MaxCount(), 1);
        pool.SetMaxCount(limit);
        EXPECT_EQ(pool.MaxCount(), 1);
        std::atomic<bool> ran{false};
        pool.Submit([&] { ran = true; });
        EXPECT_TRUE(WaitUntil([&] { return ran.load(); }, 10s));
    }
}

TEST(WorkerPoolTest, StartedThreadsNeverExceedTheLimit) {
    WorkerPool pool("P", 4);
    pool.StartThreads(2);
    EXPECT_EQ(pool.ThreadCount(), 2);
    // Two threads are already started and 10 more are asked for, but the limit of 4 caps the count
    // at 4, not 12.
    pool.StartThreads(10);
    EXPECT_EQ(pool.ThreadCount(), 4);
}

TEST(WorkerPoolTest, LoweringTheLimitEndsIdleThreadsAndRaisingItServesTheQueue) {
    WorkerPool pool("P", 4);
    pool.StartThreads(4);
    pool.SetMaxCount(2);
    // Idle threads above the lowered limit end on their own, so the count is polled rather than
    // checked at once.
    EXPECT_TRUE(WaitUntil([&] { return pool.ThreadCount() == 2; }, 10s));

    Gate gate;
    std::atomic<int> running{0};
    for (int i = 0; i < 5; ++i)
        pool.Submit([&] {
            ++running;
            gate.Wait();
        });
    ASSERT_TRUE(WaitUntil([&] { return running.load() == 2; }, 10s));
    EXPECT_EQ(pool.QueuedCount(), 3u);
    // Two tasks run and three wait; raising the limit to 5 must start the three queued ones
    // without any new submission.
    pool.SetMaxCount(5);
    EXPECT_TRUE(WaitUntil([&] { return running.load() == 5; }, 10s));
    gate.Open();
}

TEST(WorkerPoolTest, ShutdownDropsWaitingTasksAndRefusesNewOnes) {
    auto pool = std::make_unique<WorkerPool>("P", 1);
    Gate gate;
    std::atomic<int> ran{0};
    // After held.reset() the second task's copy is the only owner, so watch expiring shows that
    // the dropped task's closure was destroyed.
    auto held = std::make_shared<int>(7);
    std::weak_ptr<int> watch = held;
    pool->Submit([&] {
        gate.Wait();
        ++ran;
    });
    pool->Submit([&, held] { ++ran; });
    held.reset();
    ASSERT_TRUE(WaitUntil([&] { return pool->RunningCount() == 1; }, 10s));
    // The waiting task can leave the queue only by being dropped; then the
    // running one may finish.
    std::thread opener([&] {
        WaitUntil([&] { return pool->QueuedCount() == 0; }, 10s);
        gate.Open();
    });
    // The opener opens the gate only once the queue is empty, so Shutdown has to drop the waiting
    // task before the running one can finish.
    pool->Shutdown(); // waits for the running task
    opener.join();
    EXPECT_EQ(ran.load(), 1);
    EXPECT_TRUE(watch.expired()); // the dropped task released what it held
    EXPECT_EQ(pool->ThreadCount(), 0);
    // A refused task never runs: ran stays 1 through a second Shutdown and the pool's destruction.
    EXPECT_FALSE(pool->Submit([&] { ++ran; }));
    pool->Shutdown();
    pool.reset();
    EXPECT_EQ(ran.load(), 1);
}

TEST(WorkerPoolTest, ShutdownAsksRunningTasksToStopAndWaitsForThem) {
    WorkerPool pool("P", 2);
    Gate gate;
    std::atomic<int> stopCalls{0}, ended{0};
    for (int i = 0; i < 2; ++i)
        pool.SubmitStoppable(
            [&] {
                gate.Wait();
                ++ended;
            },
            [&] {
                ++stopCalls;
                // One shared gate: the first stop request releases both tasks.
                gate.Open();
            });
    ASSERT_TRUE(WaitUntil([&] { return pool.RunningCount() == 2; }, 10s));
    // Should the stop requests never come, the tasks still end (and the test fails).
    std::thread rescue([&] {
        WaitUntil([&] { return stopCalls.load() == 2; }, 30s);
        gate.Open();
    });
    pool.Shutdown();
    EXPECT_EQ(stopCalls.load(), 2);
    EXPECT_EQ(ended.load(), 2);
    EXPECT_EQ(pool.ThreadCount(), 0);
    rescue.join();
}

TEST(WorkerPoolTest, ShutdownWaitsBoundedForATaskThatDoesNotStop) {
    test::CapturedLog log;
    auto pool = std::make_unique<WorkerPool>("Slow", 1);
    // The stop callback does nothing, so the task stays blocked; with a 50 ms bound, Shutdown must
    // give up, log one line naming the pool and return while the task still runs.
    pool->SetShutdownWait(50ms);
    Gate gate;
    std::atomic<bool> ended{false};
    std::atomic<bool> shutdownReturned{false};
    auto held = std::make_shared<int>(1);
    std::weak_ptr<int> watch = held;
    pool->SubmitStoppable(
        [&, held] {
            gate.Wait();
            ended = true;
        },
        [] {});
    held.reset();
    ASSERT_TRUE(WaitUntil([&] { return pool->RunningCount() == 1; }, 10s));
    // Opens the gate only after Shutdown has returned (or much later, when it hangs).
    std::thread opener([&] {
        WaitUntil([&] { return shutdownReturned.load(); }, 30s);
        gate.Open();
    });
    pool->Shutdown();
    shutdownReturned = true;
    EXPECT_FALSE(ended.load());
    EXPECT_FALSE(pool->Submit([] {}));
    const auto lines = log.JoinedLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("Slow"), std::string::npos) << lines[0];
    // The pool may go while its last task ends on its own.
    pool.reset();
    opener.join();
    EXPECT_TRUE(WaitUntil([&] { return ended.load() && watch.expired(); }, 10s));
}

TEST(WorkerPoolTest, IdleThreadsAreReused) {
    WorkerPool pool("P", 8);
    for (int round = 0; round < 5; ++round) {
        std::atomic<bool> ran{false};
        pool.Submit([&] { ran = true; });
        ASSERT_TRUE(WaitUntil([&] { return ran.load(); }, 10s));
        // Waiting for RunningCount to reach 0 leaves the thread idle before the next round, so
        // every round reuses it and ThreadCount stays 1 under a limit of 8.
        ASSERT_TRUE(WaitUntil([&] { return pool.RunningCount() == 0; }, 10s));
    }
    EXPECT_EQ(pool.ThreadCount(), 1);
}

TEST(SyncPoolTest, RunsOnRequestInOrderAndRecordsFailures) {
    lumen::test::SyncPool pool;
    std::vector<int> order;
    pool.Submit([&] { order.push_back(1); });
    pool.Submit([&] {
        order.push_back(2);
        // A task submitted from inside a running task runs in the same RunAll, after the current
        // one; RunAll counts all three tasks, and only the throw's message is recorded.
        pool.Submit([&] { order.push_back(3); });
        throw std::runtime_error("boom");
    });
    EXPECT_TRUE(order.empty());
    EXPECT_EQ(pool.RunAll(), 3);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(pool.Failures(), (std::vector<std::string>{"boom"}));
    pool.Shutdown();
    EXPECT_FALSE(pool.Submit([] {}));
}
