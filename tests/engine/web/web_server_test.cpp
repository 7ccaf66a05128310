// The local web server on the loopback interface (web_server_fixture.h).
#include "engine/web/web_server.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <future>
#include <map>
#include <mutex>
#include <thread>

#include "core/babel_server.h"
#include "core/main_thread.h"
#include "core/stream.h"
#include "engine/lang.h"
#include "engine/settings_dm.h"
#include "engine/web/web_guard.h"
#include "engine/web/web_pages.h"
#include "tests/engine/web/web_server_fixture.h"
#include "tests/support/captured_log.h"
#include "tests/support/free_port.h"
#include "tests/support/other_user.h"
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
    // Binds and listens so the port is taken. With reusePort it also sets SO_REUSEPORT, and the
    // port-in-use test expects the server's start to fail in both modes.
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
        // Ok() is false when bind or listen fails, which also covers a socket that could not be
        // made.
        m_ok = ::bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(m_fd, 4) == 0;
    }
    ~PortHolder() { ::close(m_fd); }
    bool Ok() const { return m_ok; }

private:
    int m_fd = -1;
    bool m_ok = false;
};

// True only when a listener accepts a plain blocking connect on address:port; the socket is closed
// at once.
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

using test::ParseAnswer;
using test::RawAnswer;
using test::RawExchange;
using test::RawGet;
using test::ReadToEnd;
using test::WebServerTest;

// A connected socket to 127.0.0.1:port that gives up reading after 20 s.
int ConnectLoopback(int port) {
    // Every connection made in this file thus gives up reading after 20 s, so a server that never
    // answers or never closes ends ReadToEnd instead of stalling the test.
    return test::ConnectLoopbackWithTimeout(port);
}

// The form carries the url and the server's token as hidden fields, with "latest" preselected. The
// page sends no cross-origin permission, and showing the form alone subscribes nothing.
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

    // The url decodes to a quote, '>' and a script tag; it may appear only entity-escaped inside
    // the value attribute.
    const auto hostile = Get("/addpodcast?url=%22%3E%3Cscript%3Ealert(1)%3C%2Fscript%3E");
    ASSERT_TRUE(hostile);
    EXPECT_EQ(hostile->body.find("<script>"), std::string::npos);
    EXPECT_NE(hostile->body.find("value=\"&quot;&gt;&lt;script&gt;alert(1)&lt;/script&gt;\""),
              std::string::npos);
    EXPECT_TRUE(subscribed.empty());
}

// dlwhat maps to a choice: "all" gives 0, "latest" 1, and anything else, missing or in other case,
// 2. The url is decoded once, so its encoded "?x=1&y" stays part of the url instead of becoming
// parameters. The other fields of the subscription take the same values in every case.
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

    // When the subscriber returns false, the failed page names the url, escaped.
    subscribeResult = false;
    const auto failed = Get("/doaddpodcast?url=%3Cb%3E&dlwhat=all&token=" + server->Token());
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->body, FillPageTemplate(DefaultAddFailedLines(), "<b>"));
    EXPECT_NE(failed->body.find("The podcast at &lt;b&gt; couldn't be added"), std::string::npos);

    // A failure inside the routine is a failed subscription, logged.
    server->SetSubscriber(
        [](const WebSubscription&) -> bool { throw std::runtime_error("database is locked"); });
    // Capture starts before the request, so the one line the server logs while handling it is
    // caught.
    test::CapturedLog log;
    const auto thrown = Get("/doaddpodcast?url=u&token=" + server->Token());
    ASSERT_TRUE(thrown);
    EXPECT_EQ(thrown->body, FillPageTemplate(DefaultAddFailedLines(), "u"));
    ASSERT_EQ(log.JoinedLines().size(), 1u);
    EXPECT_NE(log.JoinedLines()[0].find("database is locked"), std::string::npos);
}

// Flipping the first character gives a token of the same length that differs. With no token, an
// empty one, a wrong one, or the right one plus a character, doaddpodcast answers 200 with the
// form again and subscribes nothing.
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

// Rows appear in the host's order with every field HTML-escaped, including '&' in a url. The http
// url becomes a link, while the javascript: url is printed as plain text with no href.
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

