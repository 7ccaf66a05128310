#pragma once
// A pool without threads: tasks wait until the test runs them (or run at once
// in inline mode), so engine code that submits work can be tested step by step.
#include <deque>
#include <exception>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/data.h"
#include "engine/worker_pool.h"

namespace lumen::test {

class SyncPool : public TaskPool {
public:
    explicit SyncPool(bool runInline = false) : m_inline(runInline) {}

    bool Submit(Task task) override {
        {
            std::lock_guard l(m_mutex);
            if (m_shutdown)
                return false;
            m_submitted++;
            if (!m_inline) {
                m_queue.push_back(std::move(task));
                return true;
            }
        }
        Run(task);
        return true;
    }
    void Shutdown() override {
        std::lock_guard l(m_mutex);
        m_shutdown = true;
        m_queue.clear();
    }

    // Runs waiting tasks in order, including tasks they submit; returns how many ran.
    int RunAll() {
        int n = 0;
        while (RunOne())
            ++n;
        return n;
    }
    bool RunOne() {
        Task task;
        {
            std::lock_guard l(m_mutex);
            if (m_queue.empty())
                return false;
            task = std::move(m_queue.front());
            m_queue.pop_front();
        }
        Run(task);
        return true;
    }
    std::size_t Pending() const {
        std::lock_guard l(m_mutex);
        return m_queue.size();
    }
    int Submitted() const {
        std::lock_guard l(m_mutex);
        return m_submitted;
    }
    // Messages of exceptions that escaped tasks (a thread pool would log them).
    std::vector<std::string> Failures() const {
        std::lock_guard l(m_mutex);
        return m_failures;
    }

private:
    void Run(Task& task) {
        try {
            task();
        } catch (const std::exception& e) {
            std::lock_guard l(m_mutex);
            m_failures.push_back(e.what());
        } catch (...) {
            std::lock_guard l(m_mutex);
            m_failures.push_back("unknown exception");
        }
    }

    mutable std::mutex m_mutex;
    std::deque<Task> m_queue;
    std::vector<std::string> m_failures;
    int m_submitted = 0;
    bool m_inline;
    bool m_shutdown = false;
};

// A database in folder (ending in a separator) whose checks and downloads
// go to pools without threads.
inline DataOptions SyncDataOptions(const std::filesystem::path& folder) {
    DataOptions o;
    o.dataFolder = folder;
    o.checkerPool = std::make_shared<SyncPool>();
    o.downloaderPool = std::make_shared<SyncPool>();
    return o;
}

} // namespace lumen::test
