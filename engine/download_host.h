#pragma once
// What code outside the watchers needs of them to start downloads: the
// arguments of NewDownload, one watcher seen as a holder of download tasks, and
// the watcher list as a walk over such holders. The watchers implement these;
// the retry of failed downloads is written against them.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "core/datetime.h"

namespace lumen {

// The arguments of NewDownload, in its order.
struct TDownloadRequest {
    std::string URL;
    std::string TargetFile;
    std::string Key;
    DateTime PubDate = 0;
    int FeedID = 0;
    std::string FeedTitle;
    std::string ItemTitle;
    std::int64_t EnclosureLength = 0;
};

class IDownloadHost {
public:
    virtual ~IDownloadHost() = default;
    // The subscription this watcher watches.
    virtual int HostFeedID() const = 0;
    // The subscription's stored title.
    virtual std::string HostTitle() const = 0;
    // True when one of its download tasks has exactly this key (case-sensitive);
    // looked up under the watcher's lock.
    virtual bool HasDownloadKey(const std::string& key) = 0;
    // NewDownload(request), which submits the task to the downloader pool, and
    // the task appended to the watcher's Downloads under its lock.
    virtual void StartDownload(const TDownloadRequest& request) = 0;
};

class IDownloadHostList {
public:
    virtual ~IDownloadHostList() = default;
    // Calls visit for each watcher in list order until it returns false.
    virtual void ForEachHost(const std::function<bool(IDownloadHost&)>& visit) = 0;
};

// What a task publishes for the status pump, read at one moment.
struct DownloadState {
    std::string itemTitle;
    std::string feedTitle;
    std::string url;
    std::string key;
    int feedID = 0;
    std::string status; // the status and detail texts, read together
    std::string detail;
    int percent = 0;
    std::int64_t bytesReceived = 0;
    std::int64_t size = 0; // the announced enclosure length
    bool running = false;
    bool done = false;
    bool success = false;
    bool completed = false;
    bool cancelRequested = false;
    bool movingToPlayer = false;
};

// A new download id: unique in this process, never 0.
std::uint64_t NextDownloadId();

// What a watcher and the status pump need to see of one of its download tasks.
class IDownload {
public:
    virtual ~IDownload() = default;
    virtual std::string DownloadKey() const = 0;
    virtual std::string DownloadURL() const = 0;
    // The task has ended, or was cancelled before it started.
    virtual bool IsDone() const = 0;
    // Given when the task is created (NextDownloadId) and kept for its life.
    virtual std::uint64_t DownloadId() const = 0;
    virtual DownloadState ReadState() const = 0;
    // Bytes per second since the previous call. The status pump is its only
    // caller: every call moves the starting point of the next measurement.
    virtual std::int64_t TakeSpeed() = 0;
    // Cancels the task for good because its subscription goes away: from now
    // on it records nothing in the database. Main thread.
    virtual void Discard() = 0;
};

// Creates a download task and submits it to the downloader pool.
using NewDownloadFn = std::function<std::shared_ptr<IDownload>(const TDownloadRequest& request)>;
// Installs the factory NewDownload uses (an empty function removes it).
void SetNewDownloadFactory(NewDownloadFn factory);
// The task for request, already submitted; nullptr when no factory is installed.
std::shared_ptr<IDownload> NewDownload(const TDownloadRequest& request);

// True when a watcher of feedID holds a download task with this key; the walk
// stops at the first hit.
bool IsDownloadQueued(IDownloadHostList& watchers, int feedID, const std::string& key);

} // namespace lumen
