// The cost of subscribing a whole selection, as the import wizard does it: an
// OPML file of N feeds × 200 real-shaped items (fixed seed) served on
// 127.0.0.1 is read, every feed is probed, the selection is subscribed with
// "Just the latest episode", and the first checks run until their records are
// written. Its anchor is gPodder's `gpo import` of the same OPML file (which
// fetches, parses and stores every feed), run in a private HOME and
// GPODDER_HOME.
//
// Each side runs in a process of its own, timed from its start to its end;
// the two sides of a pair run one after the other, in alternating order. The
// printed ratio is the median of the pairs' ratios (ours / gPodder's).
// "serial" is the same road the way the wizard took it before a selection
// became one step: each feed probed on the calling thread, stored in a
// transaction of its own and fetched again by its first check.
// Aim: ours at most 0.1 × gpo import at 200 and 500 feeds.
//
// Usage: subscribe_bench [pairs] [feeds...] (default 3 pairs, 200 and 500
// feeds). Needs `gpo` (Debian package gpodder) on the PATH for the ratio;
// without it the absolute figures are printed and the ratio is left out.
// Not a test: run it by hand on a quiet machine and a build without
// sanitizers. Exit code 2 when the aim is missed.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <curl/curl.h>
#include <libxml/parser.h>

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
using Clock = std::chrono::steady_clock;

constexpr int kItems = 200;
constexpr double kAim = 0.1;

// ---- the side that runs in a child process: our road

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

int RunRoad(const std::string& opml, const std::string& folder, bool serial) {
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
    const TNewFeedList feeds = LoadOPMLFile(opml);
    std::vector<NewSubscription> selection;
    for (const TNewFeed& feed : feeds)
        selection.push_back(NewSubscription{feed.URL, feed.Title, -1, true, 1, !serial});
    std::size_t added = 0;
    if (serial) {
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
    WatcherList().CheckAllIfDue();
    WaitForFirstChecks();
    std::int64_t history = 0;
    {
        DataLock lock(Data());
        history = Data().DB().GetTableValue("SELECT COUNT(*) FROM History");
    }
    Data().CloseAndBackup();
    if (added != feeds.size() || history != static_cast<std::int64_t>(added) * (kItems - 1)) {
        std::fprintf(stderr, "road: %zu of %zu feeds added, %lld history rows\n", added, feeds.size(),
                     static_cast<long long>(history));
        return 1;
    }
    std::fflush(stdout);
    _exit(0); // as the program ends
}

// ---- the parent: the pairs

// Runs argv to its end with env added, its output dropped; the wall time in
// seconds, or -1 when it failed.
double TimedRun(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
    const auto start = Clock::now();
    const pid_t pid = ::fork();
    if (pid < 0)
        return -1;
    if (pid == 0) {
        for (const std::string& e : env)
            ::putenv(const_cast<char*>(e.c_str()));
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDOUT_FILENO);
        std::vector<char*> args;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
        _exit(127);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? seconds : -1;
}

double Median(std::vector<double> v) {
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

bool HasGpo() {
    return TimedRun({"sh", "-c", "command -v gpo"}, {}) >= 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 4 && (std::strcmp(argv[1], "--road") == 0 || std::strcmp(argv[1], "--serial") == 0))
        return RunRoad(argv[2], argv[3], std::strcmp(argv[1], "--serial") == 0);

    const int pairs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    std::vector<int> sizes;
    for (int i = 2; i < argc; ++i)
        sizes.push_back(std::max(1, std::atoi(argv[i])));
    if (sizes.empty())
        sizes = {200, 500};
    char self[4096];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0)
        return 1;
    self[n] = 0;
    const bool gpo = HasGpo();
    if (!gpo)
        std::printf("gpo (Debian package gpodder) is not installed: absolute figures only, no ratio\n");

    bool missed = false;
    for (const int feeds : sizes) {
        bench::FeedFarm farm(feeds, kItems, 5000, "sub");
        bench::TempFolder folder;
        std::vector<OPMLOutline> outlines;
        for (int i = 0; i < feeds; ++i)
            outlines.push_back({"Feed " + std::to_string(i), farm.Url(i)});
        const std::string opml = folder.Path() + "/feeds.opml";
        ExportOPMLFile(opml, outlines);

        std::vector<double> ours, serial, theirs, ratios, serialRatios;
        for (int pair = 0; pair < pairs; ++pair) {
            const std::string round = folder.Path() + "/" + std::to_string(pair);
            const auto runOurs = [&](const char* mode, const std::string& name) {
                ForceFolders(round + name);
                return TimedRun({self, mode, opml, round + name}, {});
            };
            const auto runGpo = [&] {
                ForceFolders(round + "/gpo");
                return TimedRun({"gpo", "import", opml},
                                {"HOME=" + round + "/gpo", "GPODDER_HOME=" + round + "/gpo/gPodder",
                                 "GPODDER_DOWNLOAD_DIR=" + round + "/gpo/downloads"});
            };
            double a = 0, s = 0, g = 0;
            if (pair % 2 == 0) {
                a = runOurs("--road", "/ours");
                s = runOurs("--serial", "/serial");
                g = gpo ? runGpo() : 0;
            } else {
                g = gpo ? runGpo() : 0;
                s = runOurs("--serial", "/serial");
                a = runOurs("--road", "/ours");
            }
            if (a < 0 || s < 0 || g < 0) {
                std::fprintf(stderr, "a run failed (ours %.3f, serial %.3f, gpo %.3f)\n", a, s, g);
                return 1;
            }
            ours.push_back(a);
            serial.push_back(s);
            if (gpo) {
                theirs.push_back(g);
                ratios.push_back(a / g);
                serialRatios.push_back(s / g);
            }
        }
        std::printf("%d feeds x %d items, %d pairs: ours %.2f s, serial %.2f s", feeds, kItems, pairs,
                    Median(ours), Median(serial));
        if (gpo) {
            const double ratio = Median(ratios);
            std::printf(", gpo import %.2f s; ratio %.3f (aim <= %.2f), serial %.3f\n", Median(theirs), ratio,
                        kAim, Median(serialRatios));
            missed = missed || ratio > kAim;
        } else {
            std::printf("\n");
        }
    }
    return missed ? 2 : 0;
}
