#pragma once
// Seeing that a database's committer has stopped (TData::StopCommitter has
// begun), from the thread that may hold the database lock: once it has, a
// record handed over is written at once on the caller's thread.
#include <atomic>
#include <chrono>
#include <exception>
#include <memory>
#include <thread>

#include "engine/data.h"

namespace lumen::test {

// Hands over empty records until one is written on this thread; false when
// bound passes first. The records handed over before the stop join its last
// round and change nothing.
inline bool WaitUntilCommitterStopped(TData& data, std::chrono::milliseconds bound) {
    const auto end = std::chrono::steady_clock::now() + bound;
    const std::thread::id caller = std::this_thread::get_id();
    const auto inlineRun = std::make_shared<std::atomic<bool>>(false);
    for (;;) {
        data.CommitLater([] {},
                         [inlineRun, caller](std::exception_ptr) {
                             if (std::this_thread::get_id() == caller)
                                 *inlineRun = true;
                         });
        if (*inlineRun)
            return true;
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

} // namespace lumen::test
