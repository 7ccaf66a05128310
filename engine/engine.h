#pragma once
// The engine's owner: the database module, the checker and downloader pools,
// the watcher list, the finished-file and flood queues, the download factory,
// the mover and its thread; it holds the settings module and the statistics.
// app/ builds one after the database step; each test fixture builds its own.
//
// Order of the stop: RequestStop() refuses new work, stops every live download
// (partial files kept) and asks the mover to stop; Stop(bound) then joins the
// pools, then the mover, empties the watcher list last to first, saves the
// statistics, closes the log, closes the database and makes the backup. Every
// join waits at most the bound; a thread still running is logged and left to
// the end of the process. Both calls are idempotent.
#include <chrono>
#include <memory>

#include "engine/data.h"

namespace lumen {

class MediaSinks;
class StatusPump;
class Subscriptions;
class TMoverDM;
class TRSSWatcherList;
class TSettingsDM;
class TStatCounters;

struct EngineOptions {
    DataOptions data;                              // the database module's options
    std::chrono::milliseconds joinBound{5000};     // each join's bound at Stop
    bool startMover = true;                        // tests without a mover thread
    bool closeLogAtStop = true;                    // the program's log belongs to the engine
};

class Engine {
public:
    // Opens the database (throws when it cannot); installs itself as the
    // running engine behind the global accessors.
    Engine(TSettingsDM& settings, EngineOptions options = {});
    ~Engine(); // Stop() when not stopped yet
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // Loads the watchers from the database, installs the download factory and
    // starts the mover thread. Once.
    void Start();
    void RequestStop();
    void Stop(std::chrono::milliseconds bound);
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

private:
    struct State;
    std::unique_ptr<State> m_state;
};

// The running engine (std::logic_error when there is none) and its pointer.
Engine& RunningEngine();
Engine* RunningEngineIfAny();

} // namespace lumen
