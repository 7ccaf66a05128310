/*
 * Checks the HTTP transfer layer directly, without the downloader component's file handling,
 * against a loopback server. It covers the address rules (normalising and resolving redirects),
 * FetchHttpDocument for reading bounded documents into memory, and PerformHttpTransfer with its
 * begin and write events and stop flag. It also covers QueryHttpFileSize, the time limits and
 * their global settings, form encoding, and HttpClient with its own cookie store and POST
 * redirects. Tests that change the global timeouts restore them, either by hand or through
 * ScopedHttpTimeouts, so later tests keep the usual limits.
 */
#include "core/http_transfer.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/http_downloader.h"
#include "core/stream.h"
#include "tests/support/loopback_http_server.h"
#include "tests/support/scoped_http_timeouts.h"

namespace lumen {
namespace {

using test::LoopbackHttpServer;
using test::PatternBytes;

struct UrlCase {
    const char* in;
    bool ok;
    // On failure, out is only a piece of text that must appear in the error, often the refused
    // scheme's name.
    const char* out; // expected normalised address, or a part of the error
};

TEST(HttpUrlRules, OnlyHttpAndHttpsPass) {
    // Rules shown by these cases: the scheme is lowercased, a missing scheme becomes http,
    // surrounding spaces are trimmed, and a space in the path becomes %20. Any scheme but http and
    // https is refused, and the error names it.
    const UrlCase cases[] = {
        {"http://example.org/feed.xml", true, "http://example.org/feed.xml"},
        {"HTTPS://example.org:8443/a?b=c", true, "https://example.org:8443/a?b=c"},
        {"localhost:8080/feed", true, "http://localhost:8080/feed"},
        {"mailto:someone@example.org", false, "mailto"},
        {"javascript:alert(1)", false, "javascript"},
        {"example.org/feed.xml", true, "http://example.org/feed.xml"},
        {"http://example.org/my show.mp3", true, "http://example.org/my%20show.mp3"},
        {"  http://example.org/x  ", true, "http://example.org/x"},
        {"file:///etc/passwd", false, "file"},
        {"ftp://example.org/x", false, "ftp"},
        {"gopher://example.org/x", false, "gopher"},
        {"", false, "Invalid address"},
        {"http://", false, "Invalid address"},
    };
    for (const auto& c : cases) {
        std::string out, error;
        const bool ok = NormalizeHttpUrl(c.in, out, error);
        EXPECT_EQ(ok, c.ok) << c.in;
        if (c.ok)
            EXPECT_EQ(out, c.out) << c.in;
        else
            EXPECT_NE(error.find(c.out), std::string::npos) << c.in << " -> " << error;
    }
}

TEST(HttpUrlRules, RedirectsResolveAgainstTheirBaseAndKeepTheSchemeRule) {
    struct Case {
        const char* base;
        const char* location;
        bool ok;
        const char* out;
    } const cases[] = {
        {"http://a.example/x/y.xml", "/z.mp3", true, "http://a.example/z.mp3"},
        {"http://a.example/x/y.xml", "z.mp3", true, "http://a.example/x/z.mp3"},
        {"http://a.example/x/y.xml", "https://b.example:444/q", true, "https://b.example:444/q"},
        {"https://a.example/x", "//c.example/p", true, "https://c.example/p"},
        {"http://a.example/x", "file:///etc/passwd", false, "file"},
        {"http://a.example/x", "ftp://a.example/x", false, "ftp"},
    };
    for (const auto& c : cases) {
        std::string out, error;
        const bool ok = ResolveHttpRedirect(c.base, c.location, out, error);
        EXPECT_EQ(ok, c.ok) << c.location;
        if (c.ok)
            EXPECT_EQ(out, c.out) << c.location;
        else
            EXPECT_NE(error.find(c.out), std::string::npos) << c.location << " -> " << error;
    }
}

class HttpTransferTest : public ::testing::Test {
protected:
    LoopbackHttpServer server;
};

// The caller's agent is sent together with the no-cache headers, and a document fetch never asks
// for a range.
TEST_F(HttpTransferTest, FetchDocumentReadsTheBodyWithTheCallersAgent) {
    server.ServeBody("/feed.xml", "<rss/>", "text/xml");
    const HttpDocument doc = FetchHttpDocument(server.Url("/feed.xml"), "Lumenvale 2.1");
    EXPECT_TRUE(doc.ok) << doc.errorText;
    EXPECT_EQ(doc.body, "<rss/>");
    EXPECT_EQ(doc.status, 200);
    const auto seen = server.Requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].userAgent, "Lumenvale 2.1");
    EXPECT_EQ(seen[0].cacheControl, "no-cache");
    EXPECT_EQ(seen[0].pragma, "no-cache");
    EXPECT_EQ(seen[0].range, "");
}

