#pragma once
// A download task without a transfer: tests set what it publishes and see
// what its watcher and the status pump did to it.
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>

#include "engine/download_host.h"

namespace lumen::test {

class FakeDownload : public IDownload {
public:
    FakeDownload(std::string key, std::string url, bool throws = false) : throws(throws) {
        m_state.key = std::move(key);
        m_state.url = std::move(url);
        m_state.status = "Awaiting download";
    }

    std::string DownloadKey() const override { return Read().key; }
    std::string DownloadURL() const override { return Read().url; }
    bool IsDone() const override { return Read().done; }
    std::uint64_t DownloadId() const override { return m_id; }
    DownloadState ReadState() const override { return Read(); }
    std::int64_t TakeSpeed() override {
        ++speedReads;
        return speed.load();
    }
    void Discard() override {
        discarded = true;
        Change([](DownloadState& s) { s.cancelRequested = true; });
    }

    // Changes the published values as a worker thread would.
    void Change(const std::function<void(DownloadState&)>& change) {
        std::lock_guard lock(m_mutex);
        change(m_state);
    }

    std::atomic<bool> throws;
    std::atomic<std::int64_t> speed{0};
    std::atomic<int> speedReads{0};
    std::atomic<bool> discarded{false};

private:
    DownloadState Read() const {
        if (throws)
            throw std::runtime_error("gone");
        std::lock_guard lock(m_mutex);
        return m_state;
    }

    const std::uint64_t m_id = NextDownloadId();
    mutable std::mutex m_mutex;
    DownloadState m_state;
};

} // namespace lumen::test
