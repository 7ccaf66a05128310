/*
 * Drives TEpisodesRefresher with a real database, a loopback HTTP feed and one TRSSWatcher. The
 * tests check how it fills an EpisodesModel from the selected watcher's items and when it starts
 * the timer it was given. The fixture's selection lambda returns the member selected, so a test
 * selects a watcher by assigning to it, and the refresher reads it at each refresh. While the
 * watcher is checking, a refresh leaves the list empty and rearms the timer. Once the check ends,
 * it shows the items and records LastChecked as its stamp.
 */
#include "ui/main/episodes_refresher.h"

#include <gtest/gtest.h>

#include <QTimer>
#include <memory>
#include <string>

#include "engine/data.h"
#include "engine/rss_watcher.h"
#include "engine/settings_dm.h"
#include "tests/core/gui/qt_app.h"
#include "tests/engine/data_test_support.h"
#include "tests/support/loopback_http_server.h"
#include "tests/ui/trees/episode_rows.h"
#include "ui/trees/episodes_model.h"

namespace lumen {
namespace {

// Builds an RSS 2.0 document whose items take the prefix plus their index as title and guid. For
// example, FeedOf("Old ", 3) yields Old 0, Old 1 and Old 2, each with its own enclosure address.
std::string FeedOf(const std::string& prefix, int count) {
    std::string s = "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>Night Show</title>";
    for (int i = 0; i < count; ++i)
        s += "<item><title>" + prefix + std::to_string(i) + "</title><guid>" + prefix + std::to_string(i) +
             "</guid><enclosure url=\"http://media.example/" + prefix + std::to_string(i) +
             ".mp3\" length=\"1000\" type=\"audio/mpeg\"/></item>";
    return s + "</channel></rss>";
}

class EpisodesRefresherTest : public test::DataTestBase {
protected:
    // The settings and the open database must exist before the watcher checks the feed. The check
    // runs here at once, so every test starts with three items and a nonzero LastChecked.
    void SetUp() override {
        test::TestApp();
        IsolateEnvironment();
        DataTestBase::SetUp();
        settings = std::make_unique<TSettingsDM>(DataFolder());
        SetData(Open());

        server.ServeBody("/feed", FeedOf("Old ", 3), "application/rss+xml");
        const std::string url = server.Url("/feed");
        const int feedID = static_cast<int>(Data().AddFeed(url, "Night Show"));
        // A new subscription that takes nothing: its checks only publish the items.
        watcher = TRSSWatcher::Create(url, feedID, 0, 1, true, "Night Show", false);
        watcher->InitialChoice = 2;
        watcher->CheckFeed();
        ASSERT_EQ(watcher->Items()->Count(), 3);
        // One second; the test that waits on a running check relies on the timer being rearmed.
        timer.setInterval(1000);
        // The refresher keeps pointers to the model and the timer, which are members declared
        // before it, so they outlive it.
        refresher = std::make_unique<TEpisodesRefresher>(&model, &timer, [this] { return selected; });
    }
    // The refresher goes first because it points at the model and the timer, and the watcher goes
    // before the database is released.
    void TearDown() override {
        refresher.reset();
        watcher.reset();
        SetData(nullptr);
    }

