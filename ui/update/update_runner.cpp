// The update dialog's runner: one auto-updater run on a thread of its own, set
// up from the settings.
#include "ui/update/update_runner.h"

#include "core/auto_updater_thread.h"
#include "engine/updater.h"

namespace lumen {

AutoUpdaterRunner::AutoUpdaterRunner(TSettingsDM& settings, std::shared_ptr<TCustomNWAutoUpdater> updater)
    : m_au(updater ? std::move(updater) : std::make_shared<TNWAutoUpdater>()),
      m_thread(std::make_unique<TNWAutoUpdaterThread>(m_au)) {
    SetUpAutoUpdater(*m_au, settings);
}

AutoUpdaterRunner::~AutoUpdaterRunner() = default;

bool AutoUpdaterRunner::Start(UpdateRunEvents events) {
    if (m_thread->Started())
        return false;
    // The handlers live in the updater, which the thread shares: they hold
    // copies of the events, never the runner.
    TCustomNWAutoUpdater& au = *m_au;
    au.OnInitProgress = [e = events.OnInitProgress](void*, std::int64_t total) {
        if (e)
            e(total);
    };
    au.OnUpdateProgress = [e = events.OnUpdateProgress](void*, std::int64_t done) {
        if (e)
            e(done);
    };
    au.OnConfirmUpdate = [e = events.OnConfirmUpdate](void*, const std::string& newFile,
                                                      const std::string& newProduct, std::int64_t size,
                                                      bool& perform) {
        if (e)
            perform = e(newFile, newProduct, size);
    };
    au.OnFinished = [e = events.OnFinished](void*, TNWAutoUpdaterOutcome outcome, bool willRestart) {
        if (e)
            e(outcome, willRestart);
    };
    au.OnRequestShutdown = std::move(events.OnRequestShutdown);
    return m_thread->Start();
}

bool AutoUpdaterRunner::Done() const {
    return !m_thread->Started() || m_thread->Done();
}

void AutoUpdaterRunner::Cancel() {
    m_thread->Cancel();
}

bool AutoUpdaterRunner::Stop(std::chrono::milliseconds bound) {
    return m_thread->Stop(bound);
}

} // namespace lumen
