#pragma once
// A FIFO that tells whether anything opened it for reading.
//
// Opening a FIFO for reading blocks until a writer opens it too: a window that
// took "<img src=FIFO>" for an image would hang there. The watch is that
// writer: a thread of its own opens the FIFO for writing without blocking,
// again and again until the watch ends, so a reader is let through at once (it
// reads an empty file) and is counted. A test that shows feed text with such
// a path therefore never hangs, whatever the code under test does, and
// Opened() tells whether it tried; the thread gives up after its own time
// limit, so not even a stuck test can keep it running.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>

namespace lumen::test {

class FifoWatch {
public:
    explicit FifoWatch(std::string path, std::chrono::seconds limit = std::chrono::seconds(120))
        : m_path(std::move(path)) {
        if (::mkfifo(m_path.c_str(), 0600) != 0)
            throw std::runtime_error("mkfifo " + m_path);
        m_thread = std::thread([this, limit] {
            const auto end = std::chrono::steady_clock::now() + limit;
            while (!m_stop.load() && std::chrono::steady_clock::now() < end) {
                const int fd = ::open(m_path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                if (fd >= 0) {
                    // A reader waits in open(): it now reads an empty file.
                    m_opened.store(true);
                    ::close(fd);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
    }
    ~FifoWatch() {
        m_stop.store(true);
        m_thread.join();
        ::unlink(m_path.c_str());
    }
    FifoWatch(const FifoWatch&) = delete;
    FifoWatch& operator=(const FifoWatch&) = delete;

    const std::string& Path() const { return m_path; }
    bool Opened() const { return m_opened.load(); }
    // Feed text that asks for the FIFO as an image, as a hostile title would.
    std::string HostileTitle() const { return "<b>x</b><img src=\"" + m_path + "\">"; }

private:
    std::string m_path;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_opened{false};
    std::thread m_thread;
};

} // namespace lumen::test
