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
    std::lock_guard lock(m_lock);
    m_items.push_back(std::move(watcher));
}

bool TRSSWatcherList::Remove(const std::shared_ptr<TRSSWatcher>& watcher) {
    std::shared_ptr<TRSSWatcher> removed; // released after the lock
    std::lock_guard lock(m_lock);
    const auto it = std::find(m_items.begin(), m_items.end(), watcher);
    if (it == m_items.end())
        return false;
    removed = std::move(*it);
    m_items.erase(it);
    return true;
}

std::shared_ptr<TRSSWatcher> TRSSWatcherList::RemoveByFeedID(int feedID) {
    std::lock_guard lock(m_lock);
    const auto it =
        std::find_if(m_items.begin(), m_items.end(), [feedID](const auto& w) { return w->FeedID == feedID; });
    if (it == m_items.end())
        return nullptr;
    std::shared_ptr<TRSSWatcher> removed = std::move(*it);
    m_items.erase(it);
    return removed;
}

void TRSSWatcherList::Clear() {
    std::vector<std::shared_ptr<TRSSWatcher>> removed;
    {
        std::lock_guard lock(m_lock);
        removed.swap(m_items);
    }
}

std::shared_ptr<TRSSWatcher> TRSSWatcherList::FindByFeedID(int feedID) const {
    std::lock_guard lock(m_lock);
    for (const auto& w : m_items)
        if (w->FeedID == feedID)
            return w;
    return nullptr;
}

std::shared_ptr<TRSSWatcher> TRSSWatcherList::FindByURL(const std::string& url) const {
    for (const auto& w : Items())
        if (w->GetURL() == url)
            return w;
    return nullptr;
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

std::vector<std::shared_ptr<TRSSWatcher>> LoadWatchers(TRSSWatcherList& list, TData& data) {
    std::vector<std::shared_ptr<TRSSWatcher>> added;
    for (TSQLiteTable feeds = data.SelectFeeds(); !feeds.Eof(); feeds.Next()) {
        // A subscription whose first check was never written still has its choice.
        const bool choicePending = !feeds.FieldIsNull("InitialChoice");
        added.push_back(TRSSWatcher::Create(
            feeds.FieldAsString("URL"), static_cast<int>(feeds.FieldAsInteger("FeedID")), 0,
            FeedRefreshInterval(feeds.FieldAsDouble("RefreshInterval")), choicePending,
            feeds.FieldAsString("Title"), feeds.FieldAsString("OnlyNewlyPublished") == "Y"));
        if (choicePending)
            added.back()->InitialChoice = static_cast<int>(feeds.FieldAsInteger("InitialChoice"));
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
