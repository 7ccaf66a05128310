#pragma once
// The local web server on the loopback interface, with a fake main window and
// a recording subscriber on a pumped main thread, and raw socket helpers that
// send requests byte for byte as given.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <future>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/main_thread.h"
#include "engine/settings_dm.h"
#include "engine/web/web_pages.h"
#include "engine/web/web_server.h"
#include "tests/support/free_port.h"
#include "tests/support/temp_dir.h"

namespace lumen::test {

struct RawAnswer {
    int status = 0;
    std::map<std::string, std::string> headers; // names in lower case
    std::map<std::string, int> headerCount;
    std::string body;
};

// The head of one answer at data[from]: status and headers; end is set behind
// the empty line. False when no whole head is there.
inline bool ParseAnswerHead(const std::string& data, std::size_t from, RawAnswer& answer, std::size_t& end) {
    const auto headEnd = data.find("\r\n\r\n", from);
    if (data.compare(from, 9, "HTTP/1.1 ") != 0 || headEnd == std::string::npos)
        return false;
    answer.status = std::stoi(data.substr(from + 9, 3));
    std::size_t line = data.find("\r\n", from) + 2;
    while (line < headEnd) {
        const std::size_t lineEnd = data.find("\r\n", line);
        const std::string text = data.substr(line, lineEnd - line);
        const std::size_t colon = text.find(':');
        std::string name = text.substr(0, colon);
        for (char& c : name)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        const std::size_t value = text.find_first_not_of(' ', colon + 1);
        answer.headers[name] = value == std::string::npos ? std::string() : text.substr(value);
        ++answer.headerCount[name];
        line = lineEnd + 2;
    }
    end = headEnd + 4;
    return true;
}

// One answer that is all the connection brought.
inline RawAnswer ParseAnswer(const std::string& data) {
    RawAnswer answer;
    std::size_t end = 0;
    if (!ParseAnswerHead(data, 0, answer, end))
        return RawAnswer{};
    answer.body = data.substr(end);
    return answer;
}

// A connected socket to 127.0.0.1:port that gives up reading after 20 s;
// -1 when the connection fails.
inline int ConnectLoopbackWithTimeout(int port) {
    const int fd = ConnectLoopback(port);
    const timeval wait{20, 0};
    if (fd >= 0)
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    return fd;
}

// Everything that comes until the server closes (or 20 s pass in silence).
inline std::string ReadToEnd(int fd) {
    std::string data;
    char buffer[4096];
    ssize_t n;
    while ((n = ::recv(fd, buffer, sizeof buffer, 0)) > 0)
        data.append(buffer, static_cast<std::size_t>(n));
    return data;
}

// Sends request byte for byte and returns all that came back until the server closed.
inline std::string RawTranscript(int port, const std::string& request) {
    const int fd = ConnectLoopbackWithTimeout(port);
    if (fd < 0)
        return {};
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    std::string data = ReadToEnd(fd);
    ::close(fd);
    return data;
}

// Sends request byte for byte and reads the answer to the end of the connection.
inline RawAnswer RawExchange(int port, const std::string& request) {
    return ParseAnswer(RawTranscript(port, request));
}

// One request sent byte for byte as given (paths and Host headers that a
// client library would tidy up), read to the end of the connection.
inline RawAnswer RawGet(int port, const std::string& target, const std::string& host,
                        const std::string& extra = {}) {
    std::string request = "GET " + target + " HTTP/1.1\r\n";
    if (!host.empty())
        request += "Host: " + host + "\r\n";
    request += extra + "Connection: close\r\n\r\n";
    return RawExchange(port, request);
}

// The server in this process has read all that was sent on the connection
// fd so far: the socket at the connection's other end holds nothing unread.
inline bool ServerHasRead(int fd) {
    sockaddr_storage self{};
    socklen_t length = sizeof self;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&self), &length) != 0)
        return false;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        const int other = std::atoi(entry.path().filename().c_str());
        sockaddr_storage peer{};
        socklen_t peerLength = sizeof peer;
        if (other == fd || ::getpeername(other, reinterpret_cast<sockaddr*>(&peer), &peerLength) != 0 ||
            peerLength != length || std::memcmp(&peer, &self, length) != 0)
            continue;
        int unread = 0;
        return ::ioctl(other, FIONREAD, &unread) == 0 && unread == 0;
    }
    return false;
}

class FakeWebHost : public WebHost {
public:
    std::vector<WebDownloadRow> rows;
    std::vector<WebMediaItem> items;
    std::atomic<int> calls{0};
    std::vector<WebDownloadRow> downloadRows() override {
        ++calls;
        return rows;
    }
    std::vector<WebMediaItem> mediaItems() override {
        ++calls;
        return items;
    }
};

class WebServerTest : public TempDirTest {
protected:
    std::unique_ptr<QueuedMainThread> mainThread;
    std::unique_ptr<TSettingsDM> dm;
    std::unique_ptr<TWebServer> server;
    FakeWebHost host;
    std::vector<WebSubscription> subscribed; // main thread only
    bool subscribeResult = true;
    int port = 0;

    // What the server may take, for the first start.
    virtual WebServerLimits Limits() const { return {}; }

    void SetUp() override {
        IsolateEnvironment();
        std::filesystem::create_directories(tmp / "data");
        mainThread = std::make_unique<QueuedMainThread>();
        SetMainThread(mainThread.get());
        dm = std::make_unique<TSettingsDM>(tmp / "data");
        dm->DLPathSetting.SetAsString(tmp / "dl/");
        dm->PlayerRootPathSetting.SetAsString(tmp / "player");
        tmp.WriteFile("dl/News/ep1.mp3", "library episode one");
        tmp.WriteFile("player/ep1.mp3", "player episode one");
        tmp.WriteFile("secret", "not for the web");
        server = std::make_unique<TWebServer>(dm.get());
        server->SetHost(&host);
        server->SetSubscriber([this](const WebSubscription& s) {
            EXPECT_TRUE(mainThread->IsMainThread());
            subscribed.push_back(s);
            return subscribeResult;
        });
        server->SetLimits(Limits());
        port = FreeLoopbackPort();
        ASSERT_TRUE(server->SetPort(port));
        ASSERT_TRUE(server->SetActive(true));
    }
    void TearDown() override {
        server.reset();
        dm.reset();
        SetMainThread(nullptr);
    }

    // Runs fetch on a thread of its own while this (main) thread pumps.
    template <class Fetch> auto Pumped(Fetch fetch) {
        using namespace std::chrono_literals;
        auto future = std::async(std::launch::async, fetch);
        while (future.wait_for(0ms) != std::future_status::ready)
            mainThread->WaitAndPump(5ms);
        return future.get();
    }
    httplib::Result Get(const std::string& path, const httplib::Headers& headers = {}) {
        return Pumped([&] {
            httplib::Client client("127.0.0.1", port);
            return client.Get(path.c_str(), headers);
        });
    }
    RawAnswer Raw(const std::string& target, const std::string& hostHeader = "127.0.0.1") {
        return Pumped([&] { return RawGet(port, target, hostHeader); });
    }
    void RestartWith(const WebServerLimits& limits) {
        ASSERT_TRUE(server->SetActive(false));
        server->SetLimits(limits);
        ASSERT_TRUE(server->SetActive(true));
    }
    std::string Form(const std::string& url) const {
        return FillPageTemplate(DefaultAddFormLines(), url, server->Token());
    }
};

} // namespace lumen::test
