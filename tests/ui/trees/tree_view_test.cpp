// The shared tree view: header clicks, header state, incremental search, Enter.
#include "ui/trees/tree_view.h"

#include <gtest/gtest.h>

#include <QHeaderView>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTest>
#include <filesystem>

#include "engine/common_helpers.h"
#include "engine/settings_dm.h"
#include "tests/core/gui/qt_app.h"
#include "tests/support/temp_dir.h"
#include "tests/ui/trees/episode_rows.h"
#include "ui/trees/episodes_model.h"
#include "ui/trees/tree_header_state.h"
#include "ui/trees/tree_sort_proxy.h"

namespace lumen {
namespace {

using C = EpisodesModel::Column;

EpisodeRow Row(const std::string& title, std::int64_t size = 0, const std::string& status = {}) {
    return test::MakeEpisodeRow(title, 0, size, status);
}

// Stacks a TreeView on a TreeSortProxy on an EpisodesModel. The five rows mix upper and lower case
// and have sizes 30, 10, 20, 40 and 5, so a sort by title or by size each gives its own order that
// the tests can check.
class TreeViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The proxy gets its source before the view gets the proxy, so the widths set on the next
        // lines apply to a header that already has the model's columns.
        proxy.setSourceModel(&model);
        view.setModel(&proxy);
        view.SetColumnWidths(EpisodesModel::DefaultWidths());
        view.resize(900, 300);
        // Rows go in as Mike, alpha, Abbey road, abacus, Zulu. With no sort column the proxy keeps
        // this order, which the first test checks before it clicks anything.
        model.SetRows({Row("Mike", 30, "x"), Row("alpha", 10, "y"), Row("Abbey road", 20, "z"),
                       Row("abacus", 40, "w"), Row("Zulu", 5, "v")});
    }
    // Titles in the proxy's current row order, which is the order the view shows.
    std::vector<std::string> Shown() const { return test::ShownTitles(proxy); }
    // Clicks 10 pixels inside the left edge of the section, halfway down, so the header's own
    // click handling chooses the sort. The window must be shown and exposed first, because section
    // positions and mouse events only mean something on a header that has been laid out.
    void ClickHeader(int column) {
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        QHeaderView* header = view.header();
        const QPoint at(header->sectionViewportPosition(column) + 10, header->height() / 2);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
    }
    // Members are built in declaration order, and no widget can be created before a QApplication
    // exists, so this member must stay above the model, proxy and view.
    QApplication& app = test::TestApp(); // before the view
    EpisodesModel model;
    TreeSortProxy proxy;
    TreeView view;
};

// Checks the sort that follows header clicks and also the header's sort indicator, so the arrow
// the user sees matches SortColumn and SortOrder.
TEST_F(TreeViewTest, HeaderClicksFlipOrKeepTheDirection) {
    // Rows keep their order until the header is clicked.
    EXPECT_EQ(view.SortColumn(), -1);
    EXPECT_EQ(Shown(), (std::vector<std::string>{"Mike", "alpha", "Abbey road", "abacus", "Zulu"}));
    ClickHeader(C::ColumnTitle);
    EXPECT_EQ(view.SortColumn(), C::ColumnTitle);
    EXPECT_EQ(view.SortOrder(), Qt::AscendingOrder);
    // The ascending title sort ignores case. abacus comes before Abbey road because 'a' < 'b' at
    // the third letter, and Abbey road before alpha. A sort by character code would put every
    // capital first.
    EXPECT_EQ(Shown(), (std::vector<std::string>{"abacus", "Abbey road", "alpha", "Mike", "Zulu"}));
    // The same column flips.
    ClickHeader(C::ColumnTitle);
    EXPECT_EQ(view.SortOrder(), Qt::DescendingOrder);
    EXPECT_EQ(Shown().front(), "Zulu");
    // Another column keeps the direction.
    ClickHeader(C::ColumnSize);
    EXPECT_EQ(view.SortColumn(), C::ColumnSize);
    EXPECT_EQ(view.SortOrder(), Qt::DescendingOrder);
    EXPECT_EQ(view.header()->sortIndicatorSection(), C::ColumnSize);
    EXPECT_EQ(view.header()->sortIndicatorOrder(), Qt::DescendingOrder);
    // Sizes in descending order are 40, 30, 20, 10, 5, which are abacus, Mike, Abbey road, alpha,
    // Zulu.
    EXPECT_EQ(Shown(), (std::vector<std::string>{"abacus", "Mike", "Abbey road", "alpha", "Zulu"}));
    ClickHeader(C::ColumnSize);
    EXPECT_EQ(view.SortOrder(), Qt::AscendingOrder);
    // Ascending order puts the smallest size first, so Zulu, at 5, leads.
    EXPECT_EQ(Shown().front(), "Zulu");
}

