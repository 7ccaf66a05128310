// The local web server on the loopback interface, with a fake main window and
// a recording subscriber on a pumped main thread.
#include "engine/web/web_server.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <future>
#include <map>
#include <mutex>

#include "core/babel_server.h"
#include "core/main_thread.h"
#include "core/stream.h"
#include "engine/lang.h"
#include "engine/settings_dm.h"
#include "engine/web/web_guard.h"
#include "engine/web/web_pages.h"
#include "tests/support/captured_log.h"
#include "tests/support/free_port.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/translation_fixture.h"

namespace lumen {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A listening socket on address:port, as another program would hold it.
class PortHolder {
public:
    PortHolder(const char* address, int port, bool reusePort) {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        const int yes = 1;
        ::setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        if (reusePort)
            ::setsockopt(m_fd, SOL_SOCKET, SO_REUSEPORT, &yes, sizeof yes);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<std::uint16_t>(port));
        ::inet_pton(AF_INET, address, &a.sin_addr);
        m_ok = ::bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(m_fd, 4) == 0;
    }
    ~PortHolder() { ::close(m_fd); }
    bool Ok() const { return m_ok; }

private:
    int m_fd = -1;
    bool m_ok = false;
};

bool CanConnect(const char* address, int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    ::inet_pton(AF_INET, address, &a.sin_addr);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
}

struct RawAnswer {
    int status = 0;
    std::map<std::string, std::string> headers; // names in lower case
    std::string body;
};

// One request sent byte for byte as given (paths and Host headers that a
// client library would tidy up), read to the end of the connection.
RawAnswer RawGet(int port, const std::string& target, const std::string& host,
                 const std::string& extra = {}) {
    RawAnswer answer;
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return answer;
    }
    std::string request = "GET " + target + " HTTP/1.1\r\n";
    if (!host.empty())
        request += "Host: " + host + "\r\n";
    request += extra + "Connection: close\r\n\r\n";
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    std::string data;
    char buffer[4096];
    ssize_t n;
    while ((n = ::recv(fd, buffer, sizeof buffer, 0)) > 0)
        data.append(buffer, static_cast<std::size_t>(n));
    ::close(fd);
    const auto headEnd = data.find("\r\n\r\n");
    if (data.rfind("HTTP/1.1 ", 0) != 0 || headEnd == std::string::npos)
        return answer;
    answer.status = std::stoi(data.substr(9, 3));
    std::size_t line = data.find("\r\n") + 2;
    while (line < headEnd) {
        const std::size_t end = data.find("\r\n", line);
        const std::string text = data.substr(line, end - line);
        const std::size_t colon = text.find(':');
        std::string name = text.substr(0, colon);
        for (char& c : name)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        answer.headers[name] = text.substr(text.find_first_not_of(' ', colon + 1));
        line = end + 2;
    }
    answer.body = data.substr(headEnd + 4);
    return answer;
}

class FakeHost : public WebHost {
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

class WebServerTest : public test::TempDirTest {
protected:
    std::unique_ptr<QueuedMainThread> mainThread;
    std::unique_ptr<TSettingsDM> dm;
    std::unique_ptr<TWebServer> server;
    FakeHost host;
    std::vector<WebSubscription> subscribed; // main thread only
    bool subscribeResult = true;
    int port = 0;

    void SetUp() override {
        IsolateEnvironment();
        fs::create_directories(tmp / "data");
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
        port = test::FreeLoopbackPort();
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
    std::string Form(const std::string& url) const {
        return FillPageTemplate(DefaultAddFormLines(), url, server->Token());
    }
};

TEST_F(WebServerTest, AddPodcastAnswersTheFormWithTheTokenAndLatestChecked) {
    const auto res = Get("/addpodcast?url=a");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->get_header_value("Content-Type"), "text/html; charset=utf-8");
    EXPECT_EQ(res->body, Form("a"));
    EXPECT_NE(res->body.find("<form method=\"get\" action=\"doaddpodcast\">"), std::string::npos);
    EXPECT_NE(res->body.find("<input type=\"hidden\" name=\"url\" value=\"a\">"), std::string::npos);
    EXPECT_NE(res->body.find("<input type=\"hidden\" name=\"token\" value=\"" + server->Token() + "\">"),
              std::string::npos);
    EXPECT_NE(res->body.find("value=\"latest\" checked>"), std::string::npos);
    EXPECT_FALSE(res->has_header("Access-Control-Allow-Origin"));

