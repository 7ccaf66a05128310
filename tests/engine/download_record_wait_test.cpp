// A download that finishes while another program holds the database: its
// record waits for the database, nothing that depends on it (the move to the
// player, the new-files list) happens before it is written, and neither the
// same run nor the next start fetches the episode again.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/clock.h"
#include "engine/downloader.h"
#include "engine/mover.h"
#include "engine/queues.h"
#include "engine/rss_watcher.h"
#include "engine/settings_dm.h"
#include "engine/watcher_list.h"
#include "tests/engine/data_test_support.h"
#include "tests/engine/other_program.h"
#include "tests/engine/test_subscription.h"
#include "tests/support/captured_log.h"
#include "tests/support/loopback_http_server.h"
#include "tests/support/process.h"

namespace lumen {
namespace {

using namespace std::chrono_literals;
using test::OtherProgram;
using test::PatternBytes;

constexpr int kFeed = 7;
constexpr std::int64_t kSize = 5000;

class DownloadRecordWaitTest : public test::DataTestBase {
protected:
    void SetUp() override {
        DataTestBase::SetUp();
        settings = std::make_unique<TSettingsDM>(DataFolder());
        settings->DLPathSetting.SetAsString(tmp / "dl");
        settings->MoverDoMoveSetting.SetAsBoolean(true);
        settings->PlayerRootPathSetting.SetAsString(tmp / "player");
        std::filesystem::create_directories(tmp / "player");
        folder = tmp / "dl/Show/";
        std::filesystem::create_directories(folder);
        server.ServeBody("/media/ep.mp3", PatternBytes(0, kSize), "audio/mpeg");
        server.ServeBody("/show.xml", Feed(), "application/rss+xml");
        InstallDownloadFactory();
        ClearQueues();
    }
    void TearDown() override {
        watchers.Clear();
        SetMover(nullptr);
        SetNewDownloadFactory({});
        SetData(nullptr);
        ClearQueues();
    }
    static void ClearQueues() {
        NewFilesQueue().TakeAll();
        FailedDownloadsQueue().TakeAll();
    }

    std::string Feed() const {
        return "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>Show</title><item>"
               "<title>Episode</title><guid>g1</guid><enclosure url=\"" +
               server.Url("/media/ep.mp3") +
               "\" length=\"5000\" type=\"audio/mpeg\"/></item></channel></rss>";
    }

    // A start: the database with pools of its own that run when the test
    // says, a write waiting 100 ms for another program, and the mover.
    void Start(int closeWaitMs = kDatabaseCloseWaitMs) {
        checker = std::make_shared<test::SyncPool>(true);
        downloader = std::make_shared<test::SyncPool>();
        DataOptions o = Options();
        o.busyTimeoutMs = 100;
        o.recordRetryMs = 50;
        o.closeWaitMs = closeWaitMs;
        SetData(std::make_unique<TData>(o));
        mover = std::make_shared<TMoverDM>(Data());
        SetMover(mover);
    }

    std::shared_ptr<TDownloader> Download(const std::string& name, const std::string& key) {
        auto task = NewDownload(server.Url("/media/ep.mp3"), folder + name, key, 45000.5, kFeed, "Show",
                                "Episode " + key, kSize);
        downloader->RunAll();
        return task;
    }

    // The subscription, checked once: its one episode waits in the pool.
    std::shared_ptr<TRSSWatcher> Subscribe() {
        auto watcher = test::Subscribe(Data(), watchers, server.Url("/show.xml"), "Show", 0);
        watcher->CheckFeed();
        return watcher;
    }

    // A case of a table ends: the next one starts from a new database.
    void EndCase() {
        watchers.Clear();
        SetMover(nullptr);
        SetData(nullptr);
        std::filesystem::remove_all(tmp / "player/Show");
        std::filesystem::remove_all(DataFolder());
        std::filesystem::create_directories(DataFolder());
        ClearQueues();
    }

    std::size_t EpisodeRequests() const {
        const auto seen = server.Requests();
        return static_cast<std::size_t>(
            std::count_if(seen.begin(), seen.end(), [](const auto& r) { return r.path == "/media/ep.mp3"; }));
    }
    std::int64_t Rows(const std::string& table) { return Count(Data(), table); }
    std::vector<std::string> RecordedKeys() {
        DataLock lock(Data());
        std::vector<std::string> keys;
        for (TSQLiteTable t = Data().DB().GetTable("SELECT GUID FROM Downloads ORDER BY DLID"); !t.Eof();
             t.Next())
            keys.push_back(t.FieldAsString(0));
        return keys;
    }

