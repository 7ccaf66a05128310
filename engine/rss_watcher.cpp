// A subscription's watcher: its creation, its texts under the watcher's lock,
// when its next check is due, the target of each chosen item's download, and
// the watcher's list of download tasks.
#include "engine/rss_watcher.h"

#include <algorithm>
#include <utility>

#include "core/clock.h"
#include "core/log_sink.h"
#include "core/nw_utils.h"
#include "engine/common_helpers.h"
#include "engine/data.h"
#include "engine/settings_dm.h"

namespace lumen {

std::shared_ptr<TRSSWatcher> TRSSWatcher::Create(const std::string& url, int feedID, DateTime lastChecked,
                                                 double refreshInterval, bool newSubscription,
                                                 const std::string& title, bool onlyNewlyPublished) {
    return std::make_shared<TRSSWatcher>(Private{}, url, feedID, lastChecked, refreshInterval,
                                         newSubscription, title, onlyNewlyPublished);
}

TRSSWatcher::TRSSWatcher(Private, const std::string& url, int feedID, DateTime lastChecked,
                         double refreshInterval, bool newSubscription, const std::string& title,
                         bool onlyNewlyPublished)
    : NewSubscription(newSubscription), LastChecked(lastChecked), RefreshInterval(refreshInterval),
      OnlyNewlyPublished(onlyNewlyPublished), FeedID(feedID), m_title(title), m_url(url),
      m_items(std::make_shared<const TEpisodeList>()) {}

TRSSWatcher::~TRSSWatcher() = default;

// ---- texts

std::string TRSSWatcher::GetTitle() const {
    std::lock_guard lock(m_lock);
    return m_title;
}

void TRSSWatcher::SetTitle(const std::string& title) {
    std::lock_guard lock(m_lock);
    m_title = title;
}

std::string TRSSWatcher::GetURL() const {
    std::lock_guard lock(m_lock);
    return m_url;
}

namespace {
std::atomic<std::uint64_t> g_urlChanges{0};
} // namespace

void TRSSWatcher::SetURL(const std::string& url) {
    std::shared_ptr<TRSSFeed> dropped; // released after the lock
    {
        std::lock_guard lock(m_lock);
        if (url != m_url)
            dropped = std::move(m_handedFeed);
        m_url = url;
    }
    // Counted after the change: whoever read the count before it reads the new address.
    ++g_urlChanges;
}

std::uint64_t TRSSWatcher::URLChanges() {
    return g_urlChanges.load();
}

void TRSSWatcher::HandFeed(std::shared_ptr<TRSSFeed> feed) {
    {
        std::lock_guard lock(m_lock);
        m_handedFeed.swap(feed);
    }
    // The feed handed before (if any) goes here, outside the lock.
}

std::string TRSSWatcher::GetLastError() const {
    std::lock_guard lock(m_lock);
    return m_lastError;
}

void TRSSWatcher::SetLastError(const std::string& text) {
    std::lock_guard lock(m_lock);
    m_lastError = text;
}

std::string TRSSWatcher::ChannelTitle() const {
    std::lock_guard lock(m_lock);
    return m_channelTitle;
}

std::shared_ptr<const TEpisodeList> TRSSWatcher::Items() const {
    std::lock_guard lock(m_lock);
    return m_items;
}

void TRSSWatcher::ReportError(const std::vector<std::string>& details) {
    std::vector<std::string> line(1);
    {
        std::lock_guard lock(m_lock);
        line[0] = (m_channelTitle.empty() ? m_title : m_channelTitle) + ": " + m_lastError;
    }
    line.insert(line.end(), details.begin(), details.end());
    LogValues(line);
}

void TRSSWatcher::FeedReportError(const std::string& msg) {
    SetLastError(msg);
    ReportError();
}

// ---- schedule

DateTime TRSSWatcher::NextCheckDue() const {
    return LastChecked.load() + std::max(RefreshInterval.load(), kMinRefreshInterval);
}

bool TRSSWatcher::CheckIfDue() {
    if (NextCheckDue() > AppClock().Now())
        return false;
    if (Queued || Checking)
        return false;
    Queued = true;
    // The task holds the watcher: removing it from the list meanwhile frees it
    // only when the check has ended.
    std::shared_ptr<TRSSWatcher> self = shared_from_this();
    // The pool thread does not wait for the check's records to be written.
    if (!Data().CheckerPool().Submit([self] { self->RunCheck(nullptr, false); })) {
        // The pool is shut down; nothing will run the check.
        Queued = false;
        return false;
    }
    return true;
}

// ---- queueing

void TRSSWatcher::QueueDownload(const TRSSItem& item) {
    if (item.EnclosureURL.empty())
        return;
    TSettingsDM& settings = SettingsDM();
    const std::string root = ExcludeTrailingBackslash(settings.DLPathSetting.AsString());
    if (root.empty())
        throw TNWException("No download folder is set");
    const std::string channelTitle = ChannelTitle();
    const std::string folder = settings.DownloadsInOneFolderSetting.AsBoolean()
                                   ? root
                                   : AddTrailingBackslash(root) + SanitizeFileName(channelTitle);
    const std::string target = AddTrailingBackslash(folder) + FileNameFromURL(item.EnclosureURL);
    // The names come from the feed: they must not lead out of the download folder.
    if (!IsPathBelow(root, target))
        throw TNWException("The download " + target + " would lie outside the download folder " + root);
    if (!ForceFolders(folder))
        throw TNWException("Unable to create the folder " + folder);

    TDownloadRequest request;
    request.URL = item.EnclosureURL;
    request.TargetFile = target;
    request.Key = item.ItemKey();
    request.PubDate = item.PubDate;
    request.FeedID = FeedID;
    request.FeedTitle = channelTitle;
    request.ItemTitle = item.Title;
    request.EnclosureLength = item.EnclosureLength;
    StartDownload(request);
}

// ---- download tasks

bool TRSSWatcher::InDownloads(const std::string& url, const std::string& key) {
    std::lock_guard lock(m_lock);
    for (const auto& download : m_downloads) {
        if (!download)
            continue;
        try {
            if (download->DownloadKey() == key || download->DownloadURL() == url)
                return true;
        } catch (...) {
            // A task whose fields cannot be read counts as no match.
        }
    }
    return false;
}

bool TRSSWatcher::HasDownloadKey(const std::string& key) {
    std::lock_guard lock(m_lock);
    for (const auto& download : m_downloads) {
        if (!download)
            continue;
        try {
            if (download->DownloadKey() == key)
                return true;
        } catch (...) {
        }
    }
    return false;
}

void TRSSWatcher::StartDownload(const TDownloadRequest& request) {
    if (Removed)
        return;
    // Created (and submitted) outside the lock: the pool may run it at once.
    std::shared_ptr<IDownload> download = NewDownload(request);
    if (!download)
        return;
    std::lock_guard lock(m_lock);
    // Tested under the lock: the deletion marks the watcher, then takes the
    // list under this lock, so every task is either in that list or discarded here.
    if (Removed) {
        download->Discard();
        return;
    }
    m_downloads.push_back(std::move(download));
}

void TRSSWatcher::WithDownloads(const std::function<void(TDownloaderList&)>& fn) {
    std::lock_guard lock(m_lock);
    fn(m_downloads);
}

TDownloaderList TRSSWatcher::DownloadsSnapshot() const {
    std::lock_guard lock(m_lock);
    return m_downloads;
}

int TRSSWatcher::DownloadCount() const {
    std::lock_guard lock(m_lock);
    return static_cast<int>(m_downloads.size());
}

} // namespace lumen
