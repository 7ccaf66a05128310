// The episode list's model behind the trees' sort proxy, without a view.
#include "ui/trees/episodes_model.h"

#include <gtest/gtest.h>

#include <QLocale>

#include "core/datetime.h"
#include "engine/common_helpers.h"
#include "tests/core/gui/qt_app.h"
#include "tests/ui/trees/episode_rows.h"
#include "ui/trees/tree_sort_proxy.h"

namespace lumen {
namespace {

using C = EpisodesModel::Column;

// Drops the status argument, so these rows have an empty status.
EpisodeRow Row(const std::string& title, DateTime published = 0, std::int64_t size = 0) {
    return test::MakeEpisodeRow(title, published, size);
}

class EpisodesModelTest : public ::testing::Test {
protected:
    // The test app is made before the model is used; the proxy is attached once so every test can
    // sort.
    void SetUp() override {
        test::TestApp();
        proxy.setSourceModel(&model);
    }
    std::vector<std::string> Shown() const { return test::ShownTitles(proxy); }
    // Declared before the proxy, so the proxy is destroyed first.
    EpisodesModel model;
    TreeSortProxy proxy;
};

// The enclosure length of 3 000 000 000 is beyond a 32-bit int; the sort role gives it whole
// through toLongLong. The bare item has no date, so its published text is empty and its sort role
// is invalid, which puts it among the undated rows.
TEST_F(EpisodesModelTest, CellsOfAnItem) {
    auto items = std::make_shared<TRSSItemList>();
    TRSSItem dated;
    dated.Title = "Dated";
    dated.PubDate = EncodeDate(2024, 3, 5) + EncodeTime(14, 30, 0, 0);
    dated.EnclosureURL = "http://e/1.mp3";
    dated.EnclosureLength = 3'000'000'000;
    dated.Status = "Downloading";
    items->Add(dated);
    TRSSItem bare; // no date, no enclosure
    bare.Title = "Bare";
    items->Add(bare);
    model.SetItems(std::make_shared<const TEpisodeList>(*items));

    ASSERT_EQ(model.rowCount(), 2);
    ASSERT_EQ(model.columnCount(), 5);
    auto cell = [&](int row, int column) { return model.index(row, column).data().toString().toStdString(); };
    EXPECT_EQ(cell(0, C::ColumnTitle), "Dated");
    EXPECT_EQ(cell(0, C::ColumnPublished), EpisodePublishedText(dated.PubDate));
    EXPECT_FALSE(cell(0, C::ColumnPublished).empty());
    EXPECT_EQ(cell(0, C::ColumnStatus), "Downloading");
    EXPECT_EQ(cell(0, C::ColumnSize), FormatSize(2, 3'000'000'000));
    EXPECT_EQ(cell(0, C::ColumnURL), "http://e/1.mp3");
    EXPECT_EQ(model.index(0, C::ColumnSize).data(kTreeSortRole).toLongLong(), 3'000'000'000);
    EXPECT_EQ(cell(1, C::ColumnPublished), "");
    EXPECT_EQ(cell(1, C::ColumnURL), "");
    EXPECT_FALSE(model.index(1, C::ColumnPublished).data(kTreeSortRole).isValid());

    // The five captions come through the proxy from the model.
    const QStringList captions = {"Episode", "Published", "Status", "Size", "URL"};
    for (int c = 0; c < 5; ++c)
        EXPECT_EQ(proxy.headerData(c, Qt::Horizontal).toString(), captions[c]);
    // A translation replaces a caption through the view's (proxy) model.
    EXPECT_TRUE(proxy.setHeaderData(1, Qt::Horizontal, "Datum"));
    EXPECT_EQ(model.headerData(1, Qt::Horizontal).toString(), "Datum");
}

// The model keeps the shared snapshot alive: after the caller drops its pointer the weak pointer
// stays unexpired, the row still reads, and only Clear lets the list go.
TEST_F(EpisodesModelTest, RowsKeepTheirSnapshotAlive) {
    TRSSItemList parsed;
    TRSSItem item;
    item.Title = "Still here";
    item.GUID = "g";
    item.EnclosureURL = "http://e/1.mp3";
    item.Description = std::string(1000, 'x');
    parsed.Add(item);
    auto items = std::make_shared<const TEpisodeList>(parsed);
    model.SetItems(items);
    std::weak_ptr<const TEpisodeList> watch = items;
    items.reset(); // a check swapped in new items
    ASSERT_FALSE(watch.expired());
    EXPECT_EQ(model.Item(0)->Title, "Still here");
    EXPECT_EQ(model.Item(0)->ItemKey(), "g");
    EXPECT_EQ(model.Item(0)->EnclosureURL, "http://e/1.mp3");
    EXPECT_EQ(model.Item(0)->Description, "") << "the notes are read from the feed when asked for";
    EXPECT_EQ(model.index(0, 0).data().toString(), "Still here");
    model.Clear();
    EXPECT_TRUE(watch.expired());
}

TEST_F(EpisodesModelTest, DatesSortByValueWithUndatedRowsBelowInBothDirections) {
    const DateTime day1 = EncodeDate(2023, 12, 31) + EncodeTime(23, 0, 0, 0);
    const DateTime day2 = EncodeDate(2024, 1, 2) + EncodeTime(8, 0, 0, 0);
    // Three undated rows are spread among the dated ones to show they keep their own order at the
    // end.
    model.SetRows({Row("u1"), Row("a", day2), Row("b", day1), Row("u2"), Row("c", day2), Row("d", day1),
                   Row("e", day2), Row("u3")});
    proxy.sort(C::ColumnPublished, Qt::DescendingOrder);
    // Equal dates keep their order; the undated rows come last, in their order.
    EXPECT_EQ(Shown(), (std::vector<std::string>{"a", "c", "e", "b", "d", "u1", "u2", "u3"}));
    proxy.sort(C::ColumnPublished, Qt::AscendingOrder);
    EXPECT_EQ(Shown(), (std::vector<std::string>{"b", "d", "a", "c", "e", "u1", "u2", "u3"}));
}

TEST_F(EpisodesModelTest, SizesAre64Bit) {
    // Values above 2 147 483 647 would wrap in a 32-bit int and sort 3G and 5G below small; the
    // 64-bit order puts them by size.
    model.SetRows({Row("3G", 0, 3'000'000'000), Row("small", 0, 10), Row("2G", 0, 2'000'000'000),
                   Row("5G", 0, 5'000'000'000)});
    proxy.sort(C::ColumnSize, Qt::AscendingOrder);
    EXPECT_EQ(Shown(), (std::vector<std::string>{"small", "2G", "3G", "5G"}));
    proxy.sort(C::ColumnSize, Qt::DescendingOrder);
    EXPECT_EQ(Shown(), (std::vector<std::string>{"5G", "3G", "2G", "small"}));
}

TEST_F(EpisodesModelTest, TextsSortIgnoringCaseInTheLocale) {
    // Mixed case and a non-ASCII initial letter test the collator: the German locale puts the
    // umlaut word among the A's, the C locale after the z.
    model.SetRows({Row("zebra"), Row("Beta"), Row("\xC3\x84pfel"), Row("alpha"), Row("BETA"), Row("Alpha")});
    struct LocaleCase {
        QLocale locale;
        std::vector<std::string> ascending, descending;
    };
    const std::vector<LocaleCase> cases = {
        // "Äpfel" sorts with the A's, not after "z"; equal titles keep their order.
        {QLocale(QLocale::German, QLocale::Germany),
         {"alpha", "Alpha", "\xC3\x84pfel", "Beta", "BETA", "zebra"},
         {"zebra", "Beta", "BETA", "\xC3\x84pfel", "alpha", "Alpha"}},
        // The C locale compares characters, still without regard to case.
        {QLocale::c(),
         {"alpha", "Alpha", "Beta", "BETA", "zebra", "\xC3\x84pfel"},
         {"\xC3\x84pfel", "zebra", "Beta", "BETA", "alpha", "Alpha"}},
    };
    const QLocale before;
    for (const LocaleCase& c : cases) {
        QLocale::setDefault(c.locale); // the proxy's collator takes it when made
        // A new proxy for each locale, since the collator is taken from the default locale when
        // the proxy is made.
        TreeSortProxy localeProxy;
        localeProxy.setSourceModel(&model);
        auto shown = [&] { return test::ShownTitles(localeProxy); };
        localeProxy.sort(C::ColumnTitle, Qt::AscendingOrder);
        EXPECT_EQ(shown(), c.ascending) << c.locale.name().toStdString();
        localeProxy.sort(C::ColumnTitle, Qt::DescendingOrder);
        EXPECT_EQ(shown(), c.descending) << c.locale.name().toStdString();
    }
    // The default locale is restored so later tests are not affected by the last case.
    QLocale::setDefault(before);
}

TEST_F(EpisodesModelTest, NewRowsAreSortedIn) {
    // The sort is set before any rows exist; rows set afterwards are still shown in that order.
    proxy.sort(C::ColumnPublished, Qt::DescendingOrder);
    model.SetRows({Row("old", 100), Row("new", 200)});
    EXPECT_EQ(Shown(), (std::vector<std::string>{"new", "old"}));
}

} // namespace
} // namespace lumen
