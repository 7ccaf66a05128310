// The cost of subscribing, on both roads a user takes, against gPodder's
// command line tool (the "gpo" command of the gpodder package, in a private
// HOME and GPODDER_HOME). Feeds of 200 real-shaped items (fixed seed) are
// served on 127.0.0.1 by one server, which counts every request of each side.
//
//  - One address, as the add dialog subscribes it: the one feed probe
//    (ProbeFeedOutcome, the feed read kept), the subscription added with the
//    probed feed and "Just the latest episode", its first check (which takes
//    the probed feed instead of fetching it again) until its records are
//    written; beside "gpo subscribe <address>" (which fetches, parses and
//    stores the feed). The two processes start unlike programs: ours is a
//    small driver (its settings module and database, no window), gPodder's a
//    Python interpreter that loads its whole program. So each side's empty
//    start is timed as well, in the same pairs - ours: the driver opening its
//    settings and database and closing them (--empty); gPodder's: "gpo list"
//    in a fresh home (settings and database made, nothing listed) - and the
//    case gives two ratios: whole processes, and the subscription alone (the
//    median of each side's time beyond its empty start, over three times as
//    many pairs, since the differences are small). Neither side shows a
//    window: the add dialog's own cost is not in it.
//  - A selection of N feeds, as the import wizard subscribes it: an OPML file
//    read, every feed probed (AddMany: side by side, stored in one
//    transaction), the selection subscribed with "Just the latest episode"
//    and the first checks run until their records are written; beside
//    "gpo import" of the same OPML file. "serial" is the same road the way
//    the wizard took it before a selection became one step: each feed probed
//    on the calling thread, stored in a transaction of its own and fetched
//    again by its first check.
//
// Both sides run as fresh processes on a fresh data folder or home, timed
// from the fork to their end (wall time and the CPU time of all their
// threads); ours are this executable's driver modes (--one, --road,
// --serial, --empty), each printing what it did. The sides of a pair run one after the
// other, in alternating order; each ratio is the median of the pairs' ratios
// (ours / gPodder's). Every pair prints what each side did: subscriptions
// added, requests the server saw, feeds fetched, items read or episodes
// stored. Aim: a selection at most 0.1 × gpo import at 200 and 500 feeds.
//
// Usage: subscribe_bench [pairs] [feeds...] (default 3 pairs, 200 feeds;
// "subscribe_bench 3 200 500" for both sizes of the aim: gPodder takes
// minutes for 500 feeds). Needs `gpo` (Debian package gpodder) for the ratios; without it the
// absolute figures are printed and the ratios are left out. Not a test: run
// it by hand on a quiet machine and a build without sanitizers. Exit code 2
// when the aim is missed.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <curl/curl.h>
#include <libxml/parser.h>

#include "bench/bench_process.h"
#include "bench/bench_support.h"
#include "bench/feed_farm.h"
#include "core/nw_utils.h"
#include "engine/data.h"
#include "engine/download_host.h"
#include "engine/engine_subscriptions.h"
#include "engine/import/opml_import.h"
#include "engine/opml_export.h"
#include "engine/rss.h"
#include "engine/rss_watcher.h"
#include "engine/settings_dm.h"
#include "engine/watcher_list.h"

