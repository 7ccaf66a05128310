// The engine's owner: its parts built in order, started, stopped within a bound
// and torn down.
#include "engine/engine.h"

#include <atomic>
#include <exception>
#include <functional>
#include <stdexcept>
#include <utility>

#include "core/clock.h"
#include "core/log_sink.h"
#include "core/main_thread.h"
#include "engine/download_factory.h"
#include "engine/engine_status_pump.h"
#include "engine/engine_subscriptions.h"
#include "engine/log.h"
#include "engine/mover.h"
#include "engine/queues.h"
#include "engine/settings_dm.h"
#include "engine/stat_counters.h"
#include "engine/watcher_list.h"

namespace lumen {

namespace {

std::atomic<Engine*> g_running{nullptr};

// A pool that can be closed to new work without waiting: the stop request
// closes it at once, the stop shuts the pool behind it down.
class GatedPool final : public TaskPool {
public:
    explicit GatedPool(std::shared_ptr<TaskPool> inner) : m_inner(std::move(inner)) {}

    bool Submit(Task task) override { return !m_closed && m_inner->Submit(std::move(task)); }
    bool SubmitStoppable(Task task, Task stop) override {
        return !m_closed && m_inner->SubmitStoppable(std::move(task), std::move(stop));
    }
    void Shutdown() override {
        Close();
        m_inner->Shutdown();
    }
    void Close() { m_closed = true; }
    // Sets the bound of the shutdown's wait, when the pool has one.
    void SetShutdownWait(std::chrono::milliseconds bound) {
        if (auto* pool = dynamic_cast<WorkerPool*>(m_inner.get()))
            pool->SetShutdownWait(bound);
    }

private:
    std::shared_ptr<TaskPool> m_inner;
    std::atomic<bool> m_closed{false};
};

// One step of the stop: a failure is logged and the stop goes on.
void Step(const char* what, const std::function<void()>& step) {
    try {
        step();
    } catch (const std::exception& e) {
        LogValues({std::string("Shutdown: ") + what, e.what()});
    } catch (...) {
        LogValues({std::string("Shutdown: ") + what, "unknown error"});
    }
}

} // namespace

// Members are destroyed in reverse order: the mover thread before the database
// it reads, the database before the pools' last references.
struct Engine::State {
    State(TSettingsDM& s, EngineOptions o) : settings(s), options(std::move(o)) {}