// After /chain/2's three hops, finalUrl is the last address, not the one asked for.
TEST_F(HttpTransferTest, FetchDocumentFollowsRedirectsAndReportsTheFinalAddress) {
    const HttpDocument doc = FetchHttpDocument(server.Url("/chain/2/bytes/300"), "ua");
    EXPECT_TRUE(doc.ok) << doc.errorText;
    EXPECT_EQ(doc.body, PatternBytes(0, 300));
    EXPECT_EQ(doc.finalUrl, server.Url("/bytes/300"));
}

// A 2000-byte body with a cap of 1000 fails either from the announced length or, with no length,
// while reading. Any failure leaves body empty.
TEST_F(HttpTransferTest, FetchDocumentFailuresGiveNoBody) {
    struct Case {
        std::string path;
        std::int64_t cap;
        std::string error; // part of the error text
    } const cases[] = {
        {"/status/404", 0, "404"},
        {"/status/500", 0, "500"},
        {"/bytes/2000", 1000, "larger than 1000"},    // announced too long
        {"/nolength/2000", 1000, "larger than 1000"}, // found too long while reading
        {"/short/1000/300", 0, "before the whole document"},
    };
    for (const auto& c : cases) {
        const HttpDocument doc = FetchHttpDocument(server.Url(c.path), "ua", c.cap);
        EXPECT_FALSE(doc.ok) << c.path;
        EXPECT_TRUE(doc.body.empty()) << c.path;
        EXPECT_NE(doc.errorText.find(c.error), std::string::npos) << c.path << " -> " << doc.errorText;
    }
}

// The Content-Range total is a petabyte, yet the fetch must succeed with the six bytes sent.
TEST_F(HttpTransferTest, FetchDocumentTakesNoMemoryForAnAnnouncedSizeBeyondItsCap) {
    // A part "from the start" whose total claims a petabyte, with a small body.
    server.Handle("/part", [](const httplib::Request&, httplib::Response& res) {
        res.status = 206;
        res.set_header("Content-Range", "bytes 0-5/1000000000000000");
        // The first call writes six bytes; any later call ends the body.
        res.set_chunked_content_provider("text/xml", [](std::size_t offset, httplib::DataSink& sink) {
            if (offset == 0)
                sink.write("<rss/>", 6);
            else
                sink.done();
            return true;
        });
    });
    const HttpDocument doc = FetchHttpDocument(server.Url("/part"), "ua");
    EXPECT_TRUE(doc.ok) << doc.errorText;
    EXPECT_EQ(doc.body, "<rss/>");
}

TEST_F(HttpTransferTest, AResumedPartsWholeSizeIsTheTotalOfItsContentRange) {
    // The rest of a file, announced as the largest length there is, then cut:
    // the file is still the 200 bytes that Content-Range names.
    server.Handle("/huge-part", [](const httplib::Request&, httplib::Response& res) {
        res.status = 206;
        res.set_header("Content-Range", "bytes 100-199/200");
        // Content-Length is INT64_MAX. The provider sends ten bytes and returns false, cutting the
        // body. The whole size must still come from the Content-Range total of 200, both in begin
        // and in the result.
        res.set_content_provider(static_cast<std::size_t>(INT64_MAX), "application/octet-stream",
                                 [](std::size_t, std::size_t, httplib::DataSink& sink) {
                                     sink.write("0123456789", 10);
                                     return false;
                                 });
    });
    HttpTransferRequest req;
    req.url = server.Url("/huge-part");
    req.userAgent = "ua";
    req.resumeFrom = 100;
    std::int64_t announced = 0;
    HttpTransferEvents ev;
    // begin gets the resume offset (100, from resumeFrom) and the whole size; returning true goes
    // on with the transfer.
    ev.begin = [&](std::int64_t offset, std::int64_t expected, std::string&) {
        EXPECT_EQ(offset, 100);
        announced = expected;
        return true;
    };
    ev.write = [](const char*, std::size_t, std::string&) { return true; };
    const HttpTransferResult r = PerformHttpTransfer(req, ev);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(announced, 200);
    EXPECT_EQ(r.expectedSize, 200);
}

