#pragma once
// The engine's thread pools: feed checks and downloads are submitted as tasks.
// A task takes an idle thread, else a new thread while the pool is below its
// limit, else it waits in a first-in, first-out queue.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <list>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace lumen {

// What the engine needs of a pool; tests substitute a synchronous one.
class TaskPool {
public:
    using Task = std::function<void()>;
    virtual ~TaskPool() = default;
    // Queues a task. False (and the task is dropped) once the pool is shut down.
    // A task holds shared_ptrs to what it uses, so nothing is freed under it.
    virtual bool Submit(Task task) = 0;
    // Accepts no more work, drops tasks not yet started and waits for the
    // running ones to end. Idempotent.
    virtual void Shutdown() = 0;
};

class WorkerPool final : public TaskPool {
public:
    // A limit below 1 counts as 1.
    explicit WorkerPool(std::string name, int maxCount = 1);
    ~WorkerPool() override;
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    bool Submit(Task task) override;
    void Shutdown() override;

    // Most threads at once (below 1 counts as 1). Lowering it ends idle threads
    // down to the new limit; busy ones end when their task is done.
    void SetMaxCount(int maxCount);
    int MaxCount() const;
    // Starts idle threads until the pool holds count threads (never more than
    // the limit), so the first tasks need not wait for a thread to start.
    void StartThreads(int count);

    int ThreadCount() const;
    int RunningCount() const;
    std::size_t QueuedCount() const;
    const std::string& Name() const { return m_name; }

private:
    void WorkerLoop();
    void SpawnLocked();
    void JoinFinished(std::unique_lock<std::mutex>& lock);

    const std::string m_name;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_threadEnded;
    std::deque<Task> m_queue;
    std::list<std::thread> m_threads;
    std::vector<std::thread::id> m_finished; // ended threads not yet joined
    int m_max;
    int m_threadCount = 0; // threads alive (started and not yet ending)
    int m_idle = 0;        // of them, waiting for work
    int m_running = 0;     // of them, running a task
    bool m_shutdown = false;
};

} // namespace lumen
