/*
 * Tests the OPML import: LoadOPMLData turns an OPML text into a flat feed list, LoadOPMLFile reads
 * it from disk, and DownloadOPMLFile fetches it over HTTP into memory. The data rules are checked
 * case by case, and every failure gives an empty list rather than an error. A further test checks
 * that an external entity cannot pull a local file's contents into a title or address.
 */
#include "engine/import/opml_import.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "core/nw_utils.h"
#include "engine/common_helpers.h"
#include "tests/support/loopback_http_server.h"
#include "tests/support/temp_dir.h"

namespace lumen {
namespace {

using Feeds = TNewFeedList;

std::string Opml(const std::string& body) {
    return "<?xml version=\"1.0\"?><opml version=\"1.1\"><head><title>t</title></head>" + body + "</opml>";
}

std::string Rss(const std::string& text, const std::string& url) {
    return "<outline type=\"rss\" text=\"" + text + "\" xmlUrl=\"" + url + "\"/>";
}

// The address is 19 characters of prefix plus 281 padding, so exactly 300, a length the import
// must not cut.
TEST(OPMLImport, OutlineRules) {
    const std::string longUrl = "http://example.org/" + std::string(281, 'x');
    ASSERT_EQ(longUrl.size(), 300u);
    struct Case {
        const char* name;
        std::string document;
        Feeds feeds;
    } const cases[] = {
        {"root in capitals", "<OPML><body>" + Rss("A", "http://a/") + "</body></OPML>", {}},
        {"nested three deep, flat and in order",
         Opml("<body>" + Rss("A", "http://a/") + "<outline text=\"g1\"><outline text=\"g2\">" +
              Rss("B", "http://b/") + "<outline type=\"rss\" text=\"C\" xmlUrl=\"http://c/\">" +
              Rss("D", "http://d/") + "</outline></outline>" + Rss("E", "http://e/") + "</outline>" +
              Rss("F", "http://f/") + "</body>"),
         {{"A", "http://a/"},
          {"B", "http://b/"},
          {"C", "http://c/"},
          {"D", "http://d/"},
          {"E", "http://e/"},
          {"F", "http://f/"}}},
        {"type RSS, no text, no xmlUrl, empty text",
         Opml("<body><outline type=\"RSS\" text=\"A\" xmlUrl=\"http://a/\"/>"
              "<outline type=\"rss\" xmlUrl=\"http://b/\"/><outline type=\"rss\" text=\"C\"/>" +
              Rss("", "http://d/") + Rss("E", "http://e/") + "</body>"),
         {{"E", "http://e/"}}},
        {"a grouping outline is skipped, its feeds listed",
         Opml("<body><outline text=\"News\" xmlUrl=\"http://group/\">" + Rss("A", "http://a/") +
              Rss("B", "http://b/") + "</outline></body>"),
         {{"A", "http://a/"}, {"B", "http://b/"}}},
        {"no body", Opml(Rss("A", "http://a/")), {}},
        {"only the first body counts",
         Opml("<body>" + Rss("A", "http://a/") + "</body><body>" + Rss("B", "http://b/") + "</body>"),
         {{"A", "http://a/"}}},
        {"an empty body", Opml("<body/>"), {}},
        {"not well formed", Opml("<body>" + Rss("A", "http://a/") + "<outline></body>"), {}},
        {"not XML at all", "Hello", {}},
        {"entities are decoded",
         Opml("<body>" + Rss("Q &amp; A", "http://a/?x=1&amp;y=2") + "</body>"),
         {{"Q & A", "http://a/?x=1&y=2"}}},
        {"the title names the feed where both are given (gPodder's export)",
         Opml("<body><outline type=\"rss\" title=\"Show\" text=\"A show about things\" "
              "xmlUrl=\"http://s/\"/><outline type=\"rss\" title=\"\" text=\"Text only\" "
              "xmlUrl=\"http://t/\"/><outline type=\"rss\" title=\"No text\" xmlUrl=\"http://u/\"/></body>"),
         {{"Show", "http://s/"}, {"Text only", "http://t/"}}},
        {"a 300-character address stays whole",
         Opml("<body>" + Rss("Long", longUrl) + "</body>"),
         {{"Long", longUrl}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LoadOPMLData(c.document), c.feeds) << c.name;
}

// The entity is used once in an attribute and once as element content, so both paths into a title
// or address are checked.
TEST(OPMLImport, AnExternalEntityNeverShowsALocalFile) {
    test::TempDir tmp;
    const std::string secret = tmp.WriteFile("secret.txt", "TOP-SECRET-CONTENT");
    const std::string dtd = "<!DOCTYPE opml [<!ENTITY x SYSTEM \"file://" + secret + "\">]>";
    const std::string documents[] = {
        "<?xml version=\"1.0\"?>" + dtd + "<opml><body>" + Rss("&x;", "http://a/") + "</body></opml>",
        "<?xml version=\"1.0\"?>" + dtd +
            "<opml><body><outline type=\"rss\" text=\"A\" xmlUrl=\"http://a/\">&x;" + Rss("B", "http://b/") +
            "</outline></body></opml>",
    };
    for (const std::string& doc : documents) {
        for (const TNewFeed& f : LoadOPMLData(doc)) {
            EXPECT_EQ(f.Title.find("TOP-SECRET"), std::string::npos);
            EXPECT_EQ(f.URL.find("TOP-SECRET"), std::string::npos);
        }
    }
}

TEST(OPMLImport, ReadsLocalFiles) {
    test::TempDir tmp;
    const std::string file = tmp.WriteFile("subs.opml", Opml("<body>" + Rss("A", "http://a/") + "</body>"));
    EXPECT_EQ(LoadOPMLFile(file), (Feeds{{"A", "http://a/"}}));
    EXPECT_TRUE(LoadOPMLFile(tmp / "missing.opml").empty());
    // A folder path is treated like a missing file: an empty list, no error.
    EXPECT_TRUE(LoadOPMLFile(tmp.Path()).empty()); // a folder
}

class OnlineOPMLTest : public test::TempDirTest {
protected:
    // Points the process's temporary folder into the test directory, so the checks below can see
    // whether anything was written there.
    void SetUp() override { IsolateEnvironment(); }
    test::LoopbackHttpServer server;
};

TEST_F(OnlineOPMLTest, TheFileIsReadIntoMemoryWithNoTemporaryFile) {
    const std::string body = Opml("<body>" + Rss("A", "http://a/") + "</body>");
    server.ServeBody("/subs.opml", body, "text/xml");
    const std::string temp = GetTempFolder();
    // The body is served at "/subs.opml" while the address is asked under "/chain/1/", and the
    // download must still reach it; the request must carry the product title as its user agent.
    const HttpDocument doc = DownloadOPMLFile(server.Url("/chain/1/subs.opml"));
    ASSERT_TRUE(doc.ok) << doc.errorText;
    EXPECT_EQ(LoadOPMLData(doc.body), (Feeds{{"A", "http://a/"}}));
    EXPECT_EQ(server.Requests().back().userAgent, GetProductTitle());
    EXPECT_TRUE(std::filesystem::is_empty(temp));

    // An HTTP error gives ok false and no body, a file: address is refused, and neither leaves
    // anything in the temporary folder.
    const HttpDocument missing = DownloadOPMLFile(server.Url("/status/404"));
    EXPECT_FALSE(missing.ok);
    EXPECT_TRUE(missing.body.empty());
    EXPECT_FALSE(DownloadOPMLFile("file:///etc/passwd").ok);
    EXPECT_TRUE(std::filesystem::is_empty(temp));
}

} // namespace
} // namespace lumen
