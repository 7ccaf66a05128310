// Another program reading the database (a backup tool, the sqlite3 shell)
// holds a lock on the file that keeps our writes from committing. A start and
// a first check wait for it; a first check that still cannot write its records
// is repeated at the next tick with its choice kept, so nothing the choice
// declined is ever downloaded.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "core/clock.h"
#include "engine/queues.h"
#include "engine/rss_watcher.h"
#include "engine/settings_dm.h"
#include "engine/watcher_list.h"
#include "tests/engine/data_test_support.h"
#include "tests/engine/other_program.h"
#include "tests/engine/test_subscription.h"
#include "tests/support/captured_log.h"
#include "tests/support/download_recorder.h"
#include "tests/support/loopback_http_server.h"

namespace lumen {
namespace {

using namespace std::chrono_literals;

constexpr int kItems = 6;

std::string Feed() {
    std::string s = "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>Busy Show</title>";
    for (int i = 0; i < kItems; ++i)
        s += "<item><title>Episode " + std::to_string(i) + "</title><guid>g" + std::to_string(i) +
             "</guid><enclosure url=\"http://media.example/ep" + std::to_string(i) +
             ".mp3\" length=\"5000\" type=\"audio/mpeg\"/></item>";
    return s + "</channel></rss>";
}

using test::OtherProgram;

class DatabaseBusyTest : public test::DataTestBase {
protected:
    void SetUp() override {
        DataTestBase::SetUp();
        settings = std::make_unique<TSettingsDM>(DataFolder());
        settings->DLPathSetting.SetAsString(tmp / "dl");
        server.ServeBody("/busy.xml", Feed(), "application/rss+xml");
    }
    void TearDown() override {
        watchers.Clear();
        SetData(nullptr);
        FloodQueue().TakeAll();
    }

    void OpenData(int busyTimeoutMs) {
        DataOptions o = Options();
        o.busyTimeoutMs = busyTimeoutMs;
        SetData(std::make_unique<TData>(o));
    }
    // A new subscription whose choice is "nothing": every item goes to the history.
    std::shared_ptr<TRSSWatcher> SubscribeDecliningAll() {
        return test::Subscribe(Data(), watchers, server.Url("/busy.xml"), "Busy", 2);
    }
    SqlValue StoredChoice() {
        DataLock lock(Data());
        return Data().DB().GetTable("SELECT InitialChoice FROM Feeds").Field(0);
    }
    std::size_t FeedRequests() const {
        std::size_t n = 0;
        for (const auto& r : server.Requests())
            n += r.path == "/busy.xml";
        return n;
    }

