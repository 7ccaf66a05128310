// The road of one episode through the real pieces: a feed on the loopback
// server, the real database and thread pools, a watcher's check, the download
// task, the file in its folder, the history and the hand-off entry.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/clock.h"
#include "engine/common_helpers.h"
#include "engine/data.h"
#include "engine/downloader.h"
#include "engine/engine.h"
#include "engine/hand_off.h"
#include "engine/queues.h"
#include "engine/settings_dm.h"
#include "engine/watcher_list.h"
#include "tests/support/captured_log.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/loopback_http_server.h"
#include "tests/support/process.h"
#include "tests/support/recent_date.h"
#include "tests/support/temp_dir.h"

namespace lumen {
namespace {

using namespace std::chrono_literals;
using test::PatternBytes;

class DownloadRoadTest : public test::EngineTestBase {
protected:
    void SetUp() override {
        EngineTestBase::SetUp();
        engine = std::make_unique<Engine>(*settings, Options());
        feedID = SubscribeOnly(*engine, server.Url("/feed.xml"));
        engine->Start();
    }
    // The engine loaded the subscription's watcher at its start.
    std::shared_ptr<TRSSWatcher> Watcher() { return WatcherList().FindByFeedID(feedID); }

    void ServeFeed(const std::vector<std::string>& episodes) {
        std::string rss = "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>Loop Show</title>";
        for (const std::string& name : episodes)
            rss += "<item><title>Episode " + name + "</title><guid>guid-" + name + "</guid><pubDate>" +
                   test::RecentRfc822Date() + "</pubDate><enclosure url=\"" +
                   server.Url("/media/" + name + ".mp3") + "\" length=\"4000\" type=\"audio/mpeg\"/></item>";
        server.ServeBody("/feed.xml", rss + "</channel></rss>", "application/rss+xml");
    }

    // Waits until the watcher holds count tasks and all of them are done.
    bool DownloadsDone(const std::shared_ptr<TRSSWatcher>& w, std::size_t count) {
        return test::WaitUntil(
            [&] {
                const TDownloaderList list = w->DownloadsSnapshot();
                if (list.size() != count)
                    return false;
                for (const auto& d : list)
                    if (!d->IsDone())
                        return false;
                return true;
            },
            30s);
    }

    std::string Folder() { return tmp / "dl/Loop Show/"; }

    test::LoopbackHttpServer server;
    test::CapturedLog log;
    std::unique_ptr<Engine> engine; // stopped before the server and the log go
    int feedID = 0;
};

TEST_F(DownloadRoadTest, FromTheFeedToTheMediaList) {
    ServeFeed({"ep1"});
    const std::string body = PatternBytes(0, 4000);
    server.ServeBody("/media/ep1.mp3", body, "audio/mpeg");
    auto w = Watcher();
    ASSERT_TRUE(w);

    EXPECT_EQ(WatcherList().CheckAllIfDue(), 1);
    ASSERT_TRUE(DownloadsDone(w, 1));

    auto task = AsDownloader(w->DownloadsSnapshot().front());
    ASSERT_TRUE(task);
    EXPECT_TRUE(task->DM->Success);
    EXPECT_TRUE(task->DM->Completed);
    EXPECT_EQ(task->DM->StatusText(), "Downloaded");
    EXPECT_EQ(task->FeedTitle, "Loop Show");
    EXPECT_EQ(task->ItemTitle, "Episode ep1");

    const std::string file = Folder() + "ep1.mp3";
    EXPECT_EQ(tmp.ReadFile("dl/Loop Show/ep1.mp3"), body);
    EXPECT_EQ(tmp.List("dl/Loop Show"), std::vector<std::string>{"ep1.mp3"});
    EXPECT_TRUE(Data().InHistory(feedID, "guid-ep1"));
    EXPECT_GT(Data().GetLastPubDate(feedID), 0.0);
    {
        DataLock lock(Data());
        EXPECT_EQ(Data().DB().GetTableValue("SELECT COUNT(*) FROM Downloads WHERE GUID = ?",
                                            {std::string("guid-ep1")}),
                  1);
    }
    const auto entries = NewFilesQueue().TakeAll();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0], MakeHandOffEntry("Loop Show", file));
    EXPECT_TRUE(log.Lines().empty());

    // The next check finds the episode in the history and starts nothing more.
    w->LastChecked = 0;
    EXPECT_EQ(WatcherList().CheckAllIfDue(), 1);
    ASSERT_TRUE(test::WaitUntil([&] { return w->LastChecked != 0.0 && !w->Checking && !w->Queued; }, 30s));
    EXPECT_EQ(w->DownloadCount(), 1);
}

