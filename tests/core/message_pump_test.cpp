#include "core/message_pump.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>

#include "core/main_thread.h"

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
        // Ends only once the main thread has run what was posted to it.
        pumped.mainThread.Post([&] { handled = true; });
        while (!handled)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    EXPECT_TRUE(handled);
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
