// The statistics view's report worked out from the download counters.
#include "engine/stats_report.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>

#include "core/clock.h"
#include "engine/common_helpers.h"
#include "engine/rss_watcher.h"
#include "engine/watcher_list.h"

namespace lumen {

namespace {

constexpr double kBytesPerMiB = 1048576.0;
// Pie slices named before the rest goes into "Other".
constexpr std::size_t kNamedSlices = 9;
// Pie slice labels are cut to this many UTF-8 characters by CutUtf8.
constexpr std::size_t kSliceTitleChars = 20;

// n with at least two digits ("%.2d").
std::string Two(int n) {
    // 7 gives "07" and 12 stays "12"; a negative number is returned unpadded.
    std::string s = std::to_string(n);
    return (n >= 0 && s.size() < 2) ? "0" + s : s;
}

StatsBar Bar(std::string label, std::string key, std::int64_t bytes) {
    StatsBar bar;
    bar.label = std::move(label);
    bar.key = std::move(key);
    bar.bytes = bytes;
    bar.mib = static_cast<double>(bytes) / kBytesPerMiB;
    return bar;
}

StatsBar CounterBar(const TStatCounters& stats, std::string label, std::string key) {
    // A missing counter reads as 0 from GetCounter, so its bar is 0.
    const std::int64_t bytes = stats.GetCounter(key);
    return Bar(std::move(label), std::move(key), bytes);
}

// "yyyy.mm" as year * 12 + month - 1; false for any other text.
bool ReadYearMonth(const std::string& text, int& index) {
    // The ptr checks require each field to be consumed wholly by digits. Example: "2006.03" gives
    // 2006 * 12 + 3 - 1 = 24074.
    if (text.size() != 7 || text[4] != '.')
        return false;
    int year = 0, month = 0;
    const char* b = text.data();
    if (std::from_chars(b, b + 4, year).ptr != b + 4 || std::from_chars(b + 5, b + 7, month).ptr != b + 7)
        return false;
    if (year < 0 || month < 1 || month > 12)
        return false;
    index = year * 12 + month - 1;
    return true;
}

// Twelve consecutive months ending at the last month of the list, or at the
// one before it when there are two or more (the latest month may still grow).
std::vector<StatsBar> LastYear(const TStatCounters& stats) {
    // BytesByMonth returns names in sorted order, so order lists months oldest first. Names that
    // do not parse are left out of both months and order.
    std::map<int, std::int64_t> months;
    std::vector<int> order;
    for (const MonthBytes& m : stats.BytesByMonth()) {
        int index = 0;
        if (!ReadYearMonth(m.month, index))
            continue;
        months[index] = m.bytes;
        order.push_back(index);
    }
    std::vector<StatsBar> bars;
    if (order.empty())
        return bars;
    // Example: months 2006.01, 2006.05 and 2006.07 give end 2006.05. The bars then run from 06/05
    // to 05/06, with 0 for months without a counter.
    const int end = order.size() >= 2 ? order[order.size() - 2] : order.back();
    for (int index = end - 11; index <= end; ++index) {
        // index / 12 and index % 12 + 1 undo ReadYearMonth. The key repeats AddDownload's
        // YearMonth.%d.%.2d format, so it names the same counter.
        const int year = index / 12;
        const int month = index % 12 + 1;
        const auto it = months.find(index);
        const std::string yyyy = std::to_string(year);
        bars.push_back(Bar(Two(month) + "/" + Two(year % 100), "Bytes.YearMonth." + yyyy + "." + Two(month),
                           it == months.end() ? 0 : it->second));
    }
    return bars;
}

// From the same day of the previous month (its last day when it has no such
// day) up to today, one point per day.
std::vector<StatsBar> LastMonth(const TStatCounters& stats, DateTime today) {
    int year = 0, month = 0, day = 0;
    DecodeDate(today, year, month, day);
    // January steps back to December of the previous year.
    int fromYear = year, fromMonth = month - 1;
    if (fromMonth < 1) {
        fromMonth = 12;
        --fromYear;
    }
    // Example: 31 March 2006 starts at 28 February 2006, giving 32 points, and 31 January starts
    // at 31 December.
    const int fromDay = std::min(day, DaysInMonth(fromYear, fromMonth));
    const auto first = static_cast<long long>(EncodeDate(fromYear, fromMonth, fromDay));
    const auto last = static_cast<long long>(EncodeDate(year, month, day));
    std::vector<StatsBar> bars;
    for (long long d = first; d <= last; ++d) {
        int y = 0, m = 0, dd = 0;
        DecodeDate(static_cast<DateTime>(d), y, m, dd);
        std::string yyyy = std::to_string(y);
        // The year is padded to four digits to match the Date.%.4d%.2d%.2d counters that
        // AddDownload writes.
        while (yyyy.size() < 4)
            yyyy.insert(0, "0");
        bars.push_back(CounterBar(stats, Two(m) + "/" + Two(dd), "Bytes.Date." + yyyy + Two(m) + Two(dd)));
    }
    return bars;
}

std::int64_t RoundedQuotient(std::int64_t value, std::int64_t divisor) {
    // nearbyint rounds in the current rounding mode, half to even by default: 5 / 2 gives 2 and 7
    // / 2 gives 4.
    return static_cast<std::int64_t>(
        std::nearbyint(static_cast<long double>(value) / static_cast<long double>(divisor)));
}

} // namespace

int FirstDayFromIsoWeekday(int isoWeekday) {
    // Monday 1 gives 2, Saturday 6 gives 7, and Sunday 7 gives 0 + 1 = 1.
    return isoWeekday % 7 + 1;
}

std::string CutUtf8(const std::string& text, std::size_t maxChars) {
    std::size_t chars = 0;
    // Only lead bytes are counted. The cut comes at the first lead byte after maxChars characters,
    // so the last character keeps all its continuation bytes. Example: "héllo" with maxChars 2
    // gives "hé", three bytes.
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if ((c & 0xC0) == 0x80)
            continue; // continuation byte
        if (chars == maxChars)
            return text.substr(0, i);
        ++chars;
    }
    return text;
}

