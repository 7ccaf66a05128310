// The sortable list view: comparison by column style, header clicks, deferred
// sorting and the stored state record.
#include "controls/nw_sorted_list_view.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QHeaderView>
#include <QLocale>
#include <QSignalSpy>
#include <QTest>
#include <QTextDocument>
#include <string>

#include "core/nw_streams.h"
#include "core/nw_utils.h"
#include "core/stream.h"
#include "tests/core/gui/qt_app.h"
#include "tests/core/gui/shown_as_user.h"
#include "tests/support/captured_log.h"
#include "tests/support/fifo_watch.h"
#include "tests/support/memory_settings.h"
#include "tests/support/temp_dir.h"

namespace lumen {
namespace {

// Sets the default locale for one scope and restores the previous one on destruction, so later
// tests parse numbers and dates as before.
class ScopedLocale {
public:
    explicit ScopedLocale(const QLocale& locale) : m_old(QLocale()) { QLocale::setDefault(locale); }
    ~ScopedLocale() { QLocale::setDefault(m_old); }

private:
    QLocale m_old;
};

std::vector<TNWListColumn> Columns(int n) {
    std::vector<TNWListColumn> out;
    for (int i = 0; i < n; ++i)
        out.push_back({QString("Col%1").arg(i), 60});
    return out;
}

// Captions in the list's current order, which is the sorted order once a sort column is set.
QStringList Captions(const TNWSortedListView& list) {
    QStringList out;
    for (const TNWListItem* item : list.Items())
        out << item->Caption();
    return out;
}

// The state is written to a memory stream and returned as raw bytes for comparison or storing.
std::string Bytes(TNWSortedListView& list) {
    TMemoryStream s;
    list.SaveStateToStream(s);
    return std::string(s.Data().begin(), s.Data().end());
}

class SortedListViewTest : public testing::Test {
protected:
    void SetUp() override {
        test::TestApp();
        // Binding the setting to the in-memory store lets store.Save and store.LoadConnectors move
        // state without any real settings backend.
        state.SetContainer(&store);
    }
    // Stores bytes in the state setting.
    void StoreState(const std::string& bytes) {
        TMemoryStream s;
        // An empty string writes nothing, leaving an empty stream; the stream is rewound before it
        // is handed to the setting.
        if (!bytes.empty())
            s.Write(bytes.data(), bytes.size());
        s.SetPosition(0);
        state.SetAsStream(&s);
    }

