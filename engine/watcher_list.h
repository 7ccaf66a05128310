#pragma once
// The global list of watchers, one per subscription, in the order they were
// added. The main window fills it from the Feeds table at start and adds a
// watcher per new subscription; the status pump, the retry of failed
// downloads, the web server and the finished-torrent scanner walk it.
//
// The list holds shared_ptrs: removing a watcher drops the list's reference
// only, so a check or download still running for it keeps it alive until that
// work ends. Walks take a snapshot and visit it without the list's lock.
//
// Look-ups by feed id and by address go through indexes, so filling the
// Podcasts list and checking an add for a duplicate stay linear in the number
// of subscriptions. A removal drops the indexes (rebuilt by the next look-up);
// a change of any watcher's address (TRSSWatcher::URLChanges) drops the
// address index.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/datetime.h"
#include "engine/download_host.h"
#include "engine/rss_watcher.h"

namespace lumen {

class SqlRowView;
class TData;

// What the status pump shows of the checks.
struct TWatcherActivity {
    int checking = 0;
    int queued = 0;
    // The earliest due time of the idle watchers, or the bound given when none
    // is earlier.
    DateTime nextCheck = 0;
};

class TRSSWatcherList : public IDownloadHostList {
public:
    TRSSWatcherList() = default;
    TRSSWatcherList(const TRSSWatcherList&) = delete;
    TRSSWatcherList& operator=(const TRSSWatcherList&) = delete;

    void Add(std::shared_ptr<TRSSWatcher> watcher);
    // Drops the watcher from the list; true when it was there.
    bool Remove(const std::shared_ptr<TRSSWatcher>& watcher);
    // Drops the watcher of this subscription and returns it (nullptr when none).
    std::shared_ptr<TRSSWatcher> RemoveByFeedID(int feedID);
    void Clear();

    std::shared_ptr<TRSSWatcher> FindByFeedID(int feedID) const;
    // The first watcher whose address is exactly url (case-sensitive).
    std::shared_ptr<TRSSWatcher> FindByURL(const std::string& url) const;
    // The watchers in list order, as they are now.
    std::vector<std::shared_ptr<TRSSWatcher>> Items() const;
    int Count() const;

    // Main thread, every pump tick: CheckIfDue on each watcher in list order.
    // Returns how many checks were submitted.
    int CheckAllIfDue();
    // Counts the checks running and queued and finds the next due check of the
    // idle watchers, starting from nextCheckBound.
    TWatcherActivity Activity(DateTime nextCheckBound) const;

    void ForEachHost(const std::function<bool(IDownloadHost&)>& visit) override;

private:
    using Watchers = std::vector<std::shared_ptr<TRSSWatcher>>;
    // The id index as m_items stands; under m_lock.
    void EnsureIDIndex() const;
    // Both indexes are rebuilt at the next look-up; under m_lock.
    void DropIndexes();

    mutable std::mutex m_lock;
    Watchers m_items;
    // Every change of m_items counts; a URL index built from a snapshot is
    // installed only when nothing changed meanwhile.
    std::uint64_t m_version = 0;
    // The first watcher (in list order) of each feed id and each address.
    mutable std::unordered_map<int, std::shared_ptr<TRSSWatcher>> m_byID;
    mutable bool m_byIDValid = true;
    mutable std::unordered_map<std::string, std::shared_ptr<TRSSWatcher>> m_byURL;
    mutable bool m_byURLValid = true;
    // TRSSWatcher::URLChanges() when m_byURL was made.
    mutable std::uint64_t m_byURLChanges = 0;
};

// The running engine's list; without an engine, a list of its own that lives
// to the end of the process.
TRSSWatcherList& WatcherList();

// The interval of a Feeds row: its own when it is not -1, else the setting
// DefaultRefreshIntervalHours as a part of a day.
double FeedRefreshInterval(double storedInterval);

// The watcher of one row of Feeds (as ForEachFeed reads it), LastChecked 0:
// a new subscription only while the row still holds its download choice.
std::shared_ptr<TRSSWatcher> WatcherFromFeedRow(const SqlRowView& row);

// Creates a watcher for every row of Feeds (ordered by title) and appends it
// to list: not a new subscription, LastChecked 0. Returns the watchers added.
std::vector<std::shared_ptr<TRSSWatcher>> LoadWatchers(TRSSWatcherList& list, TData& data);

// The retry pass of the status pump over the program's watchers: the failed
// downloads whose delay (RetryDownloadsAfterSeconds) has passed at nowTick.
void RetryFailedDownloads(std::uint32_t nowTick);

} // namespace lumen
