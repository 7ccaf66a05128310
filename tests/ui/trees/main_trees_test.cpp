// The main window's three lists as set up over their models, offscreen:
// look, sorts, header clicks, search, Enter and the progress bars.
#include "ui/trees/main_trees.h"

#include <gtest/gtest.h>

#include <QHeaderView>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>
#include <algorithm>
#include <cmath>
#include <utility>

#include "core/datetime.h"
#include "engine/episode_row.h"
#include "engine/rss_watcher.h"
#include "engine/watcher_list.h"
#include "tests/core/gui/qt_app.h"
#include "tests/ui/trees/download_rows.h"
#include "tests/ui/trees/episode_rows.h"
#include "ui/trees/downloads_model.h"
#include "ui/trees/episodes_model.h"
#include "ui/trees/feeds_model.h"
#include "ui/trees/progress_delegate.h"
#include "ui/trees/tree_view.h"

namespace lumen {
namespace {

std::shared_ptr<TRSSWatcher> Watcher(int feedID, const std::string& title) {
    return TRSSWatcher::Create("http://f/" + std::to_string(feedID), feedID, 0, 1.0 / 24, false, title,
                               false);
}

// Reads the section sizes the header actually laid out, in column order, rather than the sizes
// that were asked for.
std::vector<int> Widths(const TreeView& view) {
    std::vector<int> w;
    for (int c = 0; c < view.header()->count(); ++c)
        w.push_back(view.header()->sectionSize(c));
    return w;
}

// A date column's width: the whole date and time text fits, whatever the design width.
constexpr int kFitsADate = -1;
// The Status column's width: "Downloading at 1024.00KiB/s" fits.
constexpr int kFitsAStatus = -2;

// A date with two-digit day, hour, minute and second; a date column passes only if it is wider
// than this text in the view's font.
QString LongestDate() {
    return QString::fromStdString(EpisodePublishedText(EncodeDate(2028, 12, 28) + EncodeTime(20, 58, 58, 0)));
}

// Shows the view and waits for it to be exposed, since a hidden header has no section geometry to
// click into, then clicks 10 pixels inside the section's left edge at mid-height.
void ClickHeader(TreeView& view, int column) {
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    QHeaderView* header = view.header();
    const QPoint at(header->sectionViewportPosition(column) + 10, header->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
}

class MainTreesTest : public ::testing::Test {
protected:
    // The views below are widgets: the application must exist before them.
    struct AppFirst {
        // Members are built in declaration order, so this member builds the application before the
        // models and views below it; SetUp runs only after they exist and would be too late.
        AppFirst() { test::TestApp(); }
    } appFirst;
    // Each SetUpXxxVT function gives its view the model and returns the proxy the view reads
    // through. Debug mode is turned off so download rows start without the debug texts that
    // TypingSearchesTitlesInDownloads turns on later.
    void SetUp() override {
        test::TestApp();
        feedsProxy = SetUpFeedsVT(feedsVT, feeds);
        episodesProxy = SetUpEpisodesVT(episodesVT, episodes);
        downloads.SetDebugMode(false);
        downloadsProxy = SetUpDownloadsVT(downloadsVT, downloads);
        // All three views get the same 900 by 300 pixel size, which the last column's stretch
        // width is checked against.
        for (TreeView* v : {&feedsVT, &episodesVT, &downloadsVT})
            v->resize(900, 300);
    }
    FeedsModel feeds;
    EpisodesModel episodes;
    DownloadsModel downloads;
    TreeView feedsVT, episodesVT, downloadsVT;
    TreeSortProxy* feedsProxy = nullptr;
    TreeSortProxy* episodesProxy = nullptr;
    TreeSortProxy* downloadsProxy = nullptr;
};

TEST_F(MainTreesTest, ListsHaveTheirColumnsSelectionAndSorts) {
    struct Case {
        TreeView* view;
        QAbstractItemModel* proxy;
        std::vector<int> widths;
        QStringList captions;
        QAbstractItemView::SelectionMode selection;
        int sortColumn;
        Qt::SortOrder order;
    };
    // Widths are the design widths per column, with kFitsADate and kFitsAStatus for font-dependent
    // ones. A sort column of -1 leaves the feeds list unsorted, in the order rows were added.
    const std::vector<Case> cases = {
        {&feedsVT,
         feedsProxy,
         {400, 300},
         {"Title", "URL"},
         QAbstractItemView::SingleSelection,
         -1,
         Qt::AscendingOrder},
        {&episodesVT,
         episodesProxy,
         {300, kFitsADate, 150, 80, 300},
         {"Episode", "Published", "Status", "Size", "URL"},
         QAbstractItemView::ExtendedSelection,
         1,
         Qt::DescendingOrder},
        {&downloadsVT,
         downloadsProxy,
         {200, kFitsAStatus, 150, 80, kFitsADate, 150, 150},
         {"Title", "Status", "Activity", "Progress", "Date", "Podcast", "URL"},
         QAbstractItemView::ExtendedSelection,
         4,
         Qt::DescendingOrder},
    };
    for (const Case& c : cases) {
        const std::string name = c.captions.join(',').toStdString();
        EXPECT_EQ(c.view->model(), c.proxy) << name;
        const std::vector<int> widths = Widths(*c.view);
        ASSERT_EQ(widths.size(), c.widths.size()) << name;
        // The last column takes the room the others leave.
        EXPECT_TRUE(c.view->header()->stretchLastSection()) << name;
        // Every column but the last keeps its design width, or fits its text; the last one
        // stretches and is checked after the loop.
        for (std::size_t i = 0; i + 1 < widths.size(); ++i)
            if (c.widths[i] == kFitsADate)
                EXPECT_GT(widths[i], c.view->fontMetrics().horizontalAdvance(LongestDate())) << name;
            else if (c.widths[i] == kFitsAStatus)
                EXPECT_GT(widths[i], c.view->fontMetrics().horizontalAdvance("Downloading at 1024.00KiB/s"))
                    << name;
            else
                EXPECT_EQ(widths[i], c.widths[i]) << name;
        int others = 0;
        for (std::size_t i = 0; i + 1 < widths.size(); ++i)
            others += widths[i];
        // The last column is its design width or what the others leave, whichever is larger: with
        // a viewport 898 pixels wide, the feeds list's URL column gets max(300, 898 - 400) = 498.
        EXPECT_EQ(widths.back(), std::max(c.widths.back(), c.view->viewport()->width() - others)) << name;
        for (int i = 0; i < c.captions.size(); ++i)
            EXPECT_EQ(c.proxy->headerData(i, Qt::Horizontal).toString(), c.captions[i]) << name;
        EXPECT_FALSE(c.view->rootIsDecorated()) << name;
        EXPECT_TRUE(c.view->uniformRowHeights()) << name;
        EXPECT_TRUE(c.view->alternatingRowColors()) << name;
        // Alternate rows are drawn in the palette's Midlight colour instead of the style's own
        // alternate colour.
        EXPECT_EQ(c.view->palette().color(QPalette::AlternateBase),
                  c.view->palette().color(QPalette::Midlight))
            << name;
        EXPECT_EQ(c.view->selectionBehavior(), QAbstractItemView::SelectRows) << name;
        EXPECT_EQ(c.view->selectionMode(), c.selection) << name;
        EXPECT_EQ(c.view->SortColumn(), c.sortColumn) << name;
        EXPECT_EQ(c.view->SortOrder(), c.order) << name;
    }
}

// Rows added by AppendRows or SubscriptionAdded stay in arrival order until a header click sorts
// the titles ascending, ignoring case ("alpha" before "Bravo"). A row added after the click is
// placed into that order.
TEST_F(MainTreesTest, FeedsKeepTheirOrderUntilTheHeaderIsClicked) {
    feeds.AppendRows({FeedNodeOf(Watcher(1, "Mike")), FeedNodeOf(Watcher(2, "alpha"))});
    feeds.SubscriptionAdded(3, Watcher(3, "Bravo"));
    EXPECT_EQ(test::ShownTitles(*feedsProxy), (std::vector<std::string>{"Mike", "alpha", "Bravo"}));
    ClickHeader(feedsVT, FeedsModel::ColumnTitle);
    EXPECT_EQ(test::ShownTitles(*feedsProxy), (std::vector<std::string>{"alpha", "Bravo", "Mike"}));
    feeds.SubscriptionAdded(4, Watcher(4, "Charlie"));
    EXPECT_EQ(test::ShownTitles(*feedsProxy),
              (std::vector<std::string>{"alpha", "Bravo", "Charlie", "Mike"}));
}

// The number given with each row orders the Date column: b (3), a (2), c (1) newest first.
// Clicking the current sort column flips its direction; clicking another column sorts it
// ascending.
TEST_F(MainTreesTest, DownloadsHeaderClicksFlipOrKeepTheDirection) {
    downloads.AppendRows({test::DatabaseRow("b", 3), test::DatabaseRow("c", 1), test::DatabaseRow("a", 2)});
    EXPECT_EQ(test::ShownTitles(*downloadsProxy), (std::vector<std::string>{"b", "a", "c"}));
    ClickHeader(downloadsVT, DownloadsModel::ColumnDate); // the sort column: flips
    EXPECT_EQ(downloadsVT.SortOrder(), Qt::AscendingOrder);
    EXPECT_EQ(test::ShownTitles(*downloadsProxy), (std::vector<std::string>{"c", "a", "b"}));
    ClickHeader(downloadsVT, DownloadsModel::ColumnTitle); // another column: keeps ascending
    EXPECT_EQ(downloadsVT.SortColumn(), DownloadsModel::ColumnTitle);
    EXPECT_EQ(downloadsVT.SortOrder(), Qt::AscendingOrder);
    EXPECT_EQ(test::ShownTitles(*downloadsProxy), (std::vector<std::string>{"a", "b", "c"}));
}

TEST_F(MainTreesTest, TypingSearchesTitlesInDownloads) {
    downloads.AppendRows({test::DatabaseRow("Zed", 5), test::DatabaseRow("abacus", 4),
                          test::DatabaseRow("Abbey road", 3), test::DatabaseRow("alpha", 2)});
    downloadsVT.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&downloadsVT));
    // The current column, 2, is kept when the search moves the current row.
    downloadsVT.setCurrentIndex(downloadsProxy->index(0, 2));
    // "abb" is matched against title starts, ignoring case, so it skips "abacus" and lands on
    // "Abbey road" at proxy row 2, which is also source row 2.
    QTest::keyClicks(&downloadsVT, "abb");
    EXPECT_EQ(downloadsVT.currentIndex().row(), 2);
    EXPECT_EQ(downloadsVT.currentIndex().column(), 2);
    EXPECT_EQ(downloadsVT.SelectedSourceRows(), std::vector<int>{2});
    // The search reads the title, not the debug texts shown after it.
    downloads.SetDebugMode(true);
    downloadsVT.setCurrentIndex(downloadsProxy->index(1, 0));
    // Waiting longer than the keyboard input interval ends the "abb" search, so the next text
    // starts a new search instead of extending it.
    QTest::qWait(QApplication::keyboardInputInterval() + 50);
    // With debug mode on, shown text carries more after "Zed". Only the title is searched, so "zed
    // n" matches nothing and row 1 stays current.
    downloadsVT.keyboardSearch("zed n");
    EXPECT_EQ(downloadsVT.currentIndex().row(), 1);
}

// Return emits doubleClickAction on the feeds list and nothing on the other two. None of the three
// emits activated.
TEST_F(MainTreesTest, EnterRunsTheFeedsDoubleClickActionOnly) {
    feeds.AppendRows({FeedNodeOf(Watcher(1, "One"))});
    episodes.SetRows({test::MakeEpisodeRow("Episode")});
    downloads.AppendRows({test::DatabaseRow("Download", 1)});
    struct Case {
        TreeView* view;
        QAbstractItemModel* proxy;
        int actions;
    };
    for (const Case& c : {Case{&feedsVT, feedsProxy, 1}, Case{&episodesVT, episodesProxy, 0},
                          Case{&downloadsVT, downloadsProxy, 0}}) {
        // The first row of each list is made current, so Return has a row to act on.
        c.view->setCurrentIndex(c.proxy->index(0, 0));
        QSignalSpy action(c.view, &TreeView::doubleClickAction);
        QSignalSpy activated(c.view, &QAbstractItemView::activated);
        QTest::keyClick(c.view, Qt::Key_Return);
        EXPECT_EQ(action.count(), c.actions)
            << c.view->model()->headerData(0, Qt::Horizontal).toString().toStdString();
        EXPECT_EQ(activated.count(), 0);
    }
    // A double click on a subscription runs the same action.
    feedsVT.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&feedsVT));
    QSignalSpy action(&feedsVT, &TreeView::doubleClickAction);
    const QPoint at = feedsVT.visualRect(feedsProxy->index(0, 0)).center();
    QTest::mouseDClick(feedsVT.viewport(), Qt::LeftButton, {}, at);
    EXPECT_EQ(action.count(), 1);
}

