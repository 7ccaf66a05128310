// The status pump over the real pieces: a subscription added through the
// service, its check and download on the real pools, the rows the pump makes
// of the task, the finished file handed to the sinks and the quit of
// check-and-quit once all is idle.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/clock.h"
#include "engine/data.h"
#include "engine/downloader.h"
#include "engine/engine_status_pump.h"
#include "engine/engine_subscriptions.h"
#include "engine/queues.h"
#include "engine/settings_dm.h"
#include "engine/watcher_list.h"
#include "tests/engine/engine_road_fixture.h"

namespace lumen {
namespace {

using namespace std::chrono_literals;

// Records every media file the pump hands to the sinks as one "name path" string; all other sink
// calls fall through to NullMediaSinks.
class MediaList : public NullMediaSinks {
public:
    void AddMediaFile(const std::string& name, const std::string& path) override {
        // The single space after the name matters: the final check strips "Loop Show " off the
        // front to recover the path.
        files.push_back(name + " " + path);
    }
    std::vector<std::string> files;
};

using StatusPumpRoadTest = test::EngineRoadTest;

TEST_F(StatusPumpRoadTest, FromTheSubscriptionToTheMediaListAndTheQuit) {
    // The enclosure's length of 20000 is the size the finished file is checked against, and the
    // &amp; is the XML escape of & inside the attribute.
    server.ServeBody("/feed.xml",
                     "<rss><channel><title>Loop Show</title><item><title>Episode one</title><guid>g-1</guid>"
                     "<enclosure url=\"" +
                         server.Url("/slow/20000?chunk=1000&amp;delay=50") +
                         "\" length=\"20000\" type=\"audio/mpeg\"/></item></channel></rss>",
                     "application/rss+xml");
    SubscriptionsDeps subsDeps(Data(), watchers);
    subsDeps.defaultInterval = DefaultIntervalFromSettings(*settings);
    EngineSubscriptions subs(subsDeps);
    // The title is passed empty, so the "Loop Show" expected below can only have come from the
    // served feed's channel title.
    const AddResult added = subs.Add(NewSubscription{server.Url("/feed.xml"), "", -1, false, 0, true});
    ASSERT_EQ(added.outcome, AddResult::Added);
    EXPECT_EQ(added.watcher->GetTitle(), "Loop Show");

    // The pump gets the same watcher list the service just filled, together with the global
    // queues, so it sees the new subscription's check and download.
    StatusPumpDeps deps(watchers, WMPQueue(), ITunesQueue(), NewFilesQueue(), FloodQueue(),
                        FailedDownloadsQueue(), Data().Texts, AppClock());
    deps.retryDelayMs = RetryDelayFromSettings(*settings);
    auto media = std::make_shared<MediaList>();
    EngineStatusPump pump(deps, media);

    PumpInput input;
    // In this mode the pump sets quitRequested once nothing is left checking, queued or
    // downloading, which is what ends the loop.
    input.checkAndQuitMode = true;
    std::vector<DownloadRow> rowsAdded, rowsFinished;
    bool sawCheck = false, sawDownload = false, quit = false;
    // The 30-second deadline bounds the loop, so a pump that never asks to quit fails the
    // assertion after the loop instead of hanging the test.
    const auto end = std::chrono::steady_clock::now() + 30s;
    while (!quit && std::chrono::steady_clock::now() < end) {
        PumpReport r = pump.Tick(input);
        ASSERT_FALSE(r.tickFailed);
        // These flags stay set once seen, because by the tick that asks to quit both the check and
        // the download are over.
        sawCheck = sawCheck || r.checking + r.queued > 0;
        sawDownload = sawDownload || r.downloading > 0;
        // The rows are gathered tick by tick because each report carries only that tick's rows;
        // exactly one added row and one finished row are expected in total.
        rowsAdded.insert(rowsAdded.end(), r.added.begin(), r.added.end());
        rowsFinished.insert(rowsFinished.end(), r.finished.begin(), r.finished.end());
        quit = r.quitRequested;
        // There is no sleep after the tick that asks to quit.
        if (!quit)
            std::this_thread::sleep_for(50ms);
    }
    ASSERT_TRUE(quit) << "everything went idle after the work";
    EXPECT_TRUE(sawCheck);
    EXPECT_TRUE(sawDownload);
    ASSERT_EQ(rowsAdded.size(), 1u);
    EXPECT_EQ(rowsAdded[0].title, "Episode one");
    EXPECT_EQ(rowsAdded[0].podcast, "Loop Show");
    EXPECT_EQ(rowsAdded[0].key, "g-1");
    EXPECT_EQ(rowsAdded[0].feedID, added.feedID);
    ASSERT_EQ(rowsFinished.size(), 1u);
    // The matching id ties the finished row to the row created when the download started.
    EXPECT_EQ(rowsFinished[0].id, rowsAdded[0].id);
    EXPECT_EQ(rowsFinished[0].status, "Downloaded");
    EXPECT_TRUE(rowsFinished[0].success);
    // Once idle, the watcher counts no downloads of its own.
    EXPECT_EQ(added.watcher->DownloadCount(), 0);
    ASSERT_EQ(media->files.size(), 1u);
    const std::string file = media->files[0].substr(std::string("Loop Show ").size());
    EXPECT_EQ(std::filesystem::file_size(file), 20000u);
    EXPECT_TRUE(Data().InHistory(added.feedID, "g-1"));
}

} // namespace
} // namespace lumen
