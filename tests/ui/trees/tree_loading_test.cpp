// LoadFeeds and LoadDownloads from a database in a temporary folder.
#include "ui/trees/tree_loading.h"

#include <QCoreApplication>
#include <QScrollBar>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <set>
#include <thread>

#include "engine/data.h"
#include "engine/flooder.h" // PumpReport owns its flood report
#include "engine/rss_watcher.h"
#include "engine/settings_dm.h"
#include "engine/status_pump.h"
#include "engine/watcher_list.h"
#include "tests/core/gui/qt_app.h"
#include "tests/support/sync_pool.h"
#include "tests/support/temp_dir.h"
#include "tests/ui/trees/episode_rows.h"
#include "ui/trees/downloads_model.h"
#include "ui/trees/feeds_model.h"
#include "ui/trees/main_trees.h"
#include "ui/trees/tree_sort_proxy.h"
#include "ui/trees/tree_view.h"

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
        data = std::make_unique<TData>(test::SyncDataOptions(tmp / "data/"));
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
    // The rows come newest first by date, the order the list shows them in:
    // the proxy keeps it and sorts nothing.
    EXPECT_EQ(test::ShownTitles(model),
              (std::vector<std::string>{"Episode " + kUmlauts, "Middle", "Oldest"}));
    EXPECT_EQ(test::ShownTitles(proxy),
              (std::vector<std::string>{"Episode " + kUmlauts, "Middle", "Oldest"}));
    EXPECT_TRUE(proxy.KeepsModelOrder());
    const DownloadNode& row = model.Row(0);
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

// What the list reads at start: the newest rows' numbers and dates, no text.
// A row's texts are read when it is first shown, with a block of the rows
// after it; the rest of the rows come when the list is scrolled to its end.
class TreeLoadingManyDownloadsTest : public TreeLoadingTest {
protected:
    static constexpr int kRows = 1500;
    void SetUp() override {
        TreeLoadingTest::SetUp();
        feed = data->AddFeed("http://k/feed", "Kappa");
        DataLock lock(*data);
        data->DB().BeginTransaction();
        // Dates not in the order the rows were recorded, some equal.
        for (int i = 1; i <= kRows; ++i)
            data->DB().ExecSQL("INSERT INTO Downloads (FeedID, EpisodeTitle, EnclosureURL, GUID, "
                               "DownloadedAt) VALUES (?, ?, ?, ?, ?)",
                               {feed, "Episode " + std::to_string(i),
                                "http://k/" + std::to_string(i) + ".mp3", "g" + std::to_string(i),
                                45000.0 + (i * 7 % 500)});
        data->DB().Commit();
    }
    // The rows' dates in the model's order.
    static std::vector<DateTime> Dates(const DownloadsModel& model) {
        std::vector<DateTime> dates;
        for (int r = 0; r < model.RowCount(); ++r)
            dates.push_back(model.NumberSortValue(r, DownloadsModel::ColumnDate).value_or(0));
        return dates;
    }
    std::int64_t feed = 0;
};

TEST_F(TreeLoadingManyDownloadsTest, TheStartReadsTheNewestRowsKeysAndTextsOnlyWhenShown) {
    DownloadsModel model;
    TreeSortProxy proxy;
    proxy.setSourceModel(&model);
    proxy.sort(DownloadsModel::ColumnDate, Qt::DescendingOrder);
    ASSERT_EQ(LoadDownloads(model, *data), DownloadsModel::kFirstKeys);
    EXPECT_EQ(model.ReadRowCount(), 0);
    EXPECT_TRUE(proxy.canFetchMore({}));
    std::vector<DateTime> dates = Dates(model);
    EXPECT_TRUE(std::is_sorted(dates.rbegin(), dates.rend()));
    EXPECT_EQ(dates.front(), 45499.0);

    // Showing row 10 reads it and the block after it, no more.
    EXPECT_TRUE(proxy.index(10, DownloadsModel::ColumnTitle).data().toString().startsWith("Episode "));
    EXPECT_GT(model.ReadRowCount(), 1);
    EXPECT_LE(model.ReadRowCount(), 64);
    EXPECT_EQ(model.Row(10).FeedID, feed);

    // Scrolled to the end, block by block, until every row is there once.
    int fetches = 0;
    while (proxy.canFetchMore({}) && fetches < 10) {
        proxy.fetchMore({});
        ++fetches;
    }
    EXPECT_EQ(fetches, 2);
    ASSERT_EQ(model.RowCount(), kRows);
    dates = Dates(model);
    EXPECT_TRUE(std::is_sorted(dates.rbegin(), dates.rend()));
    std::set<std::string> keys;
    for (int r = 0; r < model.RowCount(); ++r)
        keys.insert(model.Row(r).GUID);
    EXPECT_EQ(keys.size(), static_cast<std::size_t>(kRows));
    EXPECT_TRUE(proxy.KeepsModelOrder());
}

