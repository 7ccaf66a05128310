/*
 * Tests TComms, the client that logs in to a feed-source site with a form POST and then gathers
 * bookfeed links from the account's subscriptions page, and FillFromFeedSource, which drives any
 * IFeedSource and replaces the caller's feed list. Each fixture test runs against a loopback HTTP
 * server whose routes are set in SetUp and can be replaced per test, as LoginAnswers does for
 * "/login.php". The server records every request, so tests check the order of paths, the methods,
 * the cookies and the headers TComms sends. The order Login, then GetFeeds, is what
 * FillFromFeedSource follows. A FakeSource at the end checks the fill rules without any network.
 */
#include "engine/import/comms.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "core/nw_utils.h"
#include "engine/settings_dm.h"
#include "tests/support/loopback_http_server.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace lumen {
namespace {

using namespace std::chrono_literals;
using Feeds = TNewFeedList;

// Builds a minimal RSS document whose channel title is the given text, so a fetched feed's title
// shows which page was read.
std::string FeedWithTitle(const std::string& title) {
    return "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>" + title +
           "</title><item><title>Chapter 1</title></item></channel></rss>";
}

class CommsTest : public test::TempDirTest {
protected:
    // The subscriptions page mixes links that must be taken with links that must not: an
    // upper-case A HREF, a foreign host, a relative path, a path without "/bookfeed/", an anchor
    // with no href, an unclosed paragraph, an escaped ampersand and a repeated link. Only full
    // links on the server's own base with "/bookfeed/" end up in the list, as the first test
    // shows.
    void SetUp() override {
        // Keeps the process's environment, including its temporary folder, inside the test's own
        // directory, so TempFiles can list what TComms leaves behind.
        IsolateEnvironment();
        server.Handle("/index.php", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("<html>welcome</html>", "text/html");
        });
        server.Handle("/account/subscriptions.php", [this](const httplib::Request&, httplib::Response& res) {
            const std::string base = server.BaseUrl();
            res.set_content("<html><head><title>My books</title></head><body>\n"
                            "<A HREF=\"" +
                                base +
                                "/bookfeed/1.xml\">One</A>\n"
                                "<a href=\"http://other.example/bookfeed/2.xml\">another host</a>\n"
                                "<a href=\"/bookfeed/3.xml\">relative</a>\n"
                                "<a href=\"" +
                                base +
                                "/books/4.xml\">no marker</a>\n"
                                "<a href=\"" +
                                base +
                                "/bookfeed/bad.xml\">malformed feed</a>\n"
                                "<a name=\"anchor\">no address</a>\n"
                                "<p>an open paragraph <a href=\"" +
                                base +
                                "/bookfeed/5.xml?a=1&amp;b=2\">five</a>\n"
                                "<a href=\"" +
                                base +
                                "/bookfeed/1.xml\">One again</a>\n"
                                "</body></html>",
                            "text/html");
        });
        server.ServeBody("/bookfeed/1.xml", FeedWithTitle("Book One"), "text/xml");
        server.ServeBody("/bookfeed/5.xml", FeedWithTitle("Book &amp; Five"), "text/xml");
        // The malformed feed is linked from the subscriptions page too: its link must still be
        // listed, with an empty title.
        server.ServeBody("/bookfeed/bad.xml", "<rss><channel><title>Broken</channel>", "text/xml");
    }

    // "/login.php" answers with a redirect to target (with a session cookie), or 200 when target is empty.
    void LoginAnswers(const std::string& target) {
        server.Handle("/login.php", [this, target](const httplib::Request&, httplib::Response& res) {
            if (target.empty()) {
                res.set_content("<html>Wrong password</html>", "text/html");
                return;
            }
            res.set_header("Set-Cookie", "session=abc123; Path=/");
            res.set_redirect(server.Url(target), 302);
        });
    }

    // Paths of every request the server has seen so far, oldest first; tests that loop over cases
    // drop the earlier entries themselves.
    std::vector<std::string> Paths() const {
        std::vector<std::string> paths;
        for (const auto& r : server.Requests())
            paths.push_back(r.path);
        return paths;
    }

