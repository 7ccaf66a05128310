// The status pump of the main window: its timers, the status presentation and
// the episodes refresh made together and wired to each other.
#include "ui/main/main_pump.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QStatusBar>

#include "engine/rss_watcher.h"

namespace lumen {

namespace {

// A missing child yields nullptr, which is passed on to the presenter unchanged.
template <typename T> T* Find(QWidget& window, const char* name) {
    return window.findChild<T*>(QString::fromLatin1(name));
}

} // namespace

// m_timers is declared before m_episodes, so its RefreshEpisodes timer exists when its address is
// taken; selectedWatcher is copied into m_episodes before being moved into m_selectedWatcher.
TMainPump::TMainPump(QWidget& window, const TCustomNWTextContainer* texts, EpisodesModel* episodes,
                     TEpisodesRefresher::WatcherFn selectedWatcher)
    : m_timers(std::make_unique<TMainTimers>()),
      m_status(Find<QStatusBar>(window, "SB"),
               {Find<QWidget>(window, "MoverPanel"), Find<QLabel>(window, "MoverLbl"),
                Find<QProgressBar>(window, "MoverPB")},
               Find<QPlainTextEdit>(window, "LogMemo"), texts),
      m_episodes(episodes, &m_timers->RefreshEpisodes, selectedWatcher),
      m_selectedWatcher(std::move(selectedWatcher)) {
    MainTimerHooks& hooks = m_timers->hooks;
    hooks.pumpInput = [this] { return Input(); };
    hooks.showReport = [this](const PumpReport& report) { m_status.Show(report); };
    hooks.refreshEpisodes = [this] { m_episodes.RequestRefresh(); };
    hooks.refreshEpisodesTick = [this] { m_episodes.RefreshEpisodesTimer(); };
}

// Members are destroyed in reverse order, so m_timers outlives m_episodes and m_status; StopAll
// sets the stopped state first, so no hook tick reaches them.
TMainPump::~TMainPump() {
    m_timers->StopAll();
}

// With no selector or a null watcher, selectedFeedID keeps its default; without a check-and-quit
// function the mode reads false.
PumpInput TMainPump::Input() const {
    PumpInput input;
    if (const auto watcher = m_selectedWatcher ? m_selectedWatcher() : nullptr)
        input.selectedFeedID = watcher->FeedID;
    input.episodesStamp = m_episodes.EpisodesStamp();
    input.refreshingEpisodes = m_episodes.RefreshingEpisodes();
    input.checkAndQuitMode = m_checkAndQuit && m_checkAndQuit();
    return input;
}

} // namespace lumen
