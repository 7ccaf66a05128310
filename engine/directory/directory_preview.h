#pragma once
// What the podcast preview shows for the node the directory tree focuses, and
// the background copies of feeds it needs for that. A podcast's feed is
// downloaded once into the cache folder (named by the MD5 of its address); the
// preview is built from that copy. The window calls FocusChanged when the
// focus moves and CheckDownloads on its 500 ms timer, and shows the view that
// comes back; everything here runs on the main thread except the transfers.
//
// Beyond the plain rules: a copy that fails is not requested again while its
// podcast stays focused (the next focus tries again), and a cached copy that
// does not parse is logged and deleted, so the preview stays empty instead of
// raising on every focus.
#include <chrono>
#include <cstddef>
#include <string>

#include "engine/directory/channel_page.h"
#include "engine/directory/directory_node.h"
#include "engine/url_downloader.h"

namespace lumen {

struct PreviewView {
    enum class Kind {
        Keep,  // leave the preview as it is
        Clear, // an empty page ("about:blank") and no episodes
        Info,  // the podcast's information page (InfoURL) and no episodes
        Feed,  // Feed.PageFile and Feed.Episodes
    };
    Kind kind = Kind::Keep;
    std::string InfoURL;
    PreviewFeed Feed;
};

class DirectoryPreview {
public:
    // cacheFolder ends with '/' and is created when missing.
    explicit DirectoryPreview(std::string cacheFolder);
    // Stops the running copies and waits for them a short while.
    ~DirectoryPreview();
    DirectoryPreview(const DirectoryPreview&) = delete;
    DirectoryPreview& operator=(const DirectoryPreview&) = delete;

    const std::string& CacheFolder() const { return m_cacheFolder; }
    // CacheFolder() + MD5Hex(URL) + ".xml".
    std::string CacheFileName(const std::string& URL) const;
    bool IsCached(const std::string& URL) const;
    // A copy of exactly this address is being downloaded.
    bool IsDownloading(const std::string& URL) const;
    std::size_t DownloadCount() const { return m_downloads.Count(); }

    // The focus moved to node (null: no node); singleSelection tells whether
    // exactly one node is selected.
    PreviewView FocusChanged(const DirectoryNode* node, bool singleSelection);
    // The preview of a podcast: its information page when it has one, else its
    // cached copy; without a copy, an empty preview while the copy downloads.
    PreviewView ShowPodcastPreview(const std::string& URL, const std::string& InfoURL);
    // Reaps the copies that ended; the focused podcast's preview when its copy
    // has just arrived, else Keep.
    PreviewView CheckDownloads();

    // The focused node is a podcast that can be subscribed to.
    bool CanSubscribe() const { return m_canSubscribe; }
    // The feed address of the focused podcast, empty when none.
    const std::string& FocusedURL() const { return m_focusedURL; }

    // Asks every running copy to stop; no copy starts afterwards.
    void RequestStop();
    // Waits until the copies have ended or the deadline has passed, and frees
    // them; a copy still running then is left to end on its own. True when all ended.
    bool WaitStopped(std::chrono::steady_clock::time_point deadline);

private:
    PreviewView ShowCached(const std::string& URL);
    void StartDownload(const std::string& URL);

    std::string m_cacheFolder;
    TURLDownloaderThreadList m_downloads;
    std::string m_focusedURL;
    bool m_canSubscribe = false;
    // The focused podcast whose copy failed since it was focused.
    std::string m_failedURL;
    bool m_stopped = false;
};

} // namespace lumen