    std::unique_ptr<TSettingsDM> settings;
    std::string folder;
    test::LoopbackHttpServer server;
    test::CapturedLog log;
    TRSSWatcherList watchers;
    std::shared_ptr<TMoverDM> mover;
};

TEST_F(DownloadRecordWaitTest, DownloadsFinishedWhileTheDatabaseIsHeldAreRecordedInOrderBeforeTheyMove) {
    struct Case {
        const char* name;
        bool write;
    } const cases[] = {{"reading", false}, {"writing", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Start();
        const std::size_t requestsBefore = EpisodeRequests();
        OtherProgram other(DbFile());
        if (c.write)
            other.HoldWriteLock();
        else
            other.HoldReadLock();
        const DateTime finished = AppClock().Now();
        std::vector<std::shared_ptr<TDownloader>> tasks;
        for (const std::string key : {"k1", "k2", "k3"})
            tasks.push_back(Download("ep-" + key + ".mp3", key));

        // The records wait; so does everything that depends on them.
        ASSERT_TRUE(test::WaitUntil([&] { return Data().CommitsHeldBack() == 3; }, 20s))
            << Data().CommitsHeldBack();
        for (const auto& task : tasks) {
            EXPECT_TRUE(task->DM->Success);
            EXPECT_FALSE(task->Done) << task->Key;
        }
        EXPECT_EQ(tmp.List("dl/Show"), (std::vector<std::string>{"ep-k1.mp3", "ep-k2.mp3", "ep-k3.mp3"}));
        EXPECT_TRUE(tmp.List("player").empty());
        EXPECT_TRUE(NewFilesQueue().TakeAll().empty());
        mover->ProcessPendingMoves();
        EXPECT_TRUE(tmp.List("player").empty());

        // The other program lets go: each record is written, in the order the
        // downloads finished and with the time they finished, then the file goes on.
        const DateTime released = AppClock().Now();
        other.Release();
        ASSERT_TRUE(test::WaitUntil(
            [&] {
                return std::all_of(tasks.begin(), tasks.end(), [](const auto& t) { return t->Done.load(); });
            },
            20s));
        EXPECT_EQ(RecordedKeys(), (std::vector<std::string>{"k1", "k2", "k3"}));
        {
            DataLock lock(Data());
            for (TSQLiteTable t = Data().DB().GetTable("SELECT DownloadedAt FROM Downloads"); !t.Eof();
                 t.Next()) {
                EXPECT_GE(t.FieldAsDouble(0), finished);
                EXPECT_LE(t.FieldAsDouble(0), released);
            }
        }
        for (const auto& task : tasks) {
            EXPECT_TRUE(Data().InHistory(kFeed, task->Key));
            EXPECT_TRUE(task->DM->Completed);
        }
        EXPECT_EQ(NewFilesQueue().TakeAll().size(), 3u);
        for (int pass = 0; pass < 3; ++pass)
            mover->ProcessPendingMoves();
        EXPECT_EQ(tmp.List("player/Show"), (std::vector<std::string>{"ep-k1.mp3", "ep-k2.mp3", "ep-k3.mp3"}));
        EXPECT_TRUE(tmp.List("dl/Show").empty());
        EXPECT_EQ(Rows("PendingMoves"), 0);
        EXPECT_EQ(EpisodeRequests(), requestsBefore + 3);

        EndCase();
    }
}

// The program stops while a record still waits: the stop waits a while longer
// for the database; a record it cannot write leaves the file, marked, in the
// download folder, and the next start's check completes it there. Either way
// the episode is fetched once.
TEST_F(DownloadRecordWaitTest, AStopWhileARecordWaitsNeverFetchesTheEpisodeAgain) {
    struct Case {
        const char* name;
        bool releasedDuringTheStop;
    } const cases[] = {{"the lock outlasts the stop", false}, {"the lock ends during the stop", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Start(c.releasedDuringTheStop ? 20000 : 300);
        const std::size_t requestsBefore = EpisodeRequests();
        Subscribe();
        {
            OtherProgram other(DbFile());
            other.HoldWriteLock();
            EXPECT_EQ(downloader->RunAll(), 1);
            ASSERT_TRUE(test::WaitUntil([&] { return Data().CommitsHeldBack() == 1; }, 20s));
            if (c.releasedDuringTheStop)
                other.ReleaseAfter(300ms);
            // The program's stop.
            watchers.Clear();
            Data().CloseAndBackup();
            EXPECT_EQ(tmp.List("dl/Show"), std::vector<std::string>{"ep.mp3"});
            EXPECT_TRUE(tmp.List("player").empty());
        }

        // The next start.
        SetMover(nullptr);
        Start();
        EXPECT_EQ(Rows("Downloads"), c.releasedDuringTheStop ? 1 : 0);
        for (const auto& watcher : LoadWatchers(watchers, Data()))
            watcher->CheckFeed();
        downloader->RunAll();
        for (int pass = 0; pass < 2; ++pass)
            mover->ProcessPendingMoves();

        EXPECT_EQ(EpisodeRequests(), requestsBefore + 1);
        EXPECT_EQ(Rows("Downloads"), 1);
        EXPECT_EQ(Rows("Flagged"), 0);
        EXPECT_EQ(tmp.ReadFile("player/Show/ep.mp3"), PatternBytes(0, kSize));
        EXPECT_TRUE(tmp.List("dl/Show").empty());
        EXPECT_EQ(Rows("PendingMoves"), 0);

        EndCase();
    }
}

} // namespace
} // namespace lumen
