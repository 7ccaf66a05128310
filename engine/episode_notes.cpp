// An episode's notes, read from its feed when asked for, the feed last read
// kept for the next episode.
#include "engine/episode_notes.h"

#include <utility>

#include "core/clock.h"
#include "engine/rss_watcher.h"

namespace lumen {

std::shared_ptr<const TRSSItemList> ReadFeedItems(const std::string& url) {
    TRSSFeed feed(url);
    try {
        feed.Load();
    } catch (...) {
        // The caller says that the notes cannot be had.
        return nullptr;
    }
    return feed.SharedItems();
}

TEpisodeNotes::TEpisodeNotes(Reader read) : m_read(std::move(read)) {}

std::optional<TRSSItem> TEpisodeNotes::Find(const TRSSWatcher& watcher, const std::string& key) {
    const std::string url = watcher.GetURL();
    // A check that ended after the copy was read may have seen a newer feed.
    const bool fresh =
        m_items && m_feedID == watcher.FeedID && m_url == url && watcher.LastChecked.load() < m_readAt;
    if (!fresh) {
        const DateTime readAt = AppClock().Now();
        std::shared_ptr<const TRSSItemList> items = m_read ? m_read(url) : nullptr;
        if (!items)
            return std::nullopt; // a failed read keeps the older copy out of use as well
        m_feedID = watcher.FeedID;
        m_url = url;
        m_readAt = readAt;
        m_items = std::move(items);
    }
    for (const TRSSItem& item : *m_items)
        if (item.ItemKey() == key)
            return item;
    return std::nullopt;
}

} // namespace lumen
