#pragma once
// A page of the local web server that shows what only the main thread may
// read (the Downloads list, the media list). Requests for the page that wait
// at the same time share one reading on the main thread and one page built
// from it: however many arrive, the main thread holds at most one reading of
// the page to do, and the page is held once in memory for all of them.
//
// The pages are built on a thread of the page's own, not on the connections'
// threads: each thread allocates from a memory pool of its own, which keeps
// some of what was freed in it, and a page of thousands of rows built now on
// this connection's thread and now on that one would leave megabytes in each.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace lumen {

class WebPageBuild : public std::enable_shared_from_this<WebPageBuild> {
public:
    // Runs on the main thread: reads what the page shows and returns how to
    // build the page from that, which then runs on the page's thread.
    using Read = std::function<std::function<std::string()>()>;

    explicit WebPageBuild(Read read);
    // Releases, and waits for the page's thread.
    ~WebPageBuild();
    WebPageBuild(const WebPageBuild&) = delete;
    WebPageBuild& operator=(const WebPageBuild&) = delete;

    // The page, built from a reading that the main thread began after this
    // call; nullptr when no dispatcher is installed, the reading or the build
    // failed (logged), the wait passed `wait`, or Release() was called.
    std::shared_ptr<const std::string> Get(std::chrono::milliseconds wait);
    // Ends every wait with nullptr; no reading or build begins afterwards.
    void Release();
    // Requests waiting for the page now.
    std::size_t Waiting() const;

private:
    struct Round;
    void PostReading();
    void ReadOnMainThread();
    void BuildPages();

    const Read m_readPage;
    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_released = false;
    // The round that requests join: the main thread has not begun its reading.
    std::shared_ptr<Round> m_open;
    // A reading is posted to the main thread or runs there.
    bool m_posted = false;
    // A round whose reading is done, for the page's thread to build.
    std::shared_ptr<Round> m_readRound;
    std::size_t m_waiting = 0;
    std::thread m_builder;
};

} // namespace lumen
