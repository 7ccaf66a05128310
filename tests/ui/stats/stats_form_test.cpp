/*
 * Tests the statistics dialog TStatsForm, built over a TStatCounters, report inputs and an
 * optional translation server. The tests check its seven tab sheets and captions, and that its
 * bar, line and pie series, feed list and total labels carry the values of the StatsReport the
 * form keeps. They also check that the week follows the default locale's first day, that
 * translation comes before the charts are filled, and that Escape, Close and ShowStatistics end or
 * run it as a dialog. The fixture pins the wall clock so that date-keyed counters land in fixed
 * chart slots.
 */
#include "ui/stats/stats_form.h"

#include <gtest/gtest.h>

#include <QBarCategoryAxis>
#include <QBarSet>
#include <QChart>
#include <QLabel>
#include <QLegend>
#include <QLegendMarker>
#include <QLineSeries>
#include <QLocale>
#include <QPieSeries>
#include <QPieSlice>
#include <QPushButton>
#include <QStackedBarSeries>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>
#include <map>

#include "core/babel_server.h"
#include "engine/common_helpers.h"
#include "engine/stat_counters.h"
#include "tests/core/gui/qt_app.h"
#include "tests/support/fake_clock.h"
#include "tests/support/scripted_dialog_runner.h"
#include "tests/support/stats_feeds.h"
#include "tests/support/translation_fixture.h"
#include "tests/ui/widget_lookup.h"
#include "ui/stats/stats_chart_view.h"

namespace lumen {
namespace {

// Each test builds its own form from stats and Inputs(), so counters and subscriptions added
// before construction are what the report sees.
class StatsFormTest : public ::testing::Test {
protected:
    test::ScopedFakeClock clock;
    TStatCounters stats;
    // Feed id to title and URL; Inputs hands a lookup over this map to the report, so erasing an
    // id leaves that feed's counters out of the list and the pie.
    std::map<int, StatsFeedIdentity> subscribed;