TEST_F(HttpTransferTest, SizeQueryReadsLargeContentLengthsWithoutTheBody) {
    // 3000000000 is above the 32-bit int range. With no length the default argument (77) is
    // returned; a 404 gives -1 and puts the status in the error.
    EXPECT_EQ(QueryHttpFileSize(server.Url("/length/3000000000"), "ua"), 3000000000LL);
    EXPECT_EQ(QueryHttpFileSize(server.Url("/nolength/10"), "ua", 77), 77);
    std::string error;
    EXPECT_EQ(QueryHttpFileSize(server.Url("/status/404"), "ua", 77, &error), -1);
    EXPECT_EQ(error, "404");
}

TEST_F(HttpTransferTest, AStalledServerEndsTheTransferAtTheLowSpeedLimit) {
    // The global timeouts are saved and set back right after the fetch, so later tests run with
    // their usual values.
    const HttpTimeouts saved = GetHttpTimeouts();
    SetHttpTimeouts({5, 1});
    const HttpDocument doc = FetchHttpDocument(server.Url("/stall/0"), "ua");
    SetHttpTimeouts(saved);
    EXPECT_FALSE(doc.ok);
    EXPECT_FALSE(doc.errorText.empty());
}

// A server that sends one byte every half second never ends its answer by
// the low-speed rule. Every road that reads a document into memory ends it at
// the document bound with a timeout; a file (an episode) is not bounded and
// runs to its end.
TEST_F(HttpTransferTest, ATricklingServerEndsEveryDocumentAtItsBoundButNoFile) {
    using namespace std::chrono_literals;
    using Clock = std::chrono::steady_clock;
    // The document bound is 2 s. The trickled 40 bytes at one per 500 ms would need about 20 s, so
    // only that bound can end a document read.
    const test::ScopedHttpTimeouts bounds({5, 5, /*documentSeconds*/ 2, /*probeSeconds*/ 1});
    server.ServeTrickled("/document", std::string(40, 'd'), "text/plain", 1, 500ms);
    // Each road reads the same address into memory and returns whether it worked and its error
    // text.
    struct Road {
        const char* name;
        std::function<std::pair<bool, std::string>(const std::string& url)> fetch;
    };
    const Road documents[] = {
        {"FetchHttpDocument",
         [](const std::string& url) {
             const HttpDocument doc = FetchHttpDocument(url, "ua");
             return std::pair(doc.ok, doc.errorText);
         }},
        {"HttpClient",
         [](const std::string& url) {
             HttpClient client("ua");
             const HttpDocument doc = client.Get(url);
             return std::pair(doc.ok, doc.errorText);
         }},
        {"a list read by the downloader",
         [](const std::string& url) {
             TNWHTTPDownloader dl;
             dl.URL = url;
             dl.InMainThread = false;
             // TimeBound Document puts the downloader under the document bound instead of running
             // to the end of the body.
             dl.TimeBound = HttpTimeBound::Document;
             TMemoryStream target;
             const bool ok = dl.Download(&target);
             return std::pair(ok, dl.ErrorText());
         }},
    };
    for (const Road& road : documents) {
        SCOPED_TRACE(road.name);
        const auto start = Clock::now();
        const auto [ok, error] = road.fetch(server.Url("/document"));
        const auto took = Clock::now() - start;
        EXPECT_FALSE(ok);
        EXPECT_NE(error.find("Timed out after 2 seconds"), std::string::npos) << error;
        // The time must be at least the 2 s bound and well under the 20 s a full read would take.
        EXPECT_GE(took, 2s);
        EXPECT_LT(took, 5s);
    }

    // An episode's transfer takes as long as its server: 8 bytes in 3.5 s.
    const std::string episode = "episode!";
    // Eight bytes at one per 500 ms take well over the 2 s document bound, yet the file transfer
    // runs to its end.
    server.ServeTrickled("/episode.mp3", episode, "audio/mpeg", 1, 500ms);
    TNWHTTPDownloader dl;
    dl.URL = server.Url("/episode.mp3");
    dl.InMainThread = false;
    TMemoryStream target;
    const auto start = Clock::now();
    EXPECT_TRUE(dl.Download(&target)) << dl.ErrorText();
    EXPECT_GE(Clock::now() - start, 3s);
    EXPECT_EQ(target.AsString(), episode);
}