// The row holds its own reference to the watcher. When the list drops its entry the watcher lives
// on; only SubscriptionRemoved releases the last reference, which the weak_ptr then reports as
// expired.
TEST_F(MainTreesTest, ARowOutlivesItsWatchersListEntry) {
    TRSSWatcherList list;
    list.Add(Watcher(9, "Leaving"));
    feeds.SubscriptionAdded(9, list.FindByFeedID(9));
    std::weak_ptr<TRSSWatcher> watch = list.FindByFeedID(9);
    ASSERT_TRUE(list.RemoveByFeedID(9)); // unsubscribed; the row has not gone yet
    ASSERT_FALSE(watch.expired());
    feedsVT.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&feedsVT));
    feedsVT.setCurrentIndex(feedsProxy->index(0, 0));
    // SelectedSourceRows maps the proxy selection back to model rows, which is the row number
    // Watcher() takes.
    const std::vector<int> selected = feedsVT.SelectedSourceRows();
    ASSERT_EQ(selected, std::vector<int>{0});
    EXPECT_EQ(feeds.Watcher(selected[0])->GetTitle(), "Leaving");
    EXPECT_EQ(feeds.Watcher(selected[0])->FeedID, 9);
    feeds.SubscriptionRemoved(9);
    EXPECT_TRUE(watch.expired());
    EXPECT_EQ(feeds.RowCount(), 0);
}

