// The cost of subscribing to and checking many feeds: N feeds of M
// real-shaped items (fixed seed) served on 127.0.0.1.
//
// Ours, in a fresh data folder each round, through the real engine (its
// subscriptions service, watchers, checker pool and database):
//  - the first check: the N subscriptions added (download nothing), then
//    their first check, which records every item in the history;
//  - the re-check: every feed checked again, which finds every item known.
// The bare anchor does the same work less ours: the fetch of every feed
// through the same HTTP layer and libxml2's SAX walk over its bytes, on as
// many threads as the checker pool.
// gPodder (the "gpo" command of the gpodder package, in a private home) as
// the anchor the issue names: "gpo import" of an OPML list of the same feeds
// against our first check, "gpo update" against our re-check.
//
// The sides run in alternating rounds; each ratio printed is the median of
// the rounds' ratios. Aims: the first check at most 3 times the bare anchor
// with at most one commit per feed; the re-check at most 0.04 times gpo update.
//
// Usage: check_bench [feeds] [items] [rounds] (default 200 200 5). Not a
// test: run it by hand on a quiet machine and a build without sanitizers.
// Exit code 2 when an aim is missed. Without gpo the gPodder figures are left
// out (and said so).
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <curl/curl.h>
#include <fcntl.h>
#include <libxml/parser.h>
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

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

struct OurRound {
    double first = 0; // subscribing and the first check
    double recheck = 0;
    std::uint64_t firstCommits = 0;
    std::int64_t historyRows = 0;
    int errors = 0;
    int checkers = 0;
};

OurRound OurChecks(const bench::FeedFarm& farm) {
    OurRound r;
    bench::TempFolder folder;
    TSettingsDM settings(folder.Path() + "/");
    settings.DLPathSetting.SetAsString(folder.Path() + "/dl");
    EngineOptions options;
    options.data.dataFolder = folder.Path() + "/";
    options.data.checkers = settings.LimitCheckersSetting.AsInteger();
    options.startMover = false;
    r.checkers = options.data.checkers;
    Engine engine(settings, options); // a new database holds no subscription
    engine.Start();

    const std::uint64_t commits = engine.Data().DB().CommitCount();
    const auto start = Clock::now();
    for (int i = 0; i < farm.Count(); ++i) {
        NewSubscription s;
        s.url = farm.Url(i);
        s.title = "Feed " + std::to_string(i);
        s.initialChoice = 2; // download nothing
        if (engine.Subs().Add(s).outcome != AddResult::Added) {
            std::fprintf(stderr, "subscribing failed\n");
            std::exit(1);
        }
    }
    CheckAll(engine.Watchers());
    r.first = Seconds(start);
    r.firstCommits = engine.Data().DB().CommitCount() - commits;
    {
        DataLock lock(engine.Data());
        r.historyRows = engine.Data().DB().GetTableValue("SELECT COUNT(*) FROM History");
    }
    const auto again = Clock::now();
    CheckAll(engine.Watchers());
    r.recheck = Seconds(again);
    for (const auto& w : engine.Watchers().Items())
        r.errors += w->GetLastError().empty() ? 0 : 1;
    engine.Stop();
    return r;
}

// ---- gPodder

std::string FindGpo() {
    for (const char* dir : {"/usr/bin", "/usr/local/bin"}) {
        const std::string path = std::string(dir) + "/gpo";
        if (::access(path.c_str(), X_OK) == 0)
            return path;
    }
    return {};
}

// Runs gpo with args in home; false when it fails.
bool RunGpo(const std::string& gpo, const std::string& home, const std::vector<std::string>& args) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 0);
        ::dup2(null, 1);
        ::dup2(null, 2);
        ::setenv("HOME", home.c_str(), 1);
        ::setenv("GPODDER_HOME", (home + "/gPodder").c_str(), 1);
        ::setenv("GPODDER_DOWNLOAD_DIR", (home + "/Downloads").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
        ::setenv("XDG_CACHE_HOME", (home + "/cache").c_str(), 1);
        std::vector<std::string> all = {gpo};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& a : all)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execv(gpo.c_str(), argv.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

struct GpoRound {
    double import = 0;
    double update = 0;
};

GpoRound GpoChecks(const std::string& gpo, const bench::FeedFarm& farm) {
    bench::TempFolder folder;
    const std::string opml = folder.Path() + "/feeds.opml";
    {
        std::ofstream out(opml);
        out << "<?xml version=\"1.0\"?>\n<opml version=\"2.0\"><head><title>Bench</title></head><body>\n";
        for (int i = 0; i < farm.Count(); ++i)
            out << "<outline type=\"rss\" text=\"Feed " << i << "\" xmlUrl=\"" << farm.Url(i) << "\"/>\n";
        out << "</body></opml>\n";
    }
    GpoRound r;
    const auto start = Clock::now();
    if (!RunGpo(gpo, folder.Path(), {"import", opml})) {
        std::fprintf(stderr, "gpo import failed\n");
        std::exit(1);
    }
    r.import = Seconds(start);
    const auto again = Clock::now();
    if (!RunGpo(gpo, folder.Path(), {"update"})) {
        std::fprintf(stderr, "gpo update failed\n");
        std::exit(1);
    }
    r.update = Seconds(again);
    return r;
}

} // namespace