// The current cell starts at column 2 of row 0. Typed text is matched against the titles in column
// 0, yet the column of the current index must stay 2.
TEST_F(TreeViewTest, TypingSearchesTheTitlesWhateverTheCurrentColumn) {
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    view.setCurrentIndex(proxy.index(0, 2));
    QTest::keyClicks(&view, "ab");
    const QModelIndex current = view.currentIndex();
    // In the unsorted order, row 2 (Abbey road) is the first title that starts with "ab" when case
    // is ignored. abacus matches as well but sits lower, in row 3.
    EXPECT_EQ(current.row(), 2);
    EXPECT_EQ(current.column(), 2);
    EXPECT_EQ(proxy.index(current.row(), 0).data().toString(), "Abbey road");
    // The whole row is selected, not just the cell. SelectedSourceRows maps back through the
    // proxy; with no sort, proxy row 2 is also source row 2.
    EXPECT_TRUE(view.selectionModel()->isRowSelected(2, {}));
    EXPECT_EQ(view.SelectedSourceRows(), std::vector<int>{2});
}

TEST_F(TreeViewTest, SearchWrapsAndFindsNothingForUnknownText) {
    // The ascending size order is Zulu 5, alpha 10, Abbey road 20, Mike 30, abacus 40. The search
    // starts at row 3 (Mike), goes past the last row and wraps round to Zulu in row 0.
    view.SortBy(C::ColumnSize, Qt::AscendingOrder); // Zulu alpha Abbey Mike abacus
    view.setCurrentIndex(proxy.index(3, 0));
    view.keyboardSearch("z");
    EXPECT_EQ(view.currentIndex().row(), 0);
    // No title matches, so the current row stays where the last match left it.
    view.keyboardSearch("q");
    EXPECT_EQ(view.currentIndex().row(), 0);
}

