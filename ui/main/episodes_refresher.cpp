// The episodes list following the selected subscription: emptied on a focus
// change, filled again from the watcher's item snapshot once no check of it
// runs.
#include "ui/main/episodes_refresher.h"

#include <QTimer>

#include "engine/rss_watcher.h"
#include "ui/trees/episodes_model.h"

namespace lumen {

TEpisodesRefresher::TEpisodesRefresher(EpisodesModel* EpisodesVT, QTimer* RefreshEpisodes,
                                       WatcherFn selectedWatcher)
    : m_model(EpisodesVT), m_timer(RefreshEpisodes), m_selectedWatcher(std::move(selectedWatcher)) {}

void TEpisodesRefresher::FeedsVTFocusChanged(const std::shared_ptr<TRSSWatcher>& focused) {
    if (m_model)
        m_model->Clear();
    if (!focused)
        return;
    // A selected subscription is checked on the next pump tick.
    if (!focused->Checking)
        focused->LastChecked = 0;
    if (m_timer)
        m_timer->start();
}

void TEpisodesRefresher::RequestRefresh() {
    if (!m_refreshing && m_timer && !m_timer->isActive())
        m_timer->start();
}

void TEpisodesRefresher::RefreshEpisodesTimer() {
    if (m_timer)
        m_timer->stop();
    m_refreshing = true;
    // Cleared however the tick ends, except while it waits for a check.
    struct Done {
        bool& refreshing;
        bool waiting = false;
        ~Done() { refreshing = waiting; }
    } done{m_refreshing};
    const std::shared_ptr<TRSSWatcher> watcher = m_selectedWatcher ? m_selectedWatcher() : nullptr;
    if (!watcher)
        return;
    if (watcher->Checking) {
        // Tried again a second later.
        done.waiting = true;
        if (m_timer)
            m_timer->start();
        return;
    }
    // The stamp before the items: a check ending in between leaves an older
    // stamp, and the pump asks for one more refresh instead of none.
    const DateTime stamp = watcher->LastChecked;
    if (m_model)
        m_model->SetItems(watcher->Items());
    m_stamp = stamp;
}

} // namespace lumen
