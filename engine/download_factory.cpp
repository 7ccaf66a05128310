// The factory behind NewDownload: the program installs the engine's download
// factory at start (it keeps the live tasks so a stop reaches each of them),
// tests install their own.
#include "engine/download_factory.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <utility>

#include "engine/download_host.h"
#include "engine/downloader.h"

namespace lumen {

namespace {
std::atomic<std::shared_ptr<const NewDownloadFn>> g_factory;
} // namespace

void SetNewDownloadFactory(NewDownloadFn factory) {
    g_factory.store(factory ? std::make_shared<const NewDownloadFn>(std::move(factory)) : nullptr);
}

std::uint64_t NextDownloadId() {
    static std::atomic<std::uint64_t> last{0};
    return ++last;
}

std::shared_ptr<IDownload> NewDownload(const TDownloadRequest& request) {
    const auto factory = g_factory.load();
    return factory ? (*factory)(request) : nullptr;
}

std::shared_ptr<TDownloader> DownloadFactory::Create(const TDownloadRequest& request) {
    if (Closed())
        return nullptr;
    std::shared_ptr<TDownloader> task =
        NewDownload(request.URL, request.TargetFile, request.Key, request.PubDate, request.FeedID,
                    request.FeedTitle, request.ItemTitle, request.EnclosureLength);
    std::lock_guard lock(m_lock);
    if (m_closed) {
        // Closed while the task was made: it must not outlive the stop.
        task->Stop();
        return nullptr;
    }
    // Ended tasks are forgotten here, so the list stays as short as the live ones.
    m_tasks.erase(std::remove_if(m_tasks.begin(), m_tasks.end(),
                                 [](const std::weak_ptr<TDownloader>& w) {
                                     const auto t = w.lock();
                                     return !t || t->Done;
                                 }),
                  m_tasks.end());
    m_tasks.push_back(task);
    return task;
}

void DownloadFactory::CloseAndStopAll() {
    {
        std::lock_guard lock(m_lock);
        m_closed = true;
    }
    for (const auto& task : LiveTasks())
        task->Stop();
}

bool DownloadFactory::Closed() const {
    std::lock_guard lock(m_lock);
    return m_closed;
}

std::vector<std::shared_ptr<TDownloader>> DownloadFactory::LiveTasks() const {
    std::vector<std::shared_ptr<TDownloader>> live;
    std::lock_guard lock(m_lock);
    for (const auto& w : m_tasks)
        if (auto t = w.lock(); t && !t->Done)
            live.push_back(std::move(t));
    return live;
}

void InstallDownloadFactory(std::shared_ptr<DownloadFactory> factory) {
    if (!factory) {
        SetNewDownloadFactory({});
        return;
    }
    SetNewDownloadFactory(
        [factory](const TDownloadRequest& r) -> std::shared_ptr<IDownload> { return factory->Create(r); });
}

} // namespace lumen