// Page names match in exact case, so "/Downloads" is a file request that never touches the host.
// Going by the cases here, the file name is what follows the path's first eight characters, the
// length of "/player/": "/Downloads" gives "ds", just as "/xxxxxxx/ep1.mp3" gives the player's
// ep1.mp3.
TEST_F(WebServerTest, CapitalDownloadsIsAPlayerRootFile) {
    tmp.WriteFile("player/ds", "the file named ds");
    const auto res = Get("/Downloads");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->body, "the file named ds");
    EXPECT_EQ(host.calls, 0);
}

// Both "/" and a lone backslash give the media page. Its absolute links use the port setting, 8123
// here, not the port the server listens on. The item with a podcast name links under /local/News,
// the other under /player.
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
        // Not sandboxed: the browser's player refuses a media document without an origin.
        EXPECT_EQ(res->get_header_value("Content-Security-Policy"), "frame-ancestors 'none'");
    }
    // Whatever could run script goes out as text, sandboxed all the same.
    for (const char* name : {"page.html", "page.HTM", "drawing.svg", "tool.js", "plain.txt"}) {
        SCOPED_TRACE(name);
        tmp.WriteFile(std::string("dl/") + name, "<script>x</script>");
        RawAnswer file = Raw(std::string("/local/") + name);
        EXPECT_EQ(file.status, 200);
        // Either non-executing type is accepted. The header count shows that the sandbox policy
        // replaces the usual one rather than being sent beside it.
        EXPECT_TRUE(file.headers["content-type"] == "text/plain" ||
                    file.headers["content-type"] == "application/octet-stream")
            << file.headers["content-type"];
        EXPECT_EQ(file.headers["x-content-type-options"], "nosniff");
        EXPECT_EQ(file.headers["content-security-policy"], "sandbox; frame-ancestors 'none'");
        EXPECT_EQ(file.headerCount["content-security-policy"], 1);
    }
}

// Every answer, including the error statuses 404, 403, 405 and 400 and a HEAD, carries
// X-Frame-Options DENY and a single Content-Security-Policy with frame-ancestors 'none'. A POST
// gets 405, a request line with no target or version gets 400, and a foreign Host gets 403.
TEST_F(WebServerTest, NoAnswerMayBeFramedByAnotherPage) {
    tmp.WriteFile("dl/notes.txt", "text");
    struct Case {
        std::string request;
        int status;
    };
    const std::string host = "Host: 127.0.0.1\r\nConnection: close\r\n\r\n";
    const Case cases[] = {
        {"GET /addpodcast?url=a HTTP/1.1\r\n" + host, 200},
        {"GET /doaddpodcast?url=a&dlwhat=all&token=" + server->Token() + " HTTP/1.1\r\n" + host, 200},
        {"GET /downloads HTTP/1.1\r\n" + host, 200},
        {"GET / HTTP/1.1\r\n" + host, 200},
        {"GET /local/News/ep1.mp3 HTTP/1.1\r\n" + host, 200},
        {"GET /local/notes.txt HTTP/1.1\r\n" + host, 200},
        {"HEAD /addpodcast?url=a HTTP/1.1\r\n" + host, 200},
        {"GET /local/missing.mp3 HTTP/1.1\r\n" + host, 404},
        {"GET /addpodcast?url=a HTTP/1.1\r\nHost: evil.example\r\nConnection: close\r\n\r\n", 403},
        {"POST /addpodcast HTTP/1.1\r\nContent-Length: 0\r\n" + host, 405},
        {"NONSENSE\r\n" + host, 400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        // Pumped lets the doaddpodcast case reach its subscriber on the main thread.
        RawAnswer answer = Pumped([&] { return RawExchange(port, c.request); });
        EXPECT_EQ(answer.status, c.status);
        EXPECT_EQ(answer.headers["x-frame-options"], "DENY");
        EXPECT_NE(answer.headers["content-security-policy"].find("frame-ancestors 'none'"), std::string::npos)
            << answer.headers["content-security-policy"];
        EXPECT_EQ(answer.headerCount["content-security-policy"], 1);
        EXPECT_EQ(answer.headerCount["x-frame-options"], 1);
    }
}

// The file holds the 19 bytes "library episode one", so bytes 8-14 are "episode".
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
        // A 416 body is not checked; for the rest, Content-Length must equal the byte count of the
        // expected body.
        if (c.status != 416) {
            EXPECT_EQ(answer.body, c.body);
            EXPECT_EQ(answer.headers.at("content-length"), std::to_string(std::string(c.body).size()));
        }
    }
}

