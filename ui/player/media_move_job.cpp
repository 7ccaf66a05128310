// The player page's moves between the library and the portable player, on a
// worker thread.
#include "ui/player/media_move_job.h"

#include <algorithm>
#include <cerrno>

#include "core/file_move.h"
#include "core/nw_utils.h"

namespace lumen {

MediaMoveJob::MediaMoveJob(std::vector<MediaMove> moves)
    : m_moves(std::move(moves)), m_errors(m_moves.size(), ECANCELED) {
    m_thread = std::thread([this] { Run(); });
}

MediaMoveJob::~MediaMoveJob() {
    Cancel();
    if (m_thread.joinable())
        m_thread.join();
}

bool MediaMoveJob::Succeeded() const {
    return std::all_of(m_errors.begin(), m_errors.end(), [](int e) { return e == 0; });
}

void MediaMoveJob::Run() {
    FileMoveOptions options;
    options.progress = [this](std::int64_t copied, std::int64_t total) {
        m_total.store(total);
        m_copied.store(copied);
        return true; // a cancel waits for the end of the file
    };
    for (std::size_t i = 0; i < m_moves.size() && !m_cancel.load(); ++i) {
        m_current.store(i);
        m_copied.store(0);
        m_total.store(0);
        const MediaMove& move = m_moves[i];
        if (!ForceFolders(ExtractFilePath(move.to))) {
            m_errors[i] = errno != 0 ? errno : EIO;
            continue;
        }
        m_errors[i] = MoveFileNoReplace(move.from, move.to, options);
    }
    m_done.store(true);
}

} // namespace lumen