    std::unique_ptr<TSettingsDM> settings;
    TRSSWatcherList watchers;
    test::LoopbackHttpServer server;
    test::CapturedLog log;
    test::DownloadRecorder downloads;
};

TEST_F(DatabaseBusyTest, AFirstCheckWaitsForAReaderThatEndsWithinTheTimeout) {
    OpenData(kSQLiteBusyTimeoutMs);
    const auto watcher = SubscribeDecliningAll();
    OtherProgram other(DbFile());
    other.HoldReadLock();
    other.ReleaseAfter(300ms);

    watcher->CheckFeed();

    EXPECT_FALSE(watcher->NewSubscription) << watcher->GetLastError();
    EXPECT_TRUE(StoredChoice().IsNull());
    EXPECT_EQ(Count(Data(), "History"), kItems);
    EXPECT_TRUE(downloads.Keys().empty());
}

TEST_F(DatabaseBusyTest, AFirstCheckThatCannotWriteIsRepeatedAtTheNextTickWithItsChoice) {
    OpenData(100);
    const auto watcher = SubscribeDecliningAll();
    OtherProgram other(DbFile());
    other.HoldReadLock();

    watcher->CheckFeed();

    // Nothing was written: the choice waits, and so does the check.
    EXPECT_NE(watcher->GetLastError().find("database is locked"), std::string::npos)
        << watcher->GetLastError();
    EXPECT_TRUE(watcher->NewSubscription);
    EXPECT_EQ(watcher->InitialChoice, 2);
    EXPECT_EQ(StoredChoice().AsInteger(), 2);
    EXPECT_EQ(Count(Data(), "History"), 0);
    EXPECT_LE(watcher->NextCheckDue(), AppClock().Now());

    // The next tick while the reader still reads: the same again.
    ASSERT_TRUE(watcher->CheckIfDue());
    EXPECT_EQ(checker->RunAll(), 1);
    Data().WaitForCommits();
    EXPECT_TRUE(watcher->NewSubscription);
    EXPECT_EQ(StoredChoice().AsInteger(), 2);

    // The reader is gone: the tick after that writes the check.
    other.Release();
    ASSERT_TRUE(watcher->CheckIfDue());
    EXPECT_EQ(checker->RunAll(), 1);
    Data().WaitForCommits();
    EXPECT_FALSE(watcher->NewSubscription) << watcher->GetLastError();
    EXPECT_TRUE(StoredChoice().IsNull());
    EXPECT_EQ(Count(Data(), "History"), kItems);
    EXPECT_GT(watcher->NextCheckDue(), AppClock().Now());
    // The repeated checks went over the feed the first one read.
    EXPECT_EQ(FeedRequests(), 1u);

    // Later checks decide as for any subscription: what the choice declined stays declined.
    watcher->LastChecked = 0;
    watcher->CheckFeed();
    EXPECT_TRUE(downloads.Keys().empty());
}

TEST_F(DatabaseBusyTest, ARoundOfRecordsWaitsForAnotherWriterOnceNotPerRecord) {
    constexpr int kBusyMs = 300;
    constexpr int kRecords = 10;
    OpenData(kBusyMs);
    OtherProgram other(DbFile());
    other.HoldWriteLock();
    std::atomic<int> failed{0};
    const auto started = std::chrono::steady_clock::now();
    {
        // Handed over while the lock is ours: the committer takes all in one round.
        DataLock lock(Data());
        for (int i = 0; i < kRecords; ++i)
            Data().CommitLater([i] { Data().AddHistory(1, "k" + std::to_string(i)); },
                               [&failed](std::exception_ptr error) { failed += error != nullptr; });
    }
    Data().WaitForCommits();
    const auto waited = std::chrono::steady_clock::now() - started;

    EXPECT_EQ(failed, kRecords);
    EXPECT_LT(waited, std::chrono::milliseconds(kBusyMs * kRecords / 2));
    other.Release();
    EXPECT_EQ(Count(Data(), "History"), 0);
}

class DatabaseBusyStartTest : public test::DataTestBase {
protected:
    // A database with five Downloads rows; the next start keeps two.
    void MakeDatabase() {
        auto data = Open(Fresh());
        for (int i = 0; i < 5; ++i)
            data->AddDownload(1, "g" + std::to_string(i), "Episode", 45000.0 + i,
                              "http://media.example/ep.mp3");
        data->CloseAndBackup();
    }
    DataOptions Trimming(int busyTimeoutMs) {
        DataOptions o = Fresh();
        o.downloadsLimit = 2;
        o.busyTimeoutMs = busyTimeoutMs;
        return o;
    }
    // A closed instance shut its pools down: each start has new ones.
    DataOptions Fresh() {
        checker = std::make_shared<test::SyncPool>();
        downloader = std::make_shared<test::SyncPool>();
        return Options();
    }
    test::CapturedLog log;
};

TEST_F(DatabaseBusyStartTest, AStartWaitsForAnotherProgramsLock) {
    struct Case {
        const char* name;
        bool write;
    } const cases[] = {{"reading", false}, {"writing", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(DataFolder());
        std::filesystem::create_directories(DataFolder());
        MakeDatabase();
        OtherProgram other(DbFile());
        if (c.write)
            other.HoldWriteLock();
        else
            other.HoldReadLock();
        other.ReleaseAfter(300ms);

        std::unique_ptr<TData> data;
        ASSERT_NO_THROW(data = Open(Trimming(kSQLiteBusyTimeoutMs)));
        EXPECT_EQ(Count(*data, "Downloads"), 2);
    }
}

TEST_F(DatabaseBusyStartTest, AStartOutwaitedByAReaderLeavesTheTrimToTheNextStart) {
    MakeDatabase();
    {
        OtherProgram other(DbFile());
        other.HoldReadLock();
        std::unique_ptr<TData> data;
        ASSERT_NO_THROW(data = Open(Trimming(100)));
        EXPECT_EQ(Count(*data, "Downloads"), 5);
        bool logged = false;
        for (const std::string& line : log.JoinedLines())
            logged = logged || line.find("Database: not trimmed while another program uses it") == 0;
        EXPECT_TRUE(logged);
    }
    auto data = Open(Trimming(100));
    EXPECT_EQ(Count(*data, "Downloads"), 2);
}

// A writer keeps even reads out: the start waits for it past the busy
// timeout, says so in the log and tells the program's note, and opens as
// soon as the writer lets go.
TEST_F(DatabaseBusyStartTest, AStartWaitsForAWriterThatHoldsTheFilePastTheBusyTimeout) {
    MakeDatabase();
    OtherProgram other(DbFile());
    other.HoldWriteLock();
    std::vector<DatabaseWait> told;
    DataOptions o = Trimming(100);
    o.onOpenWait = [&](const DatabaseWait& wait) {
        told.push_back(wait);
        // The writer ends once the start has said that it waits.
        other.Release();
        return true;
    };

    std::unique_ptr<TData> data;
    ASSERT_NO_THROW(data = Open(o));

    EXPECT_EQ(Count(*data, "Downloads"), 2);
    ASSERT_GE(told.size(), 2u);
    EXPECT_EQ(told.front().fileName, DbFile());
    EXPECT_FALSE(told.front().ended);
    EXPECT_EQ(told.front().boundMs, kDatabaseOpenWaitMs);
    EXPECT_TRUE(told.back().ended);
    bool logged = false;
    for (const std::string& line : log.JoinedLines())
        logged = logged || line == "Database: waiting for another program that holds " + DbFile();
    EXPECT_TRUE(logged);
}

// A writer that outlasts the bound (or a user who stops waiting) ends the
// start with a message that names the cause and the file; the database is
// left as it was.
TEST_F(DatabaseBusyStartTest, AStartGivesUpAfterItsBoundAndNamesTheFileAnotherProgramHolds) {
    struct Case {
        const char* name;
        int openWaitMs;
        bool keepWaiting;
    } const cases[] = {{"bound", 300, true}, {"given up", kDatabaseOpenWaitMs, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(DataFolder());
        std::filesystem::create_directories(DataFolder());
        MakeDatabase();
        OtherProgram other(DbFile());
        other.HoldWriteLock();
        DataOptions o = Trimming(100);
        o.openWaitMs = c.openWaitMs;
        std::vector<DatabaseWait> told;
        o.onOpenWait = [&](const DatabaseWait& wait) {
            told.push_back(wait);
            return c.keepWaiting;
        };

        std::string message;
        try {
            Open(o);
            ADD_FAILURE() << "the start did not give up";
        } catch (const EDatabaseHeld& e) {
            message = e.what();
        } catch (const std::exception& e) {
            ADD_FAILURE() << "another error: " << e.what();
        }
        EXPECT_NE(message.find("Another program holds the database file " + DbFile()), std::string::npos)
            << message;
        ASSERT_FALSE(told.empty());
        EXPECT_TRUE(told.back().ended);
        // Its pools were shut down with it.
        EXPECT_FALSE(checker->Submit([] {}));

        other.Release();
        auto data = Open(Trimming(100));
        EXPECT_EQ(Count(*data, "Downloads"), 2);
    }
}

} // namespace
} // namespace lumen