    const auto hostile = Get("/addpodcast?url=%22%3E%3Cscript%3Ealert(1)%3C%2Fscript%3E");
    ASSERT_TRUE(hostile);
    EXPECT_EQ(hostile->body.find("<script>"), std::string::npos);
    EXPECT_NE(hostile->body.find("value=\"&quot;&gt;&lt;script&gt;alert(1)&lt;/script&gt;\""),
              std::string::npos);
    EXPECT_TRUE(subscribed.empty());
}

TEST_F(WebServerTest, DoAddPodcastSubscribesWithTheChoiceOfTheForm) {
    const std::pair<const char*, int> cases[] = {
        {"&dlwhat=all", 0}, {"&dlwhat=latest", 1}, {"&dlwhat=nothing", 2}, {"", 2}, {"&dlwhat=ALL", 2}};
    for (const auto& [query, choice] : cases) {
        SCOPED_TRACE(query);
        subscribed.clear();
        const auto res = Get(
            "/doaddpodcast?url=http%3A%2F%2Ffeeds.example%2Fa%3Fx%3D1%26y&token=" + server->Token() + query);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 200);
        EXPECT_EQ(res->body, FillPageTemplate(DefaultAddedLines(), "http://feeds.example/a?x=1&y"));
        ASSERT_EQ(subscribed.size(), 1u);
        const WebSubscription& s = subscribed[0];
        EXPECT_EQ(s.url, "http://feeds.example/a?x=1&y");
        EXPECT_EQ(s.downloadChoice, choice);
        EXPECT_EQ(s.title, "");
        EXPECT_TRUE(s.verify);
        EXPECT_FALSE(s.showErrors);
        EXPECT_TRUE(s.useDefaultInterval);
        EXPECT_TRUE(s.onlyNewlyPublished);
    }

    subscribeResult = false;
    const auto failed = Get("/doaddpodcast?url=%3Cb%3E&dlwhat=all&token=" + server->Token());
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->body, FillPageTemplate(DefaultAddFailedLines(), "<b>"));
    EXPECT_NE(failed->body.find("The podcast at &lt;b&gt; couldn't be added"), std::string::npos);

    // A failure inside the routine is a failed subscription, logged.
    server->SetSubscriber(
        [](const WebSubscription&) -> bool { throw std::runtime_error("database is locked"); });
    test::CapturedLog log;
    const auto thrown = Get("/doaddpodcast?url=u&token=" + server->Token());
    ASSERT_TRUE(thrown);
    EXPECT_EQ(thrown->body, FillPageTemplate(DefaultAddFailedLines(), "u"));
    ASSERT_EQ(log.JoinedLines().size(), 1u);
    EXPECT_NE(log.JoinedLines()[0].find("database is locked"), std::string::npos);
}

TEST_F(WebServerTest, WithoutTheTokenDoAddPodcastOnlyShowsTheForm) {
    std::string wrong = server->Token();
    wrong[0] = wrong[0] == '0' ? '1' : '0';
    const std::string tokens[] = {"", "&token=", "&token=" + wrong, "&token=" + server->Token() + "0"};
    for (const std::string& token : tokens) {
        SCOPED_TRACE(token);
        const auto res = Get("/doaddpodcast?url=a&dlwhat=all" + token);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 200);
        EXPECT_EQ(res->body, Form("a"));
    }
    EXPECT_TRUE(subscribed.empty());
}