    TSettingsDM& settings;
    EngineOptions options;
    TStatCounters stats;
    std::string statsFile;
    EngineQueues queues;
    std::shared_ptr<GatedPool> checkerPool;
    std::shared_ptr<GatedPool> downloaderPool;
    std::unique_ptr<TData> data;
    TRSSWatcherList watchers;
    std::shared_ptr<DownloadFactory> factory = std::make_shared<DownloadFactory>();
    std::unique_ptr<TMoverThread> mover;
    // Both read the watchers, the queues and the mover: they go first.
    std::unique_ptr<EngineStatusPump> pump;
    std::unique_ptr<EngineSubscriptions> subscriptions;
    bool started = false;
    std::atomic<bool> stopRequested{false};
    std::atomic<bool> stopped{false};
};

Engine::Engine(TSettingsDM& settings, EngineOptions options)
    : m_state(std::make_unique<State>(settings, std::move(options))) {
    if (g_running.load())
        throw std::logic_error("Another engine is running");
    State& s = *m_state;
    DataOptions dataOptions = s.options.data;
    s.checkerPool = std::make_shared<GatedPool>(
        dataOptions.checkerPool ? dataOptions.checkerPool : NewCheckerPool(dataOptions.checkers));
    s.downloaderPool = std::make_shared<GatedPool>(
        dataOptions.downloaderPool ? dataOptions.downloaderPool : NewDownloaderPool(dataOptions.downloaders));
    dataOptions.checkerPool = s.checkerPool;
    dataOptions.downloaderPool = s.downloaderPool;
    // TData shuts the pools down when it cannot open the database.
    s.data = std::make_unique<TData>(std::move(dataOptions));
    s.statsFile = s.data->DataFolder() + "stats.dat";
    s.stats.LoadFromFile(s.statsFile);
    s.mover = std::make_unique<TMoverThread>(*s.data);
    StatusPumpDeps pumpDeps(s.watchers, s.queues.wmp, s.queues.iTunes, s.queues.newFiles, s.queues.flood,
                            s.queues.failedDownloads, s.data->Texts, AppClock());
    pumpDeps.mover = &s.mover->MoverDM();
    pumpDeps.retryDelayMs = RetryDelayFromSettings(settings);
    s.pump = std::make_unique<EngineStatusPump>(std::move(pumpDeps));
    SubscriptionsDeps subscriptionDeps(*s.data, s.watchers);
    subscriptionDeps.defaultInterval = DefaultIntervalFromSettings(settings);
    subscriptionDeps.mainThread = GetMainThread();
    s.subscriptions = std::make_unique<EngineSubscriptions>(std::move(subscriptionDeps));
    Engine* expected = nullptr;
    if (!g_running.compare_exchange_strong(expected, this))
        throw std::logic_error("Another engine is running");
}

Engine::~Engine() {
    try {
        Stop();
    } catch (...) {
        // Every step of the stop logs its own failure.
    }
    Engine* self = this;
    g_running.compare_exchange_strong(self, nullptr);
}

void Engine::Start() {
    State& s = *m_state;
    if (s.started || s.stopRequested)
        return;
    s.started = true;
    LoadWatchers(s.watchers, *s.data);
    InstallDownloadFactory(s.factory);
    if (s.options.startMover)
        s.mover->Start();
}

void Engine::RequestStop() {
    State& s = *m_state;
    if (s.stopRequested.exchange(true))
        return;
    // Closed first, so no check or download that is still being made starts.
    s.checkerPool->Close();
    s.downloaderPool->Close();
    s.factory->CloseAndStopAll();
    s.mover->RequestStop();
}

void Engine::Stop(std::chrono::milliseconds bound) {
    State& s = *m_state;
    RequestStop();
    if (s.stopped.exchange(true))
        return;
    // A check or download still ending records its result, counts its bytes
    // and writes its log lines before any of those close.
    Step("pools", [&] {
        s.checkerPool->SetShutdownWait(bound);
        s.downloaderPool->SetShutdownWait(bound);
        s.checkerPool->Shutdown();
        s.downloaderPool->Shutdown();
    });
    // The checks that ended handed their history records to the database's
    // committer: they are written, and what follows them done, while the
    // watchers, the downloads and the log are still there.
    Step("records", [&] { s.data->StopCommitter(); });
    Step("mover", [&] { s.mover->Stop(bound); });
    if (s.started)
        Step("download factory", [&] { InstallDownloadFactory(nullptr); });
    Step("watchers", [&] {
        const auto items = s.watchers.Items();
        for (auto it = items.rbegin(); it != items.rend(); ++it)
            Step("watcher", [&] { s.watchers.Remove(*it); });
    });
    Step("statistics", [&] { s.stats.Close(s.statsFile); });
    if (s.options.closeLogAtStop)
        Step("log", [] { CloseLog(); });
    Step("database", [&] { s.data->CloseAndBackup(); });
}

void Engine::Stop() {
    Stop(m_state->options.joinBound);
}

bool Engine::Started() const {
    return m_state->started;
}
bool Engine::StopRequested() const {
    return m_state->stopRequested;
}
bool Engine::Stopped() const {
    return m_state->stopped;
}

TData& Engine::Data() {
    return *m_state->data;
}
TSettingsDM& Engine::Settings() {
    return m_state->settings;
}
TStatCounters& Engine::Stats() {
    return m_state->stats;
}
TRSSWatcherList& Engine::Watchers() {
    return m_state->watchers;
}
TMoverDM& Engine::Mover() {
    return m_state->mover->MoverDM();
}
StatusPump& Engine::Pump() {
    return *m_state->pump;
}
Subscriptions& Engine::Subs() {
    return *m_state->subscriptions;
}
EngineQueues& Engine::Queues() {
    return m_state->queues;
}
DownloadFactory& Engine::Factory() {
    return *m_state->factory;
}
const EngineOptions& Engine::Options() const {
    return m_state->options;
}

Engine& RunningEngine() {
    Engine* engine = g_running.load();
    if (!engine)
        throw std::logic_error("No engine is running");
    return *engine;
}

Engine* RunningEngineIfAny() {
    return g_running.load();
}

std::unique_ptr<Engine> OpenEngine(TSettingsDM& settings, EngineOptions options, UserPrompt& prompt) {
    try {
        return std::make_unique<Engine>(settings, std::move(options));
    } catch (const std::exception& e) {
        ReportDatabaseFailure(e.what(), prompt);
        return nullptr;
    }
}

} // namespace lumen
