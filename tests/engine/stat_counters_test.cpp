/*
 * Checks TStatCounters, which counts each download under total, feed and local-calendar names
 * taken from the clock, keeps a byte sum beside each count, and saves to or loads from a text
 * file. In that file each line is a name, a tab and a value, ending in CRLF, and lines are sorted
 * by name ignoring case. The fixture pins the wall clock and keeps the file in a temporary folder,
 * so saved text can be compared exactly. Tests also cover the dirty flag, damaged input, the
 * file's mode and crash behaviour, closing, threads, and the program-wide instance behind
 * LoadStats, Stats and FreeStats.
 */
#include "engine/stat_counters.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/stat.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/datetime.h"
#include "core/log_sink.h"
#include "tests/support/captured_log.h"
#include "tests/support/fake_clock.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace lumen {
namespace {

// A new fixture per test gives a fresh clock, folder and empty counters; file is the full path of
// stats.dat, which tmp reads back by its bare name.
class StatCountersTest : public ::testing::Test {
protected:
    test::ScopedFakeClock clock;
    test::TempDir tmp;
    std::string file = tmp / "stats.dat";
    TStatCounters stats;

    void At(int year, int month, int day, int hour, int minute) {
        // A local date and time, whatever the machine's time zone.
        clock.SetWallTimeT(TimeTFromDateTime(EncodeDate(year, month, day) + EncodeTime(hour, minute, 0, 0)));
    }
};

// One download on an empty set writes FirstHit plus a count and a byte sum for each of nine names.
// Thursday is Weekday.5 because Sunday counts as 1, and sorting ignores case, so every Bytes. line
// comes first.
TEST_F(StatCountersTest, FirstDownloadWritesTheEighteenCountersAndFirstHit) {
    At(2006, 3, 9, 7, 30); // a Thursday
    stats.AddDownload(12, 1000);
    stats.SaveToFile(file);
    EXPECT_EQ(tmp.ReadFile("stats.dat"), "Bytes.Date.20060309\t1000\r\n"
                                         "Bytes.Day.09\t1000\r\n"
                                         "Bytes.Downloads\t1000\r\n"
                                         "Bytes.Feed.12\t1000\r\n"
                                         "Bytes.Hour.07\t1000\r\n"
                                         "Bytes.Month.03\t1000\r\n"
                                         "Bytes.Weekday.5\t1000\r\n"
                                         "Bytes.Year.2006\t1000\r\n"
                                         "Bytes.YearMonth.2006.03\t1000\r\n"
                                         "Date.20060309\t1\r\n"
                                         "Day.09\t1\r\n"
                                         "Downloads\t1\r\n"
                                         "Feed.12\t1\r\n"
                                         "FirstHit\t38785\r\n"
                                         "Hour.07\t1\r\n"
                                         "Month.03\t1\r\n"
                                         "Weekday.5\t1\r\n"
                                         "Year.2006\t1\r\n"
                                         "YearMonth.2006.03\t1\r\n");
}

// Hours keep two digits, so midnight is Hour.00; the cases cross a year end and reach both ends of
// the week.
TEST_F(StatCountersTest, CalendarPartsFollowLocalTime) {
    const struct {
        int year, month, day, hour;
        const char* date;
        const char* weekday;
        const char* hourName;
    } cases[] = {
        {2007, 12, 31, 23, "Date.20071231", "Weekday.2", "Hour.23"}, // a Monday
        {2010, 1, 3, 0, "Date.20100103", "Weekday.1", "Hour.00"},    // a Sunday
        {2010, 1, 9, 12, "Date.20100109", "Weekday.7", "Hour.12"},   // a Saturday
    };
    for (const auto& c : cases) {
        TStatCounters counters;
        // Minute 59 checks that the hour is taken as it stands, not rounded up.
        At(c.year, c.month, c.day, c.hour, 59);
        counters.AddDownload(1, 5);
        EXPECT_EQ(counters.GetCounter(c.date), 1) << c.date;
        EXPECT_EQ(counters.GetCounter(std::string("Bytes.") + c.weekday), 5) << c.date;
        EXPECT_EQ(counters.GetCounter(c.hourName), 1) << c.date;
    }
}

// The later two downloads fall in April, so Month.04 is 2. FirstHit keeps its first value, an
// unknown name reads 0, and CountDays gives 2 for the two dates.
TEST_F(StatCountersTest, CountsAccumulateAndFirstHitStays) {
    At(2006, 3, 9, 7, 30);
    stats.AddDownload(12, 1000);
    At(2006, 4, 1, 8, 0);
    stats.AddDownload(12, 500);
    stats.AddDownload(3, 1);
    EXPECT_EQ(stats.GetCounter("Downloads"), 3);
    EXPECT_EQ(stats.GetCounter("Bytes.Downloads"), 1501);
    EXPECT_EQ(stats.GetCounter("Feed.12"), 2);
    EXPECT_EQ(stats.GetCounter("Bytes.Feed.12"), 1500);
    EXPECT_EQ(stats.GetCounter("Month.04"), 2);
    EXPECT_EQ(stats.GetCounter("FirstHit"), 38785);
    EXPECT_EQ(stats.GetCounter("NoSuchCounter"), 0);
    EXPECT_EQ(stats.CountDays(), 2);
}

// FirstHit gets the same value at 23:59 as at 07:30 on that day, so the time of day does not
// change it. Negative deltas are kept, and later adds leave FirstHit alone.
TEST_F(StatCountersTest, AddCreatesFirstHitOnlyWhenEmpty) {
    At(2006, 3, 9, 23, 59);
    stats.Add("Something", -3);
    EXPECT_EQ(stats.GetCounter("FirstHit"), 38785);
    EXPECT_EQ(stats.GetCounter("Something"), -3);
    At(2007, 1, 1, 0, 0);
    stats.Add("Else", 1);
    EXPECT_EQ(stats.GetCounter("FirstHit"), 38785);
}

TEST_F(StatCountersTest, ByteCountsAreSixtyFourBit) {
    // Two downloads of 3221225472 bytes sum to 6442450944, beyond 32 bits; the sum must hold in
    // memory, in the file and after a reload.
    const std::int64_t threeGiB = 3LL * 1024 * 1024 * 1024;
    stats.AddDownload(1, threeGiB);
    stats.AddDownload(1, threeGiB);
    EXPECT_EQ(stats.GetCounter("Bytes.Downloads"), 2 * threeGiB);
    stats.SaveToFile(file);
    EXPECT_NE(tmp.ReadFile("stats.dat").find("Bytes.Downloads\t6442450944\r\n"), std::string::npos);
    TStatCounters reread;
    reread.LoadFromFile(file);
    EXPECT_EQ(reread.GetCounter("Bytes.Feed.1"), 2 * threeGiB);
}

// Matching ignores case, so Add joins the loaded downloads line, giving 6, and the upper-case date
// line counts as a day.
TEST_F(StatCountersTest, NamesAreCaseInsensitive) {
    tmp.WriteFile("stats.dat", "downloads\t5\r\nBYTES.DATE.20060309\t7\r\n");
    stats.LoadFromFile(file);
    stats.Add("Downloads", 1);
    EXPECT_EQ(stats.GetCounter("DOWNLOADS"), 6);
    EXPECT_EQ(stats.CountDays(), 1);
    stats.SaveToFile(file);
    // The name keeps the case it was first stored with; order ignores case.
    EXPECT_EQ(tmp.ReadFile("stats.dat"), "BYTES.DATE.20060309\t7\r\ndownloads\t6\r\n");
}

// Mixed case, a negative value and the largest int64, already in order with FirstHit present, must
// come back byte for byte; loading alone leaves the set clean.
TEST_F(StatCountersTest, LoadSaveRoundTripIsExact) {
    const std::string text = "a\t1\r\nB\t-2\r\nc.d\t9223372036854775807\r\nFirstHit\t38785\r\n";
    tmp.WriteFile("stats.dat", text);
    stats.LoadFromFile(file);
    EXPECT_FALSE(stats.Dirty());
    stats.SaveToFile(file);
    EXPECT_EQ(tmp.ReadFile("stats.dat"), text);
}

// The file is owner read and write only, and a save killed at the replace-written crash point must
// leave the first save's text in place.
TEST_F(StatCountersTest, TheFileIsPrivateAndAKillWhileSavingKeepsTheOldOne) {
    stats.Add("Downloads", 1);
    stats.SaveToFile(file);
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777u, 0600u);
    const std::string saved = tmp.ReadFile("stats.dat");
    stats.Add("Downloads", 1);
    ASSERT_TRUE(test::KilledAtCrashPoint("replace-written", [&] { stats.SaveToFile(file); }));
    EXPECT_EQ(tmp.ReadFile("stats.dat"), saved);
}