TEST_F(WebServerTest, DownloadsPageListsTheRowsInOrderEscaped) {
    host.rows = {{"Pod <i>", "First & best", "2.5.2024 10:00", "http://x.example/1.mp3?a=1&b=2"},
                 {"Pod", "<script>alert(1)</script>", "1.5.2024", "javascript:alert(1)"}};
    const auto res = Get("/downloads");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->get_header_value("Content-Type"), "text/html; charset=utf-8");
    const std::string& page = res->body;
    EXPECT_EQ(page.rfind("<html><head><title>Lumenvale Downloads</title></head><body>\r\n", 0), 0u);
    const auto first =
        page.find("<tr><td style=\"padding-right: 10px\">Pod &lt;i&gt;</td>"
                  "<td style=\"padding-right: 10px\">First &amp; best</td>"
                  "<td style=\"padding-right: 10px\">2.5.2024 10:00</td>"
                  "<td style=\"padding-right: 10px\"><a href=\"http://x.example/1.mp3?a=1&amp;b=2\">"
                  "http://x.example/1.mp3?a=1&amp;b=2</a></td></tr>\r\n");
    const auto second =
        page.find("<td style=\"padding-right: 10px\">&lt;script&gt;alert(1)&lt;/script&gt;</td>");
    ASSERT_NE(first, std::string::npos) << page;
    ASSERT_NE(second, std::string::npos) << page;
    EXPECT_LT(first, second);
    EXPECT_EQ(page.find("<script>"), std::string::npos);
    EXPECT_NE(page.find("<td style=\"padding-right: 10px\">javascript:alert(1)</td></tr>\r\n"),
              std::string::npos);
    EXPECT_EQ(page.find("href=\"javascript"), std::string::npos);
}

TEST_F(WebServerTest, CapitalDownloadsIsAPlayerRootFile) {
    tmp.WriteFile("player/ds", "the file named ds");
    const auto res = Get("/Downloads");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->body, "the file named ds");
    EXPECT_EQ(host.calls, 0);
}

TEST_F(WebServerTest, MediaPageShowsTheHostsItems) {
    dm->WebServerPortSetting.SetAsInteger(8123);
    host.items = {{"News", tmp / "dl/News/ep1.mp3", 0}, {"", tmp / "player/ep1.mp3", 1}};
    for (const char* target : {"/", "\\"}) {
        SCOPED_TRACE(target);
        const RawAnswer res = Raw(target);
        EXPECT_EQ(res.status, 200);
        EXPECT_EQ(res.headers.at("content-type"), "text/html; charset=utf-8");
        const std::string& page = res.body;
        EXPECT_NE(page.find("createMediaItem(\"http://localhost:8123/local/News/ep1.mp3\")"),
                  std::string::npos);
        EXPECT_NE(page.find("<th align=\"left\">Podcast</th><th align=\"left\">Filename</th>"),
                  std::string::npos);
        EXPECT_NE(page.find("<a href=\"/local/News/ep1.mp3\">ep1.mp3</a>"), std::string::npos) << page;
        EXPECT_NE(page.find("<a href=\"/player/ep1.mp3\">ep1.mp3</a>"), std::string::npos);
    }
}

TEST_F(WebServerTest, FilesComeFromTheirRootWithTypeAndSafetyHeaders) {
    const std::pair<const char*, const char*> cases[] = {{"/local/News/ep1.mp3", "library episode one"},
                                                         {"/player/ep1.mp3", "player episode one"},
                                                         {"/xxxxxxx/ep1.mp3", "player episode one"}};
    for (const auto& [path, content] : cases) {
        SCOPED_TRACE(path);
        const auto res = Get(path);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 200);
        EXPECT_EQ(res->body, content);
        EXPECT_EQ(res->get_header_value("Content-Type"), "audio/mpeg");
        EXPECT_EQ(res->get_header_value("X-Content-Type-Options"), "nosniff");
        EXPECT_EQ(res->get_header_value("Content-Security-Policy"), "sandbox");
    }
    tmp.WriteFile("dl/page.html", "<script>x</script>");
    const auto html = Get("/local/page.html");
    ASSERT_TRUE(html);
    EXPECT_EQ(html->get_header_value("Content-Type"), "text/html");
    EXPECT_EQ(html->get_header_value("Content-Security-Policy"), "sandbox");
}

