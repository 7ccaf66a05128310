#pragma once
// A download that failed, waiting in FailedDownloadsQueue for its retry. Its
// partial file stays on disk, so the retry resumes it.
#include <cstdint>
#include <string>

#include "core/datetime.h"
#include "engine/download_host.h"
#include "engine/lockable_list.h"

namespace lumen {

class TFailedDownload {
public:
    // The request of the task that failed, whole: its TargetFile is the planned
    // path (before any redirect), whose partial file has ".dl" appended.
    TFailedDownload(TDownloadRequest request, std::uint32_t failTick);

    // Unsigned tick arithmetic, so a wrap of the tick counter does no harm.
    bool IsDue(std::uint32_t nowTick, std::uint32_t delayMs) const { return nowTick - FailTick >= delayMs; }
    // Starts the download again for every watcher of this subscription, in list
    // order; with none (the subscription was deleted) nothing happens.
    void Retry(IDownloadHostList& watchers) const;

    TDownloadRequest Request;
    std::uint32_t FailTick;
};

using TFailedDownloadsQueue = TLockableObjectList<TFailedDownload>;

// The delay between a failure and its retry, from the setting in seconds
// (negative counts as 0).
std::uint32_t RetryDelayMs(int retryDownloadsAfterSeconds);

// One retry pass, run by the status pump each tick on the main thread. Records
// that are due leave the queue: each is retried unless a watcher of its feed
// already holds a task with its key again, newest record first. Records not yet
// due stay. A retry that throws is logged and does not stop the others.
void RetryFailedDownloads(TFailedDownloadsQueue& queue, IDownloadHostList& watchers, std::uint32_t nowTick,
                          std::uint32_t delayMs);

} // namespace lumen