TEST_F(StatCountersTest, DamagedLinesAreSkippedAndLogged) {
    test::CapturedLog log;
    tmp.WriteFile("stats.dat", "Downloads\t3\r\n"
                               "garbage\r\n"
                               "Feed.1\tabc\r\n"
                               "Feed.2\t\r\n"
                               "Downloads\t9\r\n"
                               "\t5\r\n"
                               "\r\n"
                               "Feed.4\t12x\r\n"
                               "Feed.3\t7\n"
                               "Feed.5\t99999999999999999999\r\n"
                               "Feed.6\t1");
    stats.LoadFromFile(file);
    EXPECT_EQ(stats.GetCounter("Downloads"), 3);
    EXPECT_EQ(stats.GetCounter("Feed.3"), 7);
    EXPECT_EQ(stats.GetCounter("Feed.6"), 1);
    for (const char* name : {"garbage", "Feed.1", "Feed.2", "Feed.4", "Feed.5"})
        EXPECT_EQ(stats.GetCounter(name), 0) << name;
    EXPECT_FALSE(stats.Dirty());
    std::vector<std::string> skipped;
    for (const auto& line : log.Lines())
        skipped.push_back(line.back());
    const std::vector<int> badLines = {2, 3, 4, 5, 6, 7, 8, 10};
    ASSERT_EQ(skipped.size(), badLines.size());
    for (std::size_t i = 0; i < badLines.size(); ++i)
        EXPECT_EQ(skipped[i], "Skipped unreadable line " + std::to_string(badLines[i]) + " of " + file);
}