TEST_F(WebServerTest, RangeRequestsGetPartialContent) {
    const auto res = Get("/local/News/ep1.mp3", {{"Range", "bytes=8-14"}});
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 206);
    EXPECT_EQ(res->body, "episode");
    EXPECT_EQ(res->get_header_value("Content-Range"), "bytes 8-14/19");

    struct Case {
        const char* range;
        int status;
        const char* body;
        const char* contentRange; // "" none
    };
    const Case cases[] = {
        {"bytes=8-", 206, "episode one", "bytes 8-18/19"},
        {"bytes=-3", 206, "one", "bytes 16-18/19"},
        {"bytes=-30", 206, "library episode one", "bytes 0-18/19"},
        {"bytes=10-100", 206, "isode one", "bytes 10-18/19"},
        {"bytes=19-", 416, "", "bytes */19"},
        {"bytes=100-200", 416, "", "bytes */19"},
        // Several ranges: the whole file.
        {"bytes=0-1,4-5", 200, "library episode one", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.range);
        const RawAnswer answer = Pumped([&] {
            return RawGet(port, "/local/News/ep1.mp3", "127.0.0.1",
                          std::string("Range: ") + c.range + "\r\n");
        });
        EXPECT_EQ(answer.status, c.status);
        EXPECT_EQ(answer.headers.count("content-range") ? answer.headers.at("content-range") : "",
                  c.contentRange);
        if (c.status != 416) {
            EXPECT_EQ(answer.body, c.body);
            EXPECT_EQ(answer.headers.at("content-length"), std::to_string(std::string(c.body).size()));
        }
    }
}

TEST_F(WebServerTest, PathsOutsideTheirRootAndNonFilesAreNotFound) {
    fs::create_directories(tmp / "outside");
    tmp.WriteFile("outside/inner.mp3", "outside");
    fs::create_directory_symlink(tmp / "outside", tmp / "dl/News/out");
    fs::create_symlink(tmp / "secret", tmp / "dl/News/secret.mp3");
    fs::create_directories(tmp / "dl-x");
    tmp.WriteFile("dl-x/near.mp3", "beside the root");
    const char* const refused[] = {
        "/local/../secret",
        "/local/%2e%2e/secret",
        "/local/News/%2E%2E/../secret",
        "/player/../secret",
        "/local/News/out/inner.mp3",
        "/local/News/secret.mp3",
        "/local/../dl-x/near.mp3",
        "/local/News/ep1.mp3%00.txt",
        "/local/News",
        "/local/News/",
        "/local/",
        "/local/missing.mp3",
        "/player/",
        "/p",
        "/local//etc/passwd",
        "/local/News/ep1.mp3/",
    };
    for (const char* target : refused) {
        SCOPED_TRACE(target);
        const RawAnswer answer = Raw(target);
        EXPECT_EQ(answer.status, 404);
        EXPECT_EQ(answer.body.find("not for the web"), std::string::npos);
        EXPECT_EQ(answer.body.find("outside"), std::string::npos);
    }
    // A link that stays inside its root is served.
    fs::create_symlink(tmp / "dl/News/ep1.mp3", tmp / "dl/News/again.mp3");
    EXPECT_EQ(Raw("/local/News/again.mp3").status, 200);

    // An empty root serves nothing (not the whole disk).
    dm->PlayerRootPathSetting.SetAsString("");
    EXPECT_EQ(Raw("/player/" + (tmp / "secret")).status, 404);
    EXPECT_EQ(Raw("/player/ep1.mp3").status, 404);
    dm->DLPathSetting.SetAsString("");
    EXPECT_EQ(Raw("/local/News/ep1.mp3").status, 404);
}