namespace {

using namespace lumen;

constexpr int kItems = 200;
constexpr double kAim = 0.1;
constexpr int kJustTheLatest = 1; // the add dialog's and the wizard's default choice

// ---- our side, in a process of its own

// Waits until every watcher has had its first check written.
void WaitForFirstChecks() {
    for (;;) {
        const auto items = WatcherList().Items();
        const bool busy = std::any_of(items.begin(), items.end(), [](const auto& w) {
            return w->NewSubscription || w->Queued || w->Checking || w->LastChecked == 0.0;
        });
        if (!busy)
            return;
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
}

enum class Road { Empty, One, Selection, Serial };

// source: the address (One) or the OPML file; Empty takes none and only
// opens and closes what every road opens.
int RunRoad(Road road, const std::string& source, const std::string& folder) {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    xmlInitParser();
    TSettingsDM settings(folder);
    settings.DLPathSetting.SetAsString(folder + "/dl");
    DataOptions options;
    options.dataFolder = folder + "/";
    options.checkers = settings.LimitCheckersSetting.AsInteger();
    SetData(std::make_unique<TData>(options));
    // The chosen episodes are not fetched: the road ends with the records.
    SetNewDownloadFactory([](const TDownloadRequest&) -> std::shared_ptr<IDownload> { return nullptr; });

    SubscriptionsDeps deps(Data(), WatcherList());
    EngineSubscriptions subs(deps);
    std::size_t wanted = road == Road::Empty ? 0 : 1, added = 0;
    if (road == Road::Empty) {
        // The set-up above and the close below: the driver's empty start.
    } else if (road == Road::One) {
        // The add dialog's road: the probe (the window runs it on a thread of
        // its own while its events run), then the subscription with the feed read.
        std::string title;
        std::shared_ptr<TRSSFeed> loaded;
        if (ProbeFeedOutcome(source, title, &loaded) == ProbeOutcome::Feed) {
            NewSubscription s;
            s.url = source;
            s.title = title;
            s.initialChoice = kJustTheLatest;
            s.loadedFeed = std::move(loaded);
            added += subs.Add(s).outcome == AddResult::Added;
        }
    } else {
        const TNewFeedList feeds = LoadOPMLFile(source);
        wanted = feeds.size();
        std::vector<NewSubscription> selection;
        for (const TNewFeed& feed : feeds)
            selection.push_back(NewSubscription{feed.URL, feed.Title, -1, true, kJustTheLatest,
                                                road == Road::Selection, nullptr});
        if (road == Road::Serial) {
            for (NewSubscription& s : selection) {
                std::string title = s.title;
                if (!ProbeFeed(s.url, title))
                    continue;
                s.title = title;
                added += subs.Add(s).outcome == AddResult::Added;
            }
        } else {
            for (const AddResult& r : subs.AddMany(selection))
                added += r.outcome == AddResult::Added;
        }
    }
    // The status pump's next tick starts the first checks.
    WatcherList().CheckAllIfDue();
    WaitForFirstChecks();
    long long history = 0, items = 0;
    {
        DataLock lock(Data());
        history = Data().DB().GetTableValue("SELECT COUNT(*) FROM History");
    }
    for (const auto& w : WatcherList().Items())
        if (const auto read = w->Items())
            items += read->Count();
    Data().CloseAndBackup();
    std::printf("work %zu %lld %lld\n", added, items, history);
    if (added != wanted || history != static_cast<long long>(added) * (kItems - 1)) {
        std::fprintf(stderr, "road: %zu of %zu feeds added, %lld history rows\n", added, wanted, history);
        return 1;
    }
    std::fflush(stdout);
    _exit(0); // as the program ends
}

// ---- the parent: the pairs

struct Side {
    bench::ProcessRun run;
    bench::FarmCounts served;
    std::string work;
};

void PrintSide(const char* name, const Side& s) {
    std::printf("    %-16s %7.3f s (cpu %7.3f s)  %s; %s\n", name, s.run.wall, s.run.cpu,
                s.served.Text().c_str(), s.work.c_str());
}

Side RunOurs(const bench::FeedFarm& farm, const char* mode, const std::string& source,
             const std::string& folder) {
    ForceFolders(folder);
    Side s;
    const bench::FarmCounts before = farm.Counts();
    s.run = bench::RunProcess({bench::SelfPath(), mode, source, folder}, {}, true);
    s.served = farm.Counts() - before;
    std::size_t added = 0;
    long long items = 0, history = 0;
    const std::size_t at = s.run.out.find("work ");
    if (!s.run.ok || at == std::string::npos ||
        std::sscanf(s.run.out.c_str() + at, "work %zu %lld %lld", &added, &items, &history) != 3) {
        std::fprintf(stderr, "our road %s failed\n", mode);
        std::exit(1);
    }
    char work[160];
    std::snprintf(work, sizeof work, "subscriptions added %zu, items read %lld, history rows %lld", added,
                  items, history);
    s.work = work;
    return s;
}

Side RunGpo(const bench::FeedFarm& farm, const std::vector<std::string>& args, const std::string& home) {
    ForceFolders(home);
    Side s;
    const bench::FarmCounts before = farm.Counts();
    std::vector<std::string> argv = {"gpo"};
    argv.insert(argv.end(), args.begin(), args.end());
    s.run = bench::RunProcess(argv, bench::GpoEnvironment(home));
    s.served = farm.Counts() - before;
    const bench::GpoStore stored = bench::ReadGpoStore(home);
    if (!s.run.ok) {
        std::fprintf(stderr, "gpo %s failed\n", args[0].c_str());
        std::exit(1);
    }
    char work[160];
    std::snprintf(work, sizeof work, "subscriptions added %lld, episodes stored %lld", stored.podcasts,
                  stored.episodes);
    s.work = work;
    return s;
}

// The pairs of one road: each side's wall times and the pairs' ratios.
struct Pairs {
    std::vector<double> ours, theirs, ratios, cpuRatios;
    void Add(const Side& o, const Side& t) {
        ours.push_back(o.run.wall);
        theirs.push_back(t.run.wall);
        ratios.push_back(o.run.wall / t.run.wall);
        cpuRatios.push_back(o.run.cpu / t.run.cpu);
    }
};

// Runs the sides of a pair, in the given order or its reverse.
void RunPair(bool reverse, const std::vector<std::function<void()>>& sides) {
    if (reverse)
        std::for_each(sides.rbegin(), sides.rend(), [](const auto& run) { run(); });
    else
        std::for_each(sides.begin(), sides.end(), [](const auto& run) { run(); });
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 4) {
        const struct {
            const char* flag;
            Road road;
        } modes[] = {{"--empty", Road::Empty},
                     {"--one", Road::One},
                     {"--road", Road::Selection},
                     {"--serial", Road::Serial}};
        for (const auto& m : modes)
            if (std::strcmp(argv[1], m.flag) == 0)
                return RunRoad(m.road, argv[2], argv[3]);
    }

    const int pairs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    std::vector<int> sizes;
    for (int i = 2; i < argc; ++i)
        sizes.push_back(std::max(1, std::atoi(argv[i])));
    if (sizes.empty())
        sizes = {200};
    const bool gpo = !bench::FindGpo().empty();
    if (!gpo)
        std::printf("gpo (Debian package gpodder) is not installed: absolute figures only, no ratio\n");
    bool missed = false;

    // ---- one address, the add dialog's road
    {
        bench::FeedFarm farm(1, kItems, 4000, "one");
        bench::TempFolder folder;
        Pairs pairsOf;
        // Each side's time beyond its empty start, per pair: wall and CPU.
        std::vector<double> ours, oursEmpty, gpoEmpty, oursBeyond, oursBeyondCpu, gpoBeyond, gpoBeyondCpu;
        // A pair is cheap and the differences are small: three times the pairs.
        const int onePairs = 3 * pairs;
        std::printf("one address, %d items (the add dialog's road / gpo subscribe), %d pairs; each side's\n"
                    "empty start (our driver's settings and database / gpo list) timed beside it:\n",
                    kItems, onePairs);
        for (int pair = 0; pair < onePairs; ++pair) {
            const std::string round = folder.Path() + "/" + std::to_string(pair);
            Side a, ae, g, ge;
            RunPair(pair % 2 == 1,
                    {[&] { ae = RunOurs(farm, "--empty", "-", round + "/ours-empty"); },
                     [&] { a = RunOurs(farm, "--one", farm.Url(0), round + "/ours"); },
                     [&] { ge = gpo ? RunGpo(farm, {"list"}, round + "/gpo-empty") : Side{}; },
                     [&] {
                         g = gpo ? RunGpo(farm, {"subscribe", farm.Url(0)}, round + "/gpo") : Side{};
                     }});
            std::printf("  pair %d:\n", pair + 1);
            PrintSide("ours, empty", ae);
            PrintSide("ours", a);
            ours.push_back(a.run.wall);
            oursEmpty.push_back(ae.run.wall);
            oursBeyond.push_back(a.run.wall - ae.run.wall);
            oursBeyondCpu.push_back(a.run.cpu - ae.run.cpu);
            if (gpo) {
                PrintSide("gpo list, empty", ge);
                PrintSide("gpo subscribe", g);
                pairsOf.Add(a, g);
                gpoEmpty.push_back(ge.run.wall);
                gpoBeyond.push_back(g.run.wall - ge.run.wall);
                gpoBeyondCpu.push_back(g.run.cpu - ge.run.cpu);
            }
        }
        std::printf("  ours %.3f s (empty start %.3f s)", bench::Median(ours), bench::Median(oursEmpty));
        if (gpo)
            std::printf(", gpo subscribe %.3f s (empty start %.3f s)", bench::Median(pairsOf.theirs),
                        bench::Median(gpoEmpty));
        std::printf("\n");
        if (gpo)
            std::printf("  whole processes: ratio %.3f, cpu time %.3f\n", bench::Median(pairsOf.ratios),
                        bench::Median(pairsOf.cpuRatios));
        // The subscription alone: the medians of each side's time beyond its
        // empty start. gPodder's is small beside its start, so on a busy
        // machine it can drown in the start's spread; no ratio is given then.
        const double oursAlone = bench::Median(oursBeyond), oursAloneCpu = bench::Median(oursBeyondCpu);
        std::printf("  the subscription beyond the empty start: ours %.3f s (cpu %.3f s)", oursAlone,
                    oursAloneCpu);
        if (gpo) {
            const double gpoAlone = bench::Median(gpoBeyond), gpoAloneCpu = bench::Median(gpoBeyondCpu);
            std::printf(", gpo %.3f s (cpu %.3f s)", gpoAlone, gpoAloneCpu);
            if (gpoAlone > 0 && gpoAloneCpu > 0)
                std::printf("; ratio %.3f, cpu time %.3f", oursAlone / gpoAlone, oursAloneCpu / gpoAloneCpu);
            else
                std::printf("; gPodder's is within the spread of its start: no ratio");
        }
        std::printf("\n");
    }

    // ---- a selection, the import wizard's road
    for (const int feeds : sizes) {
        bench::FeedFarm farm(feeds, kItems, 5000, "sub");
        bench::TempFolder folder;
        std::vector<OPMLOutline> outlines;
        for (int i = 0; i < feeds; ++i)
            outlines.push_back({"Feed " + std::to_string(i), farm.Url(i)});
        const std::string opml = folder.Path() + "/feeds.opml";
        ExportOPMLFile(opml, outlines);

        std::printf("a selection of %d feeds x %d items (the import wizard's road / gpo import), %d pairs:\n",
                    feeds, kItems, pairs);
        Pairs pairsOf;
        std::vector<double> ours, serial, serialRatios;
        for (int pair = 0; pair < pairs; ++pair) {
            const std::string round = folder.Path() + "/" + std::to_string(pair);
            Side a, s, g;
            RunPair(pair % 2 == 1, {[&] { a = RunOurs(farm, "--road", opml, round + "/ours"); },
                                    [&] { s = RunOurs(farm, "--serial", opml, round + "/serial"); },
                                    [&] {
                                        g = gpo ? RunGpo(farm, {"import", opml}, round + "/gpo") : Side{};
                                    }});
            std::printf("  pair %d:\n", pair + 1);
            PrintSide("ours", a);
            PrintSide("ours, serial", s);
            ours.push_back(a.run.wall);
            serial.push_back(s.run.wall);
            if (gpo) {
                PrintSide("gpo import", g);
                pairsOf.Add(a, g);
                serialRatios.push_back(s.run.wall / g.run.wall);
            }
        }
        std::printf("  ours %.2f s, serial %.2f s", bench::Median(ours), bench::Median(serial));
        if (gpo) {
            const double ratio = bench::Median(pairsOf.ratios);
            std::printf(", gpo import %.2f s; ratio %.3f (aim <= %.2f), cpu time %.3f, serial %.3f\n",
                        bench::Median(pairsOf.theirs), ratio, kAim, bench::Median(pairsOf.cpuRatios),
                        bench::Median(serialRatios));
            missed = missed || ratio > kAim;
        } else {
            std::printf("\n");
        }
    }
    return missed ? 2 : 0;
}
