// The downloads list's model behind the trees' sort proxy, without a view.
#include "ui/trees/downloads_model.h"

#include <gtest/gtest.h>

#include <QLocale>
#include <clocale>

#include "core/datetime.h"
#include "engine/data_texts.h"
#include "engine/episode_row.h"
#include "tests/core/gui/qt_app.h"
#include "tests/ui/trees/download_rows.h"
#include "tests/ui/trees/episode_rows.h"
#include "ui/trees/tree_sort_proxy.h"

namespace lumen {
namespace {

using C = DownloadsModel::Column;
using test::DatabaseRow;
using test::LiveRow;

const DateTime kNow = EncodeDate(2025, 6, 1) + EncodeTime(12, 0, 0, 0);

// Reads a cell's display text; it works on the model or on the proxy, so the row number counts in
// whichever of the two is passed.
std::string Text(const QAbstractItemModel& m, int row, int column) {
    return m.index(row, column).data().toString().toStdString();
}

class DownloadsModelTest : public ::testing::Test {
protected:
    // The test app is made before any model work, and debug mode is switched off so the title and
    // date columns show plain text (DebugTexts shows what debug mode adds).
    void SetUp() override {
        test::TestApp();
        model.SetDebugMode(false);
        proxy.setSourceModel(&model);
    }
    std::vector<std::string> Shown() const { return test::ShownTitles(proxy); }
    // The proxy row that shows a title.
    int ShownRow(const std::string& title) const {
        const auto titles = Shown();
        for (std::size_t i = 0; i < titles.size(); ++i)
            if (titles[i] == title)
                return static_cast<int>(i);
        return -1;
    }
    std::string ShownStatus(const std::string& title) const {
        return Text(proxy, ShownRow(title), C::ColumnStatus);
    }
    // Declared before the proxy, so the proxy is destroyed first and never outlives the model it
    // watches in these fixture tests.
    DownloadsModel model;
    TreeSortProxy proxy;
};

// Each case adds a live row at 40 percent and, when finish is set, ends it in the same tick. For
// example, "finished without success" has completed true and success false: the status reads
// "Partially downloaded", the activity is emptied, there is no bar, DownloadID is 0 and Failed is
// set. Only the running, not completed case gets a bar.
TEST_F(DownloadsModelTest, StatusActivityAndBarByTheRowsState) {
    struct Case {
        const char* name;
        bool finish; // the task ended this tick
        bool completed, success, running;
        const char* status;   // the Status column
        const char* activity; // the Activity column
        bool bar;
    };
    const std::vector<Case> cases = {
        {"live, not completed", false, false, false, true, "Receiving", "12 KiB/s", true},
        {"live, completed with success", false, true, true, false, "Downloaded", "12 KiB/s", false},
        {"live, completed without", false, true, false, false, "Partially downloaded", "12 KiB/s", false},
        {"finished with success", true, true, true, false, "Downloaded", "", false},
        {"finished without success", true, true, false, false, "Partially downloaded", "", false},
        {"finished, not completed", true, false, false, false, "Partially downloaded", "", false},
    };
    // Pre-incremented, so the ids are 101 to 106: each case adds a new row rather than updating an
    // earlier one.
    std::uint64_t id = 100;
    for (const Case& c : cases) {
        DownloadRow r = LiveRow(++id, c.name, kNow, "Receiving");
        r.activity = "12 KiB/s";
        r.completed = c.completed;
        r.success = c.success;
        r.running = c.running;
        r.percent = 40;
        model.ApplyPumpReport(test::Added({r}), kNow);
        // A finish clears running and sets done, as a finished report does; the finished rows then
        // lose their download id and their Active flag.
        if (c.finish) {
            r.done = true;
            r.running = false;
            model.ApplyPumpReport(test::Finished({r}), kNow);
        }
        // Each case appends, so the newest row is the last one.
        const int row = model.RowCount() - 1;
        EXPECT_EQ(Text(model, row, C::ColumnStatus), c.status) << c.name;
        EXPECT_EQ(Text(model, row, C::ColumnActivity), c.activity) << c.name;
        // The progress column has no display text; the bar is drawn only from the percent role,
        // which is invalid when no bar is wanted.
        EXPECT_EQ(Text(model, row, C::ColumnProgress), "") << c.name;
        EXPECT_EQ(model.index(row, C::ColumnProgress).data(kDownloadPercentRole).isValid(), c.bar) << c.name;
        EXPECT_EQ(model.Row(row).DownloadID != 0, !c.finish) << c.name;
        EXPECT_EQ(model.Row(row).Active, !c.finish) << c.name;
        EXPECT_EQ(model.Row(row).Failed, c.finish && !c.success) << c.name;
        // The finished task's own text stays in the row, not shown.
        EXPECT_EQ(model.Row(row).Status, "Receiving") << c.name;
    }

    // A row from the database: downloaded, no bar, no activity.
    DownloadNode stored = DatabaseRow("stored", kNow);
    // Leftover activity on a stored row is not shown: database rows show an empty activity.
    stored.Activity = "left over";
    model.AppendRows({stored});
    const int row = model.RowCount() - 1;
    EXPECT_EQ(Text(model, row, C::ColumnStatus), "Downloaded");
    EXPECT_EQ(Text(model, row, C::ColumnActivity), "");
    EXPECT_FALSE(model.index(row, C::ColumnProgress).data(kDownloadPercentRole).isValid());
    EXPECT_EQ(Text(model, row, C::ColumnDate), EpisodePublishedText(kNow));
    EXPECT_EQ(Text(model, row, C::ColumnPodcast), "Show");
    EXPECT_EQ(Text(model, row, C::ColumnURL), "http://e/stored.mp3");
}

TEST_F(DownloadsModelTest, StatusWordsComeFromTheTextsAndFallBack) {
    DataTexts texts;
    std::vector<std::string> lines = texts.Lines();
    lines[1] = "Teilweise geladen";
    lines[2] = "Geladen";
    texts.SetTexts(lines);
    model.SetTexts(&texts);
    DownloadNode failed = DatabaseRow("f", kNow);
    failed.Failed = true;
    model.AppendRows({DatabaseRow("ok", kNow), failed});
    EXPECT_EQ(Text(model, 0, C::ColumnStatus), "Geladen");
    EXPECT_EQ(Text(model, 1, C::ColumnStatus), "Teilweise geladen");
    // A table too short for the word gives the English one.
    DataTexts shortTexts(std::vector<std::string>{"only one"});
    // The rows are not added again, so the status words are looked up from the current texts each
    // time a cell is read.
    model.SetTexts(&shortTexts);
    EXPECT_EQ(Text(model, 0, C::ColumnStatus), "Downloaded");
    EXPECT_EQ(Text(model, 1, C::ColumnStatus), "Partially downloaded");
}

// Reported percents outside 0 to 100 are clamped for the bar: -5 gives 0, 150 gives 100, values
// inside pass unchanged.
TEST_F(DownloadsModelTest, PercentIsClampedForTheBar) {
    for (auto [reported, shown] :
         std::vector<std::pair<int, int>>{{-5, 0}, {0, 0}, {37, 37}, {100, 100}, {150, 100}}) {
        // The id 1000 + reported (995, 1000, 1037, 1100, 1150) differs per case, so each report
        // adds its own row.
        DownloadRow r = LiveRow(static_cast<std::uint64_t>(1000 + reported), "p");
        r.running = true;
        r.percent = reported;
        model.ApplyPumpReport(test::Added({r}), kNow);
        EXPECT_EQ(model.index(model.RowCount() - 1, C::ColumnProgress).data(kDownloadPercentRole).toInt(),
                  shown)
            << reported;
    }
}

TEST_F(DownloadsModelTest, DebugTexts) {
    // A later tick time, so the debug date can be told apart from the row's own date kNow.
    const DateTime seen = kNow + 1.0 / 24;
    DownloadRow r = LiveRow(5, "Live", kNow);
    r.running = true;
    r.completed = true;
    r.movingToPlayer = true;
    model.ApplyPumpReport(test::Added({r}), kNow);
    model.AppendRows({DatabaseRow("Stored", kNow - 3)});
    // An empty report still carries the tick time: the live row's debug date then shows seen, not
    // kNow.
    model.ApplyPumpReport({}, seen); // a tick that saw the task again
    model.SetDebugMode(true);

    const std::string seenText = EpisodePublishedText(seen);
    EXPECT_EQ(Text(model, 0, C::ColumnTitle), "Live Y");
    // In debug mode the title gains " Y" on a live row and " N" otherwise, and the date column
    // shows a six-character flag field, a space and the time the task was last seen; a stored row
    // shows dashes and time 0.
    EXPECT_EQ(Text(model, 0, C::ColumnDate), "A   DM " + seenText);
    EXPECT_EQ(Text(model, 1, C::ColumnTitle), "Stored N");
    EXPECT_EQ(Text(model, 1, C::ColumnDate), "------ " + EpisodePublishedText(0));

    DownloadRow all = r;
    // A chained assignment sets all three flags to true.
    all.cancelled = all.done = all.success = true;
    all.movingToPlayer = false;
    model.ApplyPumpReport(test::Changed({all}), seen);
    EXPECT_EQ(Text(model, 0, C::ColumnDate), "ACKSD  " + seenText);
    // Once finished the row shows the dashes and the finished report's tick time, seen + 1.
    model.ApplyPumpReport(test::Finished({all}), seen + 1);
    EXPECT_EQ(Text(model, 0, C::ColumnTitle), "Live N");
    EXPECT_EQ(Text(model, 0, C::ColumnDate), "------ " + EpisodePublishedText(seen + 1));
    // The debug texts are shown, not sorted by: the title and date still are.
    EXPECT_EQ(model.index(0, C::ColumnTitle).data(kTreeSortRole).toString(), "Live");
    // The sort role keeps the plain title and the row's own date kNow, not the debug text or the
    // seen time.
    EXPECT_EQ(model.index(0, C::ColumnDate).data(kTreeSortRole).toDouble(), kNow);
}

TEST_F(DownloadsModelTest, DatesSortByValueWithUndatedRowsBelowInAnyLocale) {
    // The dates straddle a year end, so a day-first text such as 31.12.2024 would sort after
    // 02.01.2025 as text; only sorting by value gives the expected order.
    const DateTime d1 = EncodeDate(2024, 12, 31) + EncodeTime(23, 59, 0, 0);
    const DateTime d2 = EncodeDate(2025, 1, 2) + EncodeTime(1, 0, 0, 0);
    const DateTime d3 = EncodeDate(2025, 1, 10) + EncodeTime(9, 30, 0, 0);
    struct LocaleCase {
        QLocale locale;
        const char* cLocale;
    };
    const std::vector<LocaleCase> locales = {{QLocale(QLocale::German, QLocale::Germany), "de_DE.UTF-8"},
                                             {QLocale::c(), "C"}};
    const QLocale before;
    for (const LocaleCase& l : locales) {
        QLocale::setDefault(l.locale);
        std::setlocale(LC_ALL, l.cLocale); // may be missing: the order may not depend on it
        // A fresh model and proxy for each locale, made after the locale is set.
        DownloadsModel m;
        m.SetDebugMode(false);
        TreeSortProxy p;
        p.setSourceModel(&m);
        // Database rows (newest first) and live rows, many on the same date.
        m.AppendRows({DatabaseRow("db3", d3), DatabaseRow("db2a", d2), DatabaseRow("db2b", d2),
                      DatabaseRow("undated1", 0), DatabaseRow("db1", d1)});
        m.ApplyPumpReport(
            test::Added({LiveRow(1, "live2", d2), LiveRow(2, "live1", d1), LiveRow(3, "live3", d3)}), kNow);
        m.AppendRows({DatabaseRow("undated2", 0), DatabaseRow("db2c", d2)});
        p.sort(C::ColumnDate, Qt::DescendingOrder);
        // Equal dates keep model order: db2a and db2b from the first batch, then live2 from the
        // pump, then db2c from the last batch. The undated rows come last in either direction.
        EXPECT_EQ(test::ShownTitles(p),
                  (std::vector<std::string>{"db3", "live3", "db2a", "db2b", "live2", "db2c", "db1", "live1",
                                            "undated1", "undated2"}))
            << l.cLocale;
        p.sort(C::ColumnDate, Qt::AscendingOrder);
        EXPECT_EQ(test::ShownTitles(p),
                  (std::vector<std::string>{"db1", "live1", "db2a", "db2b", "live2", "db2c", "db3", "live3",
                                            "undated1", "undated2"}))
            << l.cLocale;
        // Progress compares equal: the rows keep the order they have.
        const auto before = test::ShownTitles(p);
        p.sort(C::ColumnProgress, Qt::DescendingOrder);
        EXPECT_EQ(test::ShownTitles(p), before) << l.cLocale;
    }
    // The process-wide locales are restored so later tests do not run under German.
    std::setlocale(LC_ALL, "C");
    QLocale::setDefault(before);
}

// The sort proxy reads dates without QVariants; they must be the values the
// sort role gives, and no other column may take that road.
TEST_F(DownloadsModelTest, DateSortValuesAreTheSortRolesValues) {
    // A negative date is treated like no date: the negative row gives no number and no sort role,
    // just as the undated row does.
    model.AppendRows({DatabaseRow("dated", kNow), DatabaseRow("undated", 0), DatabaseRow("negative", -2)});
    DownloadRow live = LiveRow(4, "live", kNow - 1);
    model.ApplyPumpReport(test::Added({live}), kNow);
    ASSERT_EQ(model.RowCount(), 4);
    // The date column is the only one read as a number by the proxy.
    for (int column = 0; column < C::ColumnCount; ++column)
        EXPECT_EQ(model.IsNumberSortColumn(column), column == C::ColumnDate) << column;
    for (int row = 0; row < model.RowCount(); ++row) {
        const QVariant byRole = model.index(row, C::ColumnDate).data(kTreeSortRole);
        const std::optional<double> byNumber = model.NumberSortValue(row, C::ColumnDate);
        // The number path and the sort role must agree on both presence and value, or the proxy
        // would order rows differently from the role.
        ASSERT_EQ(byNumber.has_value(), byRole.isValid()) << row;
        if (byNumber) {
            EXPECT_EQ(*byNumber, byRole.toDouble()) << row;
        }
    }
    EXPECT_EQ(model.NumberSortValue(0, C::ColumnDate), std::optional<double>(kNow));
    EXPECT_FALSE(model.NumberSortValue(1, C::ColumnDate));
    EXPECT_FALSE(model.NumberSortValue(2, C::ColumnDate));
    EXPECT_FALSE(model.NumberSortValue(0, C::ColumnTitle));
    // A row past the end gives no value instead of reading out of range.
    EXPECT_FALSE(model.NumberSortValue(model.RowCount(), C::ColumnDate));
    proxy.sort(C::ColumnDate, Qt::DescendingOrder);
    // The live row (kNow - 1) sorts under the dated one; undated and negative rows stay at the
    // bottom in model order.
    EXPECT_EQ(Shown(), (std::vector<std::string>{"dated", "live", "undated", "negative"}));
}

// The proxy keeps no reading road into a model that went.
TEST_F(DownloadsModelTest, ProxyOutlivesItsModel) {
    // The proxy lives outside the block and the model inside, so the model is destroyed while the
    // proxy still refers to it.
    TreeSortProxy p;
    {
        DownloadsModel m;
        m.AppendRows({DatabaseRow("older", kNow - 1), DatabaseRow("newer", kNow)});
        p.setSourceModel(&m);
        p.sort(C::ColumnDate, Qt::DescendingOrder);
        EXPECT_EQ(test::ShownTitles(p), (std::vector<std::string>{"newer", "older"}));
    }
    // After the model goes, the proxy shows no rows and sorting it must not read the destroyed
    // model.
    EXPECT_EQ(p.rowCount(), 0);
    // The ascending order chosen here, with no model attached, is the one applied to the next
    // model: a (kNow - 2) shows above b.
    p.sort(C::ColumnDate, Qt::AscendingOrder);
    DownloadsModel next;
    next.AppendRows({DatabaseRow("b", kNow), DatabaseRow("a", kNow - 2)});
    p.setSourceModel(&next);
    EXPECT_EQ(test::ShownTitles(p), (std::vector<std::string>{"a", "b"}));
}

TEST_F(DownloadsModelTest, PumpChangesLandOnTheirRowsAfterAResort) {
    model.AppendRows({DatabaseRow("old b", kNow - 2), DatabaseRow("old a", kNow - 5)});
    proxy.sort(C::ColumnDate, Qt::DescendingOrder);
    // Added tasks, dated so that they sort in between and above.
    model.ApplyPumpReport(
        test::Added({LiveRow(11, "t1", kNow - 3), LiveRow(12, "t2", kNow), LiveRow(13, "t3", kNow - 1)}),
        kNow);
    // Rows added after the sort are placed by it: t2 (kNow), t3 (kNow - 1), old b (kNow - 2), t1
    // (kNow - 3), old a (kNow - 5).
    EXPECT_EQ(Shown(), (std::vector<std::string>{"t2", "t3", "old b", "t1", "old a"}));
    EXPECT_EQ(model.LiveCount(), 3);

    // Texts change for two of them.
    DownloadRow t1 = LiveRow(11, "t1", kNow - 3, "Receiving");
    t1.activity = "1.00MiB of 9.00MiB";
    DownloadRow t3 = LiveRow(13, "t3", kNow - 1, "Connecting");
    // The changes arrive in another order than the rows, so they are matched by download id, not
    // by position.
    model.ApplyPumpReport(test::Changed({t3, t1}), kNow);
    EXPECT_EQ(ShownStatus("t1"), "Receiving");
    EXPECT_EQ(Text(proxy, ShownRow("t1"), C::ColumnActivity), "1.00MiB of 9.00MiB");
    EXPECT_EQ(ShownStatus("t3"), "Connecting");
    EXPECT_EQ(ShownStatus("t2"), "Awaiting download");

    // Sorted by status, a change moves its row.
    proxy.sort(C::ColumnStatus, Qt::AscendingOrder);
    EXPECT_EQ(Shown().front(), "t2"); // "Awaiting download"
    DownloadRow t2 = LiveRow(12, "t2", kNow, "Zipping along");
    model.ApplyPumpReport(test::Changed({t2}), kNow);
    // "Zipping along" sorts after every other status, so the changed row moves to the end under
    // the ascending status sort.
    EXPECT_EQ(Shown().back(), "t2");
    EXPECT_EQ(ShownStatus("t2"), "Zipping along");

    // t1 finishes without success; the others stay live and findable.
    t1.done = true;
    t1.completed = true;
    t1.status = "Connection lost";
    model.ApplyPumpReport(test::Finished({t1}), kNow);
    // The task's own "Connection lost" is not shown: completed without success reads "Partially
    // downloaded", and the finished id no longer finds a row.
    EXPECT_EQ(ShownStatus("t1"), "Partially downloaded");
    EXPECT_EQ(Text(proxy, ShownRow("t1"), C::ColumnActivity), "");
    EXPECT_EQ(model.RowOfDownload(11), -1);
    EXPECT_EQ(model.LiveCount(), 2);
    EXPECT_EQ(model.Row(model.RowOfDownload(12)).Title, "t2");
    EXPECT_EQ(model.Row(model.RowOfDownload(13)).Title, "t3");
    // A later report of the finished task changes nothing.
    t1.status = "late";
    // Unlike an unknown id (see TasksTheModelMissedAreTakenIn), an id that already finished is not
    // taken in again, so the row count stays at 5.
    model.ApplyPumpReport(test::Changed({t1}), kNow);
    EXPECT_EQ(model.RowCount(), 5);

    // The cancel action removes rows; the live ids still find theirs, and a
    // late report of a removed task brings nothing back.
    model.RemoveRows({model.RowOfDownload(12), 0});
    EXPECT_EQ(model.RowCount(), 3);
    EXPECT_EQ(model.RowOfDownload(12), -1);
    // The removed id is not revived by a late change either.
    model.ApplyPumpReport(test::Changed({t2}), kNow);
    EXPECT_EQ(model.RowCount(), 3);
    EXPECT_EQ(model.Row(model.RowOfDownload(13)).Title, "t3");
    DownloadRow t3done = t3;
    t3done.done = t3done.completed = t3done.success = true;
    // A finish with success reads "Downloaded" and takes the last live row out of the live count.
    model.ApplyPumpReport(test::Finished({t3done}), kNow);
    EXPECT_EQ(ShownStatus("t3"), "Downloaded");
    EXPECT_EQ(model.LiveCount(), 0);
}

// A change for an unseen id adds a live row, a finish for an unseen id adds a finished row that no
// id finds, and a duplicate add gives one row: three rows in all, the finished one last.
TEST_F(DownloadsModelTest, TasksTheModelMissedAreTakenIn) {
    // A task first reported as changed, one that finished before it was seen,
    // and an added task reported twice.
    DownloadRow finished = LiveRow(22, "quick", kNow);
    finished.done = finished.completed = finished.success = true;
    PumpReport report = test::Changed({LiveRow(21, "missed", kNow)});
    report.finished = {finished};
    report.added = {LiveRow(23, "twice", kNow), LiveRow(23, "twice", kNow)};
    model.ApplyPumpReport(report, kNow);
    ASSERT_EQ(model.RowCount(), 3);
    EXPECT_EQ(model.Row(model.RowOfDownload(21)).Title, "missed");
    EXPECT_EQ(model.Row(model.RowOfDownload(23)).Title, "twice");
    EXPECT_EQ(model.RowOfDownload(22), -1);
    EXPECT_EQ(Text(model, model.RowCount() - 1, C::ColumnStatus), "Downloaded");
}

} // namespace
} // namespace lumen