    // TestApp makes sure a Qt application exists before any widget is made; the fixed clock makes
    // the day-based series start on known dates.
    void SetUp() override {
        test::TestApp();
        clock.SetWallTimeT(TimeTFromDateTime(EncodeDate(2006, 4, 10) + EncodeTime(12, 0, 0, 0)));
    }
    StatsReportInputs Inputs() {
        StatsReportInputs in = DefaultStatsReportInputs();
        in.lookup = test::LookupIn(subscribed);
        return in;
    }
    // Registers a subscription together with its two counters, bytes under "Bytes.Feed.<id>" and
    // downloads under "Feed.<id>", so the report can pair them by id.
    void Feed(int id, const std::string& title, std::int64_t bytes, std::int64_t downloads) {
        subscribed[id] = {title, "http://example.org/" + std::to_string(id)};
        stats.Add("Bytes.Feed." + std::to_string(id), bytes);
        stats.Add("Feed." + std::to_string(id), downloads);
    }
};

// The value each bar set holds at its own category; every other value must be 0.
std::vector<double> OwnValues(const QStackedBarSeries* series) {
    std::vector<double> values;
    const QList<QBarSet*> sets = series->barSets();
    // Each bar set is one bar of the stacked series: set i may be non-zero only at category i,
    // which gives every category a single bar of its own colour.
    for (qsizetype i = 0; i < sets.size(); ++i) {
        for (qsizetype j = 0; j < sets[i]->count(); ++j) {
            if (j != i) {
                EXPECT_EQ(sets[i]->at(j), 0.0) << "set " << i << " value " << j;
            }
        }
        values.push_back(sets[i]->at(i));
    }
    return values;
}

// Labels of the first category axis attached to the series, or an empty list when none is
// attached.
QStringList Categories(QAbstractSeries* series) {
    for (QAbstractAxis* axis : series->attachedAxes())
        if (auto* categories = qobject_cast<QBarCategoryAxis*>(axis))
            return categories->categories();
    return {};
}

TEST_F(StatsFormTest, SevenSheetsInOrderWithTheirCaptions) {
    TStatsForm form(stats, Inputs(), nullptr);
    EXPECT_EQ(form.windowTitle(), "Statistics");
    auto* pc = test::Child<QTabWidget>(form, "PC");
    const std::pair<const char*, const char*> sheets[] = {
        {"NumbersSheet", "Totals"},
        {"TabSheet1", "Feeds"},
        {"LastMonthSheet", "Last month"},
        {"LastYearSheet", "Last year"},
        {"MonthTab", "Monthly"},
        {"WeekSheet", "Weekly"},
        {"DayTab", "Daily"},
    };
    // Count first, so the loop below never indexes past the last tab.
    ASSERT_EQ(pc->count(), 7);
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(pc->widget(i)->objectName(), sheets[i].first);
        EXPECT_EQ(pc->tabText(i), sheets[i].second);
    }
    // The Totals sheet is the one shown on opening.
    EXPECT_EQ(pc->currentIndex(), 0);
    const std::pair<const char*, const char*> charts[] = {
        {"PieChart", "Downloads per feed"},    {"LastMonthGraph", "Short time trends"},
        {"LastYearGraph", "Long time trends"}, {"MonthGraph", "MiB per day"},
        {"WeekChart", "MiB per weekday"},      {"DaysGraph", "MiB per hour"},
    };
    for (const auto& [name, title] : charts)
        EXPECT_EQ(test::Child<TStatsChartView>(form, name)->chart()->title(), title) << name;
    EXPECT_EQ(test::Child<QLabel>(form, "Label4")->text(), "Total amount");
    auto* close = test::Child<QPushButton>(form, "CloseBtn");
    EXPECT_EQ(close->text(), "&Close");
    EXPECT_TRUE(close->isDefault());
    // A fixed size.
    form.show();
    // Minimum equal to maximum means the user cannot resize the dialog.
    EXPECT_EQ(form.minimumSize(), form.maximumSize());
}

TEST_F(StatsFormTest, SeriesHoldTheReportsValues) {
    // 1048576 bytes is 1 MiB, so hour 07 shows 1.0 in the daily chart at index 7.
    stats.Add("Bytes.Hour.07", 1048576);
    // 524288 bytes is 0.5 MiB, shown in the monthly chart at index 30, since day 1 is index 0.
    stats.Add("Bytes.Day.31", 524288);
    stats.Add("Bytes.Weekday.3", 3 * 1048576);
    stats.Add("Bytes.Date.20060409", 2 * 1048576);
    stats.Add("Bytes.YearMonth.2006.03", 1048576);
    stats.Add("Bytes.YearMonth.2006.04", 1048576);
    Feed(1, "Small", 1000, 2);
    Feed(2, "A rather long feed title here", 5000, 7);
    // Erasing feed 3 below leaves its 9000 bytes out, so the known total is 5000 + 1000 = 6000
    // bytes.
    Feed(3, "Gone", 9000, 1);
    subscribed.erase(3);
    TStatsForm form(stats, Inputs(), nullptr);
    const StatsReport& r = form.Report();

    // Each chart series is paired with the report vector it is drawn from; the checks compare the
    // widget against the report, not against the counters.
    const std::pair<QStackedBarSeries*, const std::vector<StatsBar>*> bars[] = {
        {form.DailySeries, &r.daily}, {form.MonthlySeries, &r.monthly}, {form.WeekSeries, &r.weekly}};
    for (const auto& [series, expected] : bars) {
        SCOPED_TRACE(series->objectName().toStdString());
        ASSERT_EQ(series->count(), static_cast<qsizetype>(expected->size()));
        const std::vector<double> values = OwnValues(series);
        QStringList labels;
        for (std::size_t i = 0; i < expected->size(); ++i) {
            // Bar heights are the report's MiB values; the category axis labels come from the same
            // entries in the same order.
            EXPECT_DOUBLE_EQ(values[i], (*expected)[i].mib);
            labels << QString::fromStdString((*expected)[i].label);
        }
        EXPECT_EQ(Categories(series), labels);
        // Neighbouring bars differ in colour.
        for (qsizetype i = 1; i < series->count(); ++i)
            EXPECT_NE(series->barSets()[i]->color(), series->barSets()[i - 1]->color());
    }
    EXPECT_DOUBLE_EQ(form.DailySeries->barSets()[7]->at(7), 1.0);
    EXPECT_DOUBLE_EQ(form.MonthlySeries->barSets()[30]->at(30), 0.5);

    const std::pair<QLineSeries*, const std::vector<StatsBar>*> lines[] = {{form.ShortSeries, &r.lastMonth},
                                                                           {form.LongSeries, &r.lastYear}};
    for (const auto& [series, expected] : lines) {
        SCOPED_TRACE(series->objectName().toStdString());
        ASSERT_EQ(series->count(), static_cast<qsizetype>(expected->size()));
        for (std::size_t i = 0; i < expected->size(); ++i)
            EXPECT_DOUBLE_EQ(series->at(static_cast<qsizetype>(i)).y(), (*expected)[i].mib);
        // Trend lines are drawn without point markers.
        EXPECT_FALSE(series->pointsVisible());
        EXPECT_EQ(Categories(series).size(), static_cast<qsizetype>(expected->size()));
    }
    EXPECT_DOUBLE_EQ(form.ShortSeries->at(30).y(), 2.0); // 9 April
    // The current month's counter is not among the twelve points: the last one, index 11, holds
    // March's 1 MiB.
    ASSERT_EQ(form.LongSeries->count(), 12);
    EXPECT_DOUBLE_EQ(form.LongSeries->at(11).y(), 1.0); // March 2006

    auto* list = test::Child<QTreeWidget>(form, "FeedsLV");
    // Only the two feeds still subscribed are listed, the larger one first.
    ASSERT_EQ(list->topLevelItemCount(), 2);
    EXPECT_EQ(list->topLevelItem(0)->text(0), "A rather long feed title here");
    EXPECT_EQ(list->topLevelItem(0)->text(1), "7");
    // The size column uses the same FormatSize call with 2 as its first argument, and is
    // right-aligned.
    EXPECT_EQ(list->topLevelItem(0)->text(2).toStdString(), FormatSize(2, 5000));
    EXPECT_EQ(list->topLevelItem(1)->text(0), "Small");
    EXPECT_TRUE(list->topLevelItem(0)->textAlignment(2) & Qt::AlignRight);

    // Two feed slices plus a final "Other" slice.
    ASSERT_EQ(form.FeedsPieSeries->count(), 3);
    const QList<QPieSlice*> slices = form.FeedsPieSeries->slices();
    EXPECT_EQ(slices[0]->value(), 5000.0); // bytes, not MiB
    // 5000 * 100 / 6000 gives 83.33, followed by the title cut to its first 20 characters.
    EXPECT_EQ(slices[0]->label().toStdString(),
              FormatFixed(5000.0 * 100 / 6000, 2) + "% A rather long feed t");
    EXPECT_EQ(slices[1]->value(), 1000.0);
    // "Other" holds nothing here: both known feeds have their own slice and the erased feed is not
    // counted.
    EXPECT_EQ(slices[2]->value(), 0.0);
    EXPECT_TRUE(slices[2]->label().endsWith(" Other"));

    // Each total label shows the report's preformatted text unchanged.
    EXPECT_EQ(test::Child<QLabel>(form, "TotNumLabel")->text().toStdString(), r.totals.totNumText);
    EXPECT_EQ(test::Child<QLabel>(form, "TotDlLabel")->text().toStdString(), r.totals.totDlText);
    EXPECT_EQ(test::Child<QLabel>(form, "NumLabel")->text().toStdString(), r.totals.numText);
    EXPECT_EQ(test::Child<QLabel>(form, "DlLabel")->text().toStdString(), r.totals.dlText);
}

// With no counters the bar charts still have one bar per hour, day and weekday. The short trend
// still has 32 points, the long trend has none, and the pie keeps its "Other" slice at 0.00%.
TEST_F(StatsFormTest, EmptyStatisticsShowZeroesAndAPieLegendOfZeroPercent) {
    TStatsForm form(stats, Inputs(), nullptr);
    EXPECT_EQ(form.DailySeries->count(), 24);
    EXPECT_EQ(form.MonthlySeries->count(), 31);
    EXPECT_EQ(form.WeekSeries->count(), 7);
    EXPECT_EQ(form.LongSeries->count(), 0);
    EXPECT_EQ(form.ShortSeries->count(), 32);
    EXPECT_EQ(test::Child<QTreeWidget>(form, "FeedsLV")->topLevelItemCount(), 0);
    const QList<QLegendMarker*> markers =
        test::Child<TStatsChartView>(form, "PieChart")->chart()->legend()->markers(form.FeedsPieSeries);
    ASSERT_EQ(markers.size(), 1);
    EXPECT_EQ(markers[0]->label(), "0.00% Other");
    EXPECT_TRUE(test::Child<TStatsChartView>(form, "PieChart")->chart()->legend()->isVisible());
    EXPECT_EQ(test::Child<TStatsChartView>(form, "PieChart")->chart()->legend()->alignment(), Qt::AlignRight);
    EXPECT_EQ(test::Child<QLabel>(form, "TotNumLabel")->text(), "0");
}

// Weekday keys run from 1 to 7 with 1 as Sunday: a locale whose week starts on Monday begins at
// key 2 and ends at key 1.
TEST_F(StatsFormTest, WeekStartsOnTheLocalesFirstDay) {
    struct Case {
        QLocale locale;
        int firstDay;
        std::string firstKey, lastKey;
        Qt::DayOfWeek firstName;
    } const cases[] = {
        {QLocale(QLocale::German, QLocale::Germany), 2, "Bytes.Weekday.2", "Bytes.Weekday.1", Qt::Monday},
        {QLocale(QLocale::English, QLocale::UnitedStates), 1, "Bytes.Weekday.1", "Bytes.Weekday.7",
         Qt::Sunday},
    };
    // The default locale in effect before the loop, restored at the end so that later tests are
    // unaffected.
    const QLocale saved;
    for (const Case& c : cases) {
        QLocale::setDefault(c.locale);
        TStatsForm form(stats, Inputs(), nullptr);
        EXPECT_EQ(form.FirstDay, c.firstDay);
        EXPECT_EQ(form.Report().weekly.front().key, c.firstKey);
        EXPECT_EQ(form.Report().weekly.back().key, c.lastKey);
        // The first category label is the locale's short name for its first weekday.
        EXPECT_EQ(Categories(form.WeekSeries).front(), c.locale.dayName(c.firstName, QLocale::ShortFormat));
    }
    QLocale::setDefault(saved);
}

TEST_F(StatsFormTest, TranslatedBeforeTheChartsAreFilled) {
    TNWBabelServer server;
    // A second language; the translations below supply its texts after the English one.
    server.Languages().Add(0x041D);
    auto& texts = server.Forms().Add("TStatsForm");
    // \001 separates the component name from its property in an entry name; "Texts\001Texts" holds
    // the form's own list of strings, whose first line is "Other".
    texts.Add("Texts\001Texts", test::ListTranslation({{"Other"}, {"Övrigt"}}));
    texts.Add("NumbersSheet\001Caption", TNWOneTranslation({"Totals", "Summor"}));
    texts.Add("MonthGraph\001BottomAxis.Title.Caption", TNWOneTranslation({"Day of month", "Dag"}));
    TStatsForm form(stats, Inputs(), &server);
    EXPECT_EQ(test::Child<QTabWidget>(form, "PC")->tabText(0), "Summor");
    // The pie's last slice already carries the translated word, so the translation was applied
    // before the pie labels were built.
    EXPECT_EQ(form.FeedsPieSeries->slices().back()->label(), "0.00% Övrigt");
    // Translating the monthly chart's axis title leaves its 31 day categories in place.
    EXPECT_EQ(Categories(form.MonthlySeries).size(), 31);
    for (QAbstractAxis* axis : form.MonthlySeries->attachedAxes()) {
        if (axis->orientation() == Qt::Horizontal) {
            EXPECT_EQ(axis->titleText(), "Dag");
        }
    }
}

// Escape and the Close button each hide the dialog and leave it rejected.
TEST_F(StatsFormTest, EscapeAndCloseEndTheDialog) {
    TStatsForm form(stats, Inputs(), nullptr);
    form.show();
    QTest::keyClick(&form, Qt::Key_Escape);
    EXPECT_FALSE(form.isVisible());
    form.show();
    QTest::mouseClick(test::Child<QPushButton>(form, "CloseBtn"), Qt::LeftButton);
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(form.result(), QDialog::Rejected);
}

TEST_F(StatsFormTest, ShowStatisticsRunsTheDialogModally) {
    test::ScriptedDialogRunner dialogs;
    bool sawSheets = false;
    // The runner calls this handler in place of running the modal loop. It checks the seven sheets
    // and then dismisses the dialog with Escape.
    dialogs.OnModal([&](QDialog& d) {
        sawSheets = test::Child<QTabWidget>(d, "PC")->count() == 7;
        QTest::keyClick(&d, Qt::Key_Escape);
        EXPECT_FALSE(d.isVisible());
    });
    ShowStatistics(nullptr);
    // Exactly one modal run, recorded under the dialog's class name.
    ASSERT_EQ(dialogs.Calls().size(), 1u);
    EXPECT_EQ(dialogs.Calls()[0].dialog, "TStatsForm");
    EXPECT_TRUE(sawSheets);
}

} // namespace
} // namespace lumen
