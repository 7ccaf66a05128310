#pragma once
// The player page's moves between the library and the portable player, on a
// worker thread: one file after the other with the no-replace file move
// (core/file_move.h), creating the target's folders. A cancel stops after the
// file being moved. The main thread polls the published progress.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace lumen {

struct MediaMove {
    std::string from, to;
};

class MediaMoveJob {
public:
    // Starts moving at once.
    explicit MediaMoveJob(std::vector<MediaMove> moves);
    // Cancels and waits for the file being moved.
    ~MediaMoveJob();
    MediaMoveJob(const MediaMoveJob&) = delete;
    MediaMoveJob& operator=(const MediaMoveJob&) = delete;

    const std::vector<MediaMove>& Moves() const { return m_moves; }
    // Stops after the file being moved; the rest are not moved.
    void Cancel() { m_cancel.store(true); }
    bool Done() const { return m_done.load(); }
    // The file being moved (its index in Moves()) and its bytes so far.
    std::size_t Current() const { return m_current.load(); }
    std::int64_t Copied() const { return m_copied.load(); }
    std::int64_t Total() const { return m_total.load(); }

    // After Done(): 0 or the errno of each move (ECANCELED: not tried after a cancel).
    const std::vector<int>& Errors() const { return m_errors; }
    // After Done(): every file moved.
    bool Succeeded() const;

private:
    void Run();

    std::vector<MediaMove> m_moves;
    std::vector<int> m_errors;
    std::atomic<bool> m_cancel{false};
    std::atomic<bool> m_done{false};
    std::atomic<std::size_t> m_current{0};
    std::atomic<std::int64_t> m_copied{0};
    std::atomic<std::int64_t> m_total{0};
    std::thread m_thread;
};

} // namespace lumen
