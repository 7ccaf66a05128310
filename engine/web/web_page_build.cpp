// One reading on the main thread and one page for every request that waits
// for the same page at the same time.
#include "engine/web/web_page_build.h"

#include <exception>

#include "core/log_sink.h"
#include "core/main_thread.h"

namespace lumen {

namespace {

void LogFailure(const char* what) {
    LogValues({std::string("Web server: ") + what});
}

} // namespace

struct WebPageBuild::Round {
    enum class State { Open, Reading, Read, Done };
    State state = State::Open;
    std::size_t waiters = 0;
    std::function<std::string()> build;      // once read
    std::shared_ptr<const std::string> page; // once done; nullptr when it failed
};

WebPageBuild::WebPageBuild(Read read) : m_readPage(std::move(read)), m_builder([this] { BuildPages(); }) {}

WebPageBuild::~WebPageBuild() {
    Release();
    // The page's thread may hold the last owner for a moment (a reading
    // that a dispatcher shut down drops at once): it ends on its own then.
    if (m_builder.get_id() == std::this_thread::get_id())
        m_builder.detach();
    else
        m_builder.join();
}

std::shared_ptr<const std::string> WebPageBuild::Get(std::chrono::milliseconds wait) {
    std::unique_lock lock(m_mutex);
    if (m_released || !GetMainThread())
        return nullptr;
    if (!m_open)
        m_open = std::make_shared<Round>();
    const std::shared_ptr<Round> round = m_open;
    ++round->waiters;
    ++m_waiting;
    // One reading at a time, and one read round waiting for the page's
    // thread at most: a round that opens meanwhile is posted when the
    // reading ends or the page's thread takes the round it waits for.
    if (!m_posted && !m_readRound) {
        m_posted = true;
        lock.unlock();
        PostReading();
        lock.lock();
    }
    m_cv.wait_for(lock, wait, [&] { return m_released || round->state == Round::State::Done; });
    --round->waiters;
    --m_waiting;
    return round->state == Round::State::Done ? round->page : nullptr;
}

void WebPageBuild::PostReading() {
    MainThread* mainThread = GetMainThread();
    if (!mainThread) {
        std::lock_guard lock(m_mutex);
        m_posted = false;
        return;
    }
    mainThread->Post([self = shared_from_this()] { self->ReadOnMainThread(); });
}

void WebPageBuild::ReadOnMainThread() {
    std::unique_lock lock(m_mutex);
    std::shared_ptr<Round> round = std::move(m_open);
    if (m_released || !round || round->waiters == 0) {
        // Nobody waits (any more): nothing to read.
        m_posted = false;
        return;
    }
    round->state = Round::State::Reading;
    lock.unlock();
    std::function<std::string()> build;
    try {
        build = m_readPage();
    } catch (const std::exception& e) {
        LogFailure(e.what());
    } catch (...) {
        LogFailure("unknown error");
    }
    lock.lock();
    if (build) {
        round->build = std::move(build);
        round->state = Round::State::Read;
        m_readRound = round;
    } else {
        round->state = Round::State::Done; // a failure: no page
    }
    // Requests that came while this reading ran have opened the next round.
    const bool next = m_open && !m_released && !m_readRound;
    m_posted = next;
    lock.unlock();
    m_cv.notify_all();
    if (next)
        PostReading();
}

void WebPageBuild::BuildPages() {
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_cv.wait(lock, [&] { return m_released || m_readRound; });
        if (m_released)
            return;
        const std::shared_ptr<Round> round = std::move(m_readRound);
        auto build = std::move(round->build);
        // Nobody waits for it any more: what was read goes unbuilt.
        const bool wanted = round->waiters > 0;
        // The round that opened meanwhile is read while this one is built.
        const bool next = m_open && !m_posted;
        m_posted = m_posted || next;
        lock.unlock();
        if (next)
            PostReading();
        std::shared_ptr<const std::string> page;
        if (wanted) {
            try {
                page = std::make_shared<const std::string>(build());
            } catch (const std::exception& e) {
                LogFailure(e.what());
            } catch (...) {
                LogFailure("unknown error");
            }
        }
        build = nullptr; // what was read goes with the builder, here
        lock.lock();
        round->page = std::move(page);
        round->state = Round::State::Done;
        m_cv.notify_all();
    }
}

void WebPageBuild::Release() {
    {
        std::lock_guard lock(m_mutex);
        m_released = true;
    }
    m_cv.notify_all();
}

std::size_t WebPageBuild::Waiting() const {
    std::lock_guard lock(m_mutex);
    return m_waiting;
}

} // namespace lumen
