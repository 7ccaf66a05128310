// Repairing the tags of a large MP3 file that needs a new tag, beside a plain
// copy of the same file: the repair should cost little more than the copy it
// has to make anyway. Both sides run in this process on the same file (the
// repair on a copy made before its timing starts), each flushed to disk; the
// order changes each round; every round prints what each side wrote; the
// ratio is the median of the rounds' ratios (repair / copy).
// Usage: id3_repair_bench [megabytes] [rounds] (default 100, 5).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "bench/bench_support.h"
#include "engine/mp3_tag_repair.h"

namespace {

using Clock = std::chrono::steady_clock;

bool WriteAll(int fd, const char* p, std::size_t n) {
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w <= 0)
            return false;
        p += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

// A file that starts with a small ID3v2.3 tag holding only a title, so the
// repair has to write a new tag and move all the audio behind it.
bool MakeSource(const std::string& name, std::size_t megabytes) {
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        return false;
    const std::string frame = std::string("TIT2\0\0\0\x06\0\0\0Title", 16);
    std::string tag = std::string("ID3\x03\0\0\0\0\0", 9) + static_cast<char>(frame.size()) + frame;
    bool ok = WriteAll(fd, tag.data(), tag.size());
    std::vector<char> block(1 << 20);
    std::uint32_t x = 12345;
    for (std::size_t i = 0; ok && i < megabytes; ++i) {
        for (auto& c : block) {
            x = x * 1664525u + 1013904223u;
            c = static_cast<char>(x >> 24);
        }
        ok = WriteAll(fd, block.data(), block.size());
    }
    ok = ::fsync(fd) == 0 && ok;
    ::close(fd);
    return ok;
}

// What any rewrite of the file costs at least: read it, write it, flush it.
bool PlainCopy(const std::string& from, const std::string& to) {
    const int in = ::open(from.c_str(), O_RDONLY);
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    bool ok = in >= 0 && out >= 0;
    std::vector<char> buf(1 << 20);
    while (ok) {
        const ssize_t n = ::read(in, buf.data(), buf.size());
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        ok = WriteAll(out, buf.data(), static_cast<std::size_t>(n));
    }
    ok = ok && ::fsync(out) == 0;
    if (in >= 0)
        ::close(in);
    if (out >= 0)
        ::close(out);
    return ok;
}

double Seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

} // namespace

int main(int argc, char** argv) {
    const std::size_t megabytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 100;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    const char* tmpdir = std::getenv("TMPDIR");
    std::string tmpl = std::string(tmpdir && *tmpdir ? tmpdir : "/tmp") + "/id3-bench-XXXXXX";
    if (!::mkdtemp(tmpl.data())) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string source = tmpl + "/source.mp3";
    const std::string copy = tmpl + "/copy.mp3";
    const std::string repaired = tmpl + "/repaired.mp3";
    if (!MakeSource(source, megabytes)) {
        std::fprintf(stderr, "cannot write %s\n", source.c_str());
        return 1;
    }

    const auto size = [](const std::string& name) {
        struct stat st {};
        return ::stat(name.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : -1LL;
    };
    std::vector<double> copies, repairs, ratios;
    int status = 0;
    for (int round = 0; round < rounds && status == 0; ++round) {
        double copyTime = 0, repairTime = 0;
        const auto runCopy = [&] {
            const auto t0 = Clock::now();
            if (!PlainCopy(source, copy))
                status = 1;
            copyTime = Seconds(Clock::now() - t0);
        };
        const auto runRepair = [&] {
            // The repair's input is prepared outside the timing.
            if (!PlainCopy(source, repaired))
                status = 1;
            const auto t0 = Clock::now();
            if (!lumen::FixID3Tags(repaired, "Feed title", "Episode title"))
                status = 1;
            repairTime = Seconds(Clock::now() - t0);
        };
        if (round % 2 == 0)
            runCopy(), runRepair();
        else
            runRepair(), runCopy();
        std::printf(
            "round %d: plain copy %.3f s (%lld bytes read, %lld written); FixID3Tags %.3f s (%lld bytes "
            "read, %lld written, the tag %lld bytes larger)\n",
            round + 1, copyTime, size(source), size(copy), repairTime, size(source), size(repaired),
            size(repaired) - size(source));
        copies.push_back(copyTime);
        repairs.push_back(repairTime);
        ratios.push_back(repairTime / copyTime);
    }
    ::unlink(source.c_str());
    ::unlink(copy.c_str());
    ::unlink(repaired.c_str());
    ::rmdir(tmpl.c_str());
    if (status != 0) {
        std::fprintf(stderr, "a run failed\n");
        return status;
    }
    std::printf("file size:   %zu MiB\n", megabytes);
    std::printf("plain copy:  %.3f s (median)\n", lumen::bench::Median(copies));
    std::printf("FixID3Tags:  %.3f s (median)\n", lumen::bench::Median(repairs));
    std::printf("ratio:       %.2f, median of %zu rounds (target at most 1.50)\n",
                lumen::bench::Median(ratios), ratios.size());
    return 0;
}