std::optional<StatsFeedIdentity> FeedIdentityFromWatchers(int feedID) {
    const auto watcher = WatcherList().FindByFeedID(feedID);
    if (!watcher)
        return std::nullopt;
    return StatsFeedIdentity{watcher->GetTitle(), watcher->GetURL()};
}

StatsReportInputs DefaultStatsReportInputs() {
    StatsReportInputs in;
    in.today = AppClock().Now();
    in.firstDay = 1;
    in.dayNames = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    in.lookup = FeedIdentityFromWatchers;
    return in;
}

StatsReport BuildStatsReport(const TStatCounters& stats, const StatsReportInputs& in) {
    StatsReport r;

    for (int h = 0; h < 24; ++h)
        r.daily.push_back(CounterBar(stats, Two(h), "Bytes.Hour." + Two(h)));
    for (int d = 1; d <= 31; ++d)
        r.monthly.push_back(CounterBar(stats, Two(d), "Bytes.Day." + Two(d)));
    r.lastYear = LastYear(stats);
    r.lastMonth = LastMonth(stats, in.today);

    // A firstDay outside 1 to 7 falls back to Sunday.
    const int firstDay = (in.firstDay >= 1 && in.firstDay <= 7) ? in.firstDay : 1;
    for (int i = 0; i < 7; ++i) {
        // The days rotate from firstDay: with 2 (Monday), n runs 2, 3, 4, 5, 6, 7, 1.
        const int n = (firstDay - 1 + i) % 7 + 1;
        r.weekly.push_back(CounterBar(stats, in.dayNames[static_cast<std::size_t>(n - 1)],
                                      "Bytes.Weekday." + std::to_string(n)));
    }

    std::int64_t other = 0;
    const std::vector<FeedBytes> feeds = stats.FeedsByBytes();
    // FeedsByBytes is ascending, so walking it backwards lists the largest first. Among equal byte
    // counts, the feed whose counter name sorts first comes first.
    for (auto it = feeds.rbegin(); it != feeds.rend(); ++it) {
        // Without a lookup every feed is skipped, so the feed list is empty and the pie holds only
        // Other.
        const std::optional<StatsFeedIdentity> who = in.lookup ? in.lookup(it->feedID) : std::nullopt;
        if (!who)
            continue; // no longer subscribed: neither listed nor counted in Other
        StatsFeedRow row;
        row.feedID = it->feedID;
        row.title = who->title.empty() ? who->url : who->title;
        row.downloads = stats.GetCounter("Feed." + std::to_string(it->feedID));
        row.bytes = it->bytes;
        row.sizeText = FormatSize(2, row.bytes);
        // The first nine subscribed feeds, which are the largest, get their own slices, and every
        // later one adds to Other.
        if (r.pie.size() < kNamedSlices)
            r.pie.push_back(StatsSlice{CutUtf8(row.title, kSliceTitleChars), row.bytes, false, 0});
        else
            other += row.bytes;
        r.feeds.push_back(std::move(row));
    }
    // Other is always the last slice, even at 0 bytes.
    r.pie.push_back(StatsSlice{in.otherLabel, other, true, 0});
    long double pieTotal = 0;
    for (const StatsSlice& s : r.pie)
        pieTotal += static_cast<long double>(s.bytes);
    // Example: slices of 300 and 100 bytes with an Other of 0 give 75, 25 and 0 percent. When
    // every slice is 0, every percent stays 0.
    if (pieTotal > 0)
        for (StatsSlice& s : r.pie)
            s.percent = static_cast<double>(static_cast<long double>(s.bytes) * 100 / pieTotal);

    StatsTotals& t = r.totals;
    t.days = stats.CountDays();
    // days is at least 1, so the per-day figures never divide by zero.
    if (t.days == 0)
        t.days = 1;
    t.downloads = stats.GetCounter("Downloads");
    t.bytes = stats.GetCounter("Bytes.Downloads");
    // Example: 10 downloads over 4 days give 2.5, which numText shows with two decimals.
    t.downloadsPerDay = static_cast<double>(t.downloads) / static_cast<double>(t.days);
    t.bytesPerDay = RoundedQuotient(t.bytes, t.days);
    t.numText = FormatFixed(t.downloadsPerDay, 2);
    t.dlText = FormatSize(2, t.bytesPerDay);
    t.totNumText = std::to_string(t.downloads);
    t.totDlText = FormatSize(2, t.bytes);
    return r;
}

} // namespace lumen
