// The engine's thread pools: tasks on idle or new threads or in the queue,
// stoppable tasks, and the bounded shutdown.
#include "engine/worker_pool.h"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <list>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "core/log_sink.h"

namespace lumen {

namespace {

struct Entry {
    TaskPool::Task task;
    // Asks the running task to end early; may be empty.
    std::shared_ptr<const TaskPool::Task> stop;
};

} // namespace

struct WorkerPool::State {
    explicit State(std::string poolName, int maxCount) : name(std::move(poolName)), max(maxCount) {}

    const std::string name;
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable threadEnded;
    std::deque<Entry> queue;
    std::list<std::thread> threads;
    std::vector<std::thread::id> finished; // ended threads not yet joined
    // The stop requests of the running tasks, by ticket.
    std::map<std::uint64_t, std::shared_ptr<const Task>> stops;
    std::uint64_t nextTicket = 0;
    int max;
    int threadCount = 0; // threads alive (started and not yet ending)
    int idle = 0;        // of them, waiting for work
    int running = 0;     // of them, running a task
    bool shutdown = false;
    // A shutdown waited its time and left tasks running: later calls do not wait again.
    bool gaveUp = false;
    std::chrono::milliseconds shutdownWait = kPoolShutdownWait;
};

namespace {

using State = WorkerPool::State;

void WorkerLoop(std::shared_ptr<State> shared) {
    State& s = *shared;
    std::unique_lock lock(s.mutex);
    for (;;) {
        if (s.shutdown || s.threadCount > s.max)
            break;
        if (s.queue.empty()) {
            ++s.idle;
            s.wake.wait(lock);
            --s.idle;
            continue;
        }
        Entry entry = std::move(s.queue.front());
        s.queue.pop_front();
        ++s.running;
        const std::uint64_t ticket = ++s.nextTicket;
        if (entry.stop)
            s.stops.emplace(ticket, entry.stop);
        lock.unlock();
        try {
            entry.task();
        } catch (const std::exception& e) {
            LogValues({"Unhandled exception in " + s.name + ": " + e.what()});
        } catch (...) {
            LogValues({"Unhandled exception in " + s.name});
        }
        lock.lock();
        auto stop = s.stops.extract(ticket);
        --s.running;
        // What the task held is released outside the pool's lock.
        lock.unlock();
        entry = Entry();
        stop = {};
        lock.lock();
    }
    --s.threadCount;
    s.finished.push_back(std::this_thread::get_id());
    s.threadEnded.notify_all();
}

void SpawnLocked(const std::shared_ptr<State>& shared) {
    ++shared->threadCount;
    try {
        shared->threads.emplace_back(WorkerLoop, shared);
    } catch (...) {
        --shared->threadCount;
        throw;
    }
}

void JoinFinished(State& s) {
    // A finished thread records itself as its last act under the mutex and
    // never takes it again, so joining it here cannot block on us.
    for (const std::thread::id id : s.finished) {
        auto it = std::find_if(s.threads.begin(), s.threads.end(),
                               [id](const std::thread& t) { return t.get_id() == id; });
        if (it != s.threads.end()) {
            it->join();
            s.threads.erase(it);
        }
    }
    s.finished.clear();
}

} // namespace

WorkerPool::WorkerPool(std::string name, int maxCount)
    : m_name(name), m_state(std::make_shared<State>(std::move(name), std::max(1, maxCount))) {}

WorkerPool::~WorkerPool() {
    Shutdown();
}

bool WorkerPool::Submit(Task task) {
    return SubmitStoppable(std::move(task), {});
}

bool WorkerPool::SubmitStoppable(Task task, Task stop) {
    State& s = *m_state;
    std::lock_guard lock(s.mutex);
    if (s.shutdown)
        return false;
    JoinFinished(s);
    s.queue.push_back(Entry{std::move(task), stop ? std::make_shared<const Task>(std::move(stop)) : nullptr});
    if (s.queue.size() <= static_cast<std::size_t>(s.idle))
        s.wake.notify_one();
    else if (s.threadCount < s.max)
        SpawnLocked(m_state);
    return true;
}

void WorkerPool::SetShutdownWait(std::chrono::milliseconds wait) {
    std::lock_guard lock(m_state->mutex);
    m_state->shutdownWait = wait;
}

void WorkerPool::SetMaxCount(int maxCount) {
    State& s = *m_state;
    std::lock_guard lock(s.mutex);
    s.max = std::max(1, maxCount);
    JoinFinished(s);
    // Idle threads above the new limit end; waiting tasks get new threads
    // when the limit went up.
    s.wake.notify_all();
    while (!s.shutdown && s.queue.size() > static_cast<std::size_t>(s.idle) && s.threadCount < s.max)
        SpawnLocked(m_state);
}

int WorkerPool::MaxCount() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->max;
}

void WorkerPool::StartThreads(int count) {
    State& s = *m_state;
    std::lock_guard lock(s.mutex);
    const int target = std::min(count, s.max);
    while (!s.shutdown && s.threadCount < target)
        SpawnLocked(m_state);
}

int WorkerPool::ThreadCount() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->threadCount;
}

int WorkerPool::RunningCount() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->running;
}

std::size_t WorkerPool::QueuedCount() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->queue.size();
}

void WorkerPool::Shutdown() {
    State& s = *m_state;
    std::deque<Entry> dropped;
    std::vector<std::shared_ptr<const Task>> stops;
    {
        std::lock_guard lock(s.mutex);
        s.shutdown = true;
        dropped.swap(s.queue);
        s.wake.notify_all();
        if (s.gaveUp)
            return;
        for (const auto& [ticket, stop] : s.stops)
            stops.push_back(stop);
    }
    // What the dropped tasks held goes now; the running ones are asked to end.
    dropped.clear();
    for (const auto& stop : stops) {
        try {
            (*stop)();
        } catch (...) {
            // A task that cannot be asked is waited for like any other.
        }
    }
    stops.clear();

    std::list<std::thread> threads;
    std::vector<std::thread::id> finished;
    int left = 0;
    {
        std::unique_lock lock(s.mutex);
        s.threadEnded.wait_for(lock, s.shutdownWait, [&s] { return s.threadCount == 0; });
        left = s.threadCount;
        if (left > 0)
            s.gaveUp = true;
        threads.swap(s.threads);
        finished.swap(s.finished);
    }
    for (std::thread& t : threads) {
        if (left == 0 || std::find(finished.begin(), finished.end(), t.get_id()) != finished.end())
            t.join();
        else
            t.detach(); // it holds the pool's state and what its task uses
    }
    if (left > 0)
        LogValues(
            {m_name + ": " + std::to_string(left) +
             " running task(s) did not end within the shutdown wait and were left to end on their own"});
}

} // namespace lumen
