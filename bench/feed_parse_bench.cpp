// Feed parsing cost against libxml2 alone, for three feeds of a fixed seed:
// 5,000 items with long notes (about 10 MB), 5,000 items with one-line notes,
// and 730 real-shaped items (about 1.6 MB: iTunes tags, many namespaces,
// long CDATA notes). Each is parsed in turns by TRSSFeed (document, items,
// dates) and by a bare libxml2 read of the same bytes; the best time of each
// (thread CPU time) and their ratio are printed. Aim: at most 1.30.
//
// Then a check's decision: a watcher checks the short-note and the
// real-shaped feed against a database of 25,000 history rows that holds
// every item of the feed (a later check that finds nothing new), timed
// without the transfer and compared with the parse alone. Aim: at most 1.50.
// The first such check also refreshes the rows of the listed items; it is
// printed on its own.
//
// Usage: feed_parse_bench [rounds] [long|short|real] (default 7 rounds, all
// feeds). Not a test: run it by hand on
// a quiet machine and a build without sanitizers. Exit code 2 when an aim is
// missed.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>

#include <libxml/parser.h>
#include <malloc.h>

#include "bench/bench_feeds.h"
#include "bench/bench_support.h"
#include "core/clock.h"
#include "engine/data.h"
#include "engine/rss.h"
#include "engine/rss_watcher.h"
#include "engine/settings_dm.h"

namespace {

using namespace lumen;

// The thread's CPU time: a busy machine delays the run but hardly changes it.
struct Clock {
    using time_point = double;
    static double now() { return bench::CpuSeconds(CLOCK_THREAD_CPUTIME_ID); }
};

constexpr double kParseAim = 1.30;
constexpr double kDecisionAim = 1.50;
constexpr int kHistoryRows = 25000;

double Seconds(Clock::time_point from) {
    return Clock::now() - from;
}

// Merges the blocks the previous run freed before the clock starts: glibc
// merges them at the next large request, and whichever run comes next would
// pay for the other's frees.
void SettleHeap() {
    void* volatile block = std::malloc(1 << 20);
    std::free(block);
}

double BareParse(const std::string& bytes) {
    SettleHeap();
    const auto start = Clock::now();
    xmlDocPtr doc = xmlReadMemory(bytes.data(), static_cast<int>(bytes.size()), nullptr, nullptr,
                                  XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (!doc) {
        std::fprintf(stderr, "bare parse failed\n");
        std::exit(1);
    }
    xmlFreeDoc(doc);
    return Seconds(start);
}

double FullParse(const std::string& bytes, int expectedItems) {
    SettleHeap();
    const auto start = Clock::now();
    TRSSFeed feed;
    feed.ParseData(bytes);
    const double t = Seconds(start);
    if (feed.Items().Count() != expectedItems || feed.Items()[expectedItems - 1].PubDate == 0) {
        std::fprintf(stderr, "feed parse gave %d items\n", feed.Items().Count());
        std::exit(1);
    }
    return t;
}

struct ParseTimes {
    double bare = 1e30;
    double full = 1e30;
};

ParseTimes TimeParse(const std::string& bytes, int items, int rounds) {
    ParseTimes best;
    for (int round = 0; round < rounds; ++round) {
        best.bare = std::min(best.bare, BareParse(bytes));
        best.full = std::min(best.full, FullParse(bytes, items));
    }
    return best;
}

// A check of the feed by a watcher whose history holds every item of it,
// among kHistoryRows rows. Returns the best time of rounds checks; first
// gets the time of the first one, which refreshes the rows.
double TimeDecision(const std::string& bytes, int rounds, double& first, std::size_t& refreshed) {
    bench::TempFolder folder;
    TSettingsDM settings(folder.Path());
    settings.DLPathSetting.SetAsString(folder.Path() + "/dl");
    settings.FloodLimitSetting.SetAsInteger(10);
    DataOptions options;
    options.dataFolder = folder.Path() + "/";
    options.checkerPool = std::make_shared<bench::NoPool>();
    options.downloaderPool = std::make_shared<bench::NoPool>();
    SetData(std::make_unique<TData>(options));

    TRSSFeed parsed;
    parsed.ParseData(bytes);
    const std::int64_t feedID = Data().AddFeed("http://feeds.example/bench", "Bench");
    {
        DataLock lock(Data());
        TSQLiteDatabase& db = Data().DB();
        db.BeginTransaction();
        // Recorded a day ago: the first check refreshes them.
        const DateTime recorded = AppClock().Now() - 1;
        int rows = 0;
        for (const TRSSItem& item : parsed.Items()) {
            db.ExecSQL("INSERT INTO History (FeedID, GUID, Added) VALUES (?, ?, ?)",
                       {feedID, item.ItemKey(), recorded});
            ++rows;
        }
        for (int i = 0; rows < kHistoryRows; ++i, ++rows)
            db.ExecSQL("INSERT INTO History (FeedID, GUID, Added) VALUES (?, ?, ?)",
                       {feedID + 1 + i % 100, "https://media.example/other/" + std::to_string(i) + ".mp3",
                        recorded});
        db.Commit();
    }

    auto watcher = TRSSWatcher::Create("http://feeds.example/bench", static_cast<int>(feedID), 0, 1.0 / 24,
                                       false, "Bench", false);
    double best = 1e30;
    for (int round = 0; round <= rounds; ++round) {
        const std::uint64_t commits = Data().DB().CommitCount();
        SettleHeap();
        const auto start = Clock::now();
        watcher->CheckDocument(bytes);
        const double t = Seconds(start);
        if (!watcher->GetLastError().empty() || watcher->DownloadCount() != 0) {
            std::fprintf(stderr, "check failed: %s\n", watcher->GetLastError().c_str());
            std::exit(1);
        }
        if (round == 0) {
            first = t;
            refreshed = Data().DB().CommitCount() - commits;
        } else {
            best = std::min(best, t);
        }
    }
    SetData(nullptr);
    return best;
}

} // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    // An optional shape name ("long", "short", "real") runs that feed only.
    const std::string only = argc > 2 ? argv[2] : "";
    xmlInitParser();
    // Freed memory stays with the process between rounds: otherwise each round
    // pays the kernel for fresh pages, as much as the parse itself on some
    // machines, and the order of the rounds decides the ratios.
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    mallopt(M_MMAP_THRESHOLD, 1 << 30);
    bool met = true;

