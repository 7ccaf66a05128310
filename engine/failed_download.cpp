#include "engine/failed_download.h"

#include <atomic>
#include <exception>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include "core/log_sink.h"

namespace lumen {

bool IsDownloadQueued(IDownloadHostList& watchers, int feedID, const std::string& key) {
    bool found = false;
    watchers.ForEachHost([&](IDownloadHost& host) {
        if (host.HostFeedID() == feedID && host.HasDownloadKey(key))
            found = true;
        return !found;
    });
    return found;
}

TFailedDownload::TFailedDownload(std::string url, std::string targetFile, std::string key,
                                 std::int64_t enclosureLength, std::string itemTitle, std::string feedTitle,
                                 int feedID, DateTime pubDate, std::uint32_t failTick)
    : URL(std::move(url)), TargetFile(std::move(targetFile)), Key(std::move(key)),
      EnclosureLength(enclosureLength), ItemTitle(std::move(itemTitle)), FeedTitle(std::move(feedTitle)),
      FeedID(feedID), PubDate(pubDate), FailTick(failTick) {}

TDownloadRequest TFailedDownload::Request() const {
    return TDownloadRequest{URL, TargetFile, Key, PubDate, FeedID, FeedTitle, ItemTitle, EnclosureLength};
}

void TFailedDownload::Retry(IDownloadHostList& watchers) const {
    const TDownloadRequest request = Request();
    watchers.ForEachHost([&](IDownloadHost& host) {
        if (host.HostFeedID() == FeedID)
            host.StartDownload(request);
        return true;
    });
}

std::uint32_t RetryDelayMs(int retryDownloadsAfterSeconds) {
    if (retryDownloadsAfterSeconds <= 0)
        return 0;
    const std::int64_t ms = static_cast<std::int64_t>(retryDownloadsAfterSeconds) * 1000;
    constexpr std::int64_t kMax = std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(ms > kMax ? kMax : ms);
}

void RetryFailedDownloads(TFailedDownloadsQueue& queue, IDownloadHostList& watchers, std::uint32_t nowTick,
                          std::uint32_t delayMs) {
    // The due records are taken out under the queue's lock and retried after it
    // is released: starting a download takes the watcher's lock and the pool's,
    // and downloader threads must be able to report failures meanwhile.
    std::vector<std::unique_ptr<TFailedDownload>> due;
    {
        TFailedDownloadsQueue::Guard guard(queue);
        auto& items = guard.Items();
        for (std::size_t i = items.size(); i-- > 0;) {
            if (items[i]->IsDue(nowTick, delayMs)) {
                due.push_back(std::move(items[i]));
                items.erase(items.begin() + static_cast<std::ptrdiff_t>(i));
            }
        }
    }
    for (const auto& record : due) {
        try {
            // Checked record by record: a retry just started counts for the next one.
            if (!IsDownloadQueued(watchers, record->FeedID, record->Key))
                record->Retry(watchers);
        } catch (const std::exception& e) {
            LogValues({"Retry " + RedactUrl(record->URL) + ": " + e.what()});
        } catch (...) {
            LogValues({"Retry " + RedactUrl(record->URL) + " failed"});
        }
    }
}

} // namespace lumen