    // Every file below the temporary folder of the process.
    std::vector<std::string> TempFiles() const {
        std::vector<std::string> files;
        for (const auto& e : std::filesystem::recursive_directory_iterator(tmp / "tmp"))
            if (!e.is_directory())
                files.push_back(e.path().string());
        return files;
    }

    test::LoopbackHttpServer server;
};

TEST_F(CommsTest, ARedirectToIndexLogsInAndTheSubscriptionsGiveTheirBookfeedLinks) {
    LoginAnswers("/index.php");
    // The folder must exist before the run, or the final TempFiles check would only prove there
    // was nowhere to write.
    ASSERT_TRUE(std::filesystem::is_directory(GetTempFolder()));
    TComms comms(server.BaseUrl());
    // The earlier entry must vanish: a successful fill replaces the list instead of appending to
    // it.
    Feeds list{{"Earlier", "http://earlier/"}};
    ASSERT_TRUE(FillFromFeedSource(comms, list, "reader@example.org", "a&b=c+d"));

    const std::string base = server.BaseUrl();
    // Four entries from six links on the page: the foreign-host, relative and "/books/" links and
    // the anchor are dropped, "&amp;" is decoded in both the address and the title, and the
    // repeated link to 1.xml is kept and fetched twice. The malformed feed keeps its address with
    // an empty title.
    EXPECT_EQ(list, (Feeds{{"Book One", base + "/bookfeed/1.xml"},
                           {"", base + "/bookfeed/bad.xml"},
                           {"Book & Five", base + "/bookfeed/5.xml?a=1&b=2"},
                           {"Book One", base + "/bookfeed/1.xml"}}));
    EXPECT_TRUE(comms.LoggedIn);
    // Each feed is fetched once per link, after the subscriptions page and in page order.
    // "/index.php" appears because the login redirect is followed.
    EXPECT_EQ(Paths(), (std::vector<std::string>{"/login.php", "/index.php", "/account/subscriptions.php",
                                                 "/bookfeed/1.xml", "/bookfeed/bad.xml", "/bookfeed/5.xml",
                                                 "/bookfeed/1.xml"}));
    const auto seen = server.Requests();
    EXPECT_EQ(seen[0].method, "POST");
    EXPECT_EQ(seen[0].contentType, "application/x-www-form-urlencoded");
    // The form body percent-escapes both values, so "&", "=" and "+" in the password cannot split
    // or change fields; the space in "Log in" is sent as %20, not "+".
    EXPECT_EQ(seen[0].body, "handle=reader%40example.org&password=a%26b%3Dc%2Bd&Submit=Log%20in");
    EXPECT_EQ(seen[0].cookie, "");
    // Only the first request goes out without the session cookie; every request after the login,
    // the redirect included, carries the cookie the login answer set.
    for (std::size_t i = 1; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i].method, "GET") << seen[i].path;
        EXPECT_EQ(seen[i].cookie, "session=abc123") << seen[i].path;
    }
    for (const auto& r : seen) {
        EXPECT_EQ(r.userAgent, "Mozilla/3.0 (compatible; Indy Library)");
        EXPECT_EQ(r.accept, "text/html, */*");
    }
    // Pages and feeds are read in memory: nothing may stay in the temporary folder.
    EXPECT_EQ(TempFiles(), std::vector<std::string>{});
}

TEST_F(CommsTest, ThePasswordArrivesAsTyped) {
    std::string handle, password, submit;
    // Decodes the form on the server side, so the test checks the round trip of the escaping
    // rather than its exact bytes.
    server.Handle("/login.php", [&](const httplib::Request& req, httplib::Response& res) {
        handle = req.get_param_value("handle");
        password = req.get_param_value("password");
        submit = req.get_param_value("Submit");
        res.set_redirect(server.Url("/index.php"), 302);
    });
    TComms comms(server.BaseUrl());
    // Handle and password hold characters that form encoding must escape: spaces, "+", "&", "=",
    // "%", ";" and bytes above the ASCII range.
    EXPECT_TRUE(comms.Login("r\xC3\xA9 der+1@x", "a&b=c+d % ;"));
    EXPECT_EQ(handle, "r\xC3\xA9 der+1@x");
    EXPECT_EQ(password, "a&b=c+d % ;");
    EXPECT_EQ(submit, "Log in");
}

