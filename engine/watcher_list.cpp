// The global list of watchers with its look-ups by subscription and by address.
#include "engine/watcher_list.h"

#include <algorithm>
#include <utility>

#include "engine/common_helpers.h"
#include "engine/data.h"
#include "engine/engine.h"
#include "engine/queues.h"
#include "engine/settings_dm.h"

namespace lumen {

void TRSSWatcherList::Add(std::shared_ptr<TRSSWatcher> watcher) {
    if (!watcher)
        return;
    // Read before the list's lock: the list never holds it while it takes a watcher's.
    const std::uint64_t urlChanges = TRSSWatcher::URLChanges();
    std::string url = watcher->GetURL();
    std::lock_guard lock(m_lock);
    ++m_version;
    if (m_byIDValid)
        m_byID.emplace(watcher->FeedID, watcher); // the first of an id stays
    if (m_byURLValid && m_byURLChanges == urlChanges)
        m_byURL.emplace(std::move(url), watcher);
    else
        m_byURLValid = false;
    m_items.push_back(std::move(watcher));
}

void TRSSWatcherList::DropIndexes() {
    ++m_version;
    // Their buckets go too: clearing them would cost a walk of every bucket
    // at each removal (a shutdown removes every watcher, one by one).
    m_byID = {};
    m_byIDValid = false;
    m_byURL = {};
    m_byURLValid = false;
}

void TRSSWatcherList::EnsureIDIndex() const {
    if (m_byIDValid)
        return;
    m_byID.reserve(m_items.size());
    for (const auto& w : m_items)
        m_byID.emplace(w->FeedID, w);
    m_byIDValid = true;
}

bool TRSSWatcherList::Remove(const std::shared_ptr<TRSSWatcher>& watcher) {
    std::shared_ptr<TRSSWatcher> removed; // released after the lock
    std::lock_guard lock(m_lock);
    const auto it = std::find(m_items.begin(), m_items.end(), watcher);
    if (it == m_items.end())
        return false;
    removed = std::move(*it);
    m_items.erase(it);
    DropIndexes();
    return true;
}

std::shared_ptr<TRSSWatcher> TRSSWatcherList::RemoveByFeedID(int feedID) {
    std::shared_ptr<TRSSWatcher> removed;
    {
        std::lock_guard lock(m_lock);
        const auto it = std::find_if(m_items.begin(), m_items.end(),
                                     [feedID](const auto& w) { return w->FeedID == feedID; });
        if (it == m_items.end())
            return nullptr;
        removed = std::move(*it);
        m_items.erase(it);
        DropIndexes();
    }
    return removed;
}

void TRSSWatcherList::Clear() {
    Watchers removed;
    {
        std::lock_guard lock(m_lock);
        removed.swap(m_items);
        DropIndexes();
    }
}

std::shared_ptr<TRSSWatcher> TRSSWatcherList::FindByFeedID(int feedID) const {
    std::lock_guard lock(m_lock);
    EnsureIDIndex();
    const auto it = m_byID.find(feedID);
    return it == m_byID.end() ? nullptr : it->second;
}

std::shared_ptr<TRSSWatcher> TRSSWatcherList::FindByURL(const std::string& url) const {
    Watchers items;
    std::uint64_t version = 0;
    {
        std::lock_guard lock(m_lock);
        if (m_byURLValid && m_byURLChanges == TRSSWatcher::URLChanges()) {
            const auto it = m_byURL.find(url);
            return it == m_byURL.end() ? nullptr : it->second;
        }
        items = m_items;
        version = m_version;
    }
    // The addresses are read outside the list's lock (each under its
    // watcher's). Counted before they are read: an address changed while they
    // are read leaves the new index stale at once.
    const std::uint64_t urlChanges = TRSSWatcher::URLChanges();
    std::unordered_map<std::string, std::shared_ptr<TRSSWatcher>> index;
    index.reserve(items.size());
    for (const auto& w : items)
        index.emplace(w->GetURL(), w); // the first of an address stays
    const auto it = index.find(url);
    std::shared_ptr<TRSSWatcher> found = it == index.end() ? nullptr : it->second;
    std::lock_guard lock(m_lock);
    if (m_version == version) { // else the list changed meanwhile: the next look-up builds again
        m_byURL = std::move(index);
        m_byURLChanges = urlChanges;
        m_byURLValid = true;
    }
    return found;
}

std::vector<std::shared_ptr<TRSSWatcher>> TRSSWatcherList::Items() const {
    std::lock_guard lock(m_lock);
    return m_items;
}

int TRSSWatcherList::Count() const {
    std::lock_guard lock(m_lock);
    return static_cast<int>(m_items.size());
}

int TRSSWatcherList::CheckAllIfDue() {
    int submitted = 0;
    for (const auto& w : Items())
        if (w->CheckIfDue())
            ++submitted;
    return submitted;
}

TWatcherActivity TRSSWatcherList::Activity(DateTime nextCheckBound) const {
    TWatcherActivity activity;
    activity.nextCheck = nextCheckBound;
    for (const auto& w : Items()) {
        if (w->Checking)
            ++activity.checking;
        else if (w->Queued)
            ++activity.queued;
        else
            activity.nextCheck = std::min(activity.nextCheck, w->NextCheckDue());
    }
    return activity;
}

void TRSSWatcherList::ForEachHost(const std::function<bool(IDownloadHost&)>& visit) {
    for (const auto& w : Items())
        if (!visit(*w))
            return;
}

TRSSWatcherList& WatcherList() {
    if (Engine* engine = RunningEngineIfAny())
        return engine->Watchers();
    static TRSSWatcherList list;
    return list;
}

double FeedRefreshInterval(double storedInterval) {
    if (storedInterval != -1)
        return storedInterval;
    const int hours = SettingsDM().DefaultRefreshIntervalHoursSetting.AsInteger();
    // The dialogs allow 1 to 23 hours; a larger stored number still means hours.
    return hours >= 0 && hours <= 23 ? HoursToDateTime(hours) : hours / 24.0;
}

std::shared_ptr<TRSSWatcher> WatcherFromFeedRow(const SqlRowView& row) {
    // A subscription whose first check was never written still has its choice.
    const bool choicePending = !row.IsNull(TData::FeedsInitialChoice);
    auto watcher = TRSSWatcher::Create(
        std::string(row.Text(TData::FeedsURL)), static_cast<int>(row.Integer(TData::FeedsFeedID)), 0,
        FeedRefreshInterval(row.Float(TData::FeedsRefreshInterval)), choicePending,
        std::string(row.Text(TData::FeedsTitle)), row.Text(TData::FeedsOnlyNewlyPublished) == "Y");
    if (choicePending)
        watcher->InitialChoice = static_cast<int>(row.Integer(TData::FeedsInitialChoice));
    return watcher;
}

std::vector<std::shared_ptr<TRSSWatcher>> LoadWatchers(TRSSWatcherList& list, TData& data) {
    std::vector<std::shared_ptr<TRSSWatcher>> added;
    {
        DataLock lock(data);
        data.ForEachFeed([&](const SqlRowView& row) { added.push_back(WatcherFromFeedRow(row)); });
    }
    for (const auto& w : added)
        list.Add(w);
    return added;
}

void RetryFailedDownloads(std::uint32_t nowTick) {
    const int seconds = SettingsDM().RetryDownloadsAfterSecondsSetting.AsInteger();
    RetryFailedDownloads(FailedDownloadsQueue(), WatcherList(), nowTick, RetryDelayMs(seconds));
}

} // namespace lumen
