// Throughput of TNWHTTPDownloader against the curl command line tool: both
// fetch the same body from the loopback server to a file, in turns, and the
// best of each is compared. Usage: http_download_bench [MiB] [rounds]
// (default 1024 MiB, 2 rounds). Not a test: run it by hand on a quiet machine
// and a build without sanitizers.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/http_downloader.h"
#include "core/nw_utils.h"
#include "tests/support/loopback_http_server.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point from) {
    return std::chrono::duration<double>(Clock::now() - from).count();
}

} // namespace

int main(int argc, char** argv) {
    const long long mib = argc > 1 ? std::atoll(argv[1]) : 1024;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 2;
    const long long size = mib * 1024 * 1024;

    lumen::test::LoopbackHttpServer server;
    lumen::test::TempDir tmp;
    const std::string url = server.Url("/bytes/" + std::to_string(size));
    const std::string ours = tmp / "ours.bin";
    const std::string theirs = tmp / "curl.bin";

    double bestOurs = 1e30, bestCurl = 1e30;
    for (int round = 0; round < rounds; ++round) {
        std::remove(ours.c_str());
        lumen::TNWHTTPDownloader dl;
        dl.URL = url;
        dl.DestFileName = ours;
        dl.InMainThread = false;
        auto start = Clock::now();
        const bool ok = dl.Download();
        const double t = Seconds(start);
        if (!ok || lumen::GetFileSizeOf(ours) != size) {
            std::fprintf(stderr, "download failed: %s\n", dl.ErrorText().c_str());
            return 1;
        }
        bestOurs = std::min(bestOurs, t);

        std::remove(theirs.c_str());
        start = Clock::now();
        const auto r = lumen::test::RunProcess({"/usr/bin/env", "curl", "-s", "-o", theirs, url}, {},
                                               std::chrono::minutes(10));
        const double tc = Seconds(start);
        if (r.exitCode != 0 || lumen::GetFileSizeOf(theirs) != size) {
            std::fprintf(stderr, "curl failed (exit %d)\n", r.exitCode);
            return 1;
        }
        bestCurl = std::min(bestCurl, tc);
        std::printf("round %d: downloader %.2f s, curl %.2f s\n", round + 1, t, tc);
    }
    const double mibOurs = static_cast<double>(mib) / bestOurs;
    const double mibCurl = static_cast<double>(mib) / bestCurl;
    std::printf("%lld MiB: downloader %.1f MiB/s, curl -o %.1f MiB/s, ratio %.2f\n", mib, mibOurs, mibCurl,
                mibOurs / mibCurl);
    return 0;
}