// The list as the program sets it up: shown, it has the newest rows; scrolled
// to its end, it fetches the next block, until every row is there.
TEST_F(TreeLoadingManyDownloadsTest, TheShownListFetchesMoreRowsWhenScrolledToItsEnd) {
    DownloadsModel model;
    TreeView view;
    SetUpDownloadsVT(view, model);
    LoadDownloads(model, *data);
    view.resize(600, 300);
    view.show();
    QCoreApplication::processEvents();
    // The newest rows (a tree's layout fetches one block more), not all.
    EXPECT_GE(model.RowCount(), DownloadsModel::kFirstKeys);
    EXPECT_LE(model.RowCount(), DownloadsModel::kFirstKeys + DownloadsModel::kMoreKeys);
    EXPECT_LT(model.ReadRowCount(), 2 * 64); // the rows on screen and a block
    for (int i = 0; i < 10 && model.RowCount() < kRows; ++i) {
        view.verticalScrollBar()->setValue(view.verticalScrollBar()->maximum());
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(model.RowCount(), kRows);
    EXPECT_EQ(view.model()->index(kRows - 1, DownloadsModel::ColumnDate).data(kTreeSortRole).toDouble(),
              45000.0);
    EXPECT_LT(model.ReadRowCount(), kRows); // texts only for rows shown
}

// Any other order needs every row: the sort fetches and reads them first.
TEST_F(TreeLoadingManyDownloadsTest, ASortByTitleOrOldestFirstFetchesEveryRow) {
    for (const auto& [column, order] : {std::pair{DownloadsModel::ColumnTitle, Qt::AscendingOrder},
                                        std::pair{DownloadsModel::ColumnDate, Qt::AscendingOrder}}) {
        DownloadsModel model;
        TreeSortProxy proxy;
        proxy.setSourceModel(&model);
        proxy.sort(DownloadsModel::ColumnDate, Qt::DescendingOrder);
        LoadDownloads(model, *data);
        proxy.sort(column, order);
        EXPECT_EQ(proxy.rowCount(), kRows) << column;
        EXPECT_FALSE(proxy.canFetchMore({})) << column;
        EXPECT_FALSE(proxy.KeepsModelOrder()) << column;
        if (column == DownloadsModel::ColumnTitle) {
            EXPECT_EQ(model.ReadRowCount(), kRows);
            EXPECT_EQ(proxy.index(0, 0).data().toString(), "Episode 1");
            EXPECT_EQ(proxy.index(1, 0).data().toString(), "Episode 10");
        } else {
            EXPECT_EQ(proxy.index(0, DownloadsModel::ColumnDate).data(kTreeSortRole).toDouble(), 45000.0);
        }
        // Back to newest first: every row, in order.
        proxy.sort(DownloadsModel::ColumnDate, Qt::DescendingOrder);
        EXPECT_EQ(proxy.index(0, DownloadsModel::ColumnDate).data(kTreeSortRole).toDouble(), 45499.0);
        EXPECT_EQ(proxy.index(kRows - 1, DownloadsModel::ColumnDate).data(kTreeSortRole).toDouble(), 45000.0);
    }
}

// A sort the list had before its rows came (the state saved at the last
// exit) holds for them: every row comes, sorted, not only the newest.
TEST_F(TreeLoadingManyDownloadsTest, ASortSetBeforeTheRowsComeHoldsForEveryRow) {
    DownloadsModel model;
    TreeView view;
    SetUpDownloadsVT(view, model);
    view.SortBy(DownloadsModel::ColumnTitle, Qt::DescendingOrder);
    EXPECT_EQ(LoadDownloads(model, *data), kRows);
    EXPECT_EQ(model.ReadRowCount(), kRows);
    EXPECT_FALSE(view.model()->canFetchMore({}));
    EXPECT_EQ(test::ShownTitles(*view.model()).front(), "Episode 999");
    EXPECT_EQ(test::ShownTitles(*view.model()).back(), "Episode 1");
}

// A download finished in this run goes on top, above the rows read at start.
TEST_F(TreeLoadingManyDownloadsTest, ALiveTaskShowsOnTopOfTheStoredRows) {
    DownloadsModel model;
    TreeSortProxy proxy;
    proxy.setSourceModel(&model);
    proxy.sort(DownloadsModel::ColumnDate, Qt::DescendingOrder);
    LoadDownloads(model, *data);
    PumpReport report;
    DownloadRow live;
    live.id = 77;
    live.title = "Live one";
    live.date = 46000.0;
    report.added.push_back(live);
    model.ApplyPumpReport(report, 46000.0);
    EXPECT_EQ(proxy.index(0, 0).data().toString(), "Live one");
    EXPECT_TRUE(proxy.index(1, 0).data().toString().startsWith("Episode "));
    // The rows fetched later go below.
    while (proxy.canFetchMore({}))
        proxy.fetchMore({});
    EXPECT_EQ(proxy.rowCount(), kRows + 1);
    EXPECT_EQ(proxy.index(0, 0).data().toString(), "Live one");
    EXPECT_EQ(proxy.index(kRows, DownloadsModel::ColumnDate).data(kTreeSortRole).toDouble(), 45000.0);
}

// A row whose record went with its subscription leaves the list when it is
// read, as it would at the next start; the others stay.
TEST_F(TreeLoadingTest, ARowWhoseRecordIsGoneLeavesTheListWhenRead) {
    const std::int64_t kept = data->AddFeed("http://k/feed", "Kept");
    const std::int64_t gone = data->AddFeed("http://g/feed", "Gone");
    data->AddDownload(kept, "k1", "Kept one", 45002, "http://k/1.mp3");
    data->AddDownload(gone, "g1", "Gone one", 45001, "http://g/1.mp3");
    data->AddDownload(kept, "k2", "Kept two", 45000, "http://k/2.mp3");
    DownloadsModel model;
    LoadDownloads(model, *data);
    ASSERT_EQ(model.RowCount(), 3);
    data->DeleteFeed(gone);
    EXPECT_EQ(model.index(0, 0).data().toString(), "Kept one");
    EXPECT_EQ(model.RowCount(), 3); // not while a view reads
    QCoreApplication::processEvents();
    EXPECT_EQ(test::ShownTitles(model), (std::vector<std::string>{"Kept one", "Kept two"}));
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
