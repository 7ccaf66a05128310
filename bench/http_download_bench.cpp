// Throughput of TNWHTTPDownloader against the curl command line tool: both
// fetch the same body from the same loopback server to a file on the same
// file system, each as a fresh process timed from the fork to its end (wall
// time and the CPU time of all its threads); ours is this executable's driver
// mode (--fetch), which downloads as the program does and prints the bytes it
// wrote. The sides alternate (which goes first changes each round); every
// round prints what each side did (requests the server saw, bytes written);
// the ratio is the median of the rounds' ratios of throughput (ours / curl's).
//
// Usage: http_download_bench [MiB] [rounds] (default 1024 MiB, 3 rounds).
// Needs curl on the PATH. Not a test: run it by hand on a quiet machine and a
// build without sanitizers.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_process.h"
#include "bench/bench_support.h"
#include "core/http_downloader.h"
#include "core/nw_utils.h"
#include "tests/support/loopback_http_server.h"
#include "tests/support/temp_dir.h"

namespace {

// The driver mode: one download of url to file, as the program makes it.
int Fetch(const std::string& url, const std::string& file) {
    lumen::TNWHTTPDownloader dl;
    dl.URL = url;
    dl.DestFileName = file;
    dl.InMainThread = false;
    if (!dl.Download()) {
        std::fprintf(stderr, "download failed: %s\n", dl.ErrorText().c_str());
        return 1;
    }
    std::printf("%lld\n", static_cast<long long>(lumen::GetFileSizeOf(file)));
    return 0;
}

struct Side {
    lumen::bench::ProcessRun run;
    std::size_t requests = 0;
    long long bytes = 0; // the file's size afterwards
};

Side RunSide(lumen::test::LoopbackHttpServer& server, const std::vector<std::string>& argv,
             const std::string& file, long long size) {
    std::remove(file.c_str());
    Side s;
    const std::size_t before = server.RequestCount();
    s.run = lumen::bench::RunProcess(argv, {}, true);
    s.requests = server.RequestCount() - before;
    s.bytes = static_cast<long long>(lumen::GetFileSizeOf(file));
    if (!s.run.ok || s.bytes != size) {
        std::fprintf(stderr, "%s failed: %lld of %lld bytes\n", argv[0].c_str(), s.bytes, size);
        std::exit(1);
    }
    std::remove(file.c_str());
    return s;
}

void PrintSide(const char* name, const Side& s, long long mib) {
    std::printf("  %-10s %6.2f s (cpu %5.2f s)  %6.1f MiB/s  %zu request, %lld bytes written\n", name,
                s.run.wall, s.run.cpu, static_cast<double>(mib) / s.run.wall, s.requests, s.bytes);
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "--fetch") == 0)
        return Fetch(argv[2], argv[3]);
    const long long mib = argc > 1 ? std::max(1LL, std::atoll(argv[1])) : 1024;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    const long long size = mib * 1024 * 1024;

    lumen::test::LoopbackHttpServer server;
    lumen::test::TempDir tmp;
    const std::string url = server.Url("/bytes/" + std::to_string(size));
    const std::string ours = tmp / "ours.bin";
    const std::string theirs = tmp / "curl.bin";
    const std::string self = lumen::bench::SelfPath();

    std::vector<double> oursRates, curlRates, ratios;
    for (int round = 0; round < rounds; ++round) {
        Side o, c;
        const auto runOurs = [&] { o = RunSide(server, {self, "--fetch", url, ours}, ours, size); };
        const auto runCurl = [&] { c = RunSide(server, {"curl", "-s", "-o", theirs, url}, theirs, size); };
        if (round % 2 == 0)
            runOurs(), runCurl();
        else
            runCurl(), runOurs();
        std::printf("round %d:\n", round + 1);
        PrintSide("downloader", o, mib);
        PrintSide("curl -o", c, mib);
        oursRates.push_back(static_cast<double>(mib) / o.run.wall);
        curlRates.push_back(static_cast<double>(mib) / c.run.wall);
        ratios.push_back(c.run.wall / o.run.wall);
    }
    std::printf("%lld MiB: downloader %.1f MiB/s, curl -o %.1f MiB/s (medians), ratio %.2f (median of %d "
                "rounds)\n",
                mib, lumen::bench::Median(oursRates), lumen::bench::Median(curlRates),
                lumen::bench::Median(ratios), rounds);
    return 0;
}
