// What the podcast preview shows for the focused node, and the background
// copies of feeds it needs for that.
#include "engine/directory/directory_preview.h"

#include <thread>
#include <unistd.h>

#include "core/log_sink.h"
#include "core/nw_utils.h"
#include "engine/rss.h"

namespace lumen {

namespace {
// How long the destructor waits for copies that were not stopped before.
constexpr std::chrono::seconds kDestructorWait{2};

PreviewView ClearView() {
    PreviewView view;
    view.kind = PreviewView::Kind::Clear;
    return view;
}
} // namespace

DirectoryPreview::DirectoryPreview(std::string cacheFolder) : m_cacheFolder(std::move(cacheFolder)) {
    if (!m_cacheFolder.empty() && m_cacheFolder.back() != '/')
        m_cacheFolder += '/';
    ForceFolders(m_cacheFolder, 0700);
}

DirectoryPreview::~DirectoryPreview() {
    RequestStop();
    WaitStopped(std::chrono::steady_clock::now() + kDestructorWait);
}

std::string DirectoryPreview::CacheFileName(const std::string& URL) const {
    return m_cacheFolder + MD5Hex(URL) + ".xml";
}

bool DirectoryPreview::IsCached(const std::string& URL) const {
    return FileExists(CacheFileName(URL));
}

bool DirectoryPreview::IsDownloading(const std::string& URL) const {
    for (std::size_t i = 0; i < m_downloads.Count(); ++i)
        if (m_downloads.Items(i)->URL == URL)
            return true;
    return false;
}

PreviewView DirectoryPreview::FocusChanged(const DirectoryNode* node, bool singleSelection) {
    // A new focus tries a failed copy again.
    m_failedURL.clear();
    if (!node) {
        m_canSubscribe = false;
        return {};
    }
    if (node->HasChildren()) {
        m_canSubscribe = false;
        m_focusedURL.clear();
        return ClearView();
    }
    const std::string url = DirectorySubscribeURL(node, singleSelection);
    m_canSubscribe = !url.empty();
    if (!m_canSubscribe) {
        m_focusedURL.clear();
        return ClearView();
    }
    m_focusedURL = url;
    return ShowPodcastPreview(url, node->InfoURL);
}

PreviewView DirectoryPreview::ShowPodcastPreview(const std::string& URL, const std::string& InfoURL) {
    if (!InfoURL.empty()) {
        PreviewView view;
        view.kind = PreviewView::Kind::Info;
        view.InfoURL = InfoURL;
        return view;
    }
    if (IsDownloading(URL))
        return ClearView(); // shown when the copy arrives
    if (IsCached(URL))
        return ShowCached(URL);
    if (URL != m_failedURL)
        StartDownload(URL);
    return ClearView();
}

PreviewView DirectoryPreview::ShowCached(const std::string& URL) {
    const std::string copy = CacheFileName(URL);
    try {
        PreviewView view;
        view.Feed = ShowFeed(copy, m_cacheFolder);
        view.kind = PreviewView::Kind::Feed;
        return view;
    } catch (const ERSSException& e) {
        // A bad copy would spoil this preview for good: drop it, so the next
        // focus fetches the feed again.
        LogValues({"Podcast preview", RedactUrl(URL), e.what()});
        ::unlink(copy.c_str());
    } catch (const std::exception& e) {
        LogValues({"Podcast preview", RedactUrl(URL), e.what()});
    }
    return ClearView();
}

void DirectoryPreview::StartDownload(const std::string& URL) {
    if (m_stopped)
        return;
    try {
        m_downloads.Add(StartURLDownloaderThread(URL, CacheFileName(URL)));
    } catch (const std::exception& e) {
        LogValues({"Podcast preview", RedactUrl(URL), e.what()});
    }
}

PreviewView DirectoryPreview::CheckDownloads() {
    PreviewView result;
    for (std::size_t i = m_downloads.Count(); i-- > 0;) {
        try {
            TNWHTTPDownloaderThread* thread = m_downloads.Items(i);
            if (!thread->Done)
                continue;
            const std::string url = thread->URL;
            const bool ok = thread->Success;
            const std::string error = thread->ErrorText();
            m_downloads.Delete(i);
            if (!ok)
                LogValues({"Podcast preview", RedactUrl(url), error.empty() ? "Transfer failed" : error});
            if (url != m_focusedURL || m_focusedURL.empty())
                continue;
            if (ok) {
                result = ShowPodcastPreview(m_focusedURL, {});
            } else {
                // Not asked again while this podcast stays focused.
                m_failedURL = url;
            }
        } catch (const std::exception&) {
            // One entry's trouble does not stop the others being reaped.
        }
    }
    return result;
}

void DirectoryPreview::RequestStop() {
    m_stopped = true;
    for (std::size_t i = 0; i < m_downloads.Count(); ++i)
        m_downloads.Items(i)->Stop();
}

bool DirectoryPreview::WaitStopped(std::chrono::steady_clock::time_point deadline) {
    bool all = true;
    while (m_downloads.Count() > 0) {
        auto thread = m_downloads.Take(m_downloads.Count() - 1);
        while (!thread->Done && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (!thread->Done) {
            // Freeing it would wait for its end; it ends on its own instead.
            (void)thread.release();
            all = false;
        }
    }
    return all;
}

} // namespace lumen
