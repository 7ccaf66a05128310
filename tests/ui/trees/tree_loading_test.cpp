// LoadFeeds and LoadDownloads from a database in a temporary folder.
#include "ui/trees/tree_loading.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <thread>

#include "engine/data.h"
#include "engine/rss_watcher.h"
#include "engine/settings_dm.h"
#include "engine/watcher_list.h"
#include "tests/core/gui/qt_app.h"
#include "tests/support/sync_pool.h"
#include "tests/support/temp_dir.h"
#include "tests/ui/trees/episode_rows.h"
#include "ui/trees/downloads_model.h"
#include "ui/trees/feeds_model.h"
#include "ui/trees/tree_sort_proxy.h"

namespace lumen {
namespace {

namespace fs = std::filesystem;

const std::string kUmlauts = "Gr\xC3\xBC\xC3\x9F"
                             "e aus K\xC3\xB6ln";

class TreeLoadingTest : public test::TempDirTest {
protected:
    void SetUp() override {
        test::TestApp();
        IsolateEnvironment();
        fs::create_directories(tmp / "data");
        settings = std::make_unique<TSettingsDM>(tmp / "data");
        DataOptions o;
        o.dataFolder = tmp / "data/";
        o.checkerPool = std::make_shared<test::SyncPool>();
        o.downloaderPool = std::make_shared<test::SyncPool>();
        data = std::make_unique<TData>(o);
    }
    void TearDown() override {
        watchers.Clear();
        data.reset();
        settings.reset();
    }
    std::unique_ptr<TSettingsDM> settings;
    std::unique_ptr<TData> data;
    TRSSWatcherList watchers;
};

TEST_F(TreeLoadingTest, FeedsInTitleOrderWithSharedWatchersDueAtOnce) {
    settings->DefaultRefreshIntervalHoursSetting.SetAsInteger(5);
    const int umlauts = static_cast<int>(data->AddFeed("http://k/feed", kUmlauts)); // interval -1
    const int zulu = static_cast<int>(data->AddFeed("http://z/feed", "Zulu"));
    data->UpdateFeed(zulu, "http://z/feed", 0.25, true, "Zulu");
    const int alpha = static_cast<int>(data->AddFeed("http://a/feed", "Alpha"));

    FeedsModel model;
    ASSERT_EQ(LoadFeeds(model, *data, watchers), 3);
    std::vector<std::string> titles;
    for (int r = 0; r < model.RowCount(); ++r)
        titles.push_back(model.Row(r).Title.toStdString());
    EXPECT_EQ(titles, (std::vector<std::string>{"Alpha", kUmlauts, "Zulu"}));

    // One watcher per row, the same object as in the list.
    EXPECT_EQ(watchers.Count(), 3);
    const DateTime now = DateTimeFromTimeT(std::time(nullptr));
    for (int r = 0; r < model.RowCount(); ++r) {
        const auto& w = model.Watcher(r);
        ASSERT_TRUE(w);
        EXPECT_EQ(watchers.FindByFeedID(w->FeedID), w);
        EXPECT_EQ(w->LastChecked, 0.0);
        EXPECT_FALSE(w->NewSubscription);
        EXPECT_LE(w->NextCheckDue(), now) << titles[static_cast<std::size_t>(r)];
        EXPECT_EQ(model.Row(r).URL.toStdString(), w->GetURL());
        EXPECT_EQ(model.Row(r).Title.toStdString(), w->GetTitle());
    }
    EXPECT_EQ(model.Watcher(0)->FeedID, alpha);
    EXPECT_EQ(model.Watcher(1)->FeedID, umlauts);
    EXPECT_EQ(model.Watcher(1)->GetTitle(), kUmlauts);
    EXPECT_EQ(model.index(1, 0).data().toString(), QString::fromUtf8(kUmlauts));
    EXPECT_EQ(model.Watcher(1)->RefreshInterval, 5.0 / 24); // -1: the default hours
    EXPECT_EQ(model.Watcher(2)->RefreshInterval, 0.25);
    EXPECT_TRUE(model.Watcher(2)->OnlyNewlyPublished);
    EXPECT_FALSE(model.Watcher(1)->OnlyNewlyPublished);

    // Loaded again (the engine already holds the watchers): the same watchers.
    FeedsModel again;
    LoadFeeds(again, *data, watchers);
    EXPECT_EQ(watchers.Count(), 3);
    for (int r = 0; r < again.RowCount(); ++r)
        EXPECT_EQ(again.Watcher(r), model.Watcher(r));
}

TEST_F(TreeLoadingTest, AFeedWhoseFirstCheckWasNeverWrittenKeepsItsDownloadChoice) {
    const int pending = static_cast<int>(data->AddFeed("http://p/feed", "Pending"));
    data->SetInitialChoice(pending, 2);
    const int checked = static_cast<int>(data->AddFeed("http://c/feed", "Checked"));

    FeedsModel model;
    ASSERT_EQ(LoadFeeds(model, *data, watchers), 2);
    const auto waiting = watchers.FindByFeedID(pending);
    ASSERT_TRUE(waiting);
    EXPECT_TRUE(waiting->NewSubscription);
    EXPECT_EQ(waiting->InitialChoice, 2);
    EXPECT_FALSE(watchers.FindByFeedID(checked)->NewSubscription);
}

TEST_F(TreeLoadingTest, DownloadsNewestFirstAsFinishedRows) {
    const int feed = static_cast<int>(data->AddFeed("http://k/feed", kUmlauts));
    const DateTime d = EncodeDate(2025, 3, 1);
    data->AddDownload(feed, "g1", "Middle", d + 1, "http://k/2.mp3");
    data->AddDownload(feed, "g2", "Episode " + kUmlauts, d + 2, "http://k/3.mp3");
    data->AddDownload(feed, "g3", "Oldest", d, "http://k/1.mp3");

    DownloadsModel model;
    model.SetDebugMode(false);
    TreeSortProxy proxy;
    proxy.setSourceModel(&model);
    proxy.sort(DownloadsModel::ColumnDate, Qt::DescendingOrder);
    ASSERT_EQ(LoadDownloads(model, *data), 3);
    // The rows come newest recorded first (no sort in the database); the list
    // shows them by date.
    EXPECT_EQ(test::ShownTitles(model),
              (std::vector<std::string>{"Oldest", "Episode " + kUmlauts, "Middle"}));
    EXPECT_EQ(test::ShownTitles(proxy),
              (std::vector<std::string>{"Episode " + kUmlauts, "Middle", "Oldest"}));
    const DownloadNode& row = model.Row(1);
    EXPECT_EQ(row.Date, d + 2);
    EXPECT_EQ(row.Podcast.toStdString(), kUmlauts);
    EXPECT_EQ(row.URL, "http://k/3.mp3");
    EXPECT_EQ(row.Status, "Downloaded");
    EXPECT_EQ(row.DownloadID, 0u);
    // The subscription and the episode's key, so its notes can be found again.
    EXPECT_EQ(row.FeedID, feed);
    EXPECT_EQ(row.GUID, "g2");
    EXPECT_FALSE(row.Failed);
    EXPECT_FALSE(row.Active);
    EXPECT_EQ(model.index(1, DownloadsModel::ColumnStatus).data().toString(), "Downloaded");
    EXPECT_EQ(model.index(1, DownloadsModel::ColumnActivity).data().toString(), "");
}

// True when another thread can take the database lock within two seconds.
bool LockableElsewhere(TData& data) {
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::thread([&data, done] {
        data.Lock();
        data.Unlock();
        *done = true;
    }).detach();
    for (int i = 0; i < 200 && !*done; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return *done;
}

TEST_F(TreeLoadingTest, TheDatabaseIsFreeWhileTheModelsFill) {
    const int feed = static_cast<int>(data->AddFeed("http://k/feed", "Kappa"));
    data->AddDownload(feed, "g", "t", 1, "u");
    int inserts = 0;
    bool free = true;
    auto probe = [&] {
        ++inserts;
        free = free && LockableElsewhere(*data);
    };
    DownloadsModel downloads;
    QObject::connect(&downloads, &QAbstractItemModel::rowsInserted, probe);
    FeedsModel feeds;
    QObject::connect(&feeds, &QAbstractItemModel::rowsInserted, probe);
    EXPECT_EQ(LoadDownloads(downloads, *data), 1);
    EXPECT_EQ(LoadFeeds(feeds, *data, watchers), 1);
    EXPECT_EQ(inserts, 2); // one batch each
    EXPECT_TRUE(free);
}

} // namespace
} // namespace lumen
