// One run of the auto-updater on a thread of its own, with its start, bounded
// stop and done event.
#include "core/auto_updater_thread.h"

#include <condition_variable>
#include <mutex>

#include "core/log_sink.h"

namespace lumen {

namespace {
// A cancel is repeated this often while Stop waits: one that fell between two
// transfers still reaches the next.
constexpr std::chrono::milliseconds kCancelRepeat{100};
} // namespace

// Shared with the worker through a shared_ptr, so a detached thread can still set done after this
// object is gone.
struct TNWAutoUpdaterThread::State {
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;
};

TNWAutoUpdaterThread::TNWAutoUpdaterThread(std::shared_ptr<TCustomNWAutoUpdater> updater)
    : m_updater(std::move(updater)), m_state(std::make_shared<State>()) {}

TNWAutoUpdaterThread::~TNWAutoUpdaterThread() {
    Stop(kDefaultStopBound);
}

bool TNWAutoUpdaterThread::Start(DoneEvent onDone) {
    if (m_started)
        return false;
    m_started = true;
    // The lambda copies the two shared pointers instead of capturing this, so the run can go on
    // after the thread object is destroyed.
    m_thread = std::thread([updater = m_updater, state = m_state, onDone = std::move(onDone)] {
        bool executed = false;
        bool result = false;
        try {
            result = updater->Execute();
            executed = true;
        } catch (const std::exception& e) {
            LogValues({"Update failed", e.what()});
        } catch (...) {
            LogValues({"Update failed", "Unknown error"});
        }
        if (onDone) {
            try {
                onDone(executed, result);
            } catch (const std::exception& e) {
                LogValues({"Update: the end of the run could not be handled", e.what()});
            } catch (...) {
                LogValues({"Update: the end of the run could not be handled"});
            }
        }
        // done is set only after onDone returns, under the mutex, so Done and Stop report the end
        // of the handler too.
        std::lock_guard lock(state->mutex);
        state->done = true;
        state->cv.notify_all();
    });
    return true;
}

bool TNWAutoUpdaterThread::Done() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->done;
}

void TNWAutoUpdaterThread::Cancel() {
    m_updater->Cancel();
}

bool TNWAutoUpdaterThread::Stop(std::chrono::milliseconds bound) {
    // True also after an earlier join or detach: a thread that is not joinable has nothing left to
    // wait for.
    if (!m_thread.joinable())
        return true;
    // Joining its own thread is an error in std::thread, so a Stop from inside the run cancels and
    // detaches instead.
    if (m_thread.get_id() == std::this_thread::get_id()) {
        // Called from a handler of the run itself: it ends when the handler returns.
        m_updater->Cancel();
        m_thread.detach();
        return false;
    }
    const auto deadline = std::chrono::steady_clock::now() + bound;
    bool ended = false;
    {
        std::unique_lock lock(m_state->mutex);
        while (!m_state->done) {
            // The lock is released around Cancel so the worker can take it to set done meanwhile.
            lock.unlock();
            m_updater->Cancel();
            lock.lock();
            const auto now = std::chrono::steady_clock::now();
            if (now >= deadline)
                break;
            // Waits at most kCancelRepeat at a time: with the default bound of 2000 ms, the cancel
            // is repeated about twenty times before giving up.
            m_state->cv.wait_until(lock, std::min(deadline, now + kCancelRepeat),
                                   [&] { return m_state->done; });
        }
        ended = m_state->done;
    }
    if (ended) {
        m_thread.join();
        return true;
    }
    LogValues({"Update: the update run did not end in time and is left to end on its own"});
    // Detached because destroying a joinable std::thread would call std::terminate.
    m_thread.detach();
    return false;
}

} // namespace lumen
