#pragma once
// The status pump's side of the main window in one piece: the eight timers,
// the status presentation (found in the window by object name: SB,
// MoverPanel, MoverLbl, MoverPB, LogMemo) and the episodes refresh, wired to
// each other. The window adds what only it knows (the engine, the trees'
// models, the actions, the dialogs) through Timers().hooks.
//
//   m_pump = std::make_unique<TMainPump>(*this, &Texts, episodesModel, [this] { return SelectedWatcher(); });
//   m_pump->SetCheckAndQuitMode([this] { return CheckAndQuitMode; });
//   m_pump->Status().SetTrayHint([this](const QString& h) { tray->SetToolTip(h); });
//   InstallEngineHooks(m_pump->Timers().hooks, this);
//   m_pump->Timers().hooks.applyDownloadRows = ...;
#include <functional>
#include <memory>

#include "ui/main/episodes_refresher.h"
#include "ui/main/main_timers.h"
#include "ui/main/status_presenter.h"

class QWidget;

namespace lumen {

class TMainPump {
public:
    TMainPump(QWidget& window, const TCustomNWTextContainer* texts, EpisodesModel* episodes,
              TEpisodesRefresher::WatcherFn selectedWatcher);
    ~TMainPump();

    TMainTimers& Timers() { return *m_timers; }
    TStatusPresenter& Status() { return m_status; }
    TEpisodesRefresher& Episodes() { return m_episodes; }

    void SetCheckAndQuitMode(std::function<bool()> mode) { m_checkAndQuit = std::move(mode); }

    // What the window tells the pump each tick.
    PumpInput Input() const;

private:
    // Not a child of the window: it goes with this object, before the hooks'
    // targets, whatever the window's order of destruction.
    std::unique_ptr<TMainTimers> m_timers;
    TStatusPresenter m_status;
    TEpisodesRefresher m_episodes;
    TEpisodesRefresher::WatcherFn m_selectedWatcher;
    std::function<bool()> m_checkAndQuit;
};

} // namespace lumen