    test::MemorySettings store;
    TNWSettingBinary state{"State\\ListViews", "MediaLVState"};
};

// ---- comparison

struct CompareCase {
    const char* styles;
    int column;
    QString a, b;
    int expected; // ascending
};

// Each case builds a fresh five-column list, puts the two texts in the chosen column, and checks
// the comparison ascending and then negated when descending, so 0 stays 0.
TEST_F(SortedListViewTest, CompareTable) {
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    ScopedLocale scoped(english);
    const QDateTime early(QDate(2006, 3, 4), QTime(9, 30));
    const QDateTime late(QDate(2006, 11, 20), QTime(8, 0));
    // The date texts come from the same locale's short format, so the D style can read them back.
    const QString earlyText = english.toString(early, QLocale::ShortFormat);
    const QString lateText = english.toString(late, QLocale::ShortFormat);
    // A leading space does not stop a number from parsing; unparsable text sorts before numbers,
    // text compares without case, and "10" sorts before "9" as text.
    const std::vector<CompareCase> cases = {
        {"I", 0, "10", "9", 1},
        {"I", 0, "9", "10", -1},
        {"I", 0, "-3", "2", -1},
        {"I", 0, " 7", "7", 0},
        {"I", 0, "x", "9", -1}, // unparsable first
        {"I", 0, "9", "x", 1},
        {"I", 0, "x", "y", 0}, // two unparsable rows are equal, both ways
        {"I", 0, "y", "x", 0},
        {"F", 0, "1.5", "1.25", 1},
        {"F", 0, "abc", "0.5", -1},
        {"D", 0, earlyText, lateText, -1},
        {"D", 0, lateText, earlyText, 1},
        {"D", 0, "", earlyText, -1}, // an empty text is no date
        {"D", 0, "", "", 0},
        {"A", 0, "apple", "Banana", -1},
        {"A", 0, "ABC", "abc", 0},
        {"A", 0, "10", "9", -1},
        {"i", 0, "10", "9", -1}, // lower case letters are alphabetic
        {"f", 0, "10", "9", -1},
        {"CACA", 4, "b", "A", 1}, // beyond the styles: alphabetic
        {"CACA", 1, "b", "A", 1},
        {"AAAAI", 4, "10", "9", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.styles) + " " + c.a.toStdString() + " vs " + c.b.toStdString());
        TNWSortedListView list;
        list.SetColumns(Columns(5));
        list.SetSortStyles(c.styles);
        list.SetSortColumn(c.column);
        QStringList ta = {"", "", "", "", ""}, tb = ta;
        ta[c.column] = c.a;
        tb[c.column] = c.b;
        TNWListItem* a = list.AddItem(ta);
        TNWListItem* b = list.AddItem(tb);
        EXPECT_EQ(list.CompareItems(*a, *b), c.expected);
        list.SetAscending(false);
        EXPECT_EQ(list.CompareItems(*a, *b), -c.expected);
    }
}

TEST_F(SortedListViewTest, FloatsAndGermanLocale) {
    // In German the comma is the decimal mark and the dot groups thousands, so "1.000,5" is 1000.5
    // and sorts last, after 10.5; "x" does not parse and comes first.
    ScopedLocale german(QLocale(QLocale::German, QLocale::Germany));
    TNWSortedListView list;
    list.SetColumns(Columns(1));
    list.SetSortStyles("F");
    // The sort column is set before the items are added, so each insert sorts.
    list.SetSortColumn(0);
    for (const char* t : {"10,5", "2,25", "x", "-1", "1.000,5"})
        list.AddItem({t});
    EXPECT_EQ(Captions(list), (QStringList{"x", "-1", "2,25", "10,5", "1.000,5"}));
}

TEST_F(SortedListViewTest, IntegersUnparsableFirstAscendingLastDescending) {
    TNWSortedListView list;
    list.SetColumns(Columns(1));
    list.SetSortStyles("I");
    list.SetSortColumn(0);
    for (const char* t : {"10", "9", "x"})
        list.AddItem({t});
    EXPECT_EQ(Captions(list), (QStringList{"x", "9", "10"}));
    list.SetAscending(false);
    // Descending reverses the whole order, so the unparsable row moves to the end.
    EXPECT_EQ(Captions(list), (QStringList{"10", "9", "x"}));
}

TEST_F(SortedListViewTest, CustomColumnFollowsTheDirection) {
    TNWSortedListView list;
    list.SetColumns(Columns(2));
    list.SetSortStyles("CA");
    // The callback compares the integers stored with each item; the list applies the direction to
    // its result.
    list.OnCompare = [](TNWSortedListView&, const TNWListItem& a, const TNWListItem& b) {
        return std::any_cast<int>(a.Data) - std::any_cast<int>(b.Data);
    };
    list.SetSortColumn(0);
    list.AddItem({"two"}, 2);
    list.AddItem({"three"}, 3);
    list.AddItem({"one"}, 1);
    EXPECT_EQ(Captions(list), (QStringList{"one", "two", "three"}));
    list.SetAscending(false);
    EXPECT_EQ(list.header()->sortIndicatorOrder(), Qt::DescendingOrder);
    EXPECT_EQ(Captions(list), (QStringList{"three", "two", "one"}));
}

// A custom column without a callback sorts by text and logs one line naming the list's object
// name, without throwing.
TEST_F(SortedListViewTest, CustomColumnWithoutCompareSortsByTextAndLogsOnce) {
    test::CapturedLog log;
    TNWSortedListView list;
    list.setObjectName("MediaLV");
    list.SetColumns(Columns(1));
    list.SetSortStyles("C");
    list.BeginUpdate();
    for (const char* t : {"c", "A", "b"})
        list.AddItem({t});
    list.EndUpdate();
    EXPECT_NO_THROW(list.SetSortColumn(0));
    EXPECT_EQ(Captions(list), (QStringList{"A", "b", "c"}));
    ASSERT_EQ(log.Lines().size(), 1u);
    EXPECT_NE(log.JoinedLines()[0].find("MediaLV"), std::string::npos);
}

// ---- header clicks and the sort column

TEST_F(SortedListViewTest, HeaderClicksToggleOrKeepTheDirection) {
    TNWSortedListView list;
    list.SetColumns(Columns(2));
    list.resize(300, 200);
    list.show();
    list.AddItem({"b", "1"});
    list.AddItem({"a", "2"});
    QSignalSpy clicks(&list, &TNWSortedListView::ColumnClicked);
    // Clicks land 5 pixels into the chosen section, at half the header's height.
    auto click = [&](int column) {
        QHeaderView* h = list.header();
        QTest::mouseClick(h->viewport(), Qt::LeftButton, {},
                          QPoint(h->sectionViewportPosition(column) + 5, h->height() / 2));
    };

    click(0);
    EXPECT_EQ(list.SortColumn(), 0);
    EXPECT_TRUE(list.Ascending());
    EXPECT_EQ(Captions(list), (QStringList{"a", "b"}));
    click(0);
    EXPECT_FALSE(list.Ascending());
    EXPECT_EQ(list.header()->sortIndicatorOrder(), Qt::DescendingOrder);
    EXPECT_EQ(Captions(list), (QStringList{"b", "a"}));
    // Column 1 holds "1" for b and "2" for a, so descending by it puts a first.
    click(1); // another column keeps the direction
    EXPECT_EQ(list.SortColumn(), 1);
    EXPECT_FALSE(list.Ascending());
    EXPECT_EQ(list.header()->sortIndicatorSection(), 1);
    EXPECT_EQ(list.header()->sortIndicatorOrder(), Qt::DescendingOrder);
    EXPECT_EQ(Captions(list), (QStringList{"a", "b"}));
    click(1);
    click(1); // twice on the sorted column: back to the first direction
    EXPECT_FALSE(list.Ascending());
    // Every click emits ColumnClicked, whether it changes the column or only the direction.
    EXPECT_EQ(clicks.count(), 5);
}

TEST_F(SortedListViewTest, SortColumnIsClampedToTheColumns) {
    TNWSortedListView four;
    four.SetColumns(Columns(4));
    // A column past the end becomes the last column, 3; a negative one becomes -1, no sort column,
    // and clears the header's indicator too.
    four.SetSortColumn(7);
    EXPECT_EQ(four.SortColumn(), 3);
    four.SetSortColumn(-7);
    EXPECT_EQ(four.SortColumn(), -1);
    EXPECT_EQ(four.header()->sortIndicatorSection(), -1);

    TNWSortedListView none;
    // Without columns every sort column becomes -1.
    none.SetSortColumn(7);
    EXPECT_EQ(none.SortColumn(), -1);
}

TEST_F(SortedListViewTest, InsertsInAnUpdateSortOnce) {
    TNWSortedListView list;
    list.SetColumns(Columns(1));
    list.SetSortStyles("I");
    list.SetSortColumn(0);
    QSignalSpy sorts(&list, &TNWSortedListView::Sorted);
    // Nested updates defer sorting until the outermost EndUpdate, which sorts and emits Sorted
    // once for all 50 inserts.
    list.BeginUpdate();
    list.BeginUpdate();
    for (int i = 50; i > 0; --i)
        list.AddItem({QString::number(i)});
    list.EndUpdate();
    EXPECT_EQ(sorts.count(), 0);
    list.EndUpdate();
    EXPECT_EQ(sorts.count(), 1);
    EXPECT_EQ(list.ItemAt(0)->Caption(), QString("1"));
    EXPECT_EQ(list.ItemAt(49)->Caption(), QString("50"));
    list.EndUpdate(); // an extra one sorts nothing and keeps the depth at 0
    EXPECT_EQ(sorts.count(), 1);
    EXPECT_EQ(list.UpdateDepth(), 0);

    list.AddItem({"0"}); // outside an update every insert sorts
    EXPECT_EQ(sorts.count(), 2);
    EXPECT_EQ(list.ItemAt(0)->Caption(), QString("0"));
}

TEST_F(SortedListViewTest, ATextChangeSortsAndSelectionFollowsTheRow) {
    TNWSortedListView list;
    list.SetColumns(Columns(2));
    list.SetSortColumn(1);
    TNWListItem* a = list.AddItem({"a", "1"});
    TNWListItem* b = list.AddItem({"b", "2"});
    list.SetSelected(a, true);
    // Changing text in the sort column resorts: a now holds 3 and moves after b, and it stays
    // selected in its new row.
    list.SetItemText(a, 1, "3");
    EXPECT_EQ(list.Items(), (std::vector<TNWListItem*>{b, a}));
    EXPECT_EQ(list.SelectedItems(), std::vector<TNWListItem*>{a});
    list.RemoveItem(b);
    EXPECT_EQ(list.ItemCount(), 1);
    EXPECT_EQ(list.ShownRowOf(a), 0);
}

TEST_F(SortedListViewTest, ColumnCaptionsTakeATranslation) {
    TNWSortedListView list;
    list.SetColumns(Columns(2));
    EXPECT_TRUE(list.model()->setHeaderData(1, Qt::Horizontal, "Datei"));
    EXPECT_EQ(list.ColumnCaption(1), QString("Datei"));
    EXPECT_EQ(list.model()->headerData(1, Qt::Horizontal).toString(), QString("Datei"));
    // Only existing columns take a new caption; column 2 of two is refused.
    EXPECT_FALSE(list.model()->setHeaderData(2, Qt::Horizontal, "x"));
}

TEST_F(SortedListViewTest, AlternatingRowsThroughThePalette) {
    TNWSortedListView list;
    EXPECT_FALSE(list.alternatingRowColors());
    list.SetAlternatingColor(QColor(240, 240, 255));
    list.SetAlternateColors(true);
    EXPECT_TRUE(list.alternatingRowColors());
    // The alternating colour is kept in the palette's AlternateBase role.
    EXPECT_EQ(list.palette().color(QPalette::AlternateBase), QColor(240, 240, 255));
}

// ---- stored state

std::string GoldenState() {
    std::string s("S_V_S_1.0\0\0", 11);
    // Four bytes per value, least significant first.
    auto add = [&s](std::int32_t v) {
        for (int i = 0; i < 4; ++i)
            s.push_back(static_cast<char>((static_cast<std::uint32_t>(v) >> (8 * i)) & 0xFF));
    };
    add(4);
    for (int w : {120, 200, 80, 150})
        add(w);
    add(2);
    // The final byte is 0 here, matching the descending direction the golden test sets.
    s.push_back('\0');
    return s;
}

TEST_F(SortedListViewTest, GoldenStateBytes) {
    TNWSortedListView list;
    list.SetColumns(Columns(4));
    const int widths[] = {120, 200, 80, 150};
    for (int i = 0; i < 4; ++i)
        list.SetColumnWidth(i, widths[i]);
    list.SetSortColumn(2);
    list.SetAscending(false);
    const std::string bytes = Bytes(list);
    EXPECT_EQ(bytes.size(), 36u);
    EXPECT_EQ(bytes, GoldenState());

    // The connector's save writes them into the setting.
    list.SetStateSetting(&state);
    // Saving the store makes the setting take its bytes from the list.
    store.Save();
    const auto& stored = state.AsStream().Data();
    EXPECT_EQ(std::string(stored.begin(), stored.end()), GoldenState());
}

TEST_F(SortedListViewTest, StateIsAppliedOnceOnLoad) {
    StoreState(GoldenState());
    TNWSortedListView list;
    list.SetColumns(Columns(4));
    for (int i = 0; i < 4; ++i)
        list.AddItem({QString::number(i), "", QString::number(i)});
    list.SetStateSetting(&state);
    // Loading applies the widths and sort column 2 descending; column 2 holds 0 to 3, so row 0 is
    // "3".
    store.LoadConnectors();
    EXPECT_TRUE(list.StateLoaded());
    EXPECT_EQ(list.ColumnWidth(1), 200);
    EXPECT_EQ(list.SortColumn(), 2);
    EXPECT_FALSE(list.Ascending());
    EXPECT_EQ(list.ItemAt(0)->Caption(), QString("3"));

    list.SetColumnWidth(1, 99);
    store.LoadConnectors(); // applied once only
    EXPECT_EQ(list.ColumnWidth(1), 99);
}

TEST_F(SortedListViewTest, FiveWidthsIntoFourColumns) {
    TNWSortedListView five;
    five.SetColumns(Columns(5));
    for (int i = 0; i < 5; ++i)
        five.SetColumnWidth(i, 100 + i);
    five.SetSortColumn(1);
    five.SetAscending(false);
    // The state is written by a five-column list, then read by a four-column one.
    StoreState(Bytes(five));

    TNWSortedListView four;
    four.SetColumns(Columns(4));
    four.SetStateSetting(&state);
    EXPECT_TRUE(four.LoadState());
    // The first four widths are applied; the fifth has no column to go to.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(four.ColumnWidth(i), 100 + i);
    EXPECT_EQ(four.SortColumn(), 1);
    EXPECT_FALSE(four.Ascending());
}

TEST_F(SortedListViewTest, StoredSortColumnOutOfRange) {
    for (const auto& [stored, expected] : std::vector<std::pair<int, int>>{{9, 3}, {-7, -1}, {-1, -1}}) {
        SCOPED_TRACE(stored);
        std::string bytes = GoldenState();
        const auto v = static_cast<std::uint32_t>(stored);
        for (int i = 0; i < 4; ++i)
            bytes[31 + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
        StoreState(bytes);
        TNWSortedListView list;
        list.SetColumns(Columns(4));
        list.SetSortColumn(0);
        list.SetStateSetting(&state);
        list.LoadState();
        EXPECT_EQ(list.SortColumn(), expected);
    }
}

TEST_F(SortedListViewTest, StateWithoutVersionTag) {
    // Dropping the first ten bytes leaves only the tag's last zero byte before the column count,
    // and loading still succeeds.
    StoreState(GoldenState().substr(10));
    TNWSortedListView list;
    list.SetColumns(Columns(4));
    list.SetStateSetting(&state);
    EXPECT_TRUE(list.LoadState());
    EXPECT_EQ(list.ColumnWidth(3), 150);
    EXPECT_EQ(list.SortColumn(), 2);
}

TEST_F(SortedListViewTest, EmptySettingIsNotTriedAgain) {
    TNWSortedListView list;
    list.SetColumns(Columns(4));
    list.SetColumnWidth(0, 77);
    list.SetSortColumn(1);
    list.SetStateSetting(&state);
    // An empty setting still counts as loaded and changes nothing, so state stored later is not
    // applied by the next load.
    store.LoadConnectors();
    EXPECT_TRUE(list.StateLoaded());
    EXPECT_EQ(list.ColumnWidth(0), 77);
    EXPECT_EQ(list.SortColumn(), 1);
    StoreState(GoldenState());
    store.LoadConnectors();
    EXPECT_EQ(list.ColumnWidth(0), 77);
    EXPECT_EQ(list.SortColumn(), 1);
}

TEST_F(SortedListViewTest, EveryTruncationKeepsWhatCameBefore) {
    const std::string golden = GoldenState();
    // Every length from 1 to 35 bytes loads without an exception, leaves no update open and marks
    // the state as loaded.
    for (std::size_t cut = 1; cut < golden.size(); ++cut) {
        SCOPED_TRACE(cut);
        StoreState(golden.substr(0, cut));
        TNWSortedListView list;
        list.SetColumns(Columns(4));
        list.SetStateSetting(&state);
        EXPECT_NO_THROW(store.LoadConnectors());
        EXPECT_EQ(list.UpdateDepth(), 0);
        EXPECT_TRUE(list.StateLoaded());
        // Widths fully read before the cut are applied, the others stay.
        const int widths[] = {120, 200, 80, 150};
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(list.ColumnWidth(i), cut >= 19u + 4 * i ? widths[i] : 60);
        // The sort column ends at byte 35, so it is applied at a cut of 35 even though the
        // direction byte is missing.
        EXPECT_EQ(list.SortColumn(), cut >= 35 ? 2 : -1);
    }
}

TEST_F(SortedListViewTest, OnlyBinarySettings) {
    TNWSettingString text{"Settings", "X", {}};
    TNWSortedListView list;
    list.SetStateSetting(&state);
    try {
        // A string setting is refused with an exception, and the binary setting set before is
        // kept.
        list.SetStateSetting(&text);
        FAIL() << "no exception";
    } catch (const TNWException& e) {
        EXPECT_STREQ(e.what(), "Only use binary settings!");
    }
    EXPECT_EQ(list.StateSetting(), &state);
    list.SetStateSetting(nullptr);
    EXPECT_EQ(list.StateSetting(), nullptr);
}

// A name from a feed (the Player list's podcast is the feed's title) that
// looks like HTML is shown as it stands: in the cell and in the tool tip,
// whose image is never loaded (a FIFO would block the window).
TEST_F(SortedListViewTest, NamesFromFeedsShowAsTheyStandAlsoInTheirToolTip) {
    test::TempDir tmp;
    // The watch reports whether anything opened the FIFO while the list was shown.
    test::FifoWatch fifo(tmp / "fifo");
    TNWSortedListView list;
    list.SetColumns(Columns(2));
    list.resize(400, 200);
    const QString hostile = QString::fromStdString(fifo.HostileTitle());
    list.AddItem({hostile, QString::fromUtf8("Feed \u202Efdp.exe")});
    list.show();
    const QModelIndex title = list.model()->index(0, 0);
    EXPECT_EQ(title.data(Qt::DisplayRole).toString(), hostile);
    // The title cell is hovered and painted before the FIFO is checked.
    test::RestMouseOn(list, title);
    test::PaintAsShown(list);
    EXPECT_FALSE(fifo.Opened());
    // The tool tip is markup that shows the text itself.
    QTextDocument shown;
    // Read as rich text, the tool tip gives back the title unchanged, so its markup characters are
    // escaped.
    shown.setHtml(title.data(Qt::ToolTipRole).toString());
    EXPECT_EQ(shown.toPlainText(), hostile);
    // No override reorders what follows it.
    EXPECT_EQ(list.model()->index(0, 1).data(Qt::DisplayRole).toString(), "Feed fdp.exe");
}

} // namespace
} // namespace lumen
