#pragma once
// The engine's thread pools: feed checks and downloads are submitted as tasks.
// A task takes an idle thread, else a new thread while the pool is below its
// limit, else it waits in a first-in, first-out queue.
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

namespace lumen {

// What the engine needs of a pool; tests substitute a synchronous one.
class TaskPool {
public:
    using Task = std::function<void()>;
    virtual ~TaskPool() = default;
    // Queues a task. False (and the task is dropped) once the pool is shut down.
    // A task holds shared_ptrs to what it uses, so nothing is freed under it.
    virtual bool Submit(Task task) = 0;
    // The same, with the way to ask the task to end early: a shutdown calls
    // stop (from its own thread) while the task runs. A pool that never waits
    // for its tasks may ignore stop.
    virtual bool SubmitStoppable(Task task, Task stop) {
        (void)stop;
        return Submit(std::move(task));
    }
    // Accepts no more work, drops tasks not yet started, asks the running ones
    // to stop and waits for them to end, for a bounded time. Idempotent.
    virtual void Shutdown() = 0;
};

// How long a shutdown waits for running tasks after asking them to stop.
inline constexpr std::chrono::milliseconds kPoolShutdownWait{10000};

class WorkerPool final : public TaskPool {
public:
    // A limit below 1 counts as 1.
    explicit WorkerPool(std::string name, int maxCount = 1);
    ~WorkerPool() override;
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    bool Submit(Task task) override;
    bool SubmitStoppable(Task task, Task stop) override;
    // A task still running when the wait is over is left to end on its own
    // (its thread no longer belongs to the pool, and what it holds stays alive
    // until it ends); a log line names the pool. No caller waits longer.
    void Shutdown() override;
    void SetShutdownWait(std::chrono::milliseconds wait);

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

    struct State;

private:
    const std::string m_name;
    // Shared with the threads, so a thread left running after a shutdown
    // never touches a pool that is gone.
    std::shared_ptr<State> m_state;
};

} // namespace lumen