TEST_F(DownloadRoadTest, FailedDownloadIsRetriedThroughTheWatcherAndResumes) {
    ServeFeed({"ep2"});
    // The first answer breaks off after 1500 bytes; later answers honour the
    // resume range.
    const std::string body = PatternBytes(0, 4000);
    std::atomic<int> answers{0};
    server.Handle("/media/ep2.mp3", [&](const httplib::Request& req, httplib::Response& res) {
        if (answers++ == 0) {
            res.set_content_provider(4000, "audio/mpeg",
                                     [&](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                         if (offset >= 1500)
                                             return false;
                                         return sink.write(body.data(), 1500);
                                     });
            return;
        }
        test::LoopbackHttpServer::AnswerWithRanges(req, res, 4000, [&](std::int64_t off, std::int64_t n) {
            return body.substr(static_cast<std::size_t>(off), static_cast<std::size_t>(n));
        });
    });
    auto w = Watcher();
    ASSERT_TRUE(w);
    WatcherList().CheckAllIfDue();
    ASSERT_TRUE(DownloadsDone(w, 1));
    EXPECT_FALSE(AsDownloader(w->DownloadsSnapshot().front())->DM->Success);
    EXPECT_EQ(tmp.ReadFile("dl/Loop Show/ep2.mp3.dl"), body.substr(0, 1500));

    // The status pump drops the finished task, then the retry pass comes due.
    w->WithDownloads([](TDownloaderList& list) { list.clear(); });
    RetryFailedDownloads(AppClock().TickCount() + 120000);
    ASSERT_TRUE(DownloadsDone(w, 1));

    EXPECT_TRUE(AsDownloader(w->DownloadsSnapshot().front())->DM->Success);
    EXPECT_EQ(tmp.ReadFile("dl/Loop Show/ep2.mp3"), body);
    EXPECT_EQ(tmp.List("dl/Loop Show"), std::vector<std::string>{"ep2.mp3"});
    const auto requests = server.Requests();
    ASSERT_GE(requests.size(), 3u);
    EXPECT_EQ(requests.back().range, "bytes=1500-");
    EXPECT_TRUE(Data().InHistory(feedID, "guid-ep2"));
    EXPECT_EQ(NewFilesQueue().TakeAll().size(), 1u);
    EXPECT_TRUE(FailedDownloadsQueue().TakeAll().empty());
}

// Names of 253 to 255 bytes left no room for the partial file's ".dl" and
// never downloaded. They are cut so that every name derived from them fits:
// each episode downloads, and the three that share the cut name take unique ones.
TEST_F(DownloadRoadTest, LongEnclosureNamesDownload) {
    const std::vector<std::string> names = {std::string(249, 'a'), std::string(250, 'a'),
                                            std::string(251, 'a')};
    ServeFeed(names); // "<name>.mp3": 253, 254 and 255 bytes
    const std::string body = PatternBytes(0, 4000);
    for (const std::string& name : names)
        server.ServeBody("/media/" + name + ".mp3", body, "audio/mpeg");
    auto w = Watcher();
    ASSERT_TRUE(w);

    WatcherList().CheckAllIfDue();
    ASSERT_TRUE(DownloadsDone(w, 3));

    for (const auto& download : w->DownloadsSnapshot()) {
        const auto task = AsDownloader(download);
        ASSERT_TRUE(task);
        EXPECT_TRUE(task->DM->Success) << task->DM->StatusText();
    }
    const std::string stem(kSafeNameMaxBytes - 4, 'a');
    std::vector<std::string> files = tmp.List("dl/Loop Show");
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{stem + "(1)(1).mp3", stem + "(1).mp3", stem + ".mp3"}));
    for (const std::string& file : files)
        EXPECT_EQ(tmp.ReadFile("dl/Loop Show/" + file), body) << file;
    for (const std::string& name : names)
        EXPECT_TRUE(Data().InHistory(feedID, "guid-" + name));
    EXPECT_EQ(NewFilesQueue().TakeAll().size(), 3u);
}

// Bidirectional controls in a feed title or an enclosure's name never reach
// the folder and file names: "rtl-<RLO>exe.mp3" would show as "rtl-3pm.exe".
TEST_F(DownloadRoadTest, BidirectionalControlsNeverReachTheFileNames) {
    const std::string rlo = "\xE2\x80\xAE";
    // The enclosure address carries the real one, encoded, as tracking
    // addresses do; the file is named after the real one.
    const std::string url = server.Url("/get?u=http%3A%2F%2Fcdn.example%2Frtl-%E2%80%AEexe.mp3");
    server.ServeBody("/feed.xml",
                     "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>Feed " + rlo +
                         "fdp.exe</title><item><title>Episode</title><guid>guid-rtl</guid><pubDate>" +
                         test::RecentRfc822Date() + "</pubDate><enclosure url=\"" + url +
                         "\" length=\"4000\" type=\"audio/mpeg\"/></item></channel></rss>",
                     "application/rss+xml");
    const std::string body = PatternBytes(0, 4000);
    server.ServeBody("/get", body, "audio/mpeg");
    auto w = Watcher();
    ASSERT_TRUE(w);

    WatcherList().CheckAllIfDue();
    ASSERT_TRUE(DownloadsDone(w, 1));

    EXPECT_TRUE(AsDownloader(w->DownloadsSnapshot().front())->DM->Success);
    EXPECT_EQ(tmp.List("dl"), std::vector<std::string>{"Feed fdp.exe"});
    EXPECT_EQ(tmp.List("dl/Feed fdp.exe"), std::vector<std::string>{"rtl-exe.mp3"});
    EXPECT_EQ(tmp.ReadFile("dl/Feed fdp.exe/rtl-exe.mp3"), body);
}

} // namespace
} // namespace lumen
