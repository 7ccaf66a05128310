#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "engine/data.h"
#include "tests/engine/data_test_support.h"
#include "tests/support/committer_stop.h"
#include "tests/support/process.h"

namespace lumen {
namespace {

class SharedTransactionTest : public test::DataTestBase {};

std::int64_t HistoryOf(TData& data, std::int64_t feedID) {
    DataLock lock(data);
    return data.DB().GetTableValue("SELECT COUNT(*) FROM History WHERE FeedID=?", {feedID});
}

// Work handed over while the database is busy goes into one round with one
// commit; a work that fails half-way leaves none of its rows and only its done
// sees the error. Nothing waits: the hand-over returns at once, and the dones
// run after the commit, in the order the works were handed over.
TEST_F(SharedTransactionTest, WaitingWorkSharesOneCommitButNotAFailure) {
    auto data = Open();
    constexpr int kWorks = 4;
    constexpr int kFailing = 2;
    std::mutex doneLock;
    std::vector<int> doneOrder;
    std::vector<std::string> errors(kWorks);
    std::vector<std::int64_t> rowsAtDone(kWorks, -1);
    const std::uint64_t commitsBefore = data->DB().CommitCount();
    data->Lock();
    for (int w = 0; w < kWorks; ++w)
        data->CommitLater(
            [&, w] {
                for (int i = 0; i < 5; ++i) {
                    if (w == kFailing && i == 3)
                        throw std::runtime_error("failed half-way");
                    data->AddHistory(w, "key" + std::to_string(i));
                }
            },
            [&, w](std::exception_ptr error) {
                std::lock_guard l(doneLock);
                doneOrder.push_back(w);
                rowsAtDone[static_cast<std::size_t>(w)] = HistoryOf(*data, w);
                try {
                    if (error)
                        std::rethrow_exception(error);
                } catch (const std::exception& e) {
                    errors[static_cast<std::size_t>(w)] = e.what();
                }
            });
    // The committer waits for the lock and takes them all then.
    EXPECT_EQ(data->CommitsWaiting(), static_cast<std::size_t>(kWorks));
    EXPECT_EQ(data->DB().CommitCount(), commitsBefore);
    data->Unlock();
    data->WaitForCommits();

    EXPECT_EQ(data->DB().CommitCount() - commitsBefore, 1u);
    EXPECT_EQ(doneOrder, (std::vector<int>{0, 1, 2, 3}));
    for (int w = 0; w < kWorks; ++w) {
        SCOPED_TRACE(w);
        EXPECT_EQ(rowsAtDone[static_cast<std::size_t>(w)], w == kFailing ? 0 : 5);
        EXPECT_EQ(HistoryOf(*data, w), w == kFailing ? 0 : 5);
        EXPECT_EQ(errors[static_cast<std::size_t>(w)], w == kFailing ? "failed half-way" : "");
    }
}

// A commit that fails fails every work of the round, and nothing is kept.
TEST_F(SharedTransactionTest, AFailedCommitFailsTheWholeBatch) {
    auto data = Open();
    // Deferred until the commit: each work's rows pass, the commit refuses them.
    data->DB().ExecSQL("PRAGMA foreign_keys=ON;");
    data->DB().ExecSQL("CREATE TABLE Parent(id INTEGER PRIMARY KEY);");
    data->DB().ExecSQL(
        "CREATE TABLE Child(parent INTEGER REFERENCES Parent(id) DEFERRABLE INITIALLY DEFERRED);");
    std::vector<std::string> errors(3);
    data->Lock();
    for (int w = 0; w < 3; ++w)
        data->CommitLater(
            [&, w] {
                data->AddHistory(w, "key");
                if (w == 1)
                    data->DB().ExecSQL("INSERT INTO Child VALUES (42);");
            },
            [&, w](std::exception_ptr error) {
                try {
                    if (error)
                        std::rethrow_exception(error);
                } catch (const std::exception& e) {
                    errors[static_cast<std::size_t>(w)] = e.what();
                }
            });
    data->Unlock();
    data->WaitForCommits();
    for (int w = 0; w < 3; ++w) {
        SCOPED_TRACE(w);
        EXPECT_EQ(HistoryOf(*data, w), 0);
        EXPECT_NE(errors[static_cast<std::size_t>(w)].find("FOREIGN KEY"), std::string::npos)
            << errors[static_cast<std::size_t>(w)];
    }
}

// Stopping the committer writes what was handed over before (the shutdown
// stops it before the database closes); a record handed over afterwards is
// written at once on the caller's thread.
TEST_F(SharedTransactionTest, StopWritesEverythingHandedOverBefore) {
    auto data = Open();
    std::atomic<int> done{0};
    data->Lock();
    for (int w = 0; w < 3; ++w)
        data->CommitLater([&, w] { data->AddHistory(w, "key"); },
                          [&](std::exception_ptr error) { done += error ? 100 : 1; });
    std::atomic<bool> stopped{false};
    std::thread stopper([&] {
        data->StopCommitter();
        stopped = true;
    });
    // The stop has begun, and waits for the round, which waits for the lock.
    EXPECT_TRUE(test::WaitUntilCommitterStopped(*data, std::chrono::seconds(10))) << "the stop never began";
    EXPECT_EQ(done, 0);
    EXPECT_FALSE(stopped) << "the stop did not wait for the records handed over before it";
    data->Unlock();
    stopper.join();
    EXPECT_EQ(done, 3);
    for (int w = 0; w < 3; ++w)
        EXPECT_EQ(HistoryOf(*data, w), 1) << w;

    const std::thread::id caller = std::this_thread::get_id();
    std::thread::id ranOn;
    data->CommitLater([&] { data->AddHistory(7, "late"); },
                      [&](std::exception_ptr error) {
                          ranOn = std::this_thread::get_id();
                          EXPECT_FALSE(error);
                      });
    EXPECT_EQ(ranOn, caller);
    EXPECT_EQ(HistoryOf(*data, 7), 1);
}

} // namespace
} // namespace lumen
