// The installed message pump, ProcessMessages and RunWhilePumping.
#include "core/message_pump.h"

#include <atomic>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

#include "core/main_thread.h"
#include "core/shutdown_flag.h"

namespace lumen {

namespace {
std::mutex g_pumpMutex;
// Guarded by g_pumpMutex. CurrentPump hands out a copy of the pointer, so a pump removed during a
// call stays alive until that call returns.
std::shared_ptr<const MessagePump> g_pump;

std::shared_ptr<const MessagePump> CurrentPump() {
    std::lock_guard lock(g_pumpMutex);
    return g_pump;
}
} // namespace

void SetMessagePump(MessagePump pump) {
    auto p = pump ? std::make_shared<const MessagePump>(std::move(pump)) : nullptr;
    std::lock_guard lock(g_pumpMutex);
    g_pump = std::move(p);
}

bool HasMessagePump() {
    return CurrentPump() != nullptr;
}

void ProcessMessages(std::chrono::milliseconds maxWait) {
    if (const auto pump = CurrentPump())
        (*pump)(maxWait);
    else
        std::this_thread::sleep_for(maxWait);
}

void RunWhilePumping(const std::function<void()>& work) {
    // An adapter that ignores the stop flag.
    RunWhilePumping([&work](const std::atomic<bool>&) { work(); });
}

void RunWhilePumping(const std::function<void(const std::atomic<bool>& stop)>& work) {
    RunWhilePumping(work, nullptr);
}

void RunWhilePumping(const std::function<void(const std::atomic<bool>& stop)>& work,
                     const std::atomic<bool>* cancel) {
    const auto cancelled = [cancel] { return cancel && cancel->load(); };
    // Starts out true when a shutdown or a cancel already happened, so the work can end at once.
    std::atomic<bool> stop{ShutdownRequested() || cancelled()};
    MainThread* mainThread = GetMainThread();
    if (!mainThread || !mainThread->IsMainThread() || !HasMessagePump()) {
        // No pump runs here: whoever sets cancel does so from another thread.
        work(cancel && !stop ? *cancel : stop);
        return;
    }
    std::atomic<bool> done{false};
    std::exception_ptr error;
    // Captures by reference; the join below keeps stop, done and error alive for the whole run.
    std::thread worker([&] {
        try {
            work(stop);
        } catch (...) {
            error = std::current_exception();
        }
        done = true;
        // Wakes a pump that waits for the next event.
        mainThread->Post([] {});
    });
    // Polls every 50 ms so that a shutdown or a cancel turns stop on while the work runs.
    while (!done) {
        ProcessMessages(std::chrono::milliseconds(50));
        if (ShutdownRequested() || cancelled())
            stop = true;
    }
    // Joins first, then rethrows the worker's exception on the calling thread.
    worker.join();
    if (error)
        std::rethrow_exception(error);
}

} // namespace lumen
