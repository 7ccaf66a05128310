#pragma once
// The engine's owner: the database module, the checker and downloader pools,
// the watcher list, the finished-file and flood queues, the download factory,
// the mover and its thread; it holds the settings module and the statistics.
// app/ builds one after the database step; each test fixture builds its own.
//
// Order of the stop: RequestStop() refuses new work, stops every live download
// (partial files kept) and asks the mover to stop; Stop(bound) then joins the
// pools, writes the history records the checks handed to the database's
// committer, joins the mover, empties the watcher list last to first, saves the
// statistics, closes the log, closes the database and makes the backup. Every
// join waits at most the bound; a thread still running is logged and left to
// the end of the process (the program therefore keeps its engine until the
// process ends). Both calls are idempotent.
#include <chrono>
#include <memory>

#include "engine/data.h"

namespace lumen {

class DownloadFactory;
class MediaSinks;
class StatusPump;
class Subscriptions;
class TMoverDM;
class TRSSWatcherList;
class TSettingsDM;
class TStatCounters;
class UserPrompt;
struct EngineQueues;

struct EngineOptions {
    DataOptions data;                          // the database module's options
    std::chrono::milliseconds joinBound{5000}; // each join's bound at Stop
    bool startMover = true;                    // tests without a mover thread
    bool closeLogAtStop = true;                // the program's log belongs to the engine
};

class Engine {
public:
    // Makes the pools, opens the database (throws when it cannot) and loads
    // the statistics from the data folder; installs itself as the running
    // engine behind the global accessors (std::logic_error when another one is
    // installed).
    Engine(TSettingsDM& settings, EngineOptions options = {});
    ~Engine(); // Stop() when not stopped yet
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // Loads the watchers from the database, installs the download factory and
    // starts the mover thread. Once.
    void Start();
    // Refuses new work (no check or download is submitted any more), stops
    // every live download (its partial file stays, nothing is recorded for it)
    // and asks the mover to stop. Does not wait.
    void RequestStop();
    // RequestStop, then the rest of the stop in the order above; each join
    // waits at most bound. Every step runs, a failing one is logged.
    void Stop(std::chrono::milliseconds bound);
    // Stop with the options' joinBound.
    void Stop();
    bool Started() const;
    bool StopRequested() const;
    bool Stopped() const;

    TData& Data();
    TSettingsDM& Settings();
    TStatCounters& Stats();
    TRSSWatcherList& Watchers();
    TMoverDM& Mover();
    StatusPump& Pump();
    Subscriptions& Subs();
    EngineQueues& Queues();
    DownloadFactory& Factory();
    const EngineOptions& Options() const;

private:
    struct State;
    std::unique_ptr<State> m_state;
};

// The running engine (std::logic_error when there is none) and its pointer.
Engine& RunningEngine();
Engine* RunningEngineIfAny();

// Start-up: builds the engine. When that fails (the database cannot be
// opened), logs the error, shows it and returns nullptr; the program then ends
// with a non-zero exit code.
std::unique_ptr<Engine> OpenEngine(TSettingsDM& settings, EngineOptions options, UserPrompt& prompt);

} // namespace lumen
