// The cost of subscribing to and checking many feeds: N feeds of M
// real-shaped items (fixed seed) served on 127.0.0.1 by one server, which
// counts every request each side makes (it sends no validators, so every
// check of either side fetches and parses every feed whole).
//
// 1. Processes, cold, against gPodder (the "gpo" command of the gpodder
//    package, in a private home); gPodder has no in-process form, so both
//    sides run as fresh processes, timed from the fork to their end (wall
//    time and the CPU time of all their threads):
//    - the first check: ours subscribes the N feeds (download nothing) and
//      checks each once in a fresh data folder, against "gpo import" of an
//      OPML list of the same feeds into a fresh home (gpo fetches, parses and
//      stores each feed as it subscribes);
//    - the re-check: in the state each side's first check left (subscribed
//      and checked once), ours opens the data folder, loads its watchers,
//      checks every subscription once and ends, against "gpo update".
//    Ours runs as this executable's driver modes (--first, --recheck), each
//    printing what it did. The sides alternate (which goes first changes each
//    round); each ratio is the median of the rounds' ratios.
// 2. In process, warm, against the bare anchor that does the same work less
//    ours: the fetch of every feed through the same HTTP layer and libxml2's
//    SAX walk over its bytes, on as many threads as the checker pool; ours
//    through the real engine (subscriptions service, watchers, checker pool,
//    database) in a fresh data folder each round: the first check, then the
//    re-check of every feed, which finds every item known.
//
// Every round prints what each side did: requests the server saw, feeds
// fetched, bytes, items parsed or episodes stored, new episodes found.
// Aims: the first check at most 3 times the bare anchor with at most one
// commit per feed; the re-check at most 0.04 times gpo update (processes).
//
// Usage: check_bench [feeds] [items] [rounds] (default 200 200 3). Not a
// test: run it by hand on a quiet machine and a build without sanitizers.
// Exit code 2 when an aim is missed. Without gpo the gPodder figures are left
// out (and said so).
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <curl/curl.h>
#include <libxml/parser.h>
#include <malloc.h>

#include "bench/bench_process.h"
#include "bench/bench_support.h"
#include "bench/feed_farm.h"
#include "core/http_transfer.h"
#include "engine/data.h"
#include "engine/engine.h"
#include "engine/rss_watcher.h"
#include "engine/settings_dm.h"
#include "engine/subscriptions.h"
#include "engine/watcher_list.h"

namespace {

using namespace lumen;
using Clock = std::chrono::steady_clock;

constexpr double kFirstCheckAim = 3.0;
constexpr double kRecheckGpoAim = 0.04;

double Seconds(Clock::time_point from) {
    return std::chrono::duration<double>(Clock::now() - from).count();
}

// The bare anchor: fetch and SAX walk of every feed on threads threads.
double BareFetchAndWalk(const bench::FeedFarm& farm, int threads) {
    const auto start = Clock::now();
    std::atomic<int> next{0};
    std::atomic<bool> failed{false};
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&] {
            for (int i = next++; i < farm.Count(); i = next++) {
                const HttpDocument doc = FetchHttpDocument(farm.Url(i), "bench");
                if (!doc.ok || !bench::SaxWalk(doc.body))
                    failed = true;
            }
        });
    for (auto& w : workers)
        w.join();
    if (failed) {
        std::fprintf(stderr, "bare fetch failed\n");
        std::exit(1);
    }
    return Seconds(start);
}

// ---- our side