TEST_F(HttpTransferTest, AStopRequestEndsTheTransferAsCancelled) {
    std::atomic<bool> stop{false};
    HttpTransferRequest req;
    req.url = server.Url("/stall/100");
    // The stall keeps the connection open after 100 bytes, so only the stop flag, set by the first
    // write, ends the transfer.
    req.stop = &stop;
    HttpTransferEvents ev;
    ev.write = [&](const char*, std::size_t, std::string&) {
        stop = true;
        return true;
    };
    const HttpTransferResult r = PerformHttpTransfer(req, ev);
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.cancelled);
    // A stop counts as cancelled and has no error text.
    EXPECT_TRUE(r.errorText.empty());
}

TEST_F(HttpTransferTest, HugeHeadersAndSlowBodiesStillArrive) {
    // Huge headers still give the body "ok". The slow body comes as 700, 700, 700, 700 and 200
    // bytes with 30 ms between chunks, and must arrive whole.
    const HttpDocument big = FetchHttpDocument(server.Url("/headers/60000"), "ua");
    EXPECT_TRUE(big.ok) << big.errorText;
    EXPECT_EQ(big.body, "ok");
    const HttpDocument slow = FetchHttpDocument(server.Url("/slow/3000?chunk=700&delay=30"), "ua");
    EXPECT_TRUE(slow.ok) << slow.errorText;
    EXPECT_EQ(slow.body, PatternBytes(0, 3000));
}

TEST(HttpForms, FormEncodingKeepsOnlyUnreservedAscii) {
    // Only A–Z, a–z, 0–9 and "-._~" stay as they are. Every other byte becomes %XX with capital
    // hex, so a space becomes %20, not '+', and each byte of a UTF-8 character is encoded on its
    // own.
    const std::pair<std::string, std::string> cases[] = {
        {"a&b=c+d", "a%26b%3Dc%2Bd"},
        {"Log in", "Log%20in"},
        {"AZaz09-._~", "AZaz09-._~"},
        {"*#%<>[]/?:@!$'()", "%2A%23%25%3C%3E%5B%5D%2F%3F%3A%40%21%24%27%28%29"},
        {"\xC3\xA4\x01\x7F", "%C3%A4%01%7F"},
        {"", ""},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(FormEncode(in), out) << in;
    // Names are encoded as well as values, and pairs are joined with '=' and '&' in the order
    // given.
    EXPECT_EQ(BuildFormBody({{"handle", "me@x.org"}, {"pass word", "a&b"}, {"Submit", "Log in"}}),
              "handle=me%40x.org&pass%20word=a%26b&Submit=Log%20in");
}

class HttpClientTest : public HttpTransferTest {
protected:
    // "/login" sets a cookie and redirects with the given status to "/after".
    void ServeLogin(int status) {
        // /after echoes the method and body, so a test can see whether a redirect turned the POST
        // into a GET without its body.
        server.Handle("/login", [this, status](const httplib::Request&, httplib::Response& res) {
            res.set_header("Set-Cookie", "sid=s3cr3t; Path=/");
            res.set_redirect(server.Url("/after"), status);
        });
        server.Handle("/after", [](const httplib::Request& req, httplib::Response& res) {
            res.set_content(req.method + " " + req.body, "text/plain");
        });
    }
};

TEST_F(HttpClientTest, APostSendsItsBodyAndTypeAndHeaderLines) {
    server.Handle("/rpc", [](const httplib::Request& req, httplib::Response& res) {
        res.set_content("got " + req.body, "text/xml");
    });
    HttpClient client("agent/1");
    // AddHeader takes a whole header line; the server sees its value as Accept.
    client.AddHeader("Accept: text/html, */*");
    const HttpDocument doc = client.Post(server.Url("/rpc"), "<x>&amp;</x>", "text/xml");
    ASSERT_TRUE(doc.ok) << doc.errorText;
    EXPECT_EQ(doc.body, "got <x>&amp;</x>");
    const auto seen = server.Requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "POST");
    EXPECT_EQ(seen[0].body, "<x>&amp;</x>");
    EXPECT_EQ(seen[0].contentType, "text/xml");
    EXPECT_EQ(seen[0].accept, "text/html, */*");
    EXPECT_EQ(seen[0].userAgent, "agent/1");
}

