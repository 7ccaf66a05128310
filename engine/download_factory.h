#pragma once
// The engine's download factory: every download request of the watchers and
// the retry pass becomes a TDownloader submitted to the downloader pool. The
// factory keeps track of the tasks it made, so a shutdown can stop every live
// one (its partial file stays for the next run), and refuses new requests from
// then on.
#include <memory>
#include <mutex>
#include <vector>

#include "engine/download_host.h"

namespace lumen {

class TDownloader;

class DownloadFactory {
public:
    DownloadFactory() = default;
    DownloadFactory(const DownloadFactory&) = delete;
    DownloadFactory& operator=(const DownloadFactory&) = delete;

    // The task, already submitted; nullptr once the factory is closed.
    std::shared_ptr<TDownloader> Create(const TDownloadRequest& request);
    // Refuses every later request and stops the live tasks: a running transfer
    // ends like a broken connection, a waiting task never starts. Idempotent.
    void CloseAndStopAll();
    bool Closed() const;
    // The tasks made so far that have not ended.
    std::vector<std::shared_ptr<TDownloader>> LiveTasks() const;

private:
    mutable std::mutex m_lock;
    bool m_closed = false;
    std::vector<std::weak_ptr<TDownloader>> m_tasks;
};

// Makes NewDownload(TDownloadRequest) of engine/download_host.h use factory
// (nullptr removes it).
void InstallDownloadFactory(std::shared_ptr<DownloadFactory> factory);

} // namespace lumen
