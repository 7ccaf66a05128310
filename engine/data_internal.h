#pragma once
// What the source files of the database module (engine/data*.cpp) share.
#include <exception>
#include <functional>

#include "engine/data.h"
#include "engine/sqlite_db.h"

namespace lumen {

// Runs work inside a transaction: all of it is kept, or none. Within a
// transaction already open (the caller holds the lock) it joins that one.
template <class Work> void InTransaction(TSQLiteDatabase& db, Work work) {
    if (db.InTransaction()) {
        work();
        return;
    }
    db.BeginTransaction();
    try {
        work();
        db.Commit();
    } catch (...) {
        if (db.InTransaction()) {
            try {
                db.Rollback();
            } catch (const ESQLiteException&) {
                // The first failure is the one to report.
            }
        }
        throw;
    }
}

// A work handed to the committer, in the instance's queue until a round takes it.
struct TData::PendingCommit {
    std::function<void()> work;
    CommitDone done;
    std::exception_ptr error;
    // Held back, not ended, when another program's lock keeps it out.
    bool holdWhileBusy = false;
};

} // namespace lumen
