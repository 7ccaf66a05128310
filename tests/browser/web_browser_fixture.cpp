// The local web server for a browser test: serves <folder>/dl and
// <folder>/player on a free loopback port with a main window stand-in, prints
// "PORT <n>" when it listens and "SUBSCRIBE\t<choice>\t<url>" for every
// subscription, and stops when its standard input ends.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <string>
#include <thread>

#include "core/dir_walk.h"
#include "core/main_thread.h"
#include "engine/settings_dm.h"
#include "engine/web/web_server.h"
#include "tests/support/free_port.h"

using namespace lumen;

namespace {

class FixtureHost : public WebHost {
public:
    FixtureHost(std::string downloads, std::string player)
        : m_downloads(std::move(downloads)), m_player(std::move(player)) {}

    std::vector<WebDownloadRow> downloadRows() override {
        return {{"Pod <i>one</i>", "<b>Bold</b> & co", "2024-05-02 10:00", "http://127.0.0.1:9/ep.mp3"},
                {"Pod", "Scripted", "2024-05-01 09:00", "javascript:document.title='clicked'"}};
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
};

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
            std::atomic<bool> quit{false};
            std::thread reader([&] {
                char buffer[256];
                while (::read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
                }
                quit = true;
            });
            while (!quit)
                mainThread.WaitAndPump(std::chrono::milliseconds(50));
            reader.join();
            server.SetActive(false);
        }
    }
    SetMainThread(nullptr);
    return result;
}