// Return and keypad Enter each emit enterPressed exactly once. Because activated never fires, the
// key must not reach the base view's activation handling.
TEST_F(TreeViewTest, EnterIsReportedOnceAndSwallowed) {
    view.setCurrentIndex(proxy.index(1, 0));
    QSignalSpy enter(&view, &TreeView::enterPressed);
    QSignalSpy activated(&view, &QAbstractItemView::activated);
    QTest::keyClick(&view, Qt::Key_Return);
    EXPECT_EQ(enter.count(), 1);
    QTest::keyClick(&view, Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(enter.count(), 2);
    EXPECT_EQ(activated.count(), 0);
}

// ---- header state

// A tree of n columns with widths 50, 60, ... and no sort.
struct PlainTree {
    // The three rows give the header something to lay out. Each column gets its own width so a
    // restored width can be told apart; five columns get 50, 60, 70, 80, 90.
    explicit PlainTree(int columns) : model(3, columns) {
        view.setModel(&model);
        for (int c = 0; c < columns; ++c)
            view.setColumnWidth(c, 50 + 10 * c);
    }
    // Section sizes by logical index, read straight from the header.
    std::vector<int> Widths() const {
        std::vector<int> w;
        for (int c = 0; c < view.header()->count(); ++c)
            w.push_back(view.header()->sectionSize(c));
        return w;
    }
    QStandardItemModel model;
    TreeView view;
};

class TreeHeaderStateTest : public ::testing::Test {
protected:
    void SetUp() override { test::TestApp(); }
};

// Reads the header state from a tree with one changed width and a descending sort, applies it to a
// fresh tree, and expects the same widths and the same sort indicator.
TEST_F(TreeHeaderStateTest, RoundTrip) {
    PlainTree a(5);
    a.view.setColumnWidth(3, 222);
    a.view.SortBy(3, Qt::DescendingOrder);
    const std::string bytes = ReadTreeHeaderState(*a.view.header());
    PlainTree b(5);
    ASSERT_TRUE(ApplyTreeHeaderState(*b.view.header(), bytes));
    EXPECT_EQ(b.Widths(), a.Widths());
    EXPECT_EQ(b.view.header()->sortIndicatorSection(), 3);
    EXPECT_EQ(b.view.header()->sortIndicatorOrder(), Qt::DescendingOrder);
    // An unsorted tree stores no sort column.
    TreeHeaderState state;
    // LoadTreeStateBytes parses the bytes for a tree of 2 columns without touching a header. The
    // state of a tree that was never sorted yields -1.
    ASSERT_TRUE(LoadTreeStateBytes(ReadTreeHeaderState(*PlainTree(2).view.header()), 2, state));
    EXPECT_EQ(state.sortColumn, -1);
}

// A saved state whose column count differs from the target's. Widths apply by position as far as
// both trees have columns; the sort applies only if one was saved.
TEST_F(TreeHeaderStateTest, StatesOfTreesWithOtherColumnCounts) {
    PlainTree five(5);
    five.view.setColumnWidth(4, 99);
    five.view.SortBy(4, Qt::DescendingOrder);
    PlainTree seven(7);
    seven.view.SortBy(1, Qt::AscendingOrder);
    const std::string fromFive = ReadTreeHeaderState(*five.view.header());
    PlainTree sevenUnsorted(7);
    sevenUnsorted.view.setColumnWidth(0, 77);
    const std::string fromSeven = ReadTreeHeaderState(*sevenUnsorted.view.header());

    // Five widths into seven columns: the last two keep theirs.
    ASSERT_TRUE(ApplyTreeHeaderState(*seven.view.header(), fromFive));
    // The five stored widths are 50, 60, 70, 80, 99. Columns 5 and 6 keep the 100 and 110 that
    // PlainTree gave them, and the stored sort on column 4 replaces the ascending sort on column
    // 1.
    EXPECT_EQ(seven.Widths(), (std::vector<int>{50, 60, 70, 80, 99, 100, 110}));
    EXPECT_EQ(seven.view.header()->sortIndicatorSection(), 4);

    // Seven widths (unsorted) into five columns: five widths, the sort stays.
    PlainTree target(5);
    target.view.SortBy(2, Qt::DescendingOrder);
    ASSERT_TRUE(ApplyTreeHeaderState(*target.view.header(), fromSeven));
    // Only the first five of the seven stored widths (77, 60, 70, 80, 90) are used. The state
    // holds no sort, so the target's own descending sort on column 2 stays.
    EXPECT_EQ(target.Widths(), (std::vector<int>{77, 60, 70, 80, 90}));
    EXPECT_EQ(target.view.header()->sortIndicatorSection(), 2);
    EXPECT_EQ(target.view.header()->sortIndicatorOrder(), Qt::DescendingOrder);
}

// Cuts a valid state to 0 bytes, 5 bytes, one byte short and six bytes short. Each must be refused
// as a whole: no width is changed and no sort is applied in part.
TEST_F(TreeHeaderStateTest, TruncatedOrEmptyStatesLeaveTheDefaults) {
    PlainTree saved(5);
    saved.view.setColumnWidth(0, 300);
    saved.view.SortBy(0, Qt::DescendingOrder);
    const std::string bytes = ReadTreeHeaderState(*saved.view.header());
    for (std::size_t keep : {std::size_t{0}, std::size_t{5}, bytes.size() - 1, bytes.size() - 6}) {
        PlainTree tree(5);
        tree.view.SortBy(1, Qt::AscendingOrder);
        EXPECT_FALSE(ApplyTreeHeaderState(*tree.view.header(), bytes.substr(0, keep))) << keep;
        EXPECT_EQ(tree.Widths(), (std::vector<int>{50, 60, 70, 80, 90})) << keep;
        EXPECT_EQ(tree.view.header()->sortIndicatorSection(), 1) << keep;
    }
}

// Gives each test a TSettingsDM whose data directory lies in the test's temporary folder, so saved
// tree states start empty.
class TreeStateSettingTest : public test::TempDirTest {
protected:
    void SetUp() override {
        test::TestApp();
        std::filesystem::create_directories(tmp / "data");
        settings = std::make_unique<TSettingsDM>(tmp / "data");
    }
    std::unique_ptr<TSettingsDM> settings;
};

// Checks a save into a real setting and a load back from it. Loading must change the proxy's row
// order, not just the header.
TEST_F(TreeStateSettingTest, SavedStateSortsTheTreeWhenLoaded) {
    EpisodesModel model;
    TreeSortProxy proxy;
    proxy.setSourceModel(&model);
    model.SetRows({Row("b", 1), Row("c", 3), Row("a", 2)});
    TreeView view;
    view.setModel(&proxy);
    // An empty setting leaves the design sort.
    view.SortBy(C::ColumnPublished, Qt::DescendingOrder);
    // The setting is still empty, so loading returns false and the sort set just before stays.
    EXPECT_FALSE(view.LoadTreeState(settings->DirectoryEpisodesVTStateSetting));
    EXPECT_EQ(view.SortColumn(), C::ColumnPublished);

    view.SortBy(C::ColumnSize, Qt::DescendingOrder);
    view.setColumnWidth(0, 333);
    view.SaveTreeState(settings->DirectoryEpisodesVTStateSetting);

    // A second view on the same proxy starts with a sort on the published column and replaces it
    // with the saved one.
    TreeView again;
    again.setModel(&proxy);
    again.SortBy(C::ColumnPublished, Qt::DescendingOrder);
    ASSERT_TRUE(again.LoadTreeState(settings->DirectoryEpisodesVTStateSetting));
    EXPECT_EQ(again.SortColumn(), C::ColumnSize);
    EXPECT_EQ(again.SortOrder(), Qt::DescendingOrder);
    EXPECT_EQ(again.columnWidth(0), 333);
    // The saved sort is by size, descending. Of sizes 1, 3 and 2 the largest, 3, belongs to "c",
    // so the loaded sort has reordered the proxy.
    EXPECT_EQ(proxy.index(0, 0).data().toString(), "c");
}

} // namespace
} // namespace lumen
