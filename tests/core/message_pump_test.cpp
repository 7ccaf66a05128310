#include "core/message_pump.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>

#include "core/main_thread.h"
#include "tests/support/process.h"

namespace lumen {
namespace {

class PumpedMainThread {
public:
    PumpedMainThread() {
        SetMainThread(&mainThread);
        SetMessagePump([this](std::chrono::milliseconds wait) { mainThread.WaitAndPump(wait); });
    }
    ~PumpedMainThread() {
        SetMessagePump({});
        SetMainThread(nullptr);
    }
    QueuedMainThread mainThread;
};

TEST(RunWhilePumping, WorkRunsElsewhereWhileTheMainThreadHandlesItsEvents) {
    PumpedMainThread pumped;
    std::atomic<bool> handled{false};
    std::thread::id workThread;
    RunWhilePumping([&] {
        workThread = std::this_thread::get_id();
        // Ends once the main thread has run what was posted to it (or the
        // bound has passed, which the check below reports).
        pumped.mainThread.Post([&] { handled = true; });
        test::WaitUntil([&] { return handled.load(); }, std::chrono::seconds(10));
    });
    EXPECT_TRUE(handled) << "the main thread did not run what was posted while it pumped";
    EXPECT_NE(workThread, std::this_thread::get_id());
}

TEST(RunWhilePumping, WhatTheWorkThrowsReachesTheCaller) {
    PumpedMainThread pumped;
    EXPECT_THROW(RunWhilePumping([] { throw std::runtime_error("probe failed"); }), std::runtime_error);
}

TEST(RunWhilePumping, WithoutAPumpOrOffTheMainThreadTheWorkRunsInline) {
    std::thread::id workThread;
    RunWhilePumping([&] { workThread = std::this_thread::get_id(); });
    EXPECT_EQ(workThread, std::this_thread::get_id());

    PumpedMainThread pumped;
    std::thread other([&] {
        RunWhilePumping([&] { workThread = std::this_thread::get_id(); });
        EXPECT_EQ(workThread, std::this_thread::get_id());
    });
    other.join();
}

} // namespace
} // namespace lumen
