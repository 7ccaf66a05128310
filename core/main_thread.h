#pragma once
// Work that must run on the main thread (everything the user sees, and the
// calls that worker threads make into the window) goes through this
// dispatcher. The application installs a Qt implementation; tests and the
// headless engine use QueuedMainThread and pump it.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace lumen {

class MainThread {
public:
    virtual ~MainThread() = default;
    // Queues fn to run on the main thread. Dropped after Shutdown().
    virtual void Post(std::function<void()> fn) = 0;
    // Runs fn on the main thread and waits for it. Runs it inline when called on
    // the main thread. Returns false when the wait timed out or the dispatcher
    // shut down before fn ran (fn then never runs).
    virtual bool InvokeAndWait(std::function<void()> fn, std::chrono::milliseconds timeout) = 0;
    virtual bool IsMainThread() const = 0;
    // Refuses further work and releases every waiter.
    virtual void Shutdown() = 0;
};

// The installed dispatcher, or nullptr.
MainThread* GetMainThread();
void SetMainThread(MainThread* dispatcher);

// A dispatcher whose queue the owner thread drains with Pump().
class QueuedMainThread : public MainThread {
public:
    // The thread that constructs it is the main thread.
    QueuedMainThread();
    ~QueuedMainThread() override;

    void Post(std::function<void()> fn) override;
    bool InvokeAndWait(std::function<void()> fn, std::chrono::milliseconds timeout) override;
    bool IsMainThread() const override { return std::this_thread::get_id() == m_owner; }
    void Shutdown() override;

    // Runs everything queued so far; returns how many ran.
    std::size_t Pump();
    // Waits up to timeout for work, then pumps. Returns how many ran.
    std::size_t WaitAndPump(std::chrono::milliseconds timeout);
    std::size_t Pending() const;
    // Called on the posting thread after work was queued, so that an event loop
    // can schedule a Pump(). Set it before other threads post.
    void SetWakeup(std::function<void()> wake) { m_wake = std::move(wake); }

private:
    struct Task;
    std::thread::id m_owner;
    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    std::deque<std::shared_ptr<Task>> m_queue;
    bool m_shutdown = false;
    std::function<void()> m_wake;
};

} // namespace lumen
