#pragma once
// The notes of an episode, read when they are asked for: between checks a
// watcher keeps no notes (engine/episode_list.h). The subscription's feed is
// read again and the item of the key looked up. The feed last read is kept
// (the feed copy), so the notes of further episodes of that feed need no new
// read until the subscription has been checked again or its address changed.
//
//   TEpisodeNotes notes;                 // main thread, one per window
//   if (auto item = notes.Find(*watcher, key)) ShowShownotes(parent, *item);
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/datetime.h"
#include "engine/rss.h"

namespace lumen {

class TRSSWatcher;

// Loads the feed at url; nullptr when it cannot be fetched or read.
std::shared_ptr<const TRSSItemList> ReadFeedItems(const std::string& url);

class TEpisodeNotes {
public:
    // How a feed is read (ReadFeedItems by default; the window runs it while
    // its events go on, tests count the reads).
    using Reader = std::function<std::shared_ptr<const TRSSItemList>(const std::string& url)>;
    explicit TEpisodeNotes(Reader read = ReadFeedItems);

    // The item of key in the watcher's feed, with its title and notes;
    // nullopt when the feed cannot be read or no longer lists the episode.
    std::optional<TRSSItem> Find(const TRSSWatcher& watcher, const std::string& key);

private:
    Reader m_read;
    // The feed copy: which subscription and address, and when it was read.
    int m_feedID = 0;
    std::string m_url;
    DateTime m_readAt = 0;
    std::shared_ptr<const TRSSItemList> m_items;
};

} // namespace lumen
