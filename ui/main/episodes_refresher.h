#pragma once
// The episodes list of the main window follows the selected subscription: a
// focus change in FeedsVT empties it and makes the subscription due, and the
// RefreshEpisodes timer fills it again from the watcher's items once no check
// of that watcher runs.
//
// The rows are built from the watcher's immutable item snapshot and keep it
// alive, so a check that starts while the list is built or shown publishes new
// items beside them and frees nothing the rows point at.
//
//   TEpisodesRefresher episodes(episodesModel, &timers.RefreshEpisodes,
//                               [this] { return SelectedWatcher(); });
//   timers.hooks.refreshEpisodesTick = [&] { episodes.RefreshEpisodesTimer(); };
//   timers.hooks.refreshEpisodes = [&] { episodes.RequestRefresh(); };
#include <functional>
#include <memory>

#include "core/datetime.h"

class QTimer;

namespace lumen {

class EpisodesModel;
class TRSSWatcher;

class TEpisodesRefresher {
public:
    using WatcherFn = std::function<std::shared_ptr<TRSSWatcher>()>;

    // selectedWatcher: the watcher of FeedsVT's first selected node, or null.
    TEpisodesRefresher(EpisodesModel* EpisodesVT, QTimer* RefreshEpisodes, WatcherFn selectedWatcher);

    // FeedsVT's focus moved to the node of focused (null: no focused node).
    void FeedsVTFocusChanged(const std::shared_ptr<TRSSWatcher>& focused);
    // The RefreshEpisodes timer's tick.
    void RefreshEpisodesTimer();
    // The pump saw the selected watcher checked after the list was filled.
    void RequestRefresh();

    bool RefreshingEpisodes() const { return m_refreshing; }
    // LastChecked of the selected watcher when the list was last filled.
    DateTime EpisodesStamp() const { return m_stamp; }

private:
    EpisodesModel* m_model;
    QTimer* m_timer;
    WatcherFn m_selectedWatcher;
    bool m_refreshing = false;
    DateTime m_stamp = 0;
};

} // namespace lumen
