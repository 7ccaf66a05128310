#pragma once
// The scheduled update check. The application creates one TUpdater at start-up
// and calls StarterTimer from a 15-second one-shot timer. When the interval in
// days has passed since the last check, the auto-updater runs once on a worker
// thread: it fetches the patch list and declines every update it finds, so
// nothing beyond the list is downloaded and nothing is installed or shown.
// The day of the check is then written in the main thread (through the
// MainThread dispatcher) to State\UpdaterLastChecked. An empty UpdaterBaseURL
// means no check at all.
//
// At shutdown, Shutdown (or the destructor) cancels a running check and waits
// for its thread within a bound.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

#include "core/auto_updater_thread.h"
#include "core/clock.h"

namespace lumen {

class TSettingsDM;

// The language the swapper speaks without a language module (else the
// abbreviated name of the current language).
inline constexpr const char* kDefaultSwapperLanguage = "ENU";

// Sets an auto-updater up as both its users need it: base address, patch
// list and public key from the settings, the swapper's language, the running
// program (which gives the file version and the program folder) and the
// product version.
void SetUpAutoUpdater(TCustomNWAutoUpdater& au, TSettingsDM& settings);

class TUpdater {
public:
    // Sets the auto-updater up (SetUpAutoUpdater) to decline every update.
    // updater: the auto-updater to run (tests pass their own); null makes one.
    explicit TUpdater(TSettingsDM& settings, Clock& clock = AppClock(),
                      std::shared_ptr<TCustomNWAutoUpdater> updater = nullptr);
    // Shutdown(kShutdownBound).
    ~TUpdater();
    TUpdater(const TUpdater&) = delete;
    TUpdater& operator=(const TUpdater&) = delete;

    static constexpr std::chrono::milliseconds kShutdownBound{2000};

    // Set by the main window to its routine that opens the update dialog.
    // The check declines every update and never calls it.
    std::function<void(void* Sender, bool Found)> OnUpdateFound;

    // The start timer's handler (main thread). Runs once: starts the check
    // when it is due. True when a check was started.
    bool StarterTimer();
    // The whole day number of the current local date.
    std::int64_t Today() const;
    // A check is running.
    bool Checking() const;
    // Cancels a running check and waits at most bound for its thread. True
    // when no check thread is left running. Main thread; idempotent.
    bool Shutdown(std::chrono::milliseconds bound = kShutdownBound);

    TCustomNWAutoUpdater& AU() { return *m_au; }

private:
    TSettingsDM& m_settings;
    Clock& m_clock;
    std::shared_ptr<TCustomNWAutoUpdater> m_au;
    std::unique_ptr<TNWAutoUpdaterThread> m_thread;
    // Revoked at shutdown: the day written by a late run reaches nothing.
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
    bool m_fired = false;
};

} // namespace lumen