// The login counts as success only when it is redirected to "/index.php" on the base; a redirect
// elsewhere or a plain page fails, and so does a redirect to an index.php under another folder,
// which is still followed. When the login fails, the list is left as it was and the subscriptions
// page is never asked for.
TEST_F(CommsTest, AnyOtherLoginAnswerFailsAndNoPageIsRead) {
    struct Case {
        const char* name;
        std::string target;
        std::vector<std::string> paths;
    } const cases[] = {
        {"a redirect elsewhere", "/account/error.php", {"/login.php", "/account/error.php"}},
        {"a plain answer", "", {"/login.php"}},
        {"a redirect to an index.php that is missing",
         "/missing/index.php",
         {"/login.php", "/missing/index.php"}},
    };
    server.Handle("/account/error.php", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("<html>Try again</html>", "text/html");
    });
    for (const auto& c : cases) {
        LoginAnswers(c.target);
        // The server and its log are shared across cases, so only requests made after this point
        // belong to the case.
        const std::size_t before = server.RequestCount();
        TComms comms(server.BaseUrl());
        Feeds list{{"Earlier", "http://earlier/"}};
        EXPECT_FALSE(FillFromFeedSource(comms, list, "u", "p")) << c.name;
        EXPECT_EQ(list, (Feeds{{"Earlier", "http://earlier/"}})) << c.name;
        std::vector<std::string> paths = Paths();
        paths.erase(paths.begin(), paths.begin() + static_cast<std::ptrdiff_t>(before));
        EXPECT_EQ(paths, c.paths) << c.name;
    }
}

TEST_F(CommsTest, AFailingSubscriptionsPageGivesNoFeeds) {
    LoginAnswers("/index.php");
    server.Handle("/account/subscriptions.php",
                  [](const httplib::Request&, httplib::Response& res) { res.status = 500; });
    TComms comms(server.BaseUrl());
    ASSERT_TRUE(comms.Login("u", "p"));
    Feeds list;
    EXPECT_FALSE(comms.GetFeeds(list));
    EXPECT_TRUE(list.empty());
    Feeds kept{{"Earlier", "http://earlier/"}};
    // The login succeeds but GetFeeds finds nothing, so the fill returns false yet still clears
    // the list, unlike a failed login.
    EXPECT_FALSE(FillFromFeedSource(comms, kept, "u", "p"));
    EXPECT_TRUE(kept.empty()); // the source answered, with nothing
}

TEST_F(CommsTest, FeedTitles) {
    TComms comms(server.BaseUrl());
    // A title is given only for a well-formed feed with a channel title; a broken feed, an HTTP
    // error, an HTML page and a file: address all give an empty string, not an error.
    EXPECT_EQ(comms.FetchFeedTitle(server.Url("/bookfeed/1.xml")), "Book One");
    EXPECT_EQ(comms.FetchFeedTitle(server.Url("/bookfeed/bad.xml")), "");
    EXPECT_EQ(comms.FetchFeedTitle(server.Url("/status/404")), "");
    EXPECT_EQ(comms.FetchFeedTitle(server.Url("/index.php")), ""); // no channel
    EXPECT_EQ(comms.FetchFeedTitle("file:///etc/hostname"), "");
}

