// The cost of checking many subscriptions: N feeds of M real-shaped items
// (fixed seed) served on 127.0.0.1, subscribed as new subscriptions with the
// choice "download nothing" in a temporary data folder, then checked twice
// through the real watchers, checker pool and database:
// - the first check records every item in the history;
// - the second check finds every item known and queues nothing.
// Printed for each: wall and CPU time, the number of database commits, and
// the ratio to the bare fetch and parse of the same feeds in the same run
// (the same HTTP layer and as many threads as the checker pool, a plain
// libxml2 read of each document).
// Aims: the first check at most 3 times the bare fetch and parse, at most one
// commit per feed.
//
// Usage: check_bench [feeds] [items] (default 200 200). Not a test: run it by
// hand on a quiet machine and a build without sanitizers. Exit code 2 when an
// aim is missed.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <curl/curl.h>
#include <httplib.h>
#include <libxml/parser.h>
#include <malloc.h>

#include "bench/bench_feeds.h"
#include "bench/bench_support.h"
#include "bench/feed_farm.h"
#include "core/http_transfer.h"
#include "engine/data.h"
#include "engine/download_host.h"
#include "engine/rss_watcher.h"
#include "engine/settings_dm.h"
#include "engine/watcher_list.h"

namespace {

using namespace lumen;
using Clock = std::chrono::steady_clock;

constexpr double kFirstCheckAim = 3.0;
constexpr int kCommitSamples = 20;

double CpuSeconds() {
    return bench::CpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
}

struct Cost {
    double wall = 0;
    double cpu = 0;
};

template <class Work> Cost Measure(Work work) {
    const auto start = Clock::now();
    const double cpuStart = CpuSeconds();
    work();
    return {std::chrono::duration<double>(Clock::now() - start).count(), CpuSeconds() - cpuStart};
}

// Fetch and parse of every feed, spread over threads threads as the checker
// pool spreads the checks.
Cost BareFetchAndParse(const bench::FeedFarm& farm, int feeds, int threads) {
    return Measure([&] {
        std::atomic<int> next{0};
        std::atomic<bool> failed{false};
        std::vector<std::thread> workers;
        for (int t = 0; t < threads; ++t)
            workers.emplace_back([&] {
                for (int i = next++; i < feeds; i = next++) {
                    const HttpDocument doc = FetchHttpDocument(farm.Url(i), "bench");
                    xmlDocPtr xml =
                        doc.ok ? xmlReadMemory(doc.body.data(), static_cast<int>(doc.body.size()), nullptr,
                                               nullptr,
                                               XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING)
                               : nullptr;
                    if (!xml)
                        failed = true;
                    xmlFreeDoc(xml);
                }
            });
        for (auto& w : workers)
            w.join();
        if (failed) {
            std::fprintf(stderr, "bare fetch failed\n");
            std::exit(1);
        }
    });
}

// One check of every watcher, as the status pump starts them; returns when
// all have ended.
Cost CheckAll(const std::vector<std::shared_ptr<TRSSWatcher>>& watchers) {
    for (const auto& w : watchers)
        w->LastChecked = 0;
    return Measure([&] {
        WatcherList().CheckAllIfDue();
        for (;;) {
            const bool busy = std::any_of(watchers.begin(), watchers.end(), [](const auto& w) {
                return w->Queued || w->Checking || w->LastChecked == 0.0;
            });
            if (!busy)
                break;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
}

std::int64_t HistoryRows() {
    DataLock lock(Data());
    return Data().DB().GetTableValue("SELECT COUNT(*) FROM History");
}

} // namespace

int main(int argc, char** argv) {
    const int feeds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
    const int items = argc > 2 ? std::max(1, std::atoi(argv[2])) : 200;
    curl_global_init(CURL_GLOBAL_DEFAULT);
    xmlInitParser();
    // Freed memory stays with the process, as in a program that has run a
    // while: otherwise every round pays the kernel for fresh pages, which on
    // some machines costs more than the parse and decides the ratios.
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    mallopt(M_MMAP_THRESHOLD, 1 << 30);

    bench::FeedFarm farm(feeds, items, 1000, "feed");
    bench::TempFolder folder;
    TSettingsDM settings(folder.Path());
    settings.DLPathSetting.SetAsString(folder.Path() + "/dl");
    DataOptions options;
    options.dataFolder = folder.Path() + "/";
    options.checkers = settings.LimitCheckersSetting.AsInteger();
    SetData(std::make_unique<TData>(options));

    std::atomic<int> queued{0};
    SetNewDownloadFactory([&queued](const TDownloadRequest&) -> std::shared_ptr<IDownload> {
        ++queued;
        return nullptr;
    });

    std::vector<std::shared_ptr<TRSSWatcher>> watchers;
    for (int i = 0; i < feeds; ++i) {
        const std::int64_t id = Data().AddFeed(farm.Url(i), "Feed " + std::to_string(i));
        auto w = TRSSWatcher::Create(farm.Url(i), static_cast<int>(id), 0, 1.0 / 24, true,
                                     "Feed " + std::to_string(i), false);
        w->InitialChoice = 2; // download nothing
        WatcherList().Add(w);
        watchers.push_back(w);
    }

    // The best of three, after a first round that warms the server and the
    // connections up.
    BareFetchAndParse(farm, feeds, options.checkers);
    Cost bare = BareFetchAndParse(farm, feeds, options.checkers);
    for (int round = 0; round < 2; ++round) {
        const Cost again = BareFetchAndParse(farm, feeds, options.checkers);
        if (again.wall < bare.wall)
            bare = again;
    }
    std::uint64_t commits = Data().DB().CommitCount();
    const Cost first = CheckAll(watchers);
    const std::uint64_t firstCommits = Data().DB().CommitCount() - commits;
    const std::int64_t rows = HistoryRows();
    commits = Data().DB().CommitCount();
    const Cost second = CheckAll(watchers);
    const std::uint64_t secondCommits = Data().DB().CommitCount() - commits;
    int errors = 0;
    for (const auto& w : watchers)
        errors += w->GetLastError().empty() ? 0 : 1;

    // What one commit costs on this disk (a journal and a database sync):
    // the first check's commits wait for it one after another.
    const Cost oneCommit = Measure([] {
        for (int i = 0; i < kCommitSamples; ++i)
            Data().AddHistory(-1, "commit cost " + std::to_string(i));
    });

    WatcherList().Clear();
    SetNewDownloadFactory({});
    SetData(nullptr);

    const double ratio = first.wall / bare.wall;
    std::printf("%d feeds of %d real-shaped items (%.1f MB), %d checker threads\n", feeds, items,
                static_cast<double>(farm.Bytes()) / 1e6, options.checkers);
    std::printf("bare fetch and parse: wall %8.3f s  cpu %8.3f s\n", bare.wall, bare.cpu);
    std::printf("first check:          wall %8.3f s  cpu %8.3f s  commits %6llu  history rows %lld\n",
                first.wall, first.cpu, static_cast<unsigned long long>(firstCommits),
                static_cast<long long>(rows));
    std::printf("second check:         wall %8.3f s  cpu %8.3f s  commits %6llu  queued %d\n", second.wall,
                second.cpu, static_cast<unsigned long long>(secondCommits), queued.load());
    std::printf("first check / bare:   %.2f (aim at most %.2f); commits per feed %.2f (aim at most 1)\n",
                ratio, kFirstCheckAim, static_cast<double>(firstCommits) / feeds);
    std::printf("second check / bare:  %.2f\n", second.wall / bare.wall);
    const double commitSeconds = oneCommit.wall / kCommitSamples;
    std::printf("one commit:           %.1f ms; the first check's commits: %.3f s\n", commitSeconds * 1e3,
                commitSeconds * static_cast<double>(firstCommits));
    if (errors)
        std::printf("%d checks reported an error\n", errors);
    const bool met = ratio <= kFirstCheckAim && firstCommits <= static_cast<std::uint64_t>(feeds) &&
                     queued == 0 && errors == 0 && rows == static_cast<std::int64_t>(feeds) * items;
    return met ? 0 : 2;
}