// Loading a missing file drops even unsaved counters and leaves a clean, empty set.
TEST_F(StatCountersTest, MissingFileStartsEmpty) {
    stats.Add("Downloads", 4);
    stats.LoadFromFile(tmp / "none.dat");
    EXPECT_EQ(stats.GetCounter("Downloads"), 0);
    EXPECT_FALSE(stats.Dirty());
    EXPECT_EQ(stats.CountDays(), 0);
    EXPECT_TRUE(stats.FeedsByBytes().empty());
    EXPECT_TRUE(stats.BytesByMonth().empty());
}

TEST_F(StatCountersTest, DirtyFollowsChanges) {
    EXPECT_FALSE(stats.Dirty());
    stats.Add("x", 1);
    EXPECT_TRUE(stats.Dirty());
    stats.SaveToFile(file);
    EXPECT_FALSE(stats.Dirty());
    stats.AddDownload(1, 1);
    EXPECT_TRUE(stats.Dirty());
    // A load clears the flag even with unsaved changes pending.
    stats.LoadFromFile(file);
    EXPECT_FALSE(stats.Dirty());
}

// Only Bytes.Feed. followed by a number makes an entry, so Feed.99, which lacks a byte sum, is
// absent; entries run from fewest bytes up.
TEST_F(StatCountersTest, FeedsByBytesOrdersByBytesThenLaterNameFirst) {
    stats.Add("Bytes.Feed.3", 500);
    stats.Add("Bytes.Feed.7", 20);
    stats.Add("Bytes.Feed.12", 500);
    stats.Add("Bytes.Feed.40", 10000);
    stats.Add("Bytes.Feeder", 1);    // not a feed counter
    stats.Add("Bytes.Feed.junk", 1); // carries no feed number
    stats.Add("Feed.99", 1);
    const auto feeds = stats.FeedsByBytes();
    std::vector<int> ids;
    std::vector<std::int64_t> bytes;
    for (const auto& f : feeds) {
        ids.push_back(f.feedID);
        bytes.push_back(f.bytes);
    }
    // Bytes.Feed.3 sorts after Bytes.Feed.12 as text, so it comes first among the 500s.
    EXPECT_EQ(ids, (std::vector<int>{7, 3, 12, 40}));
    EXPECT_EQ(bytes, (std::vector<std::int64_t>{20, 500, 500, 10000}));
}