int main(int argc, char** argv) {
    const int feeds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
    const int items = argc > 2 ? std::max(1, std::atoi(argv[2])) : 200;
    const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 5;
    curl_global_init(CURL_GLOBAL_DEFAULT);
    xmlInitParser();
    // Freed memory stays with the process, as in a program that has run a
    // while: otherwise every round pays the kernel for fresh pages.
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    mallopt(M_MMAP_THRESHOLD, 1 << 30);

    bench::FeedFarm farm(feeds, items, 1000, "feed");
    const std::string gpo = FindGpo();

    // A first round of each warms the server and the connections up.
    OurRound warm = OurChecks(farm);
    BareFetchAndWalk(farm, warm.checkers);

    std::vector<double> firstRatios, recheckRatios, importRatios, updateRatios;
    std::vector<double> bareTimes, firstTimes, recheckTimes, importTimes, updateTimes;
    bool commitsMet = true, complete = true;
    std::uint64_t commits = 0;
    for (int round = 0; round < rounds; ++round) {
        double bare = 0;
        OurRound ours;
        GpoRound theirs;
        const bool oursFirst = round % 2 == 0;
        if (oursFirst)
            ours = OurChecks(farm);
        bare = BareFetchAndWalk(farm, warm.checkers);
        if (!gpo.empty())
            theirs = GpoChecks(gpo, farm);
        if (!oursFirst)
            ours = OurChecks(farm);
        bareTimes.push_back(bare);
        firstTimes.push_back(ours.first);
        recheckTimes.push_back(ours.recheck);
        firstRatios.push_back(ours.first / bare);
        recheckRatios.push_back(ours.recheck / bare);
        if (!gpo.empty()) {
            importTimes.push_back(theirs.import);
            updateTimes.push_back(theirs.update);
            importRatios.push_back(ours.first / theirs.import);
            updateRatios.push_back(ours.recheck / theirs.update);
        }
        commits = std::max(commits, ours.firstCommits);
        commitsMet = commitsMet && ours.firstCommits <= static_cast<std::uint64_t>(feeds);
        complete =
            complete && ours.errors == 0 && ours.historyRows == static_cast<std::int64_t>(feeds) * items;
    }

    std::printf("%d feeds of %d real-shaped items (%.1f MB), %d checker threads, %d rounds\n", feeds, items,
                static_cast<double>(farm.Bytes()) / 1e6, warm.checkers, rounds);
    std::printf("bare fetch and SAX walk:           median %8.3f s\n", bench::Median(bareTimes));
    std::printf(
        "subscribing and first check:       median %8.3f s  commits %llu (aim at most one per feed)\n",
        bench::Median(firstTimes), static_cast<unsigned long long>(commits));
    std::printf("re-check:                          median %8.3f s\n", bench::Median(recheckTimes));
    const double first = bench::Median(firstRatios);
    const double recheck = bench::Median(recheckRatios);
    std::printf("first check / bare:  %.2f (aim at most %.2f)\n", first, kFirstCheckAim);
    std::printf("re-check / bare:     %.2f\n", recheck);
    bool met = first <= kFirstCheckAim && commitsMet && complete;
    if (gpo.empty()) {
        std::printf("gPodder figures left out: no gpo command (Debian package gpodder)\n");
    } else {
        const double update = bench::Median(updateRatios);
        std::printf("gpo import:                        median %8.3f s\n", bench::Median(importTimes));
        std::printf("gpo update:                        median %8.3f s\n", bench::Median(updateTimes));
        std::printf("first check / gpo import: %.3f\n", bench::Median(importRatios));
        std::printf("re-check / gpo update:    %.3f (aim at most %.2f)\n", update, kRecheckGpoAim);
        met = met && update <= kRecheckGpoAim;
    }
    if (!complete)
        std::printf("a round's checks reported errors or missed history rows\n");
    return met ? 0 : 2;
}
