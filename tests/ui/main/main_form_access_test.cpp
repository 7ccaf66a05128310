// The window's trees as the actions see them: selections through the sort
// proxies, and Downloads rows named by ids that outlive a re-sort.
#include "ui/main/main_form_access.h"

#include <gtest/gtest.h>

#include <QItemSelectionModel>

#include "engine/rss_watcher.h"
#include "tests/core/gui/qt_app.h"
#include "ui/trees/downloads_model.h"
#include "ui/trees/episodes_model.h"
#include "ui/trees/feeds_model.h"
#include "ui/trees/main_trees.h"
#include "ui/trees/tree_view.h"

namespace lumen {
namespace {

// viewRow counts rows in the view's order, so after a sort it can name a different source row; the
// Rows flag selects the whole row.
void SelectViewRow(TreeView& view, int viewRow) {
    view.selectionModel()->select(view.model()->index(viewRow, 0),
                                  QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

DownloadNode Download(const char* title, std::uint64_t downloadID, int feedID) {
    DownloadNode n;
    n.Title = QString::fromLatin1(title);
    n.URL = QStringLiteral("http://d/") + n.Title;
    n.DownloadID = downloadID;
    n.FeedID = feedID;
    return n;
}

class MainFormAccessTest : public ::testing::Test {
protected:
    // Runs after construction, so trees already holds references to these three views when each is
    // bound to its model.
    void SetUp() override {
        SetUpFeedsVT(feedsVT, feeds);
        SetUpEpisodesVT(episodesVT, episodes);
        SetUpDownloadsVT(downloadsVT, downloads);
    }

    // The application before the views.
    struct App {
        App() { test::TestApp(); }
    } app;
    FeedsModel feeds;
    EpisodesModel episodes;
    DownloadsModel downloads;
    TreeView feedsVT, episodesVT, downloadsVT;
    // Declared after the three views because it binds to them; members are built in declaration
    // order.
    MainFormTrees trees{feedsVT, episodesVT, downloadsVT};
};

// Descending by title puts Beta, source row 1, at view row 0, so the selection must be mapped
// through the proxy to give b.
TEST_F(MainFormAccessTest, TheSelectedFeedsRowGivesItsWatcherWhateverTheSort) {
    auto a = TRSSWatcher::Create("http://f/1", 1, 0, 1.0 / 24, false, "Alpha", false);
    auto b = TRSSWatcher::Create("http://f/2", 2, 0, 1.0 / 24, false, "Beta", false);
    feeds.AppendRows({FeedNodeOf(a), FeedNodeOf(b)});
    EXPECT_TRUE(trees.SelectedFeeds().empty());

    feedsVT.SortBy(FeedsModel::ColumnTitle, Qt::DescendingOrder); // Beta shows first
    SelectViewRow(feedsVT, 0);
    EXPECT_EQ(trees.SelectedFeeds(), std::vector<std::shared_ptr<TRSSWatcher>>{b});
}

TEST_F(MainFormAccessTest, DownloadRowIdsSurviveAReSortAndOtherRowsRemoval) {
    // Title "a" has download id 0, so there is no live task to look it up by.
    downloads.AppendRows({Download("b", 7, 3), Download("a", 0, 0), Download("c", 9, 3)});
    downloadsVT.SortBy(DownloadsModel::ColumnTitle, Qt::AscendingOrder);
    SelectViewRow(downloadsVT, 1); // "b"
    // These are row ids, not positions: "b" sits at view row 1 of a, b, c.
    const std::vector<std::uint64_t> ids = trees.SelectedDownloadRows();
    ASSERT_EQ(ids.size(), 1u);

    downloadsVT.SortBy(DownloadsModel::ColumnTitle, Qt::DescendingOrder);
    // Id 0 matches no row, so nothing goes and the count stays 3.
    trees.DeleteDownloadRow(0); // no row has id 0
    EXPECT_EQ(downloads.RowCount(), 3);
    // Source index: "a" was appended second, at source row 1.
    downloads.RemoveRows({1}); // "a"
    const auto node = trees.DownloadNode(ids[0]);
    ASSERT_TRUE(node.has_value());
    EXPECT_EQ(node->url, "http://d/b");
    EXPECT_EQ(node->downloadId, 7u);
    EXPECT_EQ(node->feedID, 3);

    trees.DeleteDownloadRow(ids[0]);
    EXPECT_FALSE(trees.DownloadNode(ids[0]).has_value());
    ASSERT_EQ(downloads.RowCount(), 1);
    EXPECT_EQ(downloads.Row(0).Title, "c");
}

TEST_F(MainFormAccessTest, ForgottenAndFinishedRowsLetGoOfTheirTasks) {
    downloads.AppendRows({Download("b", 7, 3), Download("c", 9, 3), Download("d", 11, 4)});
    // Forgetting clears the task id without marking the row failed, so task 7 is no longer found.
    trees.ForgetDownload(downloads.Row(0).RowID);
    EXPECT_EQ(downloads.Row(0).DownloadID, 0u);
    EXPECT_FALSE(downloads.Row(0).Failed);
    EXPECT_EQ(downloads.RowOfDownload(7), -1);

    // Only feed 3's rows end and are marked failed; row 2 has feed 4 and keeps task 11.
    trees.FinishFeedDownloads(3);
    EXPECT_EQ(downloads.Row(1).DownloadID, 0u);
    EXPECT_TRUE(downloads.Row(1).Failed);
    EXPECT_EQ(downloads.RowOfDownload(11), 2); // another subscription's task stays live
    EXPECT_EQ(downloads.LiveCount(), 1);
}

TEST(MainFormPumpTest, WithoutAPumpOrEngineNothingIsBusyAndNothingCancels) {
    // With the engine getter returning null, both busy queries give false and cancelling task 7
    // gives false.
    MainFormPump pump([] { return nullptr; });
    EXPECT_FALSE(pump.EngineBusy());
    EXPECT_FALSE(pump.PumpBusy());
    pump.SetPumpTimerActive(true);
    EXPECT_FALSE(pump.CancelDownload(7, false));
}

} // namespace
} // namespace lumen
