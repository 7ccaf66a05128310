#pragma once
// Whole files from an address, for the places that need no resume, progress
// or download task: the import wizard's online OPML file and the podcast
// directory's lists and feed copies. A transfer always fetches afresh into a
// temporary file beside the target and renames it into place on success, so a
// stale or partial file from an earlier run is never completed or kept.
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "core/http_downloader.h"

namespace lumen {

// A downloader thread that writes to a temporary file (its DestFileName)
// and puts the finished file in place under FileName before Done is set.
class TURLDownloaderThread : public TNWHTTPDownloaderThread {
public:
    // Joins here: the running Execute belongs to this class.
    ~TURLDownloaderThread() override {
        Stop();
        WaitFor();
    }
    std::string FileName;

protected:
    void Execute() override;
};

// Starts a background transfer of URL to FileName. The caller owns the thread:
// it polls Done, reads Success and ErrorText, and then frees it (freeing a
// running thread stops it and waits for its end).
std::unique_ptr<TNWHTTPDownloaderThread> StartURLDownloaderThread(const std::string& URL,
                                                                  const std::string& FileName);

// Fetches URL to FileName and waits for the end, handling the window's events
// meanwhile when ProcessMessages is set. On failure returns false with the
// downloader's error text (empty for a short file) and leaves no file at FileName.
bool DownloadURLToFile(const std::string& URL, const std::string& FileName, bool ProcessMessages,
                       std::string& ErrorText);

// The running transfers of an owner that polls them; owns its threads.
class TURLDownloaderThreadList {
public:
    std::size_t Count() const { return m_items.size(); }
    TNWHTTPDownloaderThread* Items(std::size_t i) const { return m_items.at(i).get(); }
    void Add(std::unique_ptr<TNWHTTPDownloaderThread> thread) { m_items.push_back(std::move(thread)); }
    // Frees the i-th thread (waiting for it when it still runs).
    void Delete(std::size_t i) { m_items.erase(m_items.begin() + static_cast<std::ptrdiff_t>(i)); }
    // Removes the i-th thread from the list and hands it to the caller.
    std::unique_ptr<TNWHTTPDownloaderThread> Take(std::size_t i) {
        auto thread = std::move(m_items.at(i));
        m_items.erase(m_items.begin() + static_cast<std::ptrdiff_t>(i));
        return thread;
    }
    void Clear() { m_items.clear(); }

private:
    std::vector<std::unique_ptr<TNWHTTPDownloaderThread>> m_items;
};

} // namespace lumen