// One check of every watcher, as the status pump starts them; returns when
// all have ended.
void CheckAll(TRSSWatcherList& list) {
    const auto watchers = list.Items();
    for (const auto& w : watchers)
        w->LastChecked = 0;
    list.CheckAllIfDue();
    for (;;) {
        const bool busy = std::any_of(watchers.begin(), watchers.end(), [](const auto& w) {
            return w->Queued || w->Checking || w->LastChecked == 0.0;
        });
        if (!busy)
            break;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
}

// What one check of every subscription did.
struct CheckWork {
    double seconds = 0;
    int feeds = 0;             // subscriptions checked
    long long items = 0;       // items of the feeds as parsed
    long long newItems = 0;    // history rows written for items not seen before
    long long chosen = 0;      // episodes chosen for download
    int errors = 0;            // checks that ended with an error
    std::uint64_t commits = 0; // database commits
    long long historyRows = 0; // after the check

    // The line a driver mode prints and the parent reads.
    std::string Line() const {
        char line[256];
        std::snprintf(line, sizeof line, "work %d %lld %lld %lld %d %llu %lld\n", feeds, items, newItems,
                      chosen, errors, static_cast<unsigned long long>(commits), historyRows);
        return line;
    }
    static CheckWork FromLine(const std::string& out) {
        CheckWork w;
        unsigned long long commits = 0;
        const std::size_t at = out.find("work ");
        if (at == std::string::npos ||
            std::sscanf(out.c_str() + at, "work %d %lld %lld %lld %d %llu %lld", &w.feeds, &w.items,
                        &w.newItems, &w.chosen, &w.errors, &commits, &w.historyRows) != 7)
            w.errors = -1;
        w.commits = commits;
        return w;
    }
    std::string Text() const {
        char text[256];
        std::snprintf(text, sizeof text, "feeds checked %d, items parsed %lld, new %lld, chosen %lld%s",
                      feeds, items, newItems, chosen, errors ? ", ERRORS" : "");
        return text;
    }
};

long long HistoryRows(Engine& engine) {
    DataLock lock(engine.Data());
    return engine.Data().DB().GetTableValue("SELECT COUNT(*) FROM History");
}

// CheckAll with what it did; start is when the timed work began.
CheckWork CheckEvery(Engine& engine, Clock::time_point start) {
    CheckWork w;
    const std::uint64_t commits = engine.Data().DB().CommitCount();
    const long long history = HistoryRows(engine);
    CheckAll(engine.Watchers());
    w.seconds = Seconds(start);
    w.commits = engine.Data().DB().CommitCount() - commits;
    w.historyRows = HistoryRows(engine);
    w.newItems = w.historyRows - history;
    for (const auto& watcher : engine.Watchers().Items()) {
        ++w.feeds;
        w.errors += watcher->GetLastError().empty() ? 0 : 1;
        w.chosen += watcher->DownloadCount();
        if (const auto items = watcher->Items())
            w.items += items->Count();
    }
    return w;
}

// The engine on a data folder, as the program makes it.
struct OurEngine {
    TSettingsDM settings;
    std::unique_ptr<Engine> engine;
    explicit OurEngine(const std::string& folder) : settings(folder + "/") {
        settings.DLPathSetting.SetAsString(folder + "/dl");
        EngineOptions options;
        options.data.dataFolder = folder + "/";
        options.data.checkers = settings.LimitCheckersSetting.AsInteger();
        options.startMover = false;
        engine = std::make_unique<Engine>(settings, options);
        engine->Start(); // loads the watchers of the subscriptions stored
    }
};

// Subscribes every feed of the farm (download nothing).
void SubscribeAll(Engine& engine, const std::string& baseUrl, int feeds) {
    for (int i = 0; i < feeds; ++i) {
        NewSubscription s;
        s.url = baseUrl + "/feed/" + std::to_string(i);
        s.title = "Feed " + std::to_string(i);
        s.initialChoice = 2; // download nothing
        if (engine.Subs().Add(s).outcome != AddResult::Added) {
            std::fprintf(stderr, "subscribing failed\n");
            std::exit(1);
        }
    }
}

// Driver modes: the first check in a fresh data folder, or the re-check of
// the folder a first check left; each prints its work line and ends.
int RunDriver(bool first, const std::string& folder, const std::string& baseUrl, int feeds) {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    xmlInitParser();
    const auto start = Clock::now();
    OurEngine ours(folder);
    if (first)
        SubscribeAll(*ours.engine, baseUrl, feeds);
    const CheckWork w = CheckEvery(*ours.engine, start);
    ours.engine->Stop();
    std::fputs(w.Line().c_str(), stdout);
    return w.errors == 0 ? 0 : 1;
}

struct OurRound {
    CheckWork first; // subscribing and the first check
    CheckWork recheck;
    int checkers = 0;
};

OurRound OurChecks(const bench::FeedFarm& farm) {
    OurRound r;
    bench::TempFolder folder;
    OurEngine ours(folder.Path()); // a new database holds no subscription
    r.checkers = ours.engine->Options().data.checkers;
    const auto start = Clock::now();
    SubscribeAll(*ours.engine, farm.BaseUrl(), farm.Count());
    r.first = CheckEvery(*ours.engine, start);
    r.recheck = CheckEvery(*ours.engine, Clock::now());
    ours.engine->Stop();
    return r;
}

// ---- the rounds of processes

struct Side {
    bench::ProcessRun run;
    bench::FarmCounts served;
    std::string work; // what it did besides the fetches
};

void PrintSide(const char* name, const Side& s) {
    std::printf("    %-14s %7.3f s (cpu %7.3f s)  %s; %s\n", name, s.run.wall, s.run.cpu,
                s.served.Text().c_str(), s.work.c_str());
}

Side RunOurs(const bench::FeedFarm& farm, const std::vector<std::string>& args) {
    Side s;
    const bench::FarmCounts before = farm.Counts();
    std::vector<std::string> argv = {bench::SelfPath()};
    argv.insert(argv.end(), args.begin(), args.end());
    s.run = bench::RunProcess(argv, {}, true);
    s.served = farm.Counts() - before;
    const CheckWork w = CheckWork::FromLine(s.run.out);
    if (!s.run.ok || w.errors != 0) {
        std::fprintf(stderr, "our %s failed\n", args[0].c_str());
        std::exit(1);
    }
    s.work = w.Text();
    return s;
}

Side RunGpo(const bench::FeedFarm& farm, const std::string& gpo, const std::string& home,
            const std::vector<std::string>& args) {
    Side s;
    const bench::GpoStore stored = bench::ReadGpoStore(home);
    const bench::FarmCounts before = farm.Counts();
    std::vector<std::string> argv = {gpo};
    argv.insert(argv.end(), args.begin(), args.end());
    s.run = bench::RunProcess(argv, bench::GpoEnvironment(home));
    s.served = farm.Counts() - before;
    if (!s.run.ok) {
        std::fprintf(stderr, "gpo %s failed\n", args[0].c_str());
        std::exit(1);
    }
    const bench::GpoStore now = bench::ReadGpoStore(home);
    char work[160];
    std::snprintf(work, sizeof work, "podcasts %lld, episodes stored %lld, new %lld", now.podcasts,
                  now.episodes, now.episodes - std::max(0LL, stored.episodes));
    s.work = work;
    return s;
}

} // namespace

