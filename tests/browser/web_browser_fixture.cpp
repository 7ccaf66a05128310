// The local web server for a browser test: serves <folder>/dl and
// <folder>/player on a free loopback port with a main window stand-in, prints
// "PORT <n>" when it listens and "SUBSCRIBE\t<choice>\t<url>" for every
// subscription, and stops when its standard input ends.
//
// Its main thread runs an event loop as the window does: the server's
// main-thread work, and a timer due every 10 ms whose lateness tells how long
// the loop was kept from the user. Commands, one a line on standard input:
// "ROWS <n>" gives the Downloads list n rows more ("ROWS <n>" when done);
// "LAG" prints "LAG <longest ms> <median ms> <ticks> <most queued>", the
// timer's lateness and the most main-thread work seen queued since the last
// "LAG"; "MEM" prints "MEM <resident KiB> <allocator>", the allocator
// "sanitizer" when AddressSanitizer holds freed memory back on purpose, else
// "system".
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <deque>
#include <fstream>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/dir_walk.h"
#include "core/main_thread.h"
#include "engine/settings_dm.h"
#include "engine/web/web_server.h"
#include "tests/support/free_port.h"

using namespace lumen;
using Clock = std::chrono::steady_clock;

namespace {

class FixtureHost : public WebHost {
public:
    FixtureHost(std::string downloads, std::string player)
        : m_downloads(std::move(downloads)), m_player(std::move(player)) {}

    // Main thread only, as the window's list.
    void AddRows(int count) {
        for (int i = 0; i < count; ++i) {
            const std::string n = std::to_string(m_more.size());
            m_more.push_back({"A podcast with a name of some length " + n,
                              "Episode " + n + ": a title as long as titles of episodes tend to be",
                              "2024-05-02 10:00",
                              "https://media.example.org/podcasts/episodes/" + n + "/file.mp3"});
        }
    }

    std::vector<WebDownloadRow> downloadRows() override {
        std::vector<WebDownloadRow> rows = {
            {"Pod <i>one</i>", "<b>Bold</b> & co", "2024-05-02 10:00", "http://127.0.0.1:9/ep.mp3"},
            {"Pod", "Scripted", "2024-05-01 09:00", "javascript:document.title='clicked'"}};
        rows.insert(rows.end(), m_more.begin(), m_more.end());
        return rows;
    }
    // Every file of both roots, sorted, its folder as the podcast.
    std::vector<WebMediaItem> mediaItems() override {
        std::vector<WebMediaItem> items;
        for (const auto& [root, location] : {std::pair{m_downloads, 0}, std::pair{m_player, 1}}) {
            WalkFiles(root, [&, &root = root, location = location](const std::string& folder,
                                                                   const std::string& name) {
                const std::string podcast = folder.empty() ? folder : folder.substr(0, folder.size() - 1);
                items.push_back({podcast, root + folder + name, location});
            });
        }
        std::sort(items.begin(), items.end(), [](const auto& a, const auto& b) { return a.Path < b.Path; });
        return items;
    }

private:
    std::string m_downloads;
    std::string m_player;
    std::vector<WebDownloadRow> m_more;
};

// The lines of standard input, read on a thread of their own.
class InputLines {
public:
    InputLines()
        : m_reader([this] {
              std::string line;
              while (std::getline(std::cin, line)) {
                  std::lock_guard lock(m_mutex);
                  m_lines.push_back(line);
              }
              std::lock_guard lock(m_mutex);
              m_ended = true;
          }) {}
    ~InputLines() { m_reader.join(); }
    // The next line, or false; ended tells that no more will come.
    bool Next(std::string& line, bool& ended) {
        std::lock_guard lock(m_mutex);
        ended = m_ended && m_lines.empty();
        if (m_lines.empty())
            return false;
        line = std::move(m_lines.front());
        m_lines.pop_front();
        return true;
    }

private:
    std::mutex m_mutex;
    std::deque<std::string> m_lines;
    bool m_ended = false;
    std::thread m_reader;
};

#if defined(__SANITIZE_ADDRESS__)
constexpr const char* kAllocator = "sanitizer";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr const char* kAllocator = "sanitizer";
#else
constexpr const char* kAllocator = "system";
#endif
#else
constexpr const char* kAllocator = "system";
#endif

long ResidentKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    return 0;
}

// The event loop of the main thread until standard input ends.
void RunLoop(QueuedMainThread& mainThread, FixtureHost& host) {
    using namespace std::chrono_literals;
    constexpr auto kTick = 10ms;
    InputLines input;
    std::vector<double> lateness;
    std::size_t mostQueued = 0;
    auto due = Clock::now() + kTick;
    for (;;) {
        mostQueued = std::max(mostQueued, mainThread.Pending());
        mainThread.WaitAndPump(std::chrono::ceil<std::chrono::milliseconds>(
            std::max(Clock::duration::zero(), due - Clock::now())));
        const auto now = Clock::now();
        if (now >= due) {
            lateness.push_back(std::chrono::duration<double, std::milli>(now - due).count());
            due = now + kTick;
        }
        std::string line;
        bool ended = false;
        while (input.Next(line, ended)) {
            if (line.rfind("ROWS ", 0) == 0) {
                host.AddRows(std::stoi(line.substr(5)));
                std::cout << line << std::endl;
            } else if (line == "LAG") {
                std::vector<double> sorted = lateness;
                std::sort(sorted.begin(), sorted.end());
                const double longest = sorted.empty() ? 0 : sorted.back();
                const double median = sorted.empty() ? 0 : sorted[sorted.size() / 2];
                std::cout << "LAG " << longest << " " << median << " " << sorted.size() << " " << mostQueued
                          << std::endl;
                lateness.clear();
                mostQueued = 0;
            } else if (line == "MEM") {
                std::cout << "MEM " << ResidentKiB() << " " << kAllocator << std::endl;
            }
        }
        if (ended)
            return;
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: web_browser_fixture <folder>\n";
        return 2;
    }
    const std::string folder = argv[1];
    QueuedMainThread mainThread;
    SetMainThread(&mainThread);
    int result = 0;
    {
        TSettingsDM settings(folder + "/data");
        settings.DLPathSetting.SetAsString(folder + "/dl/");
        settings.PlayerRootPathSetting.SetAsString(folder + "/player/");
        FixtureHost host(folder + "/dl/", folder + "/player/");
        TWebServer server(&settings);
        server.SetHost(&host);
        server.SetSubscriber([](const WebSubscription& s) {
            std::cout << "SUBSCRIBE\t" << s.downloadChoice << "\t" << s.url << std::endl;
            return true;
        });
        bool listening = false;
        for (int attempt = 0; attempt < 5 && !listening; ++attempt) {
            const int port = test::FreeLoopbackPort();
            settings.WebServerPortSetting.SetAsInteger(port);
            listening = server.SetPort(port) && server.SetActive(true);
        }
        if (!listening) {
            std::cerr << "web_browser_fixture: cannot listen\n";
            result = 1;
        } else {
            std::cout << "PORT " << server.Port() << std::endl;
            RunLoop(mainThread, host);
            server.SetActive(false);
        }
    }
    SetMainThread(nullptr);
    return result;
}
