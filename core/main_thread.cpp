// The main-thread dispatcher that is installed, and QueuedMainThread, the queue
// tests and the headless engine pump.
#include "core/main_thread.h"

#include <atomic>

namespace lumen {

namespace {
// The release store pairs with the acquire load in GetMainThread, so a thread that sees the
// pointer also sees every write made to the dispatcher before SetMainThread.
std::atomic<MainThread*> g_mainThread {nullptr};
}

MainThread* GetMainThread() { return g_mainThread.load(std::memory_order_acquire); }
void SetMainThread(MainThread* dispatcher) { g_mainThread.store(dispatcher, std::memory_order_release); }

// The queue and a waiting caller share each task, so the waiter can still read state after Pump
// has dropped its batch. State changes only under m_mutex: Pending, then Running, then Done; or
// Pending, then Cancelled when a waiter gives up or Shutdown runs.
struct QueuedMainThread::Task {
    enum class State { Pending, Running, Done, Cancelled };
    std::function<void()> fn;
    State state = State::Pending;
    bool waited = false;
};

// IsMainThread compares the calling thread with this id.
QueuedMainThread::QueuedMainThread() : m_owner(std::this_thread::get_id()) {}

QueuedMainThread::~QueuedMainThread() { Shutdown(); }

void QueuedMainThread::Post(std::function<void()> fn) {
    auto task = std::make_shared<Task>();
    task->fn = std::move(fn);
    {
        std::lock_guard lock(m_mutex);
        // After Shutdown the task is dropped silently.
        if (m_shutdown)
            return;
        m_queue.push_back(std::move(task));
    }
    // Wakes a WaitAndPump that is blocked on the condition variable.
    m_cv.notify_all();
    // Called outside the lock, so a wakeup that pumps on this same thread can take m_mutex without
    // deadlocking.
    if (m_wake)
        m_wake();
}

bool QueuedMainThread::InvokeAndWait(std::function<void()> fn, std::chrono::milliseconds timeout) {
    // On the owner thread, queuing and waiting would block the very thread that has to pump, so fn
    // runs at once.
    if (IsMainThread()) {
        fn();
        return true;
    }
    auto task = std::make_shared<Task>();
    task->fn = std::move(fn);
    task->waited = true;
    std::unique_lock lock(m_mutex);
    if (m_shutdown)
        return false;
    m_queue.push_back(task);
    m_cv.notify_all();
    if (m_wake) {
        // The lock is released around m_wake for the same reason as in Post; the shared task stays
        // alive meanwhile.
        lock.unlock();
        m_wake();
        lock.lock();
    }
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // The loop absorbs spurious wakeups and ends early when Shutdown releases the waiters.
    while (task->state == Task::State::Pending && !m_shutdown) {
        if (m_cv.wait_until(lock, deadline) == std::cv_status::timeout)
            break;
    }
    if (task->state == Task::State::Pending || task->state == Task::State::Cancelled) {
        // Pump checks the state under the same mutex, so a task marked Cancelled here is skipped
        // and fn never runs after false is returned.
        task->state = Task::State::Cancelled;
        return false;
    }
    // Once it runs, let it finish: its captures belong to this caller.
    m_cv.wait(lock, [&] { return task->state == Task::State::Done; });
    return true;
}

void QueuedMainThread::Shutdown() {
    // The dropped tasks are destroyed after the lock is released, so the destructors of fn's
    // captures never run under m_mutex.
    std::deque<std::shared_ptr<Task>> dropped;
    {
        std::lock_guard lock(m_mutex);
        m_shutdown = true;
        for (auto& t : m_queue)
            if (t->state == Task::State::Pending)
                t->state = Task::State::Cancelled;
        dropped.swap(m_queue);
    }
    m_cv.notify_all();
}

std::size_t QueuedMainThread::Pump() {
    std::deque<std::shared_ptr<Task>> batch;
    {
        std::lock_guard lock(m_mutex);
        // The whole queue is taken at once: work posted by a running task waits for the next Pump,
        // so a task that posts itself cannot keep this call looping.
        batch.swap(m_queue);
    }
    std::size_t ran = 0;
    for (auto& task : batch) {
        {
            std::lock_guard lock(m_mutex);
            // Skips tasks cancelled by a timed-out waiter.
            if (task->state != Task::State::Pending)
                continue;
            task->state = Task::State::Running;
        }
        try {
            task->fn();
        } catch (...) {
            // Work on the main thread reports its own errors; nothing escapes the pump.
        }
        // Counts every task whose fn was called, including one that threw.
        ++ran;
        {
            std::lock_guard lock(m_mutex);
            task->state = Task::State::Done;
        }
        // Lets the final wait in InvokeAndWait see Done.
        m_cv.notify_all();
    }
    return ran;
}

std::size_t QueuedMainThread::WaitAndPump(std::chrono::milliseconds timeout) {
    {
        std::unique_lock lock(m_mutex);
        // Also wakes on shutdown; Pump then finds an empty queue and returns 0.
        m_cv.wait_for(lock, timeout, [&] { return !m_queue.empty() || m_shutdown; });
    }
    return Pump();
}

std::size_t QueuedMainThread::Pending() const {
    std::lock_guard lock(m_mutex);
    // Includes tasks cancelled by a timed-out waiter that no Pump has removed yet.
    return m_queue.size();
}

} // namespace lumen
