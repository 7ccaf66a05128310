#pragma once
// Runs one TNWAutoUpdater::Execute on a thread of its own, so that neither the
// scheduled check nor the update dialog waits in the main thread.
//
// The updater is shared with the thread: a thread that outlives a bounded
// Stop keeps what it uses alive and ends on its own. Handlers set on the
// updater and the done event run in the worker thread; whatever they touch
// that the owner frees must be reached through the main thread's dispatcher
// (core/main_thread.h) and a token the owner revokes.
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "core/auto_updater.h"

namespace lumen {

class TNWAutoUpdaterThread {
public:
    // Executed is false when Execute raised (the exception is logged); Result
    // is what Execute returned.
    using DoneEvent = std::function<void(bool Executed, bool Result)>;

    explicit TNWAutoUpdaterThread(std::shared_ptr<TCustomNWAutoUpdater> updater);
    // Stop(kDefaultStopBound).
    ~TNWAutoUpdaterThread();
    TNWAutoUpdaterThread(const TNWAutoUpdaterThread&) = delete;
    TNWAutoUpdaterThread& operator=(const TNWAutoUpdaterThread&) = delete;

    static constexpr std::chrono::milliseconds kDefaultStopBound{2000};

    TCustomNWAutoUpdater& Updater() { return *m_updater; }

    // Starts Execute; onDone runs in the worker thread after it. Once per
    // object: false when it was started before.
    bool Start(DoneEvent onDone = {});
    bool Started() const { return m_started; }
    // The run has ended (onDone included).
    bool Done() const;
    // Cancels the updater's current phase. Any thread.
    void Cancel();
    // Cancels and waits at most bound for the thread. True when it ended (or
    // never started); false when it was left to end on its own.
    bool Stop(std::chrono::milliseconds bound);

private:
    struct State;
    std::shared_ptr<TCustomNWAutoUpdater> m_updater;
    std::shared_ptr<State> m_state;
    std::thread m_thread;
    bool m_started = false;
};

} // namespace lumen
