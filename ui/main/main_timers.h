#pragma once
// The main window's eight timers and what their ticks do. The engine has no
// clock of its own: the pump timer's tick is its clock. Everything runs in the
// main thread; every handler runs guarded (a failure is logged and the loop
// goes on).
//
// The pump, flood and pick-up handlers stop their own timer for the length
// of their tick and start it again at its end (also when the tick throws), so
// a modal dialog opened inside a tick cannot start a second tick of the same
// timer; the other timers keep running meanwhile. After StopAll nothing starts
// again and no handler does anything more.
//
// The window fills the hooks and calls Start() at the end of its creation:
//   TMainTimers timers(this);
//   timers.hooks.tick = [](const PumpInput& in) { return RunningEngine().Pump().Tick(in); };
//   timers.hooks.showReport = [this](const PumpReport& r) { m_status->Show(r); };
//   ...
//   timers.Start();
#include <QObject>
#include <QTimer>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/check_external_subscriptions.h"
#include "engine/status_pump.h"
#include "ui/main/main_form_parts.h"

class QWidget;

namespace lumen {

class TFlooder;

struct MainTimerHooks {
    // ---- the pump (UpdateStatus)
    // The window's selection and episodes state for the tick.
    std::function<PumpInput()> pumpInput;
    // One tick of the engine's pump: RunningEngine().Pump().Tick(input).
    std::function<PumpReport(const PumpInput&)> tick;
    // The status bar, mover panel, log pane and tray hint.
    std::function<void(const PumpReport&)> showReport;
    // The report's download rows into the Downloads tree, by download id.
    std::function<void(const PumpReport&)> applyDownloadRows;
    // The report asks for the episodes list to be built again.
    std::function<void()> refreshEpisodes;
    // The one shutdown request (check-and-quit ends the program through it).
    std::function<void()> requestShutdown;
    std::function<bool()> shutdownRequested;

    // ---- flood reports (FloodChecker)
    // The oldest report of the engine's flood queue, taken out of it.
    std::function<std::unique_ptr<TFlooder>()> takeFloodReport;
    // Shows the review of one report modally.
    std::function<void(const TFlooder&)> showFloodDialog;

    // ---- addresses handed over by a second start (CheckExternalSubscriptions)
    // The first ".sub" file of the data folder waiting to be offered (those
    // named in passOver aside), and its removal as its address is offered.
    std::function<std::optional<ExternalSubscription>(const std::set<std::string>& passOver)>
        nextExternalSubscription;
    std::function<bool(const ExternalSubscription&)> removeExternalSubscription;
    // Brings the window back from the notification area when it is there.
    std::function<void()> restoreFromTray;
    // The add-feed dialog prefilled with an address (also ExternalFeedAdder's).
    std::function<void(const std::string&)> addFeedWithURL;

    // ---- the others
    std::function<void()> enableActions;       // Enabler
    std::function<void()> refreshEpisodesTick; // RefreshEpisodes
    std::function<void()> initPC;              // InitPC: the first sheet and its change handler
    std::function<void()> showTip;             // TipTimer: the tip of the day, when the setting is on
};

class TMainTimers : public QObject, public TimerHost {
    Q_OBJECT
public:
    explicit TMainTimers(QObject* parent = nullptr);
    ~TMainTimers() override;

    // The timers, with their component names as object names.
    QTimer UpdateStatus;               // 1000 ms
    QTimer FloodChecker;               // 1000 ms
    QTimer CheckExternalSubscriptions; // 1000 ms
    QTimer Enabler;                    // 100 ms
    QTimer RefreshEpisodes;            // 1000 ms; started by the pump and the focus change
    QTimer InitPC;                     // 100 ms, one shot
    QTimer TipTimer;                   // 500 ms, one shot
    QTimer ExternalFeedAdder;          // 100 ms, one shot

    MainTimerHooks hooks;

    // The window's creation: TipTimer and InitPC, then InitPC,
    // CheckExternalSubscriptions, UpdateStatus, Enabler and FloodChecker.
    void Start();
    // The address given on the command line: ExternalFeedAdder hands it to
    // addFeedWithURL once, 100 ms later.
    void StartExternalFeedAdder(const std::string& url);
    // The shutdown: every timer stops for good.
    void StopAll();
    bool Stopped() const { return m_stopped; }

    // ---- TimerHost (the window's creation and shutdown)
    void StartTimers() override { Start(); }
    void StopTimers() override { StopAll(); }

    // The handlers (public for tests; the timers call them guarded).
    void UpdateStatusTimer();
    void FloodCheckerTimer();
    void CheckExternalSubscriptionsTimer();
    void ExternalFeedAdderTimer();

    bool PumpBusy() const { return m_pumpBusy; }
    bool FloodBusy() const { return m_floodBusy; }
    // The last tick saw a check, a download or a move (the Exit action reads it).
    bool EngineBusy() const { return m_engineBusy; }
    bool HadActivity() const { return m_hadActivity; }
    const std::string& StartURL() const { return m_startURL; }

private:
    class Pause;
    void Connect(QTimer& timer, void (TMainTimers::*handler)());
    void Connect(QTimer& timer, std::function<void()> MainTimerHooks::*hook);
    bool Quitting() const;

    bool m_stopped = false;
    bool m_pumpBusy = false;
    bool m_floodBusy = false;
    bool m_engineBusy = false;
    bool m_hadActivity = false;
    std::string m_startURL;
    // Flood reports a pump tick took out of the queue; the flood timer shows them.
    std::deque<std::unique_ptr<TFlooder>> m_floods;
    // Hand-off files offered whose deletion failed: never offered twice.
    std::set<std::string> m_offeredHandOffs;
};

// Fills the hooks that reach the running engine: the pump's tick, the flood
// queue, the flood review over window, and the ".sub" files of the data folder.
void InstallEngineHooks(MainTimerHooks& hooks, QWidget* window);

} // namespace lumen
