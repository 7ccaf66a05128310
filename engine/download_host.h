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

// What a watcher needs to see of one of its download tasks.
class IDownload {
public:
    virtual ~IDownload() = default;
    virtual std::string DownloadKey() const = 0;
    virtual std::string DownloadURL() const = 0;
    // The task has ended, or was cancelled before it started.
    virtual bool IsDone() const = 0;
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
