// The main window's eight timers and their guarded ticks: the status pump,
// the flood check and the pick-up of external subscriptions (each stopped for
// the length of its own tick), the start address, the enabler, the episodes
// refresh, the first sheet and the tip of the day.
#include "ui/main/main_timers.h"

#include <utility>

#include "engine/check_external_subscriptions.h"
#include "engine/common_helpers.h"
#include "engine/engine.h"
#include "engine/flooder.h"
#include "ui/dialogs/handle_flood_form.h"
#include "ui/guarded.h"

namespace lumen {

// Stops a timer for the length of a tick and starts it again at its end, also
// when the tick throws; after StopAll it stays stopped.
class TMainTimers::Pause {
public:
    Pause(TMainTimers& owner, QTimer& timer, bool& busy) : m_owner(owner), m_timer(timer), m_busy(busy) {
        m_timer.stop();
        m_busy = true;
    }
    ~Pause() {
        m_busy = false;
        if (!m_owner.m_stopped)
            m_timer.start();
    }
    Pause(const Pause&) = delete;
    Pause& operator=(const Pause&) = delete;

private:
    TMainTimers& m_owner;
    QTimer& m_timer;
    bool& m_busy;
};

TMainTimers::TMainTimers(QObject* parent) : QObject(parent) {
    struct Setup {
        QTimer& timer;
        const char* name;
        int interval;
        bool singleShot;
    };
    const Setup setups[] = {
        {UpdateStatus, "UpdateStatus", 1000, false},
        {FloodChecker, "FloodChecker", 1000, false},
        {CheckExternalSubscriptions, "CheckExternalSubscriptions", 1000, false},
        {Enabler, "Enabler", 100, false},
        {RefreshEpisodes, "RefreshEpisodes", 1000, false},
        {InitPC, "InitPC", 100, true},
        {TipTimer, "TipTimer", 500, true},
        {ExternalFeedAdder, "ExternalFeedAdder", 100, true},
    };
    for (const Setup& s : setups) {
        s.timer.setParent(this);
        s.timer.setObjectName(QString::fromLatin1(s.name));
        s.timer.setInterval(s.interval);
        s.timer.setSingleShot(s.singleShot);
    }
    Connect(UpdateStatus, &TMainTimers::UpdateStatusTimer);
    Connect(FloodChecker, &TMainTimers::FloodCheckerTimer);
    Connect(CheckExternalSubscriptions, &TMainTimers::CheckExternalSubscriptionsTimer);
    Connect(ExternalFeedAdder, &TMainTimers::ExternalFeedAdderTimer);
    Connect(Enabler, &MainTimerHooks::enableActions);
    Connect(RefreshEpisodes, &MainTimerHooks::refreshEpisodesTick);
    Connect(InitPC, &MainTimerHooks::initPC);
    Connect(TipTimer, &MainTimerHooks::showTip);
}

TMainTimers::~TMainTimers() = default;

void TMainTimers::Connect(QTimer& timer, void (TMainTimers::*handler)()) {
    connect(&timer, &QTimer::timeout, this,
            [this, handler] { RunGuarded([this, handler] { (this->*handler)(); }); });
}

void TMainTimers::Connect(QTimer& timer, std::function<void()> MainTimerHooks::*hook) {
    connect(&timer, &QTimer::timeout, this, [this, hook] {
        if (m_stopped || !(hooks.*hook))
            return;
        RunGuarded(hooks.*hook);
    });
}

void TMainTimers::Start() {
    if (m_stopped)
        return;
    TipTimer.start();
    for (QTimer* timer : {&InitPC, &CheckExternalSubscriptions, &UpdateStatus, &Enabler, &FloodChecker})
        timer->start();
}

void TMainTimers::StartExternalFeedAdder(const std::string& url) {
    m_startURL = url;
    if (!m_stopped && !url.empty())
        ExternalFeedAdder.start();
}

void TMainTimers::StopAll() {
    m_stopped = true;
    for (QTimer* timer : {&UpdateStatus, &FloodChecker, &CheckExternalSubscriptions, &Enabler,
                          &RefreshEpisodes, &InitPC, &TipTimer, &ExternalFeedAdder})
        timer->stop();
    m_floods.clear();
}

bool TMainTimers::Quitting() const {
    return m_stopped || (hooks.shutdownRequested && hooks.shutdownRequested());
}

void TMainTimers::UpdateStatusTimer() {
    if (Quitting() || !hooks.tick)
        return;
    PumpReport report;
    {
        Pause pause(*this, UpdateStatus, m_pumpBusy);
        report = hooks.tick(hooks.pumpInput ? hooks.pumpInput() : PumpInput{});
        if (hooks.applyDownloadRows)
            hooks.applyDownloadRows(report);
        if (hooks.showReport)
            hooks.showReport(report);
        m_engineBusy = report.engineBusy;
        m_hadActivity = m_hadActivity || report.hadActivity;
        if (report.refreshEpisodes && hooks.refreshEpisodes)
            hooks.refreshEpisodes();
    }
    if (report.quitRequested) {
        if (hooks.requestShutdown)
            hooks.requestShutdown();
        return;
    }
    // The review opens from the flood timer's own tick, so the pump keeps
    // running while it is open.
    if (report.flood && !Quitting())
        m_floods.push_back(std::move(report.flood));
}

void TMainTimers::FloodCheckerTimer() {
    if (Quitting())
        return;
    Pause pause(*this, FloodChecker, m_floodBusy);
    std::unique_ptr<TFlooder> report;
    if (!m_floods.empty()) {
        report = std::move(m_floods.front());
        m_floods.pop_front();
    } else if (hooks.takeFloodReport) {
        report = hooks.takeFloodReport();
    }
    if (report && hooks.showFloodDialog)
        hooks.showFloodDialog(*report);
}

void TMainTimers::CheckExternalSubscriptionsTimer() {
    if (Quitting() || !hooks.nextExternalSubscription)
        return;
    bool busy = false;
    Pause pause(*this, CheckExternalSubscriptions, busy);
    // One file per dialog: a file goes as its address is offered, and the
    // files after it stay until their own dialogs, so a shutdown during a
    // dialog keeps them for the next start.
    while (!Quitting()) {
        const std::optional<ExternalSubscription> next = hooks.nextExternalSubscription(m_offeredHandOffs);
        if (!next)
            return;
        if (!hooks.removeExternalSubscription || !hooks.removeExternalSubscription(*next))
            m_offeredHandOffs.insert(next->file);
        RunGuarded([this, &next] {
            if (hooks.restoreFromTray)
                hooks.restoreFromTray();
            if (hooks.addFeedWithURL)
                hooks.addFeedWithURL(next->address);
        });
    }
}

void TMainTimers::ExternalFeedAdderTimer() {
    ExternalFeedAdder.stop();
    if (Quitting() || m_startURL.empty() || !hooks.addFeedWithURL)
        return;
    // Once: a later start of the timer finds nothing to add.
    const std::string url = std::exchange(m_startURL, std::string());
    hooks.addFeedWithURL(url);
}

void InstallEngineHooks(MainTimerHooks& hooks, QWidget* window) {
    hooks.tick = [](const PumpInput& input) { return RunningEngine().Pump().Tick(input); };
    hooks.takeFloodReport = [] { return RunningEngine().Pump().TakeFloodReport(); };
    hooks.showFloodDialog = [window](const TFlooder& report) { ShowFloodDialog(report, window); };
    hooks.nextExternalSubscription = [](const std::set<std::string>& passOver) {
        return NextExternalSubscription(GetDataFolder(), passOver);
    };
    hooks.removeExternalSubscription = RemoveExternalSubscription;
}

} // namespace lumen
