// The mover: finished episodes copied to the portable player, deleted from the
// download folder, the player's playlist kept current, and the mover thread's
// passes over the pending moves.
#include "engine/mover.h"

#include <chrono>
#include <exception>

#include "core/log_sink.h"
#include "core/nw_utils.h"
#include "engine/data.h"
#include "engine/downloader.h"
#include "engine/hand_off.h"
#include "engine/queues.h"
#include "engine/settings_dm.h"

namespace lumen {

namespace {

MoverFileOps WithDefaults(MoverFileOps ops) {
    if (!ops.freeSpace)
        ops.freeSpace = [](const std::string& folder) { return FreeSpaceNear(folder); };
    if (!ops.moveFile)
        ops.moveFile = [](const std::string& from, const std::string& wanted,
                          const FileMoveProgress& progress) {
            int error = 0;
            return MoveFileToUniqueName(from, wanted, FileMoveOptions{progress, true}, error);
        };
    return ops;
}

// The player root with its trailing '/', or "" when nothing can be measured or
// moved there: not an absolute path, or neither the root nor the folder that
// holds it exists. A player that is not plugged in leaves no folder at its mount
// point, and its files must not go to a new folder of that name on the local
// disk; they wait as pending moves. A mounted player whose root folder is not
// made yet ("/media/PLAYER" there, "Podcasts" not) gets it created.
std::string PlayerRoot() {
    const std::string root = ExcludeTrailingBackslash(SettingsDM().PlayerRootPathSetting.AsString());
    if (root.empty() || root[0] != '/')
        return {};
    if (!FolderExists(root) && !FolderExists(ExtractFilePath(root)))
        return {};
    return AddTrailingBackslash(root);
}

void LogPassError(const std::string& what) {
    LogValues({"Mover: " + what});
}

} // namespace

TMoverDM::TMoverDM(TData& data, MoverFileOps ops) : m_data(data), m_ops(WithDefaults(std::move(ops))) {}

bool TMoverDM::IsBusy() const {
    return m_moving.load() || m_busy.load();
}

std::string TMoverDM::CurrentFile() const {
    std::lock_guard lock(m_currentFileLock);
    return m_currentFile;
}

void TMoverDM::SetCurrentFile(const std::string& name) {
    std::lock_guard lock(m_currentFileLock);
    m_currentFile = name;
}

void TMoverDM::RequestStop() {
    m_stopping.store(true);
}

bool TMoverDM::TryTake(bool force) {
    std::lock_guard lock(m_stateLock);
    if (m_stopping.load() || m_moving.load() || (m_busy.load() && !force))
        return false;
    m_busy.store(true);
    return true;
}

bool TMoverDM::ContinueCopy(std::int64_t copied, std::int64_t total) {
    m_totalBytes.store(total);
    m_bytesCopied.store(copied);
    return !m_stopping.load();
}

bool TMoverDM::MoveToPlayer(const std::string& fileName, std::string& target, bool force) {
    if (!TryTake(force))
        return false;
    bool moved = false;
    try {
        moved = CopyToPlayer(fileName, target);
    } catch (...) {
        // Any failure only means "not moved": the caller keeps a pending move.
        moved = false;
    }
    std::lock_guard lock(m_stateLock);
    m_moving.store(false);
    // A pass keeps the mover taken until the pass itself ends.
    m_busy.store(force);
    return moved;
}

bool TMoverDM::CopyToPlayer(const std::string& fileName, std::string& target) {
    const std::int64_t size = GetFileSizeOf(fileName);
    const std::string root = PlayerRoot();
    if (root.empty() || m_ops.freeSpace(root) < size)
        return false;

    m_moving.store(true);
    TSettingsDM& settings = SettingsDM();
    const bool oneFolder = settings.DownloadsInOneFolderSetting.AsBoolean() ||
                           settings.MoverMoveToSingleFolderSetting.AsBoolean();
    const std::string podcastFolder = oneFolder ? std::string() : LastFolderOfPath(fileName);
    const std::string wanted =
        root + (podcastFolder.empty() ? std::string() : podcastFolder + '/') + ExtractFileName(fileName);
    if (!IsPathBelow(root, wanted) || !ForceFolders(ExtractFilePath(wanted)))
        return false;

    SetCurrentFile(MakeUniqueFileName(wanted));
    m_bytesCopied.store(0);
    const std::string moved =
        m_ops.moveFile(fileName, wanted, [this](std::int64_t copied, std::int64_t total) {
            return ContinueCopy(copied, total);
        });
    if (moved.empty())
        return false;
    m_totalBytes.store(0);
    SetCurrentFile(moved);
    target = moved;
    return true;
}

void TMoverDM::ProcessPendingMoves() {
    if (!TryTake(false))
        return;
    try {
        // The read releases the database lock before the copy: a slow player
        // must not stall every other database user.
        TSQLiteTable rows = m_data.SelectPendingMoves();
        for (; !rows.Eof() && !m_stopping.load(); rows.Next()) {
            const std::int64_t id = rows.FieldAsInteger("ID");
            const std::string file = rows.FieldAsString("Filename");
            // Its download task still repairs it or moves it itself.
            if (IsDownloadCompleting(file))
                continue;
            if (!FileExists(file)) {
                m_data.DeletePendingMove(id);
                break;
            }
            std::string target;
            if (!MoveToPlayer(file, target, true))
                continue; // too little space or a failed copy: try the next row
            NewFilesQueue().AddLocked(HandOffEntry{LastFolderOfPath(file), target, file});
            m_data.DeletePendingMove(id);
            if (SettingsDM().MoverMakePlaylistSetting.AsBoolean()) {
                const std::string root = PlayerRoot();
                if (!root.empty())
                    WriteM3U(root, m_durations);
            }
            break;
        }
    } catch (const std::exception& e) {
        LogPassError(e.what());
    } catch (...) {
        LogPassError("unknown error");
    }
    std::lock_guard lock(m_stateLock);
    m_busy.store(false);
    m_moving.store(false);
}

// ---- the thread

TMoverThread::TMoverThread(TData& data, MoverFileOps ops)
    : m_mover(std::make_shared<TMoverDM>(data, std::move(ops))) {}

TMoverThread::~TMoverThread() {
    Stop();
}

void TMoverThread::Start() {
    {
        std::lock_guard lock(m_shared->lock);
        if (m_shared->stop || m_thread.joinable())
            return; // runs once
    }
    SetMover(m_mover);
    {
        std::lock_guard lock(m_shared->lock);
        m_shared->started = true;
    }
    m_thread = std::thread([shared = m_shared, mover = m_mover] { Execute(*shared, *mover); });
}

void TMoverThread::RequestStop() {
    {
        std::lock_guard lock(m_shared->lock);
        m_shared->stop = true;
    }
    m_mover->RequestStop();
    m_shared->wake.notify_all();
}

void TMoverThread::Stop() {
    RequestStop();
    if (GetMover() == m_mover)
        SetMover(nullptr);
    if (m_thread.joinable())
        m_thread.join();
}

bool TMoverThread::Stop(std::chrono::milliseconds bound) {
    RequestStop();
    if (GetMover() == m_mover)
        SetMover(nullptr);
    if (!m_thread.joinable())
        return true;
    bool ended = false;
    {
        std::unique_lock lock(m_shared->lock);
        ended = m_shared->wake.wait_for(lock, bound, [this] { return m_shared->ended; });
    }
    if (ended) {
        m_thread.join();
        return true;
    }
    m_thread.detach();
    LogValues({"Mover: the thread did not end within the shutdown wait and was left to end on its own"});
    return false;
}

bool TMoverThread::Running() const {
    std::lock_guard lock(m_shared->lock);
    return m_shared->started && !m_shared->ended;
}

void TMoverThread::Execute(Shared& shared, TMoverDM& mover) {
    std::unique_lock lock(shared.lock);
    while (!shared.stop) {
        lock.unlock();
        mover.ProcessPendingMoves();
        lock.lock();
        shared.wake.wait_for(lock, std::chrono::milliseconds(kMoverPassIntervalMs),
                             [&] { return shared.stop; });
    }
    shared.ended = true;
    shared.wake.notify_all();
}

} // namespace lumen
