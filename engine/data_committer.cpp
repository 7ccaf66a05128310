// The database's committer: the records the checks hand over, written on a
// thread of its own in rounds (one transaction under the lock, each work in
// a savepoint of its own), then each record's done.
#include "engine/data.h"

#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "core/log_sink.h"
#include "engine/data_internal.h"

namespace lumen {

void TData::CommitLater(std::function<void()> work, CommitDone done) {
    PendingCommit pending{std::move(work), std::move(done), nullptr};
    {
        std::lock_guard queue(m_commitLock);
        if (!m_committerStopped) {
            // Started with the first record, so an instance that never writes
            // one runs no thread.
            if (!m_committer.joinable())
                m_committer = std::thread([this] { CommitterLoop(); });
            m_commitQueue.push_back(std::move(pending));
            ++m_commitsHanded;
            m_commitWake.notify_one();
            return;
        }
        ++m_commitsHanded;
    }
    std::vector<PendingCommit> round;
    round.push_back(std::move(pending));
    RunCommitRound(round);
}

void TData::WaitForCommits() {
    std::unique_lock queue(m_commitLock);
    const std::uint64_t handed = m_commitsHanded;
    m_commitEnded.wait(queue, [&] { return m_commitsEnded >= handed; });
}

std::size_t TData::CommitsWaiting() {
    std::lock_guard queue(m_commitLock);
    return m_commitQueue.size();
}

void TData::StopCommitter() {
    std::thread committer;
    {
        std::lock_guard queue(m_commitLock);
        m_committerStopped = true;
        m_commitWake.notify_one();
        committer = std::move(m_committer);
    }
    // The loop ends only with an empty queue: every record handed over before
    // the stop is written (or failed) and its done has run.
    if (committer.joinable())
        committer.join();
}

void TData::CommitterLoop() {
    for (;;) {
        std::vector<PendingCommit> round;
        {
            std::unique_lock queue(m_commitLock);
            m_commitWake.wait(queue, [&] { return m_committerStopped || !m_commitQueue.empty(); });
            if (m_commitQueue.empty())
                return;
        }
        {
            // The round is taken once the lock is ours: what is handed over
            // while another thread holds it joins this round.
            std::lock_guard lock(m_lock);
            {
                std::lock_guard queue(m_commitLock);
                round.swap(m_commitQueue);
            }
            WriteRound(round);
        }
        EndRound(round);
    }
}

void TData::RunCommitRound(std::vector<PendingCommit>& round) {
    {
        std::lock_guard lock(m_lock);
        WriteRound(round);
    }
    EndRound(round);
}

void TData::WriteRound(std::vector<PendingCommit>& round) {
    try {
        InTransaction(*m_db, [&] {
            if (round.size() == 1) {
                // Its failure rolls the transaction back: no savepoint needed.
                round.front().work();
                return;
            }
            std::exception_ptr busy;
            for (PendingCommit& pending : round) {
                // Another program holds the file: each further work would
                // wait the whole busy timeout again, under the lock.
                if (busy) {
                    pending.error = busy;
                    continue;
                }
                m_db->ExecSQL("SAVEPOINT SharedWork;");
                try {
                    pending.work();
                    m_db->ExecSQL("RELEASE SharedWork;");
                    continue;
                } catch (const ESQLiteException& e) {
                    pending.error = std::current_exception();
                    if (e.Busy())
                        busy = pending.error;
                } catch (...) {
                    pending.error = std::current_exception();
                }
                m_db->ExecSQL("ROLLBACK TO SharedWork;");
                m_db->ExecSQL("RELEASE SharedWork;");
            }
        });
    } catch (...) {
        // A failed commit (or rollback) keeps nothing of the round.
        for (PendingCommit& pending : round)
            if (!pending.error)
                pending.error = std::current_exception();
    }
}

void TData::EndRound(std::vector<PendingCommit>& round) {
    for (PendingCommit& pending : round) {
        if (!pending.done)
            continue;
        try {
            pending.done(pending.error);
        } catch (const std::exception& e) {
            LogValues({"Database: " + std::string(e.what())});
        } catch (...) {
            LogValues({"Database: Unknown error"});
        }
    }
    std::lock_guard queue(m_commitLock);
    m_commitsEnded += round.size();
    m_commitEnded.notify_all();
}

} // namespace lumen
