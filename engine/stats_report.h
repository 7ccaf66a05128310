#pragma once
// Everything the statistics view shows, worked out from the download counters
// once, in the view's order: the hourly, daily and weekday bars, the last
// month's and the last year's points, the per-feed rows, the pie and the four
// totals. Values are exact numbers (bytes, and MiB as bytes / 1048576); the
// window only turns them into its locale's texts and charts.
//
// Beyond the plain rules: the last-year chart shows twelve consecutive
// calendar months (0 for a month without downloads), and a subscribed feed
// without a title is shown by its address instead of being left out.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/datetime.h"
#include "engine/stat_counters.h"

namespace lumen {

// A bar or a point of a chart.
struct StatsBar {
    std::string label;
    // The counter it shows ("Bytes.Hour.07", "Bytes.Date.20060309").
    std::string key;
    std::int64_t bytes = 0;
    double mib = 0; // bytes / 1048576
};

struct StatsFeedRow {
    int feedID = 0;
    // The whole title (or the address of an untitled subscription).
    std::string title;
    std::int64_t downloads = 0;
    std::int64_t bytes = 0;
    std::string sizeText; // FormatSize(2, bytes)
};

struct StatsSlice {
    // The title cut to 20 characters; the "Other" text for the last slice.
    std::string label;
    std::int64_t bytes = 0;
    bool isOther = false;
    // Share of all slices in percent; 0 when every slice is 0.
    double percent = 0;
};

struct StatsTotals {
    std::int64_t days = 1; // days with downloads, at least 1
    double downloadsPerDay = 0;
    // Bytes per day rounded half to even.
    std::int64_t bytesPerDay = 0;
    std::int64_t downloads = 0;
    std::int64_t bytes = 0;
    // The four labels' texts, with the C library's decimal separator (the
    // user's once the program has set its locale).
    std::string numText;    // downloads per day, two decimals
    std::string dlText;     // FormatSize(2, bytesPerDay)
    std::string totNumText; // downloads
    std::string totDlText;  // FormatSize(2, bytes)
};

struct StatsReport {
    std::vector<StatsBar> daily;     // 24: hours 00 to 23
    std::vector<StatsBar> monthly;   // 31: days 01 to 31
    std::vector<StatsBar> lastYear;  // 12 consecutive months ("mm/yy"), or none
    std::vector<StatsBar> lastMonth; // same day of the previous month to today ("mm/dd")
    std::vector<StatsBar> weekly;    // 7, from the first day of the week
    std::vector<StatsFeedRow> feeds; // largest first
    std::vector<StatsSlice> pie;     // at most nine named slices, then "Other"
    StatsTotals totals;
};

// A subscription as the view names it.
struct StatsFeedIdentity {
    std::string title;
    std::string url;
};
// Nothing for a feed that is not subscribed (any more).
using StatsFeedLookup = std::function<std::optional<StatsFeedIdentity>(int feedID)>;

struct StatsReportInputs {
    // Today (the time of day is ignored).
    DateTime today = 0;
    // The first day of the week, 1 Sunday to 7 Saturday.
    int firstDay = 1;
    // Short names of weekdays 1 (Sunday) to 7 (Saturday).
    std::array<std::string, 7> dayNames;
    StatsFeedLookup lookup;
    std::string otherLabel = "Other";
};

// Today from AppClock(), the subscriptions from WatcherList(), Sunday first
// with English day names; the window sets firstDay and dayNames from its locale.
StatsReportInputs DefaultStatsReportInputs();

// The identity of the watcher with this FeedID, nothing when there is none.
// Main thread.
std::optional<StatsFeedIdentity> FeedIdentityFromWatchers(int feedID);

// A weekday numbered Monday 1 to Sunday 7 (ISO, and Qt's firstDayOfWeek) as
// 1 Sunday to 7 Saturday.
int FirstDayFromIsoWeekday(int isoWeekday);

// The first maxChars characters of a UTF-8 text, never cut inside a character.
std::string CutUtf8(const std::string& text, std::size_t maxChars);

// Reads every figure once. Counters that do not exist count as 0.
StatsReport BuildStatsReport(const TStatCounters& stats, const StatsReportInputs& in);

} // namespace lumen
