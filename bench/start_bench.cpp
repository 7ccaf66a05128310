// The cost of a start with many subscriptions and rows beside an empty start.
// The real program (the lumenvale executable) starts in a process of its own,
// offscreen, on a fresh copy of a prepared data folder; the start counts as
// done when its local web server answers the media page, which the server asks
// the main thread for: the window has been created and shown and the event
// loop runs. Then the program is asked to end (SIGTERM) and waited for.
//
// A full start: 1,000 subscriptions, 25,000 History and 25,000 Downloads rows.
// An empty start: the same database without rows. Starts run in pairs (which
// of the two goes first alternates); printed are the median times and the
// median of the pairs' ratios, of the wall time and of the CPU time the
// program used until it answered (all its threads; steadier than the wall
// time on a busy machine). Both sides run the same program in the same form;
// what each start's database holds is printed first (read from the prepared
// files). Aim: at most 1.2.
//
// Usage: start_bench [pairs] [program] (default 10 pairs, the program built
// beside this benchmark). Not a test: run it by hand on a quiet machine and a
// build without sanitizers. Exit code 2 when the aim is missed.
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "bench/bench_support.h"
#include "engine/common_helpers.h"
#include "engine/data.h"
#include "engine/settings_dm.h"

#ifndef LUMEN_PROGRAM_FILE
#define LUMEN_PROGRAM_FILE ""
#endif

namespace {

using namespace lumen;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kFeeds = 1000;
constexpr int kRows = 25000;
constexpr double kAim = 1.2;

int FreePort() {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    if (s < 0 || ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &n) != 0) {
        std::perror("free port");
        std::exit(1);
    }
    ::close(s);
    return ntohs(a.sin_port);
}

// A home of its own: data, configuration, cache, temporary files.
struct Home {
    fs::path root;
    fs::path Data() const { return root / "data"; }
};

// The data folder the program finds below XDG_DATA_HOME.
fs::path DataFolderBelow(const fs::path& dataHome) {
    return dataHome / GetCompanyName() / VersionFolderNameFor(GetProductName(), GetProductVersion());
}

// Settings and database of one kind of start, made through the program's own
// modules so the files are exactly what it reads.
void PrepareHome(const Home& home, bool full, int port) {
    const fs::path dataFolder = DataFolderBelow(home.Data());
    fs::create_directories(dataFolder);
    // The download folder is the program's default one, HOME/Podcasts.
    for (const char* sub : {"config", "cache", "tmp", "Podcasts"})
        fs::create_directories(home.root / sub);
    // A runtime folder is the user's alone.
    fs::permissions(home.root / "tmp", fs::perms::owner_all, fs::perm_options::replace);
    {
        TSettingsDM settings(dataFolder.string() + "/");
        settings.WebServerActiveSetting.SetAsBoolean(true);
        settings.WebServerPortSetting.SetAsInteger(port);
        settings.OpenedFirewallSetting.SetAsBoolean(true);
        settings.MaintainProtocolOwnershipSetting.SetAsBoolean(false);
        settings.ShowTipOfDaySetting.SetAsBoolean(false);
        settings.Settings.Save();

        DataOptions options;
        options.dataFolder = dataFolder.string() + "/";
        options.checkerPool = std::make_shared<bench::NoPool>();
        options.downloaderPool = std::make_shared<bench::NoPool>();
        TData data(options);
        DataLock lock(data);
        TSQLiteDatabase& db = data.DB();
        db.BeginTransaction();
        db.ExecSQL("DELETE FROM Feeds");
        if (full) {
            // Port 9 answers nothing here: the checks of the first tick fail at once.
            for (int f = 1; f <= kFeeds; ++f)
                db.ExecSQL("INSERT INTO Feeds (FeedID, Title, URL, RefreshInterval, OnlyNewlyPublished, "
                           "LastPubDate) VALUES (?, ?, ?, -1, 'N', 0)",
                           {f, "Podcast number " + std::to_string(f) + " with a title of some length",
                            "http://127.0.0.1:9/feeds/" + std::to_string(f) + ".xml"});
            for (int i = 0; i < kRows; ++i) {
                const int feed = 1 + i % kFeeds;
                const std::string guid = "urn:uuid:episode-" + std::to_string(i);
                const double at = 45000.0 + (i * 7919 % kRows) / 24.0;
                db.ExecSQL("INSERT INTO History (FeedID, GUID, Added) VALUES (?, ?, ?)", {feed, guid, at});
                db.ExecSQL("INSERT INTO Downloads (FeedID, EpisodeTitle, EnclosureURL, GUID, DownloadedAt) "
                           "VALUES (?, ?, ?, ?, ?)",
                           {feed, "Episode " + std::to_string(i) + " of a podcast with a longer title",
                            "https://media.example/podcast/" + std::to_string(feed) + "/episode-" +
                                std::to_string(i) + ".mp3",
                            guid, at});
            }
        }
        db.Commit();
    }
}

