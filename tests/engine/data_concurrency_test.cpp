/*
 * Tests TData used from many threads and during shutdown. Worker threads call the row operations
 * while a holder thread keeps the data lock, taken twice, across a walk. Pool tasks reach the
 * instance through the global Data(). SetData(nullptr) and CloseAndBackup are checked to let a
 * running pool task finish its database work while the pool already refuses new submissions. Final
 * counts are read only after every thread has joined.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "tests/engine/data_test_support.h"
#include "tests/support/process.h"

using namespace lumen;
using namespace std::chrono_literals;

namespace {
class DataConcurrency : public lumen::test::DataTestBase {};
} // namespace

// Each worker owns one feed and 100 keys, so the totals are exact: 8 × 100 history and download
// rows, and 8 × (100 − 10) flagged rows because every tenth key is unflagged.
TEST_F(DataConcurrency, EightThreadsMixReadsAndWritesWhileAnotherHoldsTheLockReentrantly) {
    auto data = Open();
    constexpr int kThreads = 8, kRounds = 100;
    std::vector<std::int64_t> feeds;
    for (int t = 0; t < kThreads; ++t)
        feeds.push_back(data->AddFeed("http://f.example/" + std::to_string(t), "Feed " + std::to_string(t)));

    std::atomic<bool> stop{false};
    std::atomic<int> walks{0};
    std::thread holder([&] {
        while (!stop) {
            // The DataLock and the explicit Lock are taken on one thread; a non-reentrant lock
            // would deadlock here, before the walk.
            DataLock outer(*data);
            data->Lock();
            TSQLiteTable t = data->SelectFeeds();
            std::int64_t seen = 0;
            for (; !t.Eof(); t.Next())
                seen += data->InHistory(t.FieldAsInteger("FeedID"), "k0") ? 1 : 0;
            // The rows of one walk stay what the query read, whatever others do.
            EXPECT_LE(seen, kThreads);
            data->Unlock();
            ++walks;
        }
    });

    std::vector<std::thread> workers;
    std::atomic<int> failures{0};
    for (int w = 0; w < kThreads; ++w)
        workers.emplace_back([&, w] {
            const std::int64_t feed = feeds[static_cast<std::size_t>(w)];
            for (int i = 0; i < kRounds; ++i) {
                const std::string key = "k" + std::to_string(i);
                try {
                    data->AddHistory(feed, key);
                    if (!data->InHistory(feed, key))
                        ++failures;
                    data->SetFlag(feed, key, i % 2 == 0);
                    if (data->IsForcedDownload(feed, key) != (i % 2 == 0))
                        ++failures;
                    data->AddDownload(feed, key, "title", 40000.0 + i, "u");
                    // 7919 shares no factor with 100, so i × 7919 mod 100 visits each of 0 to 99
                    // once in scrambled order (i = 1 gives 19, i = 2 gives 38). The largest date,
                    // 40099, must win at the end.
                    data->SetLastPubDate(feed, 40000.0 + (i * 7919 % kRounds)); // out of order
                    // The date was just set to at least 40000, so a lower read means a concurrent
                    // write took it backwards or lost it.
                    if (data->GetLastPubDate(feed) < 40000.0)
                        ++failures;
                    // Rounds 0, 10, …, 90 unflag, 10 per worker, which gives the Flagged total
                    // below.
                    if (i % 10 == 0)
                        data->Unflag(feed, key);
                } catch (const std::exception& e) {
                    ADD_FAILURE() << e.what();
                    ++failures;
                }
            }
        });
    for (auto& t : workers)
        t.join();
    // The holder is stopped only after every worker has finished, so its walks overlap all of
    // their writes.
    stop = true;
    holder.join();

    EXPECT_EQ(failures.load(), 0);
    EXPECT_GT(walks.load(), 0);
    EXPECT_EQ(Count(*data, "History"), kThreads * kRounds);
    EXPECT_EQ(Count(*data, "Downloads"), kThreads * kRounds);
    EXPECT_EQ(Count(*data, "Flagged"), kThreads * (kRounds - kRounds / 10));
    for (const std::int64_t feed : feeds)
        EXPECT_EQ(data->GetLastPubDate(feed), 40000.0 + kRounds - 1);
}

TEST_F(DataConcurrency, PoolTasksUseTheGlobalInstance) {
    // With no pools given, TData creates its own, sized from checkers for the checker pool.
    DataOptions o = Options();
    o.checkerPool = nullptr;
    o.downloaderPool = nullptr;
    o.checkers = 3;
    SetData(std::make_unique<TData>(o));
    std::atomic<int> done{0};
    for (int i = 0; i < 60; ++i) {
        // The 60 tasks alternate between the two pools. Each reaches the instance only through
        // Data(), so a pool task must see the instance installed by SetData.
        TaskPool& pool = i % 2 ? Data().CheckerPool() : Data().DownloaderPool();
        pool.Submit([i, &done] {
            Data().AddHistory(1, "item " + std::to_string(i));
            ++done;
        });
    }
    ASSERT_TRUE(lumen::test::WaitUntil([&] { return done.load() == 60; }, 30s));
    EXPECT_EQ(Count(Data(), "History"), 60);
    SetData(nullptr); // joins the pools, closes the file
}

TEST_F(DataConcurrency, ReplacingTheInstanceWaitsForRunningTasks) {
    DataOptions o = Options();
    o.checkerPool = nullptr;
    o.downloaderPool = nullptr;
    SetData(std::make_unique<TData>(o));
    auto& pool = dynamic_cast<WorkerPool&>(Data().CheckerPool());
    std::atomic<bool> go{false}, found{false};
    pool.Submit([&] {
        while (!go)
            std::this_thread::yield();
        found = Data().InHistory(1, "x") == false;
    });
    // The replacement must start while the task is running, not before the pool has picked it up.
    ASSERT_TRUE(lumen::test::WaitUntil([&] { return pool.RunningCount() == 1; }, 10s));
    std::thread opener([&] {
        // Once the pool refuses work, the instance is being replaced.
        lumen::test::WaitUntil([&] { return !pool.Submit([] {}); }, 10s);
        go = true;
    });
    SetData(nullptr);
    opener.join();
    EXPECT_TRUE(found.load());
    // After the replacement with nullptr finishes, no instance is left.
    EXPECT_EQ(DataIfCreated(), nullptr);
}

TEST_F(DataConcurrency, ClosingLetsRunningPoolTasksFinishTheirWork) {
    DataOptions o = Options();
    o.checkerPool = nullptr;
    o.downloaderPool = nullptr;
    auto data = std::make_unique<TData>(o);
    auto& pool = dynamic_cast<WorkerPool&>(data->DownloaderPool());
    std::atomic<bool> recorded{false};
    // A download that finishes while the program shuts down records itself.
    pool.Submit([&] {
        // Waits until the close has begun: the pool refuses work, or the
        // database is already closed under the task.
        lumen::test::WaitUntil(
            [&] {
                // A refused submission shows that the close has begun.
                if (!pool.Submit([] {}))
                    return true;
                DataLock lock(*data);
                return !data->DB().IsOpen();
            },
            10s);
        // If the close had shut the database before this write, the exception would leave recorded
        // false and fail the check below.
        try {
            data->AddHistory(1, "finished");
            recorded = true;
        } catch (const ESQLiteException&) {
        }
    });
    ASSERT_TRUE(lumen::test::WaitUntil([&] { return pool.RunningCount() == 1; }, 10s));
    data->CloseAndBackup();
    EXPECT_TRUE(recorded.load());
    data.reset();
    // A fresh open of the same folder shows that the task's row was committed to the file, not
    // just accepted.
    EXPECT_TRUE(Open()->InHistory(1, "finished"));
}
