#include "engine/worker_pool.h"

#include <algorithm>
#include <exception>

#include "core/log_sink.h"

namespace lumen {

WorkerPool::WorkerPool(std::string name, int maxCount)
    : m_name(std::move(name)), m_max(std::max(1, maxCount)) {}

WorkerPool::~WorkerPool() {
    Shutdown();
}

void WorkerPool::SpawnLocked() {
    ++m_threadCount;
    try {
        m_threads.emplace_back(&WorkerPool::WorkerLoop, this);
    } catch (...) {
        --m_threadCount;
        throw;
    }
}

void WorkerPool::JoinFinished(std::unique_lock<std::mutex>&) {
    // A finished thread records itself as its last act under the mutex and
    // never takes it again, so joining it here cannot block on us.
    for (const std::thread::id id : m_finished) {
        auto it = std::find_if(m_threads.begin(), m_threads.end(),
                               [id](const std::thread& t) { return t.get_id() == id; });
        if (it != m_threads.end()) {
            it->join();
            m_threads.erase(it);
        }
    }
    m_finished.clear();
}

bool WorkerPool::Submit(Task task) {
    std::unique_lock lock(m_mutex);
    if (m_shutdown)
        return false;
    JoinFinished(lock);
    m_queue.push_back(std::move(task));
    if (m_queue.size() <= static_cast<std::size_t>(m_idle))
        m_wake.notify_one();
    else if (m_threadCount < m_max)
        SpawnLocked();
    return true;
}

void WorkerPool::SetMaxCount(int maxCount) {
    std::unique_lock lock(m_mutex);
    m_max = std::max(1, maxCount);
    JoinFinished(lock);
    // Idle threads above the new limit end; waiting tasks get new threads
    // when the limit went up.
    m_wake.notify_all();
    while (!m_shutdown && m_queue.size() > static_cast<std::size_t>(m_idle) && m_threadCount < m_max)
        SpawnLocked();
}

int WorkerPool::MaxCount() const {
    std::lock_guard lock(m_mutex);
    return m_max;
}

void WorkerPool::StartThreads(int count) {
    std::unique_lock lock(m_mutex);
    const int target = std::min(count, m_max);
    while (!m_shutdown && m_threadCount < target)
        SpawnLocked();
}

int WorkerPool::ThreadCount() const {
    std::lock_guard lock(m_mutex);
    return m_threadCount;
}

int WorkerPool::RunningCount() const {
    std::lock_guard lock(m_mutex);
    return m_running;
}

std::size_t WorkerPool::QueuedCount() const {
    std::lock_guard lock(m_mutex);
    return m_queue.size();
}

void WorkerPool::WorkerLoop() {
    std::unique_lock lock(m_mutex);
    for (;;) {
        if (m_shutdown || m_threadCount > m_max)
            break;
        if (m_queue.empty()) {
            ++m_idle;
            m_wake.wait(lock);
            --m_idle;
            continue;
        }
        Task task = std::move(m_queue.front());
        m_queue.pop_front();
        ++m_running;
        lock.unlock();
        try {
            task();
        } catch (const std::exception& e) {
            LogValues({"Unhandled exception in " + m_name + ": " + e.what()});
        } catch (...) {
            LogValues({"Unhandled exception in " + m_name});
        }
        // What the task held is released outside the pool's lock.
        task = nullptr;
        lock.lock();
        --m_running;
    }
    --m_threadCount;
    m_finished.push_back(std::this_thread::get_id());
    m_threadEnded.notify_all();
}

void WorkerPool::Shutdown() {
    std::deque<Task> dropped;
    std::list<std::thread> threads;
    {
        std::unique_lock lock(m_mutex);
        m_shutdown = true;
        dropped.swap(m_queue);
        m_wake.notify_all();
        m_threadEnded.wait(lock, [this] { return m_threadCount == 0; });
        threads.swap(m_threads);
        m_finished.clear();
    }
    for (std::thread& t : threads)
        t.join();
}

} // namespace lumen