TEST_F(StatCountersTest, BytesByMonthInNameOrder) {
    for (const char* month : {"2006.11", "2007.02", "2006.03"})
        stats.Add(std::string("Bytes.YearMonth.") + month, 100);
    stats.Add("YearMonth.2005.01", 1);
    stats.Add("Bytes.Year.2006", 1);
    // Only Bytes.YearMonth. names count, and name order of YYYY.MM text is date order.
    const auto months = stats.BytesByMonth();
    ASSERT_EQ(months.size(), 3u);
    EXPECT_EQ(months[0].month, "2006.03");
    EXPECT_EQ(months[1].month, "2006.11");
    EXPECT_EQ(months[2].month, "2007.02");
    EXPECT_EQ(months[2].bytes, 100);
}

// After Close saves, the set reads as empty and drops every add; a second Close leaves the file as
// the first one wrote it.
TEST_F(StatCountersTest, CloseSavesOnceAndThenIgnoresEverything) {
    stats.AddDownload(5, 10);
    stats.Close(file);
    const std::string saved = tmp.ReadFile("stats.dat");
    EXPECT_NE(saved.find("Downloads\t1\r\n"), std::string::npos);
    // Download threads that finish late count into nothing.
    stats.AddDownload(5, 10);
    stats.Add("Downloads", 1);
    EXPECT_EQ(stats.GetCounter("Downloads"), 0);
    EXPECT_EQ(stats.CountDays(), 0);
    EXPECT_TRUE(stats.FeedsByBytes().empty());
    stats.Close(file);
    EXPECT_EQ(tmp.ReadFile("stats.dat"), saved);
}

TEST_F(StatCountersTest, CloseWithoutChangesWritesNothing) {
    stats.LoadFromFile(file);
    stats.Close(file);
    // Nothing changed, so Close writes no file.
    EXPECT_FALSE(tmp.Exists("stats.dat"));
}

TEST_F(StatCountersTest, FailedFinalSaveIsLoggedNotRaised) {
    test::CapturedLog log;
    stats.Add("x", 1);
    // The folder does not exist, so the save fails; Close logs one line instead of throwing.
    EXPECT_NO_THROW(stats.Close(tmp / "no/such/folder/stats.dat"));
    ASSERT_EQ(log.Lines().size(), 1u);
    EXPECT_EQ(log.Lines()[0].back().rfind("Cannot save the statistics: ", 0), 0u);
}

// Four threads each add 250 downloads of 2 bytes, one thread per feed 0 to 3, so totals must be
// exactly 1000 and 2000 and feed 2 must have 250.
TEST_F(StatCountersTest, ConcurrentCountsLoseNothing) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([this, t] {
            for (int i = 0; i < 250; ++i)
                stats.AddDownload(t, 2);
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(stats.GetCounter("Downloads"), 1000);
    EXPECT_EQ(stats.GetCounter("Bytes.Downloads"), 2000);
    EXPECT_EQ(stats.GetCounter("Feed.2"), 250);
}

TEST_F(StatCountersTest, ProgramCountersLoadAndSaveThroughTheSeam) {
    tmp.WriteFile("stats.dat", "Downloads\t41\r\n");
    // The final save closes the program's counters for good: run it in a child
    // process so the other tests of this binary keep working counters.
    EXPECT_EXIT(
        {
            LoadStats(file);
            const bool loaded = Stats().GetCounter("Downloads") == 41;
            Stats().AddDownload(1, 1);
            FreeStats(file);
            Stats().AddDownload(1, 1);
            const bool ignoredAfterClose = Stats().GetCounter("Downloads") == 0;
            std::exit(loaded && ignoredAfterClose ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    // The child loaded 41 and FreeStats saved one more download, so the file reads 42.
    EXPECT_NE(tmp.ReadFile("stats.dat").find("Downloads\t42\r\n"), std::string::npos);
}

} // namespace
} // namespace lumen
