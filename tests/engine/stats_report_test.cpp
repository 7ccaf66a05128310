/*
 * Checks BuildStatsReport, which turns counters into bar rows for hours, days of the month,
 * weekdays, the last month and the last year, plus a ranked feed list, a pie of the largest feeds,
 * and totals text. The fixture fixes today at noon on 10 April 2006 unless a test moves it. Inputs
 * points the feed lookup at the subscribed map, so only feeds listed there are reported. Tests set
 * counters by name, build the report, and compare labels, keys, bytes, MiB and formatted text.
 */
#include "engine/stats_report.h"

#include <gtest/gtest.h>

#include <clocale>
#include <map>
#include <string>
#include <vector>

#include "core/datetime.h"
#include "engine/common_helpers.h"
#include "tests/support/fake_clock.h"
#include "tests/support/stats_feeds.h"

namespace lumen {
namespace {

// Counters set by name, a fake clock and a subscription table.
class StatsReportTest : public ::testing::Test {
protected:
    test::ScopedFakeClock clock;
    TStatCounters stats;
    // Maps a feed number to its title and address; a feed missing here is treated as unsubscribed.
    std::map<int, StatsFeedIdentity> subscribed;

    void SetUp() override { Today(2006, 4, 10); }

    void Today(int year, int month, int day) {
        clock.SetWallTimeT(TimeTFromDateTime(EncodeDate(year, month, day) + EncodeTime(12, 0, 0, 0)));
    }
    StatsReportInputs Inputs() {
        StatsReportInputs in = DefaultStatsReportInputs();
        in.lookup = test::LookupIn(subscribed);
        return in;
    }
    StatsReport Build() { return BuildStatsReport(stats, Inputs()); }
    // Sets both counters the report reads per feed: the byte sum and the download count.
    void Feed(int id, std::int64_t bytes, std::int64_t downloads = 1) {
        stats.Add("Bytes.Feed." + std::to_string(id), bytes);
        stats.Add("Feed." + std::to_string(id), downloads);
    }
};

// Labels and Bytes flatten a row so a whole row can be compared in one assertion.
std::vector<std::string> Labels(const std::vector<StatsBar>& bars) {
    std::vector<std::string> out;
    for (const auto& b : bars)
        out.push_back(b.label);
    return out;
}

std::vector<std::int64_t> Bytes(const std::vector<StatsBar>& bars) {
    std::vector<std::int64_t> out;
    for (const auto& b : bars)
        out.push_back(b.bytes);
    return out;
}

// With no counters the fixed rows keep their full length, all zero and keyed by counter name. The
// year row is empty and a lone Other slice reads 0 percent. Days count as 1, so zero downloads
// print as 0.00.
TEST_F(StatsReportTest, NoStatistics) {
    const StatsReport r = Build();
    ASSERT_EQ(r.daily.size(), 24u);
    ASSERT_EQ(r.monthly.size(), 31u);
    ASSERT_EQ(r.weekly.size(), 7u);
    for (const auto* bars : {&r.daily, &r.monthly, &r.weekly, &r.lastMonth})
        for (const StatsBar& b : *bars) {
            EXPECT_EQ(b.bytes, 0);
            EXPECT_EQ(b.mib, 0.0);
        }
    EXPECT_EQ(r.daily.front().label, "00");
    EXPECT_EQ(r.daily.back().key, "Bytes.Hour.23");
    EXPECT_EQ(r.monthly.front().key, "Bytes.Day.01");
    EXPECT_EQ(r.monthly.back().label, "31");
    EXPECT_TRUE(r.lastYear.empty());
    // 10 March to 10 April.
    EXPECT_EQ(r.lastMonth.size(), 32u);
    EXPECT_TRUE(r.feeds.empty());
    ASSERT_EQ(r.pie.size(), 1u);
    EXPECT_TRUE(r.pie[0].isOther);
    EXPECT_EQ(r.pie[0].label, "Other");
    EXPECT_EQ(r.pie[0].bytes, 0);
    EXPECT_EQ(r.pie[0].percent, 0.0); // not NaN
    EXPECT_EQ(r.totals.days, 1);
    EXPECT_EQ(r.totals.numText, "0.00");
    EXPECT_EQ(r.totals.dlText, FormatSize(2, 0));
    EXPECT_EQ(r.totals.totNumText, "0");
    EXPECT_EQ(r.totals.totDlText, FormatSize(2, 0));
}

// mib is bytes over 1048576, so 524288 gives 0.5. Rows index from zero, so Bytes.Day.31 is
// monthly[30], and with the default inputs Weekday.3 is weekly[2].
TEST_F(StatsReportTest, BarsReadTheirCountersInMiB) {
    stats.Add("Bytes.Hour.07", 1048576);
    stats.Add("Bytes.Day.31", 524288);
    stats.Add("Bytes.Weekday.3", 3 * 1048576);
    const StatsReport r = Build();
    EXPECT_EQ(r.daily[7].bytes, 1048576);
    EXPECT_DOUBLE_EQ(r.daily[7].mib, 1.0);
    EXPECT_DOUBLE_EQ(r.monthly[30].mib, 0.5);
    EXPECT_DOUBLE_EQ(r.weekly[2].mib, 3.0);
}

// The window runs from the same day a month back, or that month's last day when it is shorter,
// through today. So 31 March 2006 starts at 28 February, 31 March 2008 at 29 February, and 15
// January at 15 December. All give 32 points, labelled MM/DD.
TEST_F(StatsReportTest, LastMonthStartAndLength) {
    struct Case {
        int y, m, d;
        std::string firstLabel, firstKey, lastLabel, lastKey;
        std::size_t points;
    } const cases[] = {
        {2006, 3, 31, "02/28", "Bytes.Date.20060228", "03/31", "Bytes.Date.20060331", 32},
        {2008, 3, 31, "02/29", "Bytes.Date.20080229", "03/31", "Bytes.Date.20080331", 32},
        {2007, 1, 15, "12/15", "Bytes.Date.20061215", "01/15", "Bytes.Date.20070115", 32},
    };
    for (const Case& c : cases) {
        Today(c.y, c.m, c.d);
        // stats is shared across cases, but each case's first date lies outside the other cases'
        // windows.
        stats.Add(c.firstKey, 7);
        const StatsReport r = Build();
        ASSERT_EQ(r.lastMonth.size(), c.points) << c.lastKey;
        EXPECT_EQ(r.lastMonth.front().label, c.firstLabel);
        EXPECT_EQ(r.lastMonth.front().key, c.firstKey);
        EXPECT_EQ(r.lastMonth.front().bytes, 7);
        EXPECT_EQ(r.lastMonth.back().label, c.lastLabel);
        EXPECT_EQ(r.lastMonth.back().key, c.lastKey);
    }
}

// The twelve months end at the latest month before the current one that has bytes, even across
// gaps; only when there is no such month do they end at the current one. Labels read MM/YY and
// empty months show 0. The fourteen-month case drops March 2005 and the current April.
TEST_F(StatsReportTest, LastYearShowsTwelveConsecutiveMonths) {
    struct Case {
        std::string name;
        std::vector<std::pair<std::string, std::int64_t>> months;
        std::vector<std::string> labels;
        std::vector<std::int64_t> bytes;
    };
    const std::vector<Case> cases = {
        {"March and April 2006 viewed in April",
         {{"2006.03", 5}, {"2006.04", 9}},
         {"04/05", "05/05", "06/05", "07/05", "08/05", "09/05", "10/05", "11/05", "12/05", "01/06", "02/06",
          "03/06"},
         {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 5}},
        {"only the current month",
         {{"2006.04", 9}},
         {"05/05", "06/05", "07/05", "08/05", "09/05", "10/05", "11/05", "12/05", "01/06", "02/06", "03/06",
          "04/06"},
         {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 9}},
        {"fourteen months: the latest twelve before the current one",
         {{"2005.03", 1},
          {"2005.04", 2},
          {"2005.05", 3},
          {"2005.06", 4},
          {"2005.07", 5},
          {"2005.08", 6},
          {"2005.09", 7},
          {"2005.10", 8},
          {"2005.11", 9},
          {"2005.12", 10},
          {"2006.01", 11},
          {"2006.02", 12},
          {"2006.03", 13},
          {"2006.04", 14}},
         {"04/05", "05/05", "06/05", "07/05", "08/05", "09/05", "10/05", "11/05", "12/05", "01/06", "02/06",
          "03/06"},
         {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}},
        {"a gap month",
         {{"2005.12", 1}, {"2006.02", 2}, {"2006.04", 3}},
         {"03/05", "04/05", "05/05", "06/05", "07/05", "08/05", "09/05", "10/05", "11/05", "12/05", "01/06",
          "02/06"},
         {0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 2}},
    };
    for (const Case& c : cases) {
        TStatCounters fresh;
        for (const auto& [month, bytes] : c.months)
            fresh.Add("Bytes.YearMonth." + month, bytes);
        const StatsReport r = BuildStatsReport(fresh, Inputs());
        EXPECT_EQ(Labels(r.lastYear), c.labels) << c.name;
        EXPECT_EQ(Bytes(r.lastYear), c.bytes) << c.name;
    }
}

// A window ending at January 2006 starts at February 2005.
TEST_F(StatsReportTest, LastYearKeysNameTheirMonths) {
    stats.Add("Bytes.YearMonth.2006.01", 1);
    const StatsReport r = Build();
    ASSERT_EQ(r.lastYear.size(), 12u);
    EXPECT_EQ(r.lastYear.front().key, "Bytes.YearMonth.2005.02");
    EXPECT_EQ(r.lastYear.back().key, "Bytes.YearMonth.2006.01");
}

// Weekday n holds n bytes, which shows where each day lands. firstDay, counted from Sunday as 1,
// picks the first bar and the row wraps round. dayNames index from Sunday, so a Monday start puts
// So. last.
TEST_F(StatsReportTest, WeekStartsWithTheLocalesFirstDay) {
    for (int n = 1; n <= 7; ++n)
        stats.Add("Bytes.Weekday." + std::to_string(n), n);
    struct Case {
        std::string locale;
        int isoFirstDay; // as Qt's firstDayOfWeek gives it
        std::array<std::string, 7> names;
        std::vector<std::string> labels;
        std::vector<std::int64_t> bytes;
    } const cases[] = {
        {"de_DE",
         1,
         {"So.", "Mo.", "Di.", "Mi.", "Do.", "Fr.", "Sa."},
         {"Mo.", "Di.", "Mi.", "Do.", "Fr.", "Sa.", "So."},
         {2, 3, 4, 5, 6, 7, 1}},
        {"en_US",
         7,
         {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"},
         {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"},
         {1, 2, 3, 4, 5, 6, 7}},
    };
    for (const Case& c : cases) {
        StatsReportInputs in = Inputs();
        in.firstDay = FirstDayFromIsoWeekday(c.isoFirstDay);
        in.dayNames = c.names;
        const StatsReport r = BuildStatsReport(stats, in);
        EXPECT_EQ(Labels(r.weekly), c.labels) << c.locale;
        EXPECT_EQ(Bytes(r.weekly), c.bytes) << c.locale;
        EXPECT_EQ(r.weekly.front().key, "Bytes.Weekday." + std::to_string(in.firstDay)) << c.locale;
    }
}

// ISO runs Monday 1 to Sunday 7 and the counters run Sunday 1 to Saturday 7, so each day maps one
// higher and Sunday wraps to 1; index 0 is unused.
TEST_F(StatsReportTest, FirstDayMapping) {
    const int expected[] = {0, 2, 3, 4, 5, 6, 7, 1};
    for (int iso = 1; iso <= 7; ++iso)
        EXPECT_EQ(FirstDayFromIsoWeekday(iso), expected[iso]) << iso;
}

// Feeds 1 to 12 hold 1000 to 12000 bytes, 78000 in all. The list keeps all twelve, while the pie
// keeps the nine largest plus Other with the remaining 6000, and percentages of 78000 sum to 100.
TEST_F(StatsReportTest, TwelveFeedsGiveNineSlicesAndOther) {
    for (int id = 1; id <= 12; ++id) {
        Feed(id, id * 1000, id);
        subscribed[id] = {"Feed " + std::to_string(id), "http://f/" + std::to_string(id)};
    }
    const StatsReport r = Build();
    ASSERT_EQ(r.feeds.size(), 12u);
    EXPECT_EQ(r.feeds.front().title, "Feed 12");
    EXPECT_EQ(r.feeds.front().downloads, 12);
    EXPECT_EQ(r.feeds.front().bytes, 12000);
    EXPECT_EQ(r.feeds.front().sizeText, FormatSize(2, 12000));
    ASSERT_EQ(r.pie.size(), 10u);
    for (std::size_t i = 0; i < 9; ++i) {
        EXPECT_FALSE(r.pie[i].isOther);
        EXPECT_EQ(r.pie[i].bytes, static_cast<std::int64_t>(12 - i) * 1000); // bytes, not MiB
    }
    EXPECT_TRUE(r.pie[9].isOther);
    EXPECT_EQ(r.pie[9].bytes, 1000 + 2000 + 3000);
    double sum = 0;
    for (const auto& s : r.pie)
        sum += s.percent;
    EXPECT_NEAR(sum, 100.0, 1e-9);
    EXPECT_NEAR(r.pie[0].percent, 12000.0 * 100 / 78000, 1e-9);
}

TEST_F(StatsReportTest, TiesKeepTheCountersOrder) {
    // FeedsByBytes lists 7 (20), 3 (500), 12 (500); the walk runs from the end.
    Feed(3, 500);
    Feed(7, 20);
    Feed(12, 500);
    for (int id : {3, 7, 12})
        subscribed[id] = {"T" + std::to_string(id), ""};
    const StatsReport r = Build();
    ASSERT_EQ(r.feeds.size(), 3u);
    // Walking that order backwards puts 12 ahead of 3 for the shared 500.
    EXPECT_EQ(r.feeds[0].feedID, 12);
    EXPECT_EQ(r.feeds[1].feedID, 3);
    EXPECT_EQ(r.feeds[2].feedID, 7);
}

// A feed missing from the lookup leaves both the list and the pie and adds nothing to Other. An
// untitled feed shows its address, cut to 20 characters in the pie.
TEST_F(StatsReportTest, UnsubscribedAndUntitledFeeds) {
    Feed(1, 5000);
    Feed(2, 4000);
    Feed(3, 3000);
    subscribed[1] = {"", "http://example.invalid/untitled.xml"};
    subscribed[3] = {"Kept", "http://k"};
    // Feed 2 is no longer subscribed.
    const StatsReport r = Build();
    ASSERT_EQ(r.feeds.size(), 2u);
    EXPECT_EQ(r.feeds[0].title, "http://example.invalid/untitled.xml");
    EXPECT_EQ(r.feeds[1].title, "Kept");
    ASSERT_EQ(r.pie.size(), 3u);
    EXPECT_EQ(r.pie[0].label, "http://example.inval"); // cut to 20 characters
    EXPECT_EQ(r.pie[2].label, "Other");
    EXPECT_EQ(r.pie[2].bytes, 0); // not the unsubscribed feed's bytes
}

// CutUtf8 counts characters and never splits a multi-byte sequence. At 20 it keeps the two-byte
// character as the 20th and drops the three-byte one; at 19 both go. Only pie labels are cut.
TEST_F(StatsReportTest, SliceTitlesAreCutOnCharacters) {
    EXPECT_EQ(CutUtf8("abc", 20), "abc");
    EXPECT_EQ(CutUtf8("", 20), "");
    // 19 ASCII letters, then a two-byte and a three-byte character.
    const std::string title = std::string(19, 'a') + "\xC3\xA4" + "\xE2\x82\xAC";
    EXPECT_EQ(CutUtf8(title, 20), std::string(19, 'a') + "\xC3\xA4");
    EXPECT_EQ(CutUtf8(title, 19), std::string(19, 'a'));
    Feed(1, 10);
    subscribed[1] = {title, ""};
    const StatsReport r = Build();
    EXPECT_EQ(r.pie[0].label, std::string(19, 'a') + "\xC3\xA4");
    EXPECT_EQ(r.feeds[0].title, title); // the list keeps the whole title
}

// numText is downloads per day to two decimals, and bytesPerDay is bytes over days rounded half to
// even, so 2.5 gives 2 and 3.5 gives 4. Days are the Bytes.Date counters, or 1 when there are
// none. The 3000000001 case checks that the sum is not cut to 32 bits.
TEST_F(StatsReportTest, TotalsRoundHalfToEven) {
    struct Case {
        std::int64_t downloads, bytes;
        int days;
        std::string numText;
        std::int64_t bytesPerDay;
    } const cases[] = {
        {5, 5, 2, "2.50", 2},  // 2.5 -> 2
        {7, 7, 2, "3.50", 4},  // 3.5 -> 4
        {1, 10, 4, "0.25", 2}, // 2.5 -> 2
        {1, 11, 4, "0.25", 3}, // 2.75 -> 3
        {1, 3000000001LL, 1, "1.00", 3000000001LL},
        {3, 0, 0, "3.00", 0}, // no day counted: one day
    };
    for (const Case& c : cases) {
        TStatCounters s;
        s.Add("Downloads", c.downloads);
        s.Add("Bytes.Downloads", c.bytes);
        // Adds one date per day from 10 January 2006; the value 1 only makes the date exist.
        for (int d = 0; d < c.days; ++d)
            s.Add("Bytes.Date.200601" + std::to_string(10 + d), 1);
        const StatsReport r = BuildStatsReport(s, Inputs());
        EXPECT_EQ(r.totals.numText, c.numText) << c.bytes;
        EXPECT_EQ(r.totals.bytesPerDay, c.bytesPerDay) << c.bytes;
        EXPECT_EQ(r.totals.dlText, FormatSize(2, c.bytesPerDay));
        EXPECT_EQ(r.totals.totNumText, std::to_string(c.downloads));
        EXPECT_EQ(r.totals.totDlText, FormatSize(2, c.bytes));
    }
}

// Totals follow the C library's LC_NUMERIC setting, so a German locale prints a decimal comma. The
// test skips when no such locale is installed, and it restores the old setting right after
// building so later tests keep it.
TEST_F(StatsReportTest, TotalsUseTheLocalesDecimalComma) {
    const std::string saved = std::setlocale(LC_NUMERIC, nullptr);
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8") && !std::setlocale(LC_NUMERIC, "de_DE"))
        GTEST_SKIP() << "no German locale installed";
    stats.Add("Downloads", 5);
    stats.Add("Bytes.Downloads", 3 * 1048576);
    stats.Add("Bytes.Date.20060101", 1);
    stats.Add("Bytes.Date.20060102", 1);
    const StatsReport r = Build();
    std::setlocale(LC_NUMERIC, saved.c_str());
    EXPECT_EQ(r.totals.numText, "2,50");
    EXPECT_EQ(r.totals.totDlText, "3,00MiB");
    EXPECT_DOUBLE_EQ(r.totals.downloadsPerDay, 2.5);
}

} // namespace
} // namespace lumen