int main(int argc, char** argv) {
    if (argc >= 3 && (std::strcmp(argv[1], "--first") == 0 || std::strcmp(argv[1], "--recheck") == 0)) {
        const bool first = std::strcmp(argv[1], "--first") == 0;
        return RunDriver(first, argv[2], first && argc > 3 ? argv[3] : "",
                         first && argc > 4 ? std::atoi(argv[4]) : 0);
    }
    const int feeds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
    const int items = argc > 2 ? std::max(1, std::atoi(argv[2])) : 200;
    const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 3;
    curl_global_init(CURL_GLOBAL_DEFAULT);
    xmlInitParser();
    // Freed memory stays with the process, as in a program that has run a
    // while: otherwise every round pays the kernel for fresh pages.
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    mallopt(M_MMAP_THRESHOLD, 1 << 30);

    bench::FeedFarm farm(feeds, items, 1000, "feed");
    const std::string gpo = bench::FindGpo();
    bench::TempFolder folder;
    const std::string opml = folder.Path() + "/feeds.opml";
    {
        std::ofstream out(opml);
        out << "<?xml version=\"1.0\"?>\n<opml version=\"2.0\"><head><title>Bench</title></head><body>\n";
        for (int i = 0; i < farm.Count(); ++i)
            out << "<outline type=\"rss\" text=\"Feed " << i << "\" xmlUrl=\"" << farm.Url(i) << "\"/>\n";
        out << "</body></opml>\n";
    }
    std::printf("%d feeds of %d real-shaped items (%.1f MB), %d rounds\n", feeds, items,
                static_cast<double>(farm.Bytes()) / 1e6, rounds);
    bool met = true;

    // ---- 1. processes, cold
    std::printf("processes, cold (a fresh process per run; gPodder has no in-process form):\n");
    std::vector<double> firstRatios, recheckRatios, recheckCpuRatios, oursFirst, oursRecheck, gpoImport,
        gpoUpdate;
    for (int round = 0; round < rounds; ++round) {
        const std::string ours = folder.Path() + "/ours" + std::to_string(round);
        const std::string home = folder.Path() + "/gpo" + std::to_string(round);
        std::filesystem::create_directories(ours);
        std::filesystem::create_directories(home);
        if (!gpo.empty() && items > 200) // gPodder keeps 200 episodes a podcast unless told otherwise
            bench::RunProcess({gpo, "set", "limit.episodes", std::to_string(items)},
                              bench::GpoEnvironment(home));
        Side first, import, recheck, update;
        const auto runFirst = [&] {
            first = RunOurs(farm, {"--first", ours, farm.BaseUrl(), std::to_string(feeds)});
        };
        const auto runImport = [&] { import = RunGpo(farm, gpo, home, {"import", opml}); };
        const auto runRecheck = [&] { recheck = RunOurs(farm, {"--recheck", ours}); };
        const auto runUpdate = [&] { update = RunGpo(farm, gpo, home, {"update"}); };
        const bool oursLead = round % 2 == 0;
        if (gpo.empty()) {
            runFirst();
            runRecheck();
        } else if (oursLead) {
            runFirst(), runImport(), runRecheck(), runUpdate();
        } else {
            runImport(), runFirst(), runUpdate(), runRecheck();
        }
        std::printf("  round %d, first check:\n", round + 1);
        PrintSide("ours", first);
        if (!gpo.empty())
            PrintSide("gpo import", import);
        std::printf("  round %d, re-check:\n", round + 1);
        PrintSide("ours", recheck);
        if (!gpo.empty())
            PrintSide("gpo update", update);
        oursFirst.push_back(first.run.wall);
        oursRecheck.push_back(recheck.run.wall);
        if (!gpo.empty()) {
            gpoImport.push_back(import.run.wall);
            gpoUpdate.push_back(update.run.wall);
            firstRatios.push_back(first.run.wall / import.run.wall);
            recheckRatios.push_back(recheck.run.wall / update.run.wall);
            recheckCpuRatios.push_back(recheck.run.cpu / update.run.cpu);
        }
        std::error_code ec;
        std::filesystem::remove_all(ours, ec);
        std::filesystem::remove_all(home, ec);
    }
    std::printf("  ours first check:  median %8.3f s\n", bench::Median(oursFirst));
    std::printf("  ours re-check:     median %8.3f s\n", bench::Median(oursRecheck));
    if (gpo.empty()) {
        std::printf("  gPodder figures left out: no gpo command (Debian package gpodder)\n");
    } else {
        const double update = bench::Median(recheckRatios);
        std::printf("  gpo import:        median %8.3f s\n", bench::Median(gpoImport));
        std::printf("  gpo update:        median %8.3f s\n", bench::Median(gpoUpdate));
        std::printf("  first check / gpo import: %.3f\n", bench::Median(firstRatios));
        std::printf("  re-check / gpo update:    %.3f (aim at most %.2f); cpu time %.3f\n", update,
                    kRecheckGpoAim, bench::Median(recheckCpuRatios));
        met = met && update <= kRecheckGpoAim;
    }

    // ---- 2. in process, warm
    OurRound warm = OurChecks(farm); // a first round of each warms the server and the connections up
    BareFetchAndWalk(farm, warm.checkers);
    std::printf("in process, warm (%d checker threads; the bare anchor on as many threads):\n",
                warm.checkers);
    std::vector<double> firstToBare, recheckToBare, bareTimes, firstTimes, recheckTimes;
    bool commitsMet = true, complete = true;
    std::uint64_t commits = 0;
    for (int round = 0; round < rounds; ++round) {
        double bare = 0;
        OurRound ours;
        bench::FarmCounts bareServed, oursServed;
        const auto runOurs = [&] {
            const bench::FarmCounts before = farm.Counts();
            ours = OurChecks(farm);
            oursServed = farm.Counts() - before;
        };
        const auto runBare = [&] {
            const bench::FarmCounts before = farm.Counts();
            bare = BareFetchAndWalk(farm, warm.checkers);
            bareServed = farm.Counts() - before;
        };
        if (round % 2 == 0)
            runOurs(), runBare();
        else
            runBare(), runOurs();
        std::printf("  round %d: bare %.3f s (%s; every feed walked by SAX)\n", round + 1, bare,
                    bareServed.Text().c_str());
        std::printf("           ours first check %.3f s, re-check %.3f s (both: %s)\n"
                    "             first: %s, commits %llu\n             re-check: %s\n",
                    ours.first.seconds, ours.recheck.seconds, oursServed.Text().c_str(),
                    ours.first.Text().c_str(), static_cast<unsigned long long>(ours.first.commits),
                    ours.recheck.Text().c_str());
        bareTimes.push_back(bare);
        firstTimes.push_back(ours.first.seconds);
        recheckTimes.push_back(ours.recheck.seconds);
        firstToBare.push_back(ours.first.seconds / bare);
        recheckToBare.push_back(ours.recheck.seconds / bare);
        commits = std::max(commits, ours.first.commits);
        commitsMet = commitsMet && ours.first.commits <= static_cast<std::uint64_t>(feeds);
        complete = complete && ours.first.errors == 0 && ours.recheck.errors == 0 &&
                   ours.first.historyRows == static_cast<long long>(feeds) * items;
    }
    std::printf("  bare fetch and SAX walk:     median %8.3f s\n", bench::Median(bareTimes));
    std::printf("  subscribing and first check: median %8.3f s  commits %llu (aim at most one per feed)\n",
                bench::Median(firstTimes), static_cast<unsigned long long>(commits));
    std::printf("  re-check:                    median %8.3f s\n", bench::Median(recheckTimes));
    const double first = bench::Median(firstToBare);
    std::printf("  first check / bare: %.2f (aim at most %.2f)\n", first, kFirstCheckAim);
    std::printf("  re-check / bare:    %.2f\n", bench::Median(recheckToBare));
    met = met && first <= kFirstCheckAim && commitsMet && complete;
    if (!complete)
        std::printf("a round's checks reported errors or missed history rows\n");
    return met ? 0 : 2;
}