// ---- the progress bar

QPalette BarPalette() {
    // Fixed colours, independent of the platform style, so pixels can be compared with exact
    // values.
    QPalette p;
    p.setColor(QPalette::Base, Qt::white);
    p.setColor(QPalette::Text, Qt::black);
    p.setColor(QPalette::Button, QColor(200, 200, 200));
    p.setColor(QPalette::Highlight, QColor(0, 0, 255));
    return p;
}

// 1% of 80 is 0.8, which rounds to 1. At width 50, 1% and 5% give 0.5 and 2.5, which round to the
// even 0 and 2; 3% and 7% give 1.5 and 3.5, which round to 2 and 4. Below 0 gives 0, above 100 the
// full width.
TEST(ProgressBarTest, FillWidthRoundsHalfToEvenAndClamps) {
    struct Case {
        int percent, width, filled;
    };
    for (const Case& c : std::vector<Case>{{0, 80, 0},
                                           {-3, 80, 0},
                                           {1, 80, 1},
                                           {50, 80, 40},
                                           {100, 80, 80},
                                           {150, 80, 80},
                                           {1, 50, 0}, // 0.5
                                           {3, 50, 2}, // 1.5
                                           {5, 50, 2}, // 2.5
                                           {7, 50, 4}, // 3.5
                                           {50, 0, 0}})
        EXPECT_EQ(ProgressFillWidth(c.percent, c.width), c.filled) << c.percent << " " << c.width;
}

