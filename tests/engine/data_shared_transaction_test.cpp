#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "engine/data.h"
#include "tests/engine/data_test_support.h"
#include "tests/support/process.h"

namespace lumen {
namespace {

class SharedTransactionTest : public test::DataTestBase {};

std::int64_t HistoryOf(TData& data, std::int64_t feedID) {
    DataLock lock(data);
    return data.DB().GetTableValue("SELECT COUNT(*) FROM History WHERE FeedID=?", {feedID});
}

// Work handed in while the database is busy waits and is committed together
// with the others in one commit; a work that fails half-way leaves none of
// its rows and only its caller sees the error.
TEST_F(SharedTransactionTest, WaitingWorkSharesOneCommitButNotAFailure) {
    auto data = Open();
    constexpr int kWorks = 4;
    constexpr int kFailing = 2;
    std::vector<std::string> errors(kWorks);
    std::vector<std::thread> threads;
    const std::uint64_t commitsBefore = data->DB().CommitCount();
    data->Lock();
    for (int w = 0; w < kWorks; ++w)
        threads.emplace_back([&, w] {
            try {
                data->RunInSharedTransaction([&] {
                    for (int i = 0; i < 5; ++i) {
                        if (w == kFailing && i == 3)
                            throw std::runtime_error("failed half-way");
                        data->AddHistory(w, "key" + std::to_string(i));
                    }
                });
            } catch (const std::exception& e) {
                errors[static_cast<std::size_t>(w)] = e.what();
            }
        });
    ASSERT_TRUE(
        test::WaitUntil([&] { return data->SharedWorkWaiting() == kWorks; }, std::chrono::seconds(30)));
    data->Unlock();
    for (auto& t : threads)
        t.join();

    EXPECT_EQ(data->DB().CommitCount() - commitsBefore, 1u);
    EXPECT_EQ(data->SharedWorkWaiting(), 0u);
    for (int w = 0; w < kWorks; ++w) {
        SCOPED_TRACE(w);
        EXPECT_EQ(HistoryOf(*data, w), w == kFailing ? 0 : 5);
        EXPECT_EQ(errors[static_cast<std::size_t>(w)], w == kFailing ? "failed half-way" : "");
    }
}

// A commit that fails fails every work of the batch, and nothing is kept.
TEST_F(SharedTransactionTest, AFailedCommitFailsTheWholeBatch) {
    auto data = Open();
    // Deferred until the commit: each work's rows pass, the commit refuses them.
    data->DB().ExecSQL("PRAGMA foreign_keys=ON;");
    data->DB().ExecSQL("CREATE TABLE Parent(id INTEGER PRIMARY KEY);");
    data->DB().ExecSQL(
        "CREATE TABLE Child(parent INTEGER REFERENCES Parent(id) DEFERRABLE INITIALLY DEFERRED);");
    std::vector<std::string> errors(3);
    std::vector<std::thread> threads;
    data->Lock();
    for (int w = 0; w < 3; ++w)
        threads.emplace_back([&, w] {
            try {
                data->RunInSharedTransaction([&] {
                    data->AddHistory(w, "key");
                    if (w == 1)
                        data->DB().ExecSQL("INSERT INTO Child VALUES (42);");
                });
            } catch (const std::exception& e) {
                errors[static_cast<std::size_t>(w)] = e.what();
            }
        });
    ASSERT_TRUE(test::WaitUntil([&] { return data->SharedWorkWaiting() == 3; }, std::chrono::seconds(30)));
    data->Unlock();
    for (auto& t : threads)
        t.join();
    for (int w = 0; w < 3; ++w) {
        SCOPED_TRACE(w);
        EXPECT_EQ(HistoryOf(*data, w), 0);
        EXPECT_NE(errors[static_cast<std::size_t>(w)].find("FOREIGN KEY"), std::string::npos)
            << errors[static_cast<std::size_t>(w)];
    }
}

} // namespace
} // namespace lumen