TEST_F(HttpClientTest, RedirectsOfAPostAreReportedAndGoOnAsBrowsersDo) {
    struct Case {
        int status;
        const char* answer; // what "/after" saw
    } const cases[] = {{302, "GET "}, {303, "GET "}, {301, "GET "}, {307, "POST a=1"}, {308, "POST a=1"}};
    for (const auto& c : cases) {
        ServeLogin(c.status);
        HttpClient client("ua");
        std::vector<std::string> hops;
        HttpDocumentOptions options;
        // The redirect option is called once per hop; a login makes exactly one hop, to /after.
        options.redirect = [&](const std::string& url) { hops.push_back(url); };
        const HttpDocument doc =
            client.Post(server.Url("/login"), "a=1", "application/x-www-form-urlencoded", options);
        ASSERT_TRUE(doc.ok) << c.status << " " << doc.errorText;
        EXPECT_EQ(doc.body, c.answer) << c.status;
        EXPECT_EQ(hops, std::vector<std::string>{server.Url("/after")}) << c.status;
    }
}

TEST_F(HttpClientTest, CookiesLiveInTheClientAndFollowItsRedirectsAndLaterRequests) {
    ServeLogin(302);
    server.ServeBody("/page", "page");
    {
        HttpClient client("ua");
        ASSERT_TRUE(client.Post(server.Url("/login"), "a=1", "application/x-www-form-urlencoded").ok);
        ASSERT_TRUE(client.Get(server.Url("/page")).ok);
    }
    HttpClient other("ua");
    ASSERT_TRUE(other.Get(server.Url("/page")).ok);
    ASSERT_TRUE(FetchHttpDocument(server.Url("/login"), "ua").ok);
    ASSERT_TRUE(FetchHttpDocument(server.Url("/page"), "ua").ok);

    const auto seen = server.Requests();
    // The seven requests are: login, its hop to /after, /page from the same client, /page from
    // another client, then the plain fetch of /login, its hop, and /page. Only the first client's
    // later requests carry the cookie.
    ASSERT_EQ(seen.size(), 7u);
    EXPECT_EQ(seen[0].cookie, "");           // the login
    EXPECT_EQ(seen[1].cookie, "sid=s3cr3t"); // its redirect hop
    EXPECT_EQ(seen[2].cookie, "sid=s3cr3t"); // a later request of the same client
    EXPECT_EQ(seen[3].cookie, "");           // another client has its own store
    for (std::size_t i = 4; i < seen.size(); ++i)
        EXPECT_EQ(seen[i].cookie, "") << seen[i].path; // plain transfers keep no cookies
}

TEST_F(HttpTransferTest, ConnectionFailuresCarryAReason) {
    // The server is destroyed as the lambda returns, so its address has nothing behind it and the
    // fetch is refused.
    const std::string closed = [] {
        LoopbackHttpServer gone;
        return gone.Url("/bytes/10");
    }();
    const HttpDocument refused = FetchHttpDocument(closed, "ua");
    EXPECT_FALSE(refused.ok);
    EXPECT_FALSE(refused.errorText.empty());

    // TLS is never quietly dropped: https to a plain server fails.
    std::string https = server.Url("/bytes/10");
    https.replace(0, 4, "https");
    const HttpDocument tls = FetchHttpDocument(https, "ua");
    EXPECT_FALSE(tls.ok);
    EXPECT_FALSE(tls.errorText.empty());
    // No request reached the plain server, so the https fetch did not fall back to plain HTTP.
    EXPECT_EQ(server.RequestCount(), 0u);
}

} // namespace
} // namespace lumen
