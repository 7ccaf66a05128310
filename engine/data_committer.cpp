// The database's committer: the records the checks hand over, written on a
// thread of its own in rounds (one transaction under the lock, each work in
// a savepoint of its own), then each record's done.
#include "engine/data.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <functional>
#include <iterator>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "core/log_sink.h"
#include "engine/data_internal.h"
#include "engine/sqlite_db.h"

namespace lumen {

void TData::CommitLater(std::function<void()> work, CommitDone done) {
    HandOver(PendingCommit{std::move(work), std::move(done), nullptr, false});
}

void TData::CommitWhenFree(std::function<void()> work, CommitDone done) {
    HandOver(PendingCommit{std::move(work), std::move(done), nullptr, true});
}

void TData::HandOver(PendingCommit pending) {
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

std::size_t TData::CommitsHeldBack() {
    std::lock_guard queue(m_commitLock);
    return m_heldBack.size();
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
            const auto ready = [&] { return m_committerStopped || !m_commitQueue.empty(); };
            // Works held back are tried again after a while, or sooner
            // together with new ones.
            if (m_heldBack.empty())
                m_commitWake.wait(queue, ready);
            else
                m_commitWake.wait_for(queue, std::chrono::milliseconds(m_options.recordRetryMs), ready);
            if (m_commitQueue.empty() && m_heldBack.empty())
                return;
        }
        bool last = false;
        {
            // The round is taken once the lock is ours: what is handed over
            // while another thread holds it joins this round. Works held back
            // come first, in the order they came.
            std::lock_guard lock(m_lock);
            bool retry = false;
            {
                std::lock_guard queue(m_commitLock);
                last = m_committerStopped;
                retry = !m_heldBack.empty();
                round.swap(m_heldBack);
                std::move(m_commitQueue.begin(), m_commitQueue.end(), std::back_inserter(round));
                m_commitQueue.clear();
            }
            // A retry meets a lock that has lasted the whole busy timeout
            // already: it waits only briefly, so the database lock is free
            // most of the time meanwhile. The last round, at the stop, waits
            // longer before the records held back are given up.
            const int busyTimeout = m_db->BusyTimeout();
            if (last && retry)
                m_db->SetBusyTimeout(std::max(m_options.closeWaitMs, busyTimeout));
            else if (retry)
                m_db->SetBusyTimeout(m_options.recordRetryBusyMs);
            WriteRound(round);
            m_db->SetBusyTimeout(busyTimeout);
        }
        if (!last)
            HoldBack(round);
        EndRound(round);
    }
}

void TData::HoldBack(std::vector<PendingCommit>& round) {
    std::vector<PendingCommit> ending;
    std::vector<PendingCommit> held;
    for (PendingCommit& pending : round) {
        if (pending.holdWhileBusy && IsBusyError(pending.error)) {
            pending.error = nullptr;
            held.push_back(std::move(pending));
        } else {
            ending.push_back(std::move(pending));
        }
    }
    round.swap(ending);
    if (held.empty())
        return;
    std::lock_guard queue(m_commitLock);
    m_heldBack = std::move(held);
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
