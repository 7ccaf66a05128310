#pragma once
// Another program that opens the database beside ours (a backup tool, the
// sqlite3 shell): a second SQLite connection to the file that holds a read
// lock (or, writing, the exclusive lock) from Hold until Release.
#include <chrono>
#include <mutex>
#include <string>
#include <thread>

#include "engine/sqlite_db.h"

namespace lumen::test {

class OtherProgram {
public:
    explicit OtherProgram(const std::string& file) : m_db(file, 0) {}
    ~OtherProgram() {
        if (m_releaser.joinable())
            m_releaser.join();
        Release();
    }
    OtherProgram(const OtherProgram&) = delete;
    OtherProgram& operator=(const OtherProgram&) = delete;

    void HoldReadLock() {
        std::lock_guard lock(m_mutex);
        m_db.ExecSQL("BEGIN");
        m_db.GetTableValue("SELECT COUNT(*) FROM sqlite_master");
    }
    void HoldWriteLock() {
        std::lock_guard lock(m_mutex);
        m_db.ExecSQL("BEGIN EXCLUSIVE");
    }
    // Ends the transaction after `after`, on a thread of its own.
    void ReleaseAfter(std::chrono::milliseconds after) {
        m_releaser = std::thread([this, after] {
            std::this_thread::sleep_for(after);
            Release();
        });
    }
    void Release() {
        std::lock_guard lock(m_mutex);
        if (m_db.InTransaction())
            m_db.ExecSQL("COMMIT");
    }

private:
    std::mutex m_mutex;
    TSQLiteDatabase m_db;
    std::thread m_releaser;
};

} // namespace lumen::test