TEST_F(CommsTest, AStopRequestEndsAStalledLogin) {
    // Shared: the handler may run on after the test body has ended.
    auto release = std::make_shared<std::atomic<bool>>(false);
    // Holds the login answer for up to 20 seconds, far longer than the test should take, so that
    // only the stop flag can end Login quickly.
    server.Handle("/login.php", [release](const httplib::Request&, httplib::Response& res) {
        test::WaitUntil([&] { return release->load(); }, 20s);
        res.status = 500;
    });
    std::atomic<bool> stop{false};
    // TComms polls this flag while a request is in flight.
    TComms comms(server.BaseUrl(), &stop);
    // Sets the stop flag only once the server has seen the login request, so the request is
    // stopped mid-flight rather than before it starts.
    std::thread canceller([&] {
        test::WaitUntil([&] { return server.RequestCount() > 0; }, 20s);
        stop = true;
    });
    // Login must return false as soon as the flag is set, not when the handler gives up.
    EXPECT_FALSE(comms.Login("u", "p"));
    canceller.join();
    *release = true;
}

TEST_F(CommsTest, NoBaseAddressMeansNoRequestAndTheCredentialsLiveInTheSettings) {
    // An empty base address makes Login and GetFeeds fail without sending a request.
    TComms comms("");
    EXPECT_FALSE(comms.Login("u", "p"));
    Feeds list;
    EXPECT_FALSE(comms.GetFeeds(list));
    EXPECT_EQ(server.RequestCount(), 0u);
    EXPECT_EQ(comms.GetName(), "Podiobooks");

    // The settings module is created after the TComms object, yet GetSettings returns pointers
    // into it, so the settings are found when GetSettings is called, not when TComms is built.
    TSettingsDM dm(tmp.Path());
    TNWSettingString* user = nullptr;
    TNWSettingString* password = nullptr;
    comms.GetSettings(user, password);
    EXPECT_EQ(user, &dm.PodioBooksUsernameSetting);
    EXPECT_EQ(password, &dm.PodioBooksPasswordSetting);
    EXPECT_TRUE(password->Encrypted());
}

// A source driven by the test.
class FakeSource : public IFeedSource {
public:
    bool loginResult = true;
    bool getFeedsThrows = false;
    bool getFeedsResult = true;
    Feeds feeds;
    int getFeedsCalls = 0;

    bool Login(const std::string&, const std::string&) override { return loginResult; }
    bool GetFeeds(TNewFeedList& list) override {
        ++getFeedsCalls;
        list.insert(list.end(), feeds.begin(), feeds.end());
        if (getFeedsThrows)
            throw std::runtime_error("page gone");
        return getFeedsResult;
    }
    std::string GetName() override { return "Fake"; }
    void GetSettings(TNWSettingString*& u, TNWSettingString*& p) override { u = p = nullptr; }
};

// The fill rules: a failed login gives false and no GetFeeds call; an exception from GetFeeds
// gives false and the earlier list; found feeds replace the list and give true, whatever GetFeeds
// returned; no feeds give false and an empty list.
TEST(FillFromFeedSource, Rules) {
    const Feeds earlier{{"Earlier", "http://earlier/"}};
    const Feeds found{{"A", "http://a/"}, {"B", "http://b/"}};
    struct Case {
        const char* name;
        bool login, throws, result;
        Feeds feeds;
        bool expected;
        Feeds after;
        int calls;
    } const cases[] = {
        {"the login fails", false, false, true, found, false, earlier, 0},
        {"GetFeeds raises", true, true, true, found, false, earlier, 1},
        {"feeds replace the list", true, false, true, found, true, found, 1},
        {"the result of GetFeeds is not looked at", true, false, false, found, true, found, 1},
        {"no feed empties the list", true, false, true, {}, false, {}, 1},
    };
    for (const auto& c : cases) {
        FakeSource source;
        source.loginResult = c.login;
        source.getFeedsThrows = c.throws;
        source.getFeedsResult = c.result;
        source.feeds = c.feeds;
        Feeds list = earlier;
        EXPECT_EQ(FillFromFeedSource(source, list, "u", "p"), c.expected) << c.name;
        EXPECT_EQ(list, c.after) << c.name;
        EXPECT_EQ(source.getFeedsCalls, c.calls) << c.name;
    }
}

} // namespace
} // namespace lumen