TEST_F(WebServerTest, HostHeaderMustNameThisMachine) {
    const std::string p = ":" + std::to_string(port);
    const std::string name = MachineHostName();
    std::vector<std::pair<std::string, int>> cases = {
        {"localhost" + p, 200}, {"127.0.0.1" + p, 200},    {"127.0.0.1", 200},          {"[::1]" + p, 200},
        {"evil.example", 403},  {"evil.example" + p, 403}, {"localhost.evil" + p, 403}, {"", 403},
    };
    if (!name.empty()) {
        cases.emplace_back(name + p, 200);
        cases.emplace_back(name + ".local" + p, 200);
    }
    for (const auto& [hostHeader, status] : cases) {
        SCOPED_TRACE(hostHeader);
        EXPECT_EQ(Raw("/addpodcast?url=a", hostHeader).status, status);
    }
    // Refused before anything else: no page, no file, no main-thread work.
    for (const char* target : {"/downloads", "/", "/local/News/ep1.mp3"}) {
        const RawAnswer answer = Raw(target, "evil.example");
        EXPECT_EQ(answer.status, 403);
        EXPECT_EQ(answer.body.find("episode"), std::string::npos);
    }
    EXPECT_EQ(Raw("/doaddpodcast?url=a&dlwhat=all&token=" + server->Token(), "evil.example").status, 403);
    EXPECT_EQ(host.calls, 0);
    EXPECT_TRUE(subscribed.empty());
}

TEST_F(WebServerTest, ListensOnLoopbackOnlyUnlessAllInterfacesIsOn) {
    // All of 127.0.0.0/8 is this machine; only a listener on every interface answers 127.0.0.2.
    EXPECT_TRUE(CanConnect("127.0.0.1", port));
    EXPECT_FALSE(CanConnect("127.0.0.2", port));
    ASSERT_TRUE(server->SetActive(false));
    dm->WebServerAllInterfacesSetting.SetAsBoolean(true);
    ASSERT_TRUE(server->SetActive(true));
    EXPECT_TRUE(CanConnect("127.0.0.2", port));
}

TEST_F(WebServerTest, FirstActivationSavesTheSettingsOnce) {
    const std::string file = tmp / "data/settings.xml";
    ASSERT_TRUE(fs::exists(file));
    EXPECT_TRUE(dm->OpenedFirewallSetting.AsBoolean());
    {
        TSettingsDM reread(tmp / "data");
        EXPECT_TRUE(reread.OpenedFirewallSetting.AsBoolean());
    }
    fs::remove(file);
    EXPECT_TRUE(server->SetActive(true)); // the same state: nothing happens
    ASSERT_TRUE(server->SetActive(false));
    EXPECT_FALSE(server->GetActive());
    ASSERT_TRUE(server->SetActive(true));
    EXPECT_TRUE(server->GetActive());
    EXPECT_FALSE(fs::exists(file));
}

TEST_F(WebServerTest, SamePortDoesNothingAndANewPortMovesTheListener) {
    // A request waiting for the main thread shows that the same port restarts nothing.
    auto waiting = std::async(std::launch::async, [&] { return RawGet(port, "/downloads", "127.0.0.1"); });
    ASSERT_TRUE(test::WaitUntil([&] { return mainThread->Pending() > 0; }, 30s));
    EXPECT_TRUE(server->SetPort(port));
    while (waiting.wait_for(0ms) != std::future_status::ready)
        mainThread->WaitAndPump(5ms);
    EXPECT_EQ(waiting.get().status, 200);

    const int other = test::FreeLoopbackPort();
    ASSERT_TRUE(server->SetPort(other));
    EXPECT_TRUE(server->GetActive());
    EXPECT_EQ(server->Port(), other);
    EXPECT_FALSE(CanConnect("127.0.0.1", port));
    EXPECT_EQ(RawGet(other, "/addpodcast?url=a", "localhost").status, 200);

    // Inactive: the port is only noted.
    ASSERT_TRUE(server->SetActive(false));
    ASSERT_TRUE(server->SetPort(port));
    EXPECT_FALSE(server->GetActive());
    EXPECT_FALSE(CanConnect("127.0.0.1", port));
}