    const struct {
        bench::FeedShape shape;
        int items;
        bool decision;
    } feeds[] = {
        {bench::FeedShape::LongNotes, 5000, false},
        {bench::FeedShape::ShortNotes, 5000, true},
        {bench::FeedShape::RealShaped, 730, true},
    };
    for (const auto& f : feeds) {
        if (!only.empty() && std::string(bench::ShapeName(f.shape)).rfind(only, 0) != 0)
            continue;
        const std::string bytes = bench::GenerateFeed(f.shape, f.items);
        const ParseTimes t = TimeParse(bytes, f.items, rounds);
        const double ratio = t.full / t.bare;
        met = met && ratio <= kParseAim;
        std::printf("%s: %d items, %.2f MB\n", bench::ShapeName(f.shape), f.items,
                    static_cast<double>(bytes.size()) / 1e6);
        std::printf("  bare libxml2 parse:   %8.2f ms\n", t.bare * 1e3);
        std::printf("  feed parse:           %8.2f ms  ratio %.2f (aim at most %.2f)\n", t.full * 1e3, ratio,
                    kParseAim);
        if (!f.decision)
            continue;
        double first = 0;
        std::size_t commits = 0;
        const double decision = TimeDecision(bytes, rounds, first, commits);
        const double decisionRatio = decision / t.full;
        met = met && decisionRatio <= kDecisionAim;
        std::printf("  parse + decision against %d history rows:\n", kHistoryRows);
        std::printf("    first check (refreshes the listed rows, %zu commit): %8.2f ms\n", commits,
                    first * 1e3);
        std::printf("    later checks:         %8.2f ms  ratio to the parse %.2f (aim at most %.2f)\n",
                    decision * 1e3, decisionRatio, kDecisionAim);
    }
    return met ? 0 : 2;
}
