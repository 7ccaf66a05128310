#pragma once
// A caller on the main thread that must wait for work done elsewhere keeps the
// window alive by handling the window's events while it waits. The application
// installs a pump over its event loop; tests install one over QueuedMainThread.
#include <atomic>
#include <chrono>
#include <functional>

namespace lumen {

// Handles the main thread's pending events, waiting at most maxWait for one to
// arrive. Runs on the main thread only.
using MessagePump = std::function<void(std::chrono::milliseconds maxWait)>;

// Installs the pump (an empty function removes it). Thread-safe.
void SetMessagePump(MessagePump pump);
bool HasMessagePump();
// Runs the installed pump once; without one it only sleeps maxWait.
void ProcessMessages(std::chrono::milliseconds maxWait);

// Runs work to its end and rethrows what it threw. Called on the main thread
// (core/main_thread.h) with a pump installed, work runs on a thread of its own
// while the pump keeps the window alive (so other events, timers and windows
// run meanwhile: callers check their state afterwards); anywhere else it runs
// in the calling thread.
void RunWhilePumping(const std::function<void()>& work);
// The same for work that can end early (a transfer given the flag): stop turns
// true when a shutdown is requested (core/shutdown_flag.h) while the main
// thread waits, so the work ends and never holds the shutdown up.
void RunWhilePumping(const std::function<void(const std::atomic<bool>& stop)>& work);
// The same for work the user can call off: stop turns true also when cancel
// does (a window's Cancel, handled by the pump while the work runs).
void RunWhilePumping(const std::function<void(const std::atomic<bool>& stop)>& work,
                     const std::atomic<bool>* cancel);

} // namespace lumen
