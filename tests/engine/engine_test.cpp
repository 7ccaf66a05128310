// The engine's life: start, stop request and stop with real pools, a real
// database and a feed on the loopback server.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "engine/data.h"
#include "engine/download_factory.h"
#include "engine/downloader.h"
#include "engine/engine.h"
#include "engine/log.h"
#include "engine/queues.h"
#include "engine/rss_watcher.h"
#include "engine/settings_dm.h"
#include "engine/sqlite_db.h"
#include "engine/stat_counters.h"
#include "engine/status_pump.h"
#include "engine/subscriptions.h"
#include "engine/watcher_list.h"
#include "engine/worker_pool.h"
#include "platform/crash_point.h"
#include "tests/support/committer_stop.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/loopback_http_server.h"
#include "tests/support/process.h"
#include "tests/support/recent_date.h"
#include "tests/support/scripted_prompt.h"
#include "tests/support/temp_dir.h"

namespace lumen {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::PatternBytes;

constexpr std::int64_t kEpisodeSize = 200000;
constexpr std::int64_t kSentBeforeStall = 50000;
std::string ReadAll(const std::string& fileName) {
    std::ifstream in(fileName, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The crash point of a finished download holds it until the test lets it go.
std::atomic<bool> g_heldAtRename{false};
std::atomic<bool> g_releaseRename{false};
void HoldAtRename(const char* point) {
    if (std::string(point) != "download-renamed")
        return;
    g_heldAtRename = true;
    if (!test::WaitUntil([] { return g_releaseRename.load(); }, 60s))
        ADD_FAILURE() << "the download held at its rename was never let go";
}

class EngineTest : public test::EngineTestBase {
protected:
    void SetUp() override {
        EngineTestBase::SetUp();
        // Stalls after kSentBeforeStall bytes while stalling is on; else the
        // whole episode, resumable.
        server.Handle("/media/slow.mp3", [this](const httplib::Request& req, httplib::Response& res) {
            if (!stall) {
                test::LoopbackHttpServer::AnswerWithRanges(req, res, kEpisodeSize, PatternBytes);
                return;
            }
            res.set_content_provider(static_cast<std::size_t>(kEpisodeSize), "audio/mpeg",
                                     [this](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                         if (offset == 0) {
                                             const std::string part = PatternBytes(0, kSentBeforeStall);
                                             return sink.write(part.data(), part.size());
                                         }
                                         while (sink.is_writable() && !serverEnding)
                                             std::this_thread::sleep_for(20ms);
                                         return false;
                                     });
        });
    }
    void TearDown() override {
        serverEnding = true;
        SetCrashPointHandler(nullptr);
        g_releaseRename = true;
    }

    // A feed whose items are the episodes at these paths of the server.
    void ServeFeed(const std::vector<std::string>& paths) {
        std::string rss = "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>Loop Show</title>";
        for (const std::string& path : paths)
            rss += "<item><title>" + path + "</title><guid>" + path + "</guid><pubDate>" +
                   test::RecentRfc822Date() + "</pubDate><enclosure url=\"" + server.Url(path) +
                   "\" length=\"" + std::to_string(kEpisodeSize) + "\" type=\"audio/mpeg\"/></item>";
        server.ServeBody("/feed.xml", rss + "</channel></rss>", "application/rss+xml");
    }

    int Subscribe(Engine& engine) { return SubscribeOnly(engine, server.Url("/feed.xml")); }

    std::string Folder() { return tmp / "dl/Loop Show/"; }

    // Rows of a table, read from the file after the engine closed it.
    std::int64_t Count(const std::string& sql) {
        TSQLiteDatabase db(tmp / "data/Lumenvale.db");
        return db.GetTableValue(sql);
    }

    static bool AllDone(Engine& engine) {
        for (const auto& w : engine.Watchers().Items())
            for (const auto& d : w->DownloadsSnapshot())
                if (!d->IsDone())
                    return false;
        return true;
    }

    // The live task of this episode has written at least bytes of its partial
    // file (the published count lags behind between progress reports).
    bool Received(Engine& engine, const std::string& path, std::int64_t bytes) {
        for (const auto& task : engine.Factory().LiveTasks()) {
            std::error_code ec;
            if (task->URL.ends_with(path) &&
                static_cast<std::int64_t>(fs::file_size(task->DM->PartialFile(), ec)) >= bytes && !ec)
                return true;
        }
        return false;
    }

    test::LoopbackHttpServer server;
    std::atomic<bool> stall{true};
    std::atomic<bool> serverEnding{false};
};

TEST_F(EngineTest, StopEndsASlowDownloadWithinTheBoundAndTheNextStartResumesIt) {
    ServeFeed({"/media/slow.mp3"});
    {
        Engine engine(*settings, Options());
        Subscribe(engine);
        engine.Start();
        ASSERT_EQ(engine.Watchers().CheckAllIfDue(), 1);
        ASSERT_TRUE(
            test::WaitUntil([&] { return Received(engine, "/media/slow.mp3", kSentBeforeStall); }, 20s));

        const auto started = std::chrono::steady_clock::now();
        engine.RequestStop();
        engine.Stop(5000ms);
        EXPECT_LT(std::chrono::steady_clock::now() - started, 5000ms);
        EXPECT_TRUE(engine.Stopped());
    }
    ASSERT_TRUE(fs::exists(Folder() + "slow.mp3.dl"));
    EXPECT_EQ(fs::file_size(Folder() + "slow.mp3.dl"), static_cast<std::uintmax_t>(kSentBeforeStall));
    EXPECT_FALSE(fs::exists(Folder() + "slow.mp3"));
    EXPECT_EQ(Count("SELECT COUNT(*) FROM History"), 0);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM Downloads"), 0);

    stall = false;
    {
        Engine engine(*settings, Options());
        engine.Start();
        ASSERT_EQ(engine.Watchers().CheckAllIfDue(), 1);
        ASSERT_TRUE(test::WaitUntil(
            [&] {
                return fs::exists(Folder() + "slow.mp3") &&
                       engine.Watchers().Items()[0]->DownloadCount() == 1 && AllDone(engine);
            },
            20s));
        engine.Stop();
    }
    EXPECT_EQ(ReadAll(Folder() + "slow.mp3"), PatternBytes(0, kEpisodeSize));
    EXPECT_FALSE(fs::exists(Folder() + "slow.mp3.dl"));
    EXPECT_EQ(server.Requests().back().range, "bytes=" + std::to_string(kSentBeforeStall) + "-");
    EXPECT_EQ(Count("SELECT COUNT(*) FROM Downloads"), 1);
    EXPECT_GE(Count("SELECT COUNT(*) FROM History"), 1);
}

TEST_F(EngineTest, ADownloadEndingDuringTheStopIsCountedAndLogged) {
    // One episode has arrived and is held on its way to the record; the other
    // is cut off by the stop and writes its failure line.
    server.ServeBody("/media/done.mp3", PatternBytes(0, kEpisodeSize), "audio/mpeg");
    ServeFeed({"/media/done.mp3", "/media/slow.mp3"});
    g_heldAtRename = false;
    g_releaseRename = false;
    SetCrashPointHandler(HoldAtRename);
    const std::string logFile = tmp / "data/Lumenvale.log";
    EngineOptions options = Options();
    const std::shared_ptr<WorkerPool> downloads = NewDownloaderPool(options.data.downloaders);
    options.data.downloaderPool = downloads;
    {
        AppLog log(logFile);
        Engine engine(*settings, options);
        Subscribe(engine);
        engine.Start();
        ASSERT_EQ(engine.Watchers().CheckAllIfDue(), 1);
        ASSERT_TRUE(test::WaitUntil(
            [&] { return g_heldAtRename && Received(engine, "/media/slow.mp3", kSentBeforeStall); }, 20s));

        engine.RequestStop();
        // Let go of the held download once the stop waits for the downloads.
        std::thread release([&] {
            EXPECT_TRUE(test::WaitUntil([&] { return !downloads->Submit([] {}); }, 20s))
                << "the stop never came to the downloads";
            g_releaseRename = true;
        });
        engine.Stop();
        release.join();
    }
    TStatCounters saved;
    saved.LoadFromFile(tmp / "data/stats.dat");
    EXPECT_EQ(saved.GetCounter("Downloads"), 1);
    EXPECT_EQ(saved.GetCounter("Bytes.Downloads"), kEpisodeSize);

    const std::string written = ReadAll(logFile);
    EXPECT_NE(written.find(server.Url("/media/slow.mp3") + ": "), std::string::npos) << written;

    EXPECT_EQ(Count("SELECT COUNT(*) FROM Downloads"), 1);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM History WHERE GUID='/media/slow.mp3'"), 0);
    EXPECT_TRUE(fs::exists(Folder() + "done.mp3"));
    EXPECT_TRUE(fs::exists(Folder() + "slow.mp3.dl"));
}

// The history records a check handed to the committer just before the stop
// are written, and the check ended, before the database closes.
TEST_F(EngineTest, RecordsHandedOverBeforeTheStopAreWritten) {
    ServeFeed({"/media/a.mp3", "/media/b.mp3"});
    std::shared_ptr<TRSSWatcher> w;
    {
        Engine engine(*settings, Options());
        {
            DataLock lock(engine.Data());
            engine.Data().DB().ExecSQL("DELETE FROM Feeds");
        }
        engine.Start();
        const auto feedID = static_cast<int>(engine.Data().AddFeed(server.Url("/feed.xml"), "t"));
        w = TRSSWatcher::Create(server.Url("/feed.xml"), feedID, 0, 1.0 / 24, true, "t", false);
        w->InitialChoice = 2; // download nothing
        engine.Watchers().Add(w);
        // Held by this thread, so the records wait until the stop has begun.
        engine.Data().Lock();
        ASSERT_EQ(engine.Watchers().CheckAllIfDue(), 1);
        ASSERT_TRUE(test::WaitUntil([&] { return engine.Data().CommitsWaiting() == 1; }, 20s));
        EXPECT_TRUE(w->Checking);
        std::thread stopper([&] { engine.Stop(); });
        // The stop has come to the records, which wait for the lock.
        EXPECT_TRUE(test::WaitUntilCommitterStopped(engine.Data(), 20s))
            << "the stop never came to the records";
        EXPECT_TRUE(w->Checking);
        engine.Data().Unlock();
        stopper.join();
    }
    EXPECT_FALSE(w->Checking);
    EXPECT_FALSE(w->NewSubscription);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM History"), 2);
}

TEST_F(EngineTest, TheGlobalAccessorsReachTheRunningEngineOnly) {
    {
        Engine engine(*settings, Options());
        EXPECT_EQ(RunningEngineIfAny(), &engine);
        EXPECT_EQ(&Data(), &engine.Data());
        EXPECT_EQ(&WatcherList(), &engine.Watchers());
        EXPECT_EQ(&Stats(), &engine.Stats());
        EXPECT_EQ(&NewFilesQueue(), &engine.Queues().newFiles);
        EXPECT_EQ(&FailedDownloadsQueue(), &engine.Queues().failedDownloads);
        EXPECT_THROW(Engine(*settings, Options()), std::logic_error);
        // The pump and the subscriptions service work on this engine's watchers.
        EXPECT_EQ(engine.Pump().Tick({}).checking, 0);
        EXPECT_EQ(engine.Subs().FindByURL("http://none.example/feed"), nullptr);
    }
    EXPECT_EQ(RunningEngineIfAny(), nullptr);
    EXPECT_THROW(RunningEngine(), std::logic_error);
    EXPECT_EQ(DataIfCreated(), nullptr);
}

TEST_F(EngineTest, AStopRequestRefusesNewWorkAndStoppingTwiceIsHarmless) {
    ServeFeed({"/media/slow.mp3"});
    Engine engine(*settings, Options());
    const int feedID = Subscribe(engine);
    engine.Start();
    engine.Start(); // once
    ASSERT_EQ(engine.Watchers().Count(), 1);

    engine.RequestStop();
    engine.RequestStop();
    EXPECT_TRUE(engine.StopRequested());
    EXPECT_EQ(engine.Watchers().CheckAllIfDue(), 0);
    TDownloadRequest request;
    request.URL = server.Url("/media/slow.mp3");
    request.TargetFile = tmp / "dl/x.mp3";
    request.Key = "k";
    request.FeedID = feedID;
    EXPECT_EQ(NewDownload(request), nullptr);

    engine.Stop();
    engine.Stop(1ms);
    EXPECT_TRUE(engine.Stopped());
    EXPECT_EQ(engine.Watchers().Count(), 0);
    EXPECT_EQ(server.RequestCount(), 0u);
}

TEST_F(EngineTest, AnEngineNeverStartedStopsCleanly) {
    { Engine engine(*settings, Options()); }
    Engine again(*settings, Options());
    again.Start();
    EXPECT_TRUE(again.Started());
}

TEST_F(EngineTest, ADatabaseThatCannotBeOpenedIsShownAndNoEngineRuns) {
    fs::create_directories(tmp / "data/Lumenvale.db"); // a folder where the file should be
    test::ScriptedPrompt prompt;
    EXPECT_EQ(OpenEngine(*settings, Options(), prompt), nullptr);
    ASSERT_EQ(prompt.AskedSoFar().size(), 1u);
    EXPECT_NE(prompt.AskedSoFar()[0].text.find("Lumenvale.db"), std::string::npos);
    EXPECT_EQ(RunningEngineIfAny(), nullptr);
}

} // namespace
} // namespace lumen
