#pragma once
// The mover: copies finished episodes from the download folder to the portable
// player (the player root), deletes them from the download folder and keeps the
// player's playlist current. Download tasks and the finished-torrent scanner
// move a file at once when the mover is free; everything else waits as a
// pending move in the database for the mover thread, which makes one pass a
// second and moves at most one file per pass.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "core/file_move.h"
#include "engine/m3u_writer.h"
#include "engine/mover_api.h"

namespace lumen {

class TData;

// What the mover does to the file system, replaceable in tests.
struct MoverFileOps {
    // Free bytes for a target below this folder; default FreeSpaceNear.
    std::function<std::int64_t(const std::string& folder)> freeSpace;
    // Moves from to wanted or the next free name of it and returns the name
    // used, or "" on failure; default MoveFileToUniqueName.
    std::function<std::string(const std::string& from, const std::string& wanted,
                              const FileMoveProgress& progress)>
        moveFile;
};

class TMoverDM : public IMover, public MoverStatusSource {
public:
    explicit TMoverDM(TData& data, MoverFileOps ops = {});

    // Moves one file to the player now. force is true only inside a pass.
    bool MoveToPlayer(const std::string& fileName, std::string& target, bool force) override;
    bool IsBusy() const override;
    // One pass over the pending moves; called by the mover thread.
    void ProcessPendingMoves();

    // Read by the status pump while a copy runs.
    bool Moving() const override { return m_moving.load(); }
    bool Busy() const { return m_busy.load(); }
    std::int64_t BytesCopied() const override { return m_bytesCopied.load(); }
    std::int64_t TotalBytes() const override { return m_totalBytes.load(); }
    // The target of the copy in progress, or of the last one.
    std::string CurrentFile() const override;

    // Shutdown: a running copy is cancelled (its source and row stay) and no
    // move starts any more.
    void RequestStop();
    bool StopRequested() const { return m_stopping.load(); }

    // The playlist writer's cache; only the mover thread touches it.
    TDurationCache& Durations() { return m_durations; }

private:
    // Takes the mover unless it is stopping, copying or (without force) busy:
    // the test and the taking under one lock, so two callers never both get it.
    bool TryTake(bool force);
    bool CopyToPlayer(const std::string& fileName, std::string& target);
    bool ContinueCopy(std::int64_t copied, std::int64_t total);
    void SetCurrentFile(const std::string& name);

    TData& m_data;
    MoverFileOps m_ops;
    std::mutex m_stateLock; // guards the test-and-set of m_busy and m_moving
    std::atomic<bool> m_moving{false};
    std::atomic<bool> m_busy{false};
    std::atomic<bool> m_stopping{false};
    TDurationCache m_durations;
    std::atomic<std::int64_t> m_bytesCopied{0};
    std::atomic<std::int64_t> m_totalBytes{0};
    mutable std::mutex m_currentFileLock;
    std::string m_currentFile;
};

// The mover thread: one pass over the pending moves, then a pause of a second,
// until it is stopped. Its owner (the engine) starts it after the watchers are
// loaded and stops it after the pools and before the database closes.
class TMoverThread {
public:
    explicit TMoverThread(TData& data, MoverFileOps ops = {});
    // Stops the thread when its owner has not.
    ~TMoverThread();
    TMoverThread(const TMoverThread&) = delete;
    TMoverThread& operator=(const TMoverThread&) = delete;

    // Installs the mover for GetMover() and starts the passes. A thread runs
    // once: Start after Stop does nothing.
    void Start();
    // Asks the thread to end without waiting: a running copy is cancelled and
    // the pause ends at once. Callers that must not block call this early.
    void RequestStop();
    // RequestStop, then waits for the thread and removes the mover from
    // GetMover(). Idempotent.
    void Stop();
    // The same, waiting at most bound. False when the thread still runs: it is
    // logged and left to end with the process (what it uses stays alive).
    bool Stop(std::chrono::milliseconds bound);
    // Started and not ended yet (also after a bounded stop left it running).
    bool Running() const;

    TMoverDM& MoverDM() { return *m_mover; }
    const std::shared_ptr<TMoverDM>& SharedMoverDM() const { return m_mover; }

private:
    // Shared with the thread, so a thread left running never touches freed state.
    struct Shared {
        std::mutex lock;
        std::condition_variable wake;
        bool stop = false;
        bool started = false;
        bool ended = false;
    };
    static void Execute(Shared& shared, TMoverDM& mover);

    std::shared_ptr<TMoverDM> m_mover;
    std::shared_ptr<Shared> m_shared = std::make_shared<Shared>();
    std::thread m_thread;
};

// The pause between two passes.
constexpr int kMoverPassIntervalMs = 1000;

} // namespace lumen