    std::unique_ptr<TSettingsDM> settings;
    test::LoopbackHttpServer server;
    std::shared_ptr<TRSSWatcher> watcher;
    std::shared_ptr<TRSSWatcher> selected;
    EpisodesModel model;
    QTimer timer;
    std::unique_ptr<TEpisodesRefresher> refresher;
};

// FeedsVTFocusChanged always empties the list. Given a watcher, it also starts the timer and,
// unless the watcher is mid-check, zeroes LastChecked so the watcher counts as due.
TEST_F(EpisodesRefresherTest, AFocusChangeClearsTheListAndMakesTheSubscriptionDue) {
    model.SetRows({test::MakeEpisodeRow("shown before")});
    const DateTime checked = watcher->LastChecked;
    ASSERT_GT(checked, 0);

    // Being checked: the list empties, LastChecked stays.
    watcher->Checking = true;
    refresher->FeedsVTFocusChanged(watcher);
    EXPECT_EQ(model.RowCount(), 0);
    EXPECT_EQ(watcher->LastChecked, checked);
    EXPECT_TRUE(timer.isActive());

    // Stopped so the next expectation shows that this call started it, rather than it still
    // running from before.
    timer.stop();
    watcher->Checking = false;
    model.SetRows({test::MakeEpisodeRow("shown before")});
    refresher->FeedsVTFocusChanged(watcher);
    EXPECT_EQ(model.RowCount(), 0);
    EXPECT_EQ(watcher->LastChecked, 0);
    EXPECT_TRUE(timer.isActive());

    // No focused node: only the list empties.
    timer.stop();
    model.SetRows({test::MakeEpisodeRow("shown before")});
    refresher->FeedsVTFocusChanged(nullptr);
    EXPECT_EQ(model.RowCount(), 0);
    EXPECT_FALSE(timer.isActive());
}

// While Checking is true, the refresh stays pending: RefreshingEpisodes reports true and the timer
// is rearmed. After the check, one tick shows the three items and stores the watcher's LastChecked
// as the stamp.
TEST_F(EpisodesRefresherTest, TheRefreshWaitsWhileTheWatcherIsChecked) {
    selected = watcher;
    watcher->Checking = true;
    refresher->RefreshEpisodesTimer();
    EXPECT_EQ(model.RowCount(), 0);
    EXPECT_TRUE(timer.isActive()) << "tried again a second later";
    EXPECT_TRUE(refresher->RefreshingEpisodes());
    refresher->RequestRefresh(); // the pump does not start a second one meanwhile

    watcher->Checking = false;
    refresher->RefreshEpisodesTimer();
    EXPECT_FALSE(timer.isActive());
    EXPECT_FALSE(refresher->RefreshingEpisodes());
    EXPECT_EQ(test::ShownTitles(model), (std::vector<std::string>{"Old 0", "Old 1", "Old 2"}));
    EXPECT_EQ(refresher->EpisodesStamp(), watcher->LastChecked);

    // With nothing pending, a request starts the timer again.
    refresher->RequestRefresh();
    EXPECT_TRUE(timer.isActive());
}

// The selection lambda returns a null watcher here, so the tick shows nothing and leaves the timer
// off.
TEST_F(EpisodesRefresherTest, WithoutASelectionTheRefreshEndsQuietly) {
    refresher->RefreshEpisodesTimer();
    EXPECT_FALSE(refresher->RefreshingEpisodes());
    EXPECT_FALSE(timer.isActive());
    EXPECT_EQ(model.RowCount(), 0);
}

// Each row holds the list it came from, so a check that swaps in five new items leaves the three
// shown rows readable until the next refresh replaces them.
TEST_F(EpisodesRefresherTest, RowsStayValidAcrossACheckThatReplacesTheItems) {
    selected = watcher;
    refresher->RefreshEpisodesTimer();
    ASSERT_EQ(model.RowCount(), 3);
    // A weak pointer, so the test itself does not keep the old list alive.
    std::weak_ptr<const TEpisodeList> first = model.Row(0).List;

    server.ServeBody("/feed", FeedOf("New ", 5), "application/rss+xml");
    watcher->CheckFeed();
    ASSERT_EQ(watcher->Items()->Count(), 5);
    ASSERT_FALSE(first.expired()) << "the shown rows keep their snapshot";
    EXPECT_EQ(model.Item(2)->Title, "Old 2");

    refresher->RefreshEpisodesTimer();
    EXPECT_EQ(model.RowCount(), 5);
    EXPECT_TRUE(first.expired()) << "the old snapshot goes with its last row";
}

} // namespace
} // namespace lumen
