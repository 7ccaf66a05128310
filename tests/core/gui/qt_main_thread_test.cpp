/*
 * Checks that work handed to QtMainThread from another thread runs on the thread pumping Qt
 * events, that InvokeAndWait blocks the caller until then, that work still queued when the
 * dispatcher is destroyed never runs, and that ProcessQtEvents wakes from its wait when work
 * arrives.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <atomic>
#include <thread>

#include "core/gui/qt_main_thread.h"
#include "tests/core/gui/qt_app.h"
#include "tests/support/thread_wait.h"

using namespace lumen;
using namespace std::chrono_literals;

namespace {
// Pumps events in slices of at most 10 ms until cond holds, and returns false once 10 s pass
// without it.
bool ProcessEventsUntil(const std::function<bool()>& cond) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!cond()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}
} // namespace

TEST(QtMainThread, WorkPostedFromAWorkerRunsInTheEventLoop) {
    test::TestApp();
    QtMainThread mt;
    std::atomic<int> ran{0};
    std::thread::id ranOn;
    // The worker posts all five items and is joined before any events are processed, so nothing
    // can run until the main thread pumps.
    std::thread worker([&] {
        for (int i = 0; i < 5; ++i)
            mt.Post([&] {
                ranOn = std::this_thread::get_id();
                ++ran;
            });
    });
    worker.join();
    ASSERT_TRUE(ProcessEventsUntil([&] { return ran == 5; }));
    EXPECT_EQ(ranOn, std::this_thread::get_id());
}

TEST(QtMainThread, InvokeAndWaitFromAWorkerRunsOnTheMainThread) {
    test::TestApp();
    QtMainThread mt;
    std::atomic<bool> done{false}, result{false};
    std::thread::id ranOn;
    std::thread worker([&] {
        // InvokeAndWait blocks the worker until the main thread runs the work, so the main thread
        // must pump events before joining, or the worker waits out its 10 s.
        result = mt.InvokeAndWait([&] { ranOn = std::this_thread::get_id(); }, 10s);
        done = true;
    });
    ASSERT_TRUE(ProcessEventsUntil([&] { return done.load(); }));
    worker.join();
    EXPECT_TRUE(result);
    EXPECT_EQ(ranOn, std::this_thread::get_id());
    EXPECT_TRUE(mt.IsMainThread());
}

TEST(QtMainThread, NothingRunsAfterTheDispatcherIsGone) {
    test::TestApp();
    int ran = 0;
    {
        // The dispatcher is destroyed with its work still queued, and the processEvents call below
        // must run nothing.
        QtMainThread mt;
        mt.Post([&] { ++ran; });
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(ran, 0);
}

TEST(QtMainThread, TheMessagePumpHandlesWorkThatArrivesWhileItWaits) {
    test::TestApp();
    QtMainThread mt;
    std::atomic<bool> ran{false};
    std::atomic<bool> sawWait{false};
    const pid_t pumping = test::CurrentThreadId();
    std::thread worker([&] {
        // The work arrives once the pump sleeps in its wait.
        sawWait = test::WaitUntilThreadSleeps(pumping, 10s);
        mt.Post([&] { ran = true; });
    });
    const auto start = std::chrono::steady_clock::now();
    while (!ran && std::chrono::steady_clock::now() - start < 20s)
        ProcessQtEvents(10s);
    const auto took = std::chrono::steady_clock::now() - start;
    worker.join();
    EXPECT_TRUE(sawWait) << "the pump never slept in a wait";
    EXPECT_TRUE(ran);
    // A duration under the 10 s wait shows the pump woke for the posted work instead of sleeping
    // to its deadline.
    EXPECT_LT(took, 10s) << "the pump slept through its whole wait instead of waking for the work";
    // With nothing to do it still comes back.
    ProcessQtEvents(1ms);
}