// Every one is a 404 whose body shows neither file. The cases are ".." raw or percent-encoded in
// any case, links that lead out of the root to a directory or a file, the sibling "dl-x" whose
// name begins like the root, a %00 before a new extension, directories with or without a slash, a
// missing file, a doubled slash, and a slash after a file name.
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

TEST_F(WebServerTest, AHostWithAControlCharacterIsABadRequest) {
    using namespace std::string_literals;
    for (const std::string& hostHeader :
         {"127.0.0.1\0.rebound.example"s, "localhost\0"s, "127.0.0.1\x01.evil"s, "localhost\x7f.evil"s,
          "\x1b"
          "127.0.0.1"s}) {
        SCOPED_TRACE(testing::PrintToString(hostHeader));
        // Each route gets 400 with neither the token nor file content in the body.
        for (const std::string target : {"/addpodcast?url=a", "/downloads", "/local/News/ep1.mp3"}) {
            const RawAnswer answer = Raw(target, hostHeader);
            EXPECT_EQ(answer.status, 400);
            EXPECT_EQ(answer.body.find(server->Token()), std::string::npos);
            EXPECT_EQ(answer.body.find("episode"), std::string::npos);
        }
    }
    EXPECT_EQ(host.calls, 0);
}

// Connecting under another uid needs root. On loopback only, a connection from another local user
// gets 403 on every route, and the token appears in no reply.
TEST_F(WebServerTest, OnLoopbackOnlyAnotherUserOfThisComputerIsRefused) {
    if (!test::CanActAsOtherUser())
        GTEST_SKIP() << "acting as another user needs root";
    const std::string targets[] = {"/addpodcast?url=a", "/downloads", "/", "/local/News/ep1.mp3",
                                   "/doaddpodcast?url=http%3A%2F%2Fx%2Ffeed&dlwhat=all&token=" +
                                       server->Token()};
    for (const std::string& target : targets) {
        SCOPED_TRACE(target);
        const std::string request =
            "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
        const auto data = Pumped([&] { return test::ExchangeAsUser(test::kOtherUid, port, request); });
        ASSERT_TRUE(data);
        const RawAnswer answer = ParseAnswer(*data);
        EXPECT_EQ(answer.status, 403);
        EXPECT_EQ(data->find(server->Token()), std::string::npos);
        EXPECT_EQ(data->find("episode"), std::string::npos);
    }
    EXPECT_EQ(host.calls, 0);
    EXPECT_TRUE(subscribed.empty());
    // This user is served as ever.
    EXPECT_EQ(Raw("/addpodcast?url=a").status, 200);

    // Open to other computers, the rules of the port are the only ones (see the README).
    ASSERT_TRUE(server->SetActive(false));
    // The server is stopped around the switch. Afterwards the same other user gets 200, so the
    // per-user refusal holds only while listening on loopback alone.
    dm->WebServerAllInterfacesSetting.SetAsBoolean(true);
    ASSERT_TRUE(server->SetActive(true));
    const auto open = Pumped([&] {
        return test::ExchangeAsUser(
            test::kOtherUid, port,
            "GET /addpodcast?url=a HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    });
    ASSERT_TRUE(open);
    EXPECT_EQ(ParseAnswer(*open).status, 200);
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

// SetUp's activation was the first, so it wrote settings.xml with OpenedFirewall set, and a fresh
// reread from disk shows the value was saved. After the file is deleted, a redundant
// SetActive(true) returns true, and a full stop and start does not write the file again.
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
    // Pending() above zero means the request has been read and its page work queued on the main
    // thread.
    ASSERT_TRUE(test::WaitUntil([&] { return mainThread->Pending() > 0; }, 30s));
    EXPECT_TRUE(server->SetPort(port));
    // Pumping runs the queued page work so the parked request can finish with 200, which it could
    // not if the same-port call had restarted the listener.
    while (waiting.wait_for(0ms) != std::future_status::ready)
        mainThread->WaitAndPump(5ms);
    EXPECT_EQ(waiting.get().status, 200);

    // A new port leaves the server active and frees the old one, which then accepts no connection.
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

// In both modes, SetPort on a held port returns false, leaves the server inactive and logs one
// line. A later SetActive(true) fails again and logs the reason with address and port. Resetting
// the port and activating again restores the fixture for the next round.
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
        EXPECT_EQ(log.JoinedLines(),
                  std::vector<std::string>{"Web server could not start: cannot listen on 127.0.0.1:" +
                                           std::to_string(held) + ": Address already in use"});
        ASSERT_TRUE(server->SetPort(port));
        ASSERT_TRUE(server->SetActive(true));
    }
    // An out-of-range port is refused with one log line and changes neither the port nor the
    // running listener.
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

// The request parks on the main thread, and stopping does not wait for it: SetActive(false)
// returns within 2 s and the client gets 503.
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

// With no host, the pages built from the window's data, downloads and the media page, answer 503,
// while the add form, which needs none, still gets 200.
TEST_F(WebServerTest, WithoutAHostThePagesOfTheWindowAreUnavailable) {
    server->SetHost(nullptr);
    EXPECT_EQ(Raw("/downloads").status, 503);
    EXPECT_EQ(Raw("/").status, 503);
    EXPECT_EQ(Raw("/addpodcast?url=a").status, 200);
}

// Two languages are saved into a translation file. With "swedish" set, TLang loads it, and the
// server's lists read through it by index. An empty entry falls back to the default text, as index
// 2 of AddedT shows, and a list with no entries keeps its defaults. After SetLanguage(0) the same
// object returns "Podcast", so texts are looked up at each call.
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

// The 431 with Connection: close shows the head was refused once it grew too long. send then
// fails, or times out after 20 s on a full buffer, and that ends the loop.
TEST_F(WebServerTest, EndlessHeaderLinesGet431AndAreNotKept) {
    const int fd = ConnectLoopback(port);
    ASSERT_GE(fd, 0);
    const timeval wait{20, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
    const std::string start = "GET /addpodcast?url=a HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    ASSERT_EQ(::send(fd, start.data(), start.size(), MSG_NOSIGNAL), static_cast<ssize_t>(start.size()));
    const std::string line = "X-Fill: " + std::string(1000, 'a') + "\r\n";
    // Far beyond what the server and both socket buffers may hold.
    constexpr std::size_t kGiveUp = 64u << 20;
    std::size_t sent = 0;
    while (sent < kGiveUp) {
        const ssize_t n = ::send(fd, line.data(), line.size(), MSG_NOSIGNAL);
        if (n <= 0)
            break;
        sent += static_cast<std::size_t>(n);
    }
    RawAnswer answer = ParseAnswer(ReadToEnd(fd));
    ::close(fd);
    EXPECT_EQ(answer.status, 431);
    EXPECT_EQ(answer.headers["connection"], "close");
    // The server stopped reading and closed long before.
    EXPECT_LT(sent, kGiveUp);
}

// request(n, len) gives n header lines in all: Host, Connection and n-2 fillers of len bytes. With
// 50 lines, 48 fillers of maxHeadBytes/40 come to 1.2 times the head limit. A single 4000-byte
// value passes, so the bound is on the whole head rather than a short per-line cap.
TEST_F(WebServerTest, TheHeadIsBoundInLinesAndBytes) {
    const WebServerLimits limits;
    const auto request = [](std::size_t headerLines, std::size_t lineLength) {
        std::string r = "GET /addpodcast?url=a HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n";
        for (std::size_t i = 2; i < headerLines; ++i)
            r += "X-" + std::to_string(i) + ": " + std::string(lineLength, 'v') + "\r\n";
        return r + "\r\n";
    };
    struct Case {
        const char* what;
        std::string request;
        int status;
    };
    const Case cases[] = {
        {"as many header lines as allowed", request(limits.maxHeaderLines, 10), 200},
        {"one header line more", request(limits.maxHeaderLines + 1, 10), 431},
        {"one line longer than the whole head", request(3, limits.maxHeadBytes), 431},
        {"many lines longer than the whole head", request(50, limits.maxHeadBytes / 40), 431},
        {"a long line the head still takes", request(3, 4000), 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RawAnswer answer = Pumped([&] { return RawExchange(port, c.request); });
        EXPECT_EQ(answer.status, c.status);
        if (c.status == 200) {
            EXPECT_EQ(answer.body, Form("a"));
        }
    }
}

// The cap is taken twice over: maxConnections silent sockets, and as many that began a request and
// keep sending. The fresh request must still get the form, so neither kind can keep it from the
// server.
TEST_F(WebServerTest, IdleAndSlowConnectionsDoNotKeepOthersWaiting) {
    // More than the cap, and far more than a pool of worker threads would have.
    const WebServerLimits limits;
    std::vector<int> idle, slow;
    for (std::size_t i = 0; i < limits.maxConnections; ++i)
        idle.push_back(ConnectLoopback(port));
    const std::string begun = "GET /addpodcast?url=a HTTP/1.1\r\n";
    for (std::size_t i = 0; i < limits.maxConnections; ++i) {
        slow.push_back(ConnectLoopback(port));
        ::send(slow.back(), begun.data(), begun.size(), MSG_NOSIGNAL);
    }
    // The slow ones keep sending, a byte at a time, while the request is made.
    std::atomic<bool> done{false};
    // One byte per slow socket every 100 ms keeps each of them mid-request and never silent.
    std::thread trickle([&] {
        while (!done) {
            for (const int fd : slow)
                ::send(fd, "X", 1, MSG_NOSIGNAL);
            std::this_thread::sleep_for(100ms);
        }
    });
    const RawAnswer answer = Raw("/addpodcast?url=a");
    done = true;
    trickle.join();
    for (const int fd : idle)
        ::close(fd);
    for (const int fd : slow)
        ::close(fd);
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.body, Form("a"));
}

// Timeouts of 120 s leave the cap as the only thing that frees a place. maxConnections heads are
// begun; the last is then completed and answered, which frees one place, and a new begun head
// takes it, so every place is held again.
TEST_F(WebServerTest, AtTheCapTheConnectionWaitingLongestMakesRoom) {
    WebServerLimits limits;
    limits.idleWait = limits.requestDeadline = 120s; // nothing ends on its own here
    RestartWith(limits);
    std::vector<int> waiting;
    const std::string begun = "GET /addpodcast?url=a HTTP/1.1\r\n";
    for (std::size_t i = 0; i < limits.maxConnections; ++i) {
        waiting.push_back(ConnectLoopback(port));
        ::send(waiting.back(), begun.data(), begun.size(), MSG_NOSIGNAL);
    }
    // Taken in order: once the last is in, every place is taken.
    const int last = waiting.back();
    waiting.pop_back();
    const std::string rest = "Host: 127.0.0.1\r\nConnection: close\r\n\r\n";
    ::send(last, rest.data(), rest.size(), MSG_NOSIGNAL);
    EXPECT_EQ(ParseAnswer(ReadToEnd(last)).status, 200);
    ::close(last);
    waiting.push_back(ConnectLoopback(port));
    ::send(waiting.back(), begun.data(), begun.size(), MSG_NOSIGNAL);
    // Bytes not read yet may be a request that has come: the server reads them first.
    ASSERT_TRUE(test::WaitUntil(
        [&] {
            // ServerHasRead finds the server's end of each socket through /proc/self/fd and checks
            // that it holds nothing unread.
            return std::all_of(waiting.begin(), waiting.end(),
                               [](int fd) { return test::ServerHasRead(fd); });
        },
        30s));

    // A new request: the oldest waiting connection goes for it, without an answer.
    EXPECT_EQ(Raw("/addpodcast?url=b").status, 200);
    char byte;
    // waiting.front() is the oldest connection; 0 from recv means it was closed before any byte
    // was sent.
    EXPECT_EQ(::recv(waiting.front(), &byte, 1, 0), 0);
    for (const int fd : waiting)
        ::close(fd);
}

TEST_F(WebServerTest, ARequestThatMissesItsDeadlineIsCut) {
    WebServerLimits limits;
    // Bytes every 100 ms stay under the 500 ms idle wait, so only the 1 s deadline can end the
    // slow request.
    limits.requestDeadline = 1s;
    limits.idleWait = 500ms;
    RestartWith(limits);

    // Slow: a byte every 100 ms for up to 30 s; the server answers 408 long before.
    const int slow = ConnectLoopback(port);
    const std::string begun = "GET /addpodcast?url=a HTTP/1.1\r\n";
    ::send(slow, begun.data(), begun.size(), MSG_NOSIGNAL);
    int trickled = 0;
    for (; trickled < 300; ++trickled) {
        pollfd p{slow, POLLIN, 0};
        // poll above zero means the socket is readable: the answer or the close has come.
        if (::poll(&p, 1, 100) > 0)
            break;
        // A failed send means the server closed first.
        if (::send(slow, "X", 1, MSG_NOSIGNAL) != 1)
            break;
    }
    EXPECT_LT(trickled, 300);
    EXPECT_EQ(ParseAnswer(ReadToEnd(slow)).status, 408);
    ::close(slow);

    // Idle: closed without an answer.
    const int idle = ConnectLoopback(port);
    char byte;
    EXPECT_EQ(::recv(idle, &byte, 1, 0), 0);
    ::close(idle);

    // A request in time is answered, on a kept-alive connection as well.
    const int keptAlive = ConnectLoopback(port);
    const std::string twice =
        "GET /addpodcast?url=a HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"
        "GET /addpodcast?url=b HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    ::send(keptAlive, twice.data(), twice.size(), MSG_NOSIGNAL);
    // ReadToEnd returns at the close that the second request's Connection: close brings.
    const std::string both = ReadToEnd(keptAlive);
    ::close(keptAlive);
    EXPECT_NE(both.find(Form("a")), std::string::npos);
    EXPECT_NE(both.find(Form("b")), std::string::npos);
}

// Counts the entries of /proc/self/fd, one per open descriptor of this process.
std::size_t OpenDescriptors() {
    return static_cast<std::size_t>(
        std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator()));
}

// Each busy connection sends a /downloads request whose page work waits for the main thread, which
// is not pumped until all 40 refusals are done. WaitingForMainThread at the cap means every place
// is held.
TEST_F(WebServerTest, WhenEveryConnectionIsBusyNewOnesAreRefusedAtOnceAndTheServerStillAnswers) {
    const WebServerLimits limits; // the program's cap
    // Taken before any connection, so the later bound counts this test's sockets on both ends:
    // busy.size() client sockets, maxConnections server sockets, and 4 to spare.
    const std::size_t before = OpenDescriptors();
    // Every place taken by a request that waits for the main thread.
    std::vector<int> busy;
    const std::string request = "GET /downloads HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    for (std::size_t i = 0; i < limits.maxConnections; ++i) {
        busy.push_back(ConnectLoopback(port));
        ASSERT_GE(busy.back(), 0);
        ::send(busy.back(), request.data(), request.size(), MSG_NOSIGNAL);
    }
    ASSERT_TRUE(
        test::WaitUntil([&] { return server->WaitingForMainThread() == limits.maxConnections; }, 30s));
    // The rest: 503 at once, and closed.
    for (int i = 0; i < 40; ++i) {
        // A refused connection gets 503 at once and is closed, so ReadToEnd returns at the close
        // rather than after its 20 s timeout.
        const int fd = ConnectLoopback(port);
        ASSERT_GE(fd, 0);
        RawAnswer answer = ParseAnswer(ReadToEnd(fd));
        ::close(fd);
        ASSERT_EQ(answer.status, 503) << i;
        EXPECT_EQ(answer.headers["x-frame-options"], "DENY");
    }
    // The server holds one descriptor per connection it serves, and none for the refused.
    EXPECT_LE(OpenDescriptors(), before + busy.size() + limits.maxConnections + 4);

    // The busy ones are answered, and then new ones again.
    mainThread->Pump();
    // After the single Pump every parked request has its page. A new connection may then need time
    // before a place is free, hence the 60 s wait.
    for (const int fd : busy) {
        EXPECT_EQ(ParseAnswer(ReadToEnd(fd)).status, 200);
        ::close(fd);
    }
    EXPECT_TRUE(test::WaitUntil([&] { return Raw("/addpodcast?url=a").status == 200; }, 60s));
}

} // namespace
} // namespace lumen
