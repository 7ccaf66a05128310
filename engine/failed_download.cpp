// A failed download waiting for its retry, and the retries of the failed
// downloads that are due.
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

TFailedDownload::TFailedDownload(TDownloadRequest request, std::uint32_t failTick)
    : Request(std::move(request)), FailTick(failTick) {}

void TFailedDownload::Retry(IDownloadHostList& watchers) const {
    watchers.ForEachHost([&](IDownloadHost& host) {
        if (host.HostFeedID() == Request.FeedID)
            host.StartDownload(Request);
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
            if (!IsDownloadQueued(watchers, record->Request.FeedID, record->Request.Key))
                record->Retry(watchers);
        } catch (const std::exception& e) {
            LogValues({"Retry " + RedactUrl(record->Request.URL) + ": " + e.what()});
        } catch (...) {
            LogValues({"Retry " + RedactUrl(record->Request.URL) + " failed"});
        }
    }
}

} // namespace lumen
