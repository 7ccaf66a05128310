#pragma once
// What the update dialog drives: one auto-updater run on a thread of its own.
// The program's runner is the auto-updater set up from the settings; tests
// give the dialog a scripted one.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "core/auto_updater.h"

namespace lumen {

class TNWAutoUpdaterThread;
class TSettingsDM;

// Every event fires on the run's thread.
struct UpdateRunEvents {
    std::function<void(std::int64_t totalBytes)> OnInitProgress;
    std::function<void(std::int64_t doneBytes)> OnUpdateProgress;
    // May block until the user answered; true performs the update.
    std::function<bool(const std::string& newFileVersion, const std::string& newProductVersion,
                       std::int64_t patchSize)>
        OnConfirmUpdate;
    // Exactly once per run.
    std::function<void(TNWAutoUpdaterOutcome outcome, bool willRestart)> OnFinished;
    // The swapper runs: the program must end. After OnFinished.
    std::function<void()> OnRequestShutdown;
};

class UpdateRunner {
public:
    virtual ~UpdateRunner() = default;
    // Starts the run; once per object (false when started before).
    virtual bool Start(UpdateRunEvents events) = 0;
    // The run has ended (true before a start too).
    virtual bool Done() const = 0;
    // Stops the current phase. Any thread.
    virtual void Cancel() = 0;
    // Cancels and waits at most bound for the run's thread: true when it
    // ended; false when it was left to end on its own, holding what it uses.
    virtual bool Stop(std::chrono::milliseconds bound) = 0;
};

// TNWAutoUpdater on a TNWAutoUpdaterThread, set up as the update check sets
// up its own (SetUpAutoUpdater), except that updates are offered.
class AutoUpdaterRunner final : public UpdateRunner {
public:
    explicit AutoUpdaterRunner(TSettingsDM& settings,
                               std::shared_ptr<TCustomNWAutoUpdater> updater = nullptr);
    ~AutoUpdaterRunner() override;

    bool Start(UpdateRunEvents events) override;
    bool Done() const override;
    void Cancel() override;
    bool Stop(std::chrono::milliseconds bound) override;

    TCustomNWAutoUpdater& AU() { return *m_au; }

private:
    std::shared_ptr<TCustomNWAutoUpdater> m_au;
    std::unique_ptr<TNWAutoUpdaterThread> m_thread;
};

} // namespace lumen