TEST(ProgressBarTest, BarIn80By16) {
    test::TestApp();
    const QPalette palette = BarPalette();
    QFont font;
    font.setPixelSize(8); // the text stays clear of the rows next to the frame
    const QColor highlight = palette.color(QPalette::Highlight);
    const QColor base = palette.color(QPalette::Base);
    const QColor frame = palette.color(QPalette::Button);
    for (int percent : {0, 1, 50, 100, 150}) {
        const QImage bar = DrawProgressImage(percent, 80, 16, font, palette);
        ASSERT_EQ(bar.size(), QSize(80, 16));
        // nearbyint in the default rounding mode rounds halves to even, like ProgressFillWidth.
        // 50% gives 40, and 150% is first clamped to 100, giving 80.
        const int filled = static_cast<int>(std::nearbyint(80 * std::min(percent, 100) / 100.0));
        // The frame in the outer columns and rows; inside, below the top row of
        // the frame, the filled columns are highlight and the rest the window colour.
        EXPECT_EQ(bar.pixelColor(0, 8), frame) << percent;
        EXPECT_EQ(bar.pixelColor(79, 8), frame) << percent;
        EXPECT_EQ(bar.pixelColor(40, 0), frame) << percent;
        EXPECT_EQ(bar.pixelColor(40, 15), frame) << percent;
        // Row 1 lies above the text, so it shows the plain fill boundary: at 0% all of x = 1..78
        // are base, and at 100% all are highlight.
        for (int x = 1; x < 79; ++x)
            EXPECT_EQ(bar.pixelColor(x, 1), x < filled ? highlight : base) << percent << " x " << x;
        // Some text was drawn in the middle.
        bool text = false;
        // Any pixel in rows 2 to 13 that differs from row 1 in its column counts as text; text
        // must appear even at 0%.
        for (int x = 1; x < 79; ++x)
            for (int y = 2; y < 14; ++y)
                text = text || bar.pixelColor(x, y) != bar.pixelColor(x, 1);
        EXPECT_TRUE(text) << percent;
    }
}