// What a prepared home's database holds: "N subscriptions, N History rows,
// N Downloads rows", read without the program.
std::string HomeContents(const Home& home) {
    const std::string file = (DataFolderBelow(home.Data()) / "Lumenvale.db").string();
    sqlite3* db = nullptr;
    long long counts[3] = {-1, -1, -1};
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        const char* const sql[3] = {"SELECT COUNT(*) FROM Feeds", "SELECT COUNT(*) FROM History",
                                    "SELECT COUNT(*) FROM Downloads"};
        for (int i = 0; i < 3; ++i) {
            sqlite3_stmt* statement = nullptr;
            if (sqlite3_prepare_v2(db, sql[i], -1, &statement, nullptr) == SQLITE_OK &&
                sqlite3_step(statement) == SQLITE_ROW)
                counts[i] = sqlite3_column_int64(statement, 0);
            sqlite3_finalize(statement);
        }
    }
    sqlite3_close(db);
    char text[160];
    std::snprintf(text, sizeof text, "%lld subscriptions, %lld History rows, %lld Downloads rows", counts[0],
                  counts[1], counts[2]);
    return text;
}

// CPU seconds the process has used so far, all its threads.
double ProcessCpuSeconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(in, line);
    // The fields after the command's closing parenthesis; utime and stime
    // are the 12th and 13th of them.
    std::istringstream rest(line.substr(line.rfind(')') + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 1; i <= 13 && rest >> field; ++i) {
        if (i == 12)
            utime = std::stoull(field);
        if (i == 13)
            stime = std::stoull(field);
    }
    return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

bool Answers(int port) {
    httplib::Client client("127.0.0.1", port);
    client.set_connection_timeout(0, 200000);
    client.set_read_timeout(30, 0);
    const auto res = client.Get("/");
    return res && res->status == 200;
}

void EndProgram(pid_t pid) {
    ::kill(pid, SIGTERM);
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (Clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

struct StartTime {
    double wall = 0; // seconds until the program answered
    double cpu = 0;  // CPU seconds it used until then
};

// One start on a fresh copy of the prepared home.
StartTime TimeStart(const std::string& program, const Home& prepared, const fs::path& runRoot, int port) {
    std::error_code ec;
    fs::remove_all(runRoot, ec);
    fs::copy(prepared.root, runRoot, fs::copy_options::recursive);
    const std::string home = runRoot.string();
    std::vector<std::string> env = {
        "HOME=" + home,
        "XDG_DATA_HOME=" + home + "/data",
        "XDG_CONFIG_HOME=" + home + "/config",
        "XDG_CACHE_HOME=" + home + "/cache",
        "XDG_RUNTIME_DIR=" + home + "/tmp",
        "TMPDIR=" + home + "/tmp",
        "QT_QPA_PLATFORM=offscreen",
        std::string("PATH=") + (std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin"),
    };
    std::vector<char*> envp;
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string programCopy = program;
    char* argv[] = {programCopy.data(), nullptr};

    const auto start = Clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 1);
        ::dup2(null, 2);
        if (::chdir(home.c_str()) != 0)
            ::_exit(127);
        ::execve(program.c_str(), argv, envp.data());
        ::_exit(127);
    }
    if (pid < 0) {
        std::perror("fork");
        std::exit(1);
    }
    const auto deadline = start + std::chrono::seconds(120);
    for (;;) {
        if (Answers(port))
            break;
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            std::fprintf(stderr, "the program ended before it answered (status %d)\n", status);
            std::exit(1);
        }
        if (Clock::now() > deadline) {
            std::fprintf(stderr, "the program did not answer within two minutes\n");
            EndProgram(pid);
            std::exit(1);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    StartTime t;
    t.wall = std::chrono::duration<double>(Clock::now() - start).count();
    t.cpu = ProcessCpuSeconds(pid);
    EndProgram(pid);
    fs::remove_all(runRoot, ec);
    return t;
}

} // namespace

int main(int argc, char** argv) {
    const int pairs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    const std::string program = argc > 2 ? argv[2] : LUMEN_PROGRAM_FILE;
    if (program.empty() || ::access(program.c_str(), X_OK) != 0) {
        std::fprintf(stderr, "no program to start: %s\n", program.c_str());
        return 1;
    }
    bench::TempFolder folder;
    const int port = FreePort();
    const Home empty{fs::path(folder.Path()) / "empty"};
    const Home full{fs::path(folder.Path()) / "full"};
    PrepareHome(empty, false, port);
    PrepareHome(full, true, port);
    const fs::path run = fs::path(folder.Path()) / "run";
    std::printf("empty start: %s\nfull start:  %s\n", HomeContents(empty).c_str(),
                HomeContents(full).c_str());
    std::printf(
        "both: the same program, offscreen, a fresh process on a fresh copy of its home, done when its "
        "web server answers the media page\n");

    // One start of each first: the program's files and libraries come into memory.
    TimeStart(program, empty, run, port);
    TimeStart(program, full, run, port);

    std::vector<double> emptyTimes, fullTimes, ratios, emptyCpu, fullCpu, cpuRatios;
    int above = 0;
    for (int i = 0; i < pairs; ++i) {
        StartTime e, f;
        if (i % 2 == 0) {
            e = TimeStart(program, empty, run, port);
            f = TimeStart(program, full, run, port);
        } else {
            f = TimeStart(program, full, run, port);
            e = TimeStart(program, empty, run, port);
        }
        emptyTimes.push_back(e.wall);
        fullTimes.push_back(f.wall);
        ratios.push_back(f.wall / e.wall);
        emptyCpu.push_back(e.cpu);
        fullCpu.push_back(f.cpu);
        cpuRatios.push_back(f.cpu / e.cpu);
        above += f.wall / e.wall > 1.5 ? 1 : 0;
        std::printf(
            "pair %2d: empty %7.1f ms (cpu %6.1f)  full %7.1f ms (cpu %6.1f)  ratio %.2f (cpu %.2f)\n", i + 1,
            e.wall * 1e3, e.cpu * 1e3, f.wall * 1e3, f.cpu * 1e3, f.wall / e.wall, f.cpu / e.cpu);
    }
    const double ratio = bench::Median(ratios);
    std::printf("empty start: median %.1f ms, cpu %.1f ms\n", bench::Median(emptyTimes) * 1e3,
                bench::Median(emptyCpu) * 1e3);
    std::printf(
        "start with %d subscriptions, %d History and %d Downloads rows: median %.1f ms, cpu %.1f ms\n",
        kFeeds, kRows, kRows, bench::Median(fullTimes) * 1e3, bench::Median(fullCpu) * 1e3);
    std::printf(
        "full / empty: median of %d pairs %.2f (aim at most %.2f); pairs above 1.5: %d; cpu time %.2f\n",
        pairs, ratio, kAim, above, bench::Median(cpuRatios));
    return ratio <= kAim ? 0 : 2;
}
