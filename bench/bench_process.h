#pragma once
// Sides that run as processes of their own: a run timed from the fork to its
// end, with the CPU time it used (all its threads) and its standard output;
// the benchmark's own executable for its driver modes; gPodder's "gpo"
// command (Debian package gpodder) in a private home, and what its database
// holds.
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace lumen::bench {

struct ProcessRun {
    bool ok = false; // ran and exited with 0
    double wall = 0; // seconds from the fork to its end
    double cpu = 0;  // user and system seconds of all its threads
    std::string out; // what it wrote to standard output
};

// Runs argv (looked up on PATH) with env ("NAME=value") added; standard input
// and error go to /dev/null unless keepErrors.
inline ProcessRun RunProcess(const std::vector<std::string>& argv, const std::vector<std::string>& env = {},
                             bool keepErrors = false) {
    ProcessRun run;
    int out[2];
    if (::pipe(out) != 0)
        return run;
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(out[0]);
        ::close(out[1]);
        return run;
    }
    if (pid == 0) {
        for (const std::string& e : env)
            ::putenv(const_cast<char*>(e.c_str()));
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, STDIN_FILENO);
        ::dup2(out[1], STDOUT_FILENO);
        if (!keepErrors)
            ::dup2(null, STDERR_FILENO);
        ::close(out[0]);
        std::vector<char*> args;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    ::close(out[1]);
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(out[0], buffer, sizeof buffer);
        if (n > 0)
            run.out.append(buffer, static_cast<std::size_t>(n));
        else if (n == 0 || errno != EINTR)
            break;
    }
    ::close(out[0]);
    int status = 0;
    rusage usage{};
    while (::wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    run.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    run.cpu = seconds(usage.ru_utime) + seconds(usage.ru_stime);
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return run;
}

// This executable, for the driver modes a benchmark runs as a side.
inline std::string SelfPath() {
    char self[4096];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) {
        std::fprintf(stderr, "cannot find this executable\n");
        std::exit(1);
    }
    return std::string(self, static_cast<std::size_t>(n));
}

// ---- gPodder

// The gpo command, or empty when gPodder is not installed.
inline std::string FindGpo() {
    for (const char* dir : {"/usr/bin", "/usr/local/bin"}) {
        const std::string path = std::string(dir) + "/gpo";
        if (::access(path.c_str(), X_OK) == 0)
            return path;
    }
    return {};
}

// A private home for gpo: its data, downloads and every XDG folder below home.
inline std::vector<std::string> GpoEnvironment(const std::string& home) {
    return {"HOME=" + home,
            "GPODDER_HOME=" + home + "/gPodder",
            "GPODDER_DOWNLOAD_DIR=" + home + "/Downloads",
            "XDG_CONFIG_HOME=" + home + "/config",
            "XDG_DATA_HOME=" + home + "/data",
            "XDG_CACHE_HOME=" + home + "/cache"};
}

// What gpo's database in home holds; -1 each when it cannot be read.
struct GpoStore {
    long long podcasts = -1;
    long long episodes = -1;
};

inline GpoStore ReadGpoStore(const std::string& home) {
    GpoStore store;
    sqlite3* db = nullptr;
    const std::string file = home + "/gPodder/Database";
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        const auto count = [db](const char* sql) {
            sqlite3_stmt* statement = nullptr;
            long long n = -1;
            if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) == SQLITE_OK &&
                sqlite3_step(statement) == SQLITE_ROW)
                n = sqlite3_column_int64(statement, 0);
            sqlite3_finalize(statement);
            return n;
        };
        store.podcasts = count("SELECT COUNT(*) FROM podcast");
        store.episodes = count("SELECT COUNT(*) FROM episode");
    }
    sqlite3_close(db);
    return store;
}

} // namespace lumen::bench