// On the filled part of the bar the percentage is written in the colour made
// for the highlight, so it stays readable on a dark bar.
TEST(ProgressBarTest, TheTextIsReadableOverTheBar) {
    test::TestApp();
    QPalette palette = BarPalette(); // text black, bar blue
    palette.setColor(QPalette::HighlightedText, Qt::white);
    QFont font;
    font.setPixelSize(12);
    // The lightest and the darkest grey inside the frame.
    const auto greys = [&](int percent) {
        const QImage bar = DrawProgressImage(percent, 80, 16, font, palette);
        int lightest = 0, darkest = 255;
        for (int x = 1; x < 79; ++x)
            for (int y = 2; y < 14; ++y) {
                lightest = std::max(lightest, qGray(bar.pixel(x, y)));
                darkest = std::min(darkest, qGray(bar.pixel(x, y)));
            }
        return std::pair{lightest, darkest};
    };
    // qGray weighs red, green and blue by 11, 16 and 5 of 32, so pure blue is 255 * 5 / 32 = 39.
    // The full bar must have some pixel above 139 (white text) and none below 29 (no black text).
    const int blue = qGray(QColor(0, 0, 255).rgb());
    const auto [fullLight, fullDark] = greys(100);
    EXPECT_GT(fullLight, blue + 100) << "no light text on the full bar";
    EXPECT_GE(fullDark, blue - 10) << "dark text on the full bar";
    const auto [emptyLight, emptyDark] = greys(0);
    // With no fill the text lies on the white base, so it must be drawn in the dark Text colour,
    // giving some pixel below grey 100.
    EXPECT_LT(emptyDark, 100) << "no dark text beside the bar";
}

// Only the running row's progress cell gets a bar; the waiting live row and the stored row are not
// drawn as one.
TEST_F(MainTreesTest, DelegatePaintsRunningTasksOnly) {
    DownloadRow running = test::LiveRow(1, "running", 3);
    running.running = true;
    running.percent = 50;
    DownloadRow waiting = test::LiveRow(2, "waiting", 2);
    downloads.ApplyPumpReport(test::Added({running, waiting}), 3);
    downloads.AppendRows({test::DatabaseRow("stored", 1)});
    QAbstractItemDelegate* delegate = downloadsVT.itemDelegateForColumn(DownloadsModel::ColumnProgress);
    ASSERT_NE(delegate, nullptr);
    const QPalette palette = BarPalette();
    for (int row = 0; row < 3; ++row) {
        // Green is not in the bar palette, so a cell left unpainted cannot pass for the bar's
        // highlight or base.
        QImage cell(80, 16, QImage::Format_ARGB32_Premultiplied);
        cell.fill(Qt::green);
        QPainter painter(&cell);
        QStyleOptionViewItem option;
        option.rect = QRect(0, 0, 80, 16);
        option.palette = palette;
        option.state = QStyle::State_Enabled;
        delegate->paint(&painter, option, downloadsProxy->index(row, DownloadsModel::ColumnProgress));
        painter.end();
        // The proxy's row order can differ from the model's, so each title is taken from the proxy
        // at the same row the delegate painted.
        const std::string title = test::ShownTitles(*downloadsProxy)[static_cast<std::size_t>(row)];
        // At 50% of 80 the fill ends at x = 40. On row 1, above the text, x = 10 is highlight and
        // x = 60 base only for the running row.
        EXPECT_EQ(cell.pixelColor(10, 1) == palette.color(QPalette::Highlight), title == "running") << title;
        EXPECT_EQ(cell.pixelColor(60, 1) == palette.color(QPalette::Base), title == "running") << title;
    }
}

} // namespace
} // namespace lumen