TEST_F(WebServerTest, APortInUseOrOutOfRangeGivesFalseAndOneLogLine) {
    for (const bool reusePort : {false, true}) {
        SCOPED_TRACE(reusePort);
        const int held = test::FreeLoopbackPort();
        PortHolder holder("127.0.0.1", held, reusePort);
        ASSERT_TRUE(holder.Ok());
        test::CapturedLog log;
        EXPECT_FALSE(server->SetPort(held));
        EXPECT_FALSE(server->GetActive());
        EXPECT_EQ(log.Lines().size(), 1u);
        log.Clear();
        EXPECT_FALSE(server->SetActive(true));
        EXPECT_FALSE(server->GetActive());
        EXPECT_EQ(log.Lines().size(), 1u);
        ASSERT_TRUE(server->SetPort(port));
        ASSERT_TRUE(server->SetActive(true));
    }
    for (const int bad : {0, -1, 65536}) {
        test::CapturedLog log;
        EXPECT_FALSE(server->SetPort(bad));
        EXPECT_EQ(log.Lines().size(), 1u);
        EXPECT_EQ(server->Port(), port);
        EXPECT_TRUE(server->GetActive());
    }
    // A server that never had a port cannot start.
    TWebServer fresh(dm.get());
    test::CapturedLog log;
    EXPECT_FALSE(fresh.SetActive(true));
    EXPECT_FALSE(fresh.GetActive());
    EXPECT_EQ(log.Lines().size(), 1u);
}

TEST_F(WebServerTest, StoppingReleasesARequestWaitingForTheMainThread) {
    auto waiting = std::async(std::launch::async, [&] { return RawGet(port, "/downloads", "127.0.0.1"); });
    ASSERT_TRUE(test::WaitUntil([&] { return mainThread->Pending() > 0; }, 30s));
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(server->SetActive(false));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    EXPECT_FALSE(server->GetActive());
    EXPECT_EQ(waiting.get().status, 503);
    // The abandoned work never runs.
    mainThread->Pump();
    EXPECT_EQ(host.calls, 0);
}

TEST_F(WebServerTest, WithoutAHostThePagesOfTheWindowAreUnavailable) {
    server->SetHost(nullptr);
    EXPECT_EQ(Raw("/downloads").status, 503);
    EXPECT_EQ(Raw("/").status, 503);
    EXPECT_EQ(Raw("/addpodcast?url=a").status, 200);
}

TEST_F(WebServerTest, PageTextsAreTranslatedByName) {
    TNWBabelServer babel;
    babel.Languages().Add(0x0409);
    babel.Languages().Add(0x041D);
    auto& form = babel.Forms().Add("TWebServer");
    form.Add("Texts\001Texts", test::ListTranslation({DefaultWebTexts(), {}, {"Filnamn", "Podd"}}));
    form.Add(
        "AddedT\001Texts",
        test::ListTranslation({DefaultAddedLines(), {}, {"", "", "", "", "", "", "<p>%url% tillagd</p>"}}));
    TMemoryStream out;
    babel.SaveToStream(out);
    const std::string file = tmp.WriteFile("bin/Lumenvale.BTF", out.AsString());
    dm->LanguageSetting.SetAsString("swedish");
    TLang lang(*dm, {file, [] { return std::uint16_t{0x0409}; }});
    TWebServer translated(dm.get());
    EXPECT_EQ(translated.Texts.GetText(0), "Filnamn");
    EXPECT_EQ(translated.Texts.GetText(1), "Podd");
    EXPECT_EQ(translated.AddedT.GetText(6), "<p>%url% tillagd</p>");
    EXPECT_EQ(translated.AddedT.GetText(2), DefaultAddedLines()[2]);
    EXPECT_EQ(*translated.AddFrmT.Texts(), DefaultAddFormLines());
    lang.BabelSrv.SetLanguage(0);
    EXPECT_EQ(translated.Texts.GetText(1), "Podcast");
}

} // namespace
} // namespace lumen
