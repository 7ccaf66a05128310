/*
 * Tests the channel preview code, which reads a channel's title, link, picture and summary from a
 * parsed RSS document and renders them as an HTML page with CRLF line ends and escaped text. It
 * also covers turning items into episode rows and ShowFeed, which parses a cached feed copy,
 * writes the page beside it once and returns the rows. Feed builds documents that declare the
 * itunes namespace, and Read runs the channel reader on them. ShowFeedTest gives each test its own
 * temporary directory to use as the cache.
 */
#include "engine/directory/channel_page.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "engine/common_helpers.h"
#include "engine/rss.h"
#include "tests/support/temp_dir.h"

namespace lumen {
namespace {

// Declared on the rss element so that itunes:image and itunes:summary in the test channels resolve
// to a known namespace.
const char kItunes[] = "xmlns:itunes=\"http://www.itunes.com/dtds/podcast-1.0.dtd\"";

// The items are appended after the channel parts inside the same channel element, so both sit
// under one channel.
std::string Feed(const std::string& channel, const std::string& items = {}) {
    return std::string("<?xml version=\"1.0\"?><rss version=\"2.0\" ") + kItunes + "><channel>" + channel +
           items + "</channel></rss>";
}

ChannelPage Read(const std::string& xml) {
    return ReadChannelPage(XmlDocument::Parse(xml));
}

TEST(ChannelPageTest, Parts) {
    // Each case gives channel XML and the four expected parts. An empty expectation means the part
    // is absent or was dropped because its address is not http or https.
    struct Case {
        std::string name, channel;
        std::string title, link, picture, summary;
    } const cases[] = {
        {"itunes:image wins over image/url",
         "<title>T</title><image><url>http://plain/i.png</url></image>"
         "<itunes:image href=\"http://itunes/i.png\"/>",
         "T", "", "http://itunes/i.png", ""},
        {"image/url without itunes:image", "<image><url>http://plain/i.png</url></image>", "", "",
         "http://plain/i.png", ""},
        {"neither picture", "<title>T</title>", "T", "", "", ""},
        {"summary from itunes:summary, CDATA included",
         "<description>D</description><itunes:summary>a <![CDATA[<b>b</b>]]> c</itunes:summary>", "", "", "",
         "a <b>b</b> c"},
        {"summary from the description", "<description>D &amp; E</description>", "", "", "", "D & E"},
        {"link kept when http", "<link>http://site/</link>", "", "http://site/", "", ""},
        {"link kept when HTTPS, blanks trimmed", "<link>\n  HTTPS://site/  \n</link>", "", "HTTPS://site/",
         "", ""},
        {"javascript link dropped", "<link>javascript:alert(1)</link>", "", "", "", ""},
        {"file picture dropped", "<itunes:image href=\"file:///etc/passwd\"/>", "", "", "", ""},
    };
    // The case name is streamed into every failure so that a mismatch points at its row.
    for (const Case& c : cases) {
        const ChannelPage p = Read(Feed(c.channel));
        EXPECT_EQ(p.Title, c.title) << c.name;
        EXPECT_EQ(p.Link, c.link) << c.name;
        EXPECT_EQ(p.Picture, c.picture) << c.name;
        EXPECT_EQ(p.Summary, c.summary) << c.name;
    }
}

// With no channel element every part is empty, yet the page still renders each tag with empty
// contents instead of leaving it out.
TEST(ChannelPageTest, NoChannelGivesEmptyParts) {
    const ChannelPage p = Read("<rss version=\"2.0\"><nothing/></rss>");
    EXPECT_EQ(p.Title, "");
    EXPECT_EQ(p.Link, "");
    EXPECT_EQ(p.Picture, "");
    EXPECT_EQ(p.Summary, "");
    const std::string text = BuildChannelPageText(p);
    EXPECT_NE(text.find("<h1></h1><img src=\"\"><div></div><a target=\"_blank\" href=\"\"></a>\r\n"),
              std::string::npos);
}

// The summary mixes LF, a lone CR and CRLF, and the expected page shows all three as CRLF. The
// link appears twice, as the href and as the anchor text.
TEST(ChannelPageTest, WholePage) {
    ChannelPage p;
    p.Title = "Show";
    p.Link = "http://site/";
    p.Picture = "http://site/p.png";
    p.Summary = "line 1\nline 2\rline 3\r\nend";
    EXPECT_EQ(BuildChannelPageText(p),
              "<html>\r\n"
              "<head>\r\n"
              "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">\r\n"
              "<title>Show</title>\r\n"
              "<style>\r\n"
              "BODY { font-family: verdana; font-size: 10pt; }\r\n"
              "H1 { font-family: verdana; font-size: 12pt; font-weight: bold;}\r\n"
              "DIV { margin-top: 5px; margin-bottom: 5px; }\r\n"
              "</style>\r\n"
              "</head>\r\n"
              "<body>\r\n"
              "<h1>Show</h1><img src=\"http://site/p.png\"><div>line 1\r\nline 2\r\nline 3\r\nend"
              "</div><a target=\"_blank\" href=\"http://site/\">http://site/</a>\r\n"
              "</body></html>\r\n");
}

// The title begins with a placeholder-like token to show it is inserted literally, once, and not
// expanded. Markup and quotes in the title and link must come out as entities, so they can neither
// open a tag nor close the href attribute early.
TEST(ChannelPageTest, TitleIsInsertedOnceAndEscaped) {
    ChannelPage p;
    p.Title = "%title% <b>x</b> & \"q\"";
    p.Link = "http://site/?a=\"><script>";
    const std::string text = BuildChannelPageText(p);
    const std::string escaped = "%title% &lt;b&gt;x&lt;/b&gt; &amp; &quot;q&quot;";
    EXPECT_NE(text.find("<title>" + escaped + "</title>"), std::string::npos);
    EXPECT_NE(text.find("<h1>" + escaped + "</h1>"), std::string::npos);
    EXPECT_EQ(text.find("<b>"), std::string::npos);
    EXPECT_NE(text.find("href=\"http://site/?a=&quot;&gt;&lt;script&gt;\""), std::string::npos);
    EXPECT_EQ(text.find("<script>"), std::string::npos);
}

// Blank lines and a trailing break must survive as CRLF pairs. Here "\r\r\n" counts as two breaks,
// so "a\n\nb\r\r\nc\n" renders as a, blank, b, blank, c, then a final break.
TEST(ChannelPageTest, EveryLineEndsWithCrLf) {
    ChannelPage p;
    p.Summary = "a\n\nb\r\r\nc\n";
    const std::string text = BuildChannelPageText(p);
    ASSERT_GE(text.size(), 2u);
    EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
    // Every byte is checked: each LF must follow a CR and each CR must precede an LF, so no bare
    // line end is left anywhere in the page.
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n') {
            EXPECT_TRUE(i > 0 && text[i - 1] == '\r') << i;
        }
        if (text[i] == '\r') {
            EXPECT_TRUE(i + 1 < text.size() && text[i + 1] == '\n') << i;
        }
    }
    EXPECT_NE(text.find("<div>a\r\n\r\nb\r\n\r\nc\r\n</div>"), std::string::npos);
}

// The three items are one without enclosure or date, one dated with a length above 2^31, and one
// undated with a smaller length. The rows keep item order.
TEST(ChannelPageTest, Rows) {
    const auto doc = XmlDocument::Parse(
        Feed("<title>T</title>",
             "<item><title>No enclosure</title></item>"
             "<item><title>Big</title><pubDate>Tue, 01 Apr 2008 10:00:00 +0200</pubDate>"
             "<enclosure url=\"http://e/big.mp4\" length=\"3000000000\"/></item>"
             "<item><title>Small</title><enclosure url=\"http://e/s.mp3\" length=\"2000000000\"/></item>"));
    const auto rows = FillEpisodes(doc);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].Title, "No enclosure");
    EXPECT_EQ(rows[0].URL, "");
    EXPECT_EQ(rows[0].Size, 0);
    EXPECT_EQ(rows[0].Published, 0);
    EXPECT_EQ(EpisodePublishedText(rows[0].Published), "");
    EXPECT_NE(EpisodePublishedText(rows[1].Published), "");
    // 3000000000 exceeds a 32-bit int, so the row size must hold it whole for the comparison below
    // to work.
    EXPECT_EQ(rows[1].Size, 3000000000LL);
    EXPECT_EQ(rows[1].SizeText, FormatSize(2, 3000000000LL));
    EXPECT_EQ(rows[1].URL, "http://e/big.mp4");
    ASSERT_TRUE(rows[1].Item);
    EXPECT_EQ(rows[1].Item->Title, "Big");
    EXPECT_EQ(rows[2].Status, "");
    // 3,000,000,000 bytes sorts above 2,000,000,000.
    EXPECT_GT(CompareEpisodeRowNumbers(rows[1], rows[2], 3), 0);
    EXPECT_LT(CompareEpisodeRowNumbers(rows[2], rows[1], 3), 0);
    // A row without a date compares equal by date.
    EXPECT_EQ(CompareEpisodeRowNumbers(rows[0], rows[1], 1), 0);
}

// Only the http and https schemes count, in any letter case, followed by "//". A single slash and
// the empty string both fail.
TEST(ChannelPageTest, WebAddresses) {
    EXPECT_TRUE(IsWebAddress("http://a"));
    EXPECT_TRUE(IsWebAddress("HtTpS://a"));
    EXPECT_FALSE(IsWebAddress("javascript:alert(1)"));
    EXPECT_FALSE(IsWebAddress("file:///etc/passwd"));
    EXPECT_FALSE(IsWebAddress("http:/a"));
    EXPECT_FALSE(IsWebAddress(""));
}

// The info page escapes the address inside the anchor, ampersand and quotes included. A non-web
// address gets no anchor at all, only escaped text.
TEST(ChannelPageTest, InfoPage) {
    const std::string page = BuildInfoPageText("http://info/?a=1&b=\"2\"");
    EXPECT_NE(page.find("<a href=\"http://info/?a=1&amp;b=&quot;2&quot;\">"), std::string::npos);
    const std::string script = BuildInfoPageText("javascript:alert('x')");
    EXPECT_EQ(script.find("<a "), std::string::npos);
    EXPECT_NE(script.find("javascript:alert(&apos;x&apos;)"), std::string::npos);
}

// The trailing slash lets file names be appended straight to the cache path.
class ShowFeedTest : public test::TempDirTest {
protected:
    std::string cache = tmp.Path() + "/";
};

TEST_F(ShowFeedTest, BuildsThePageOnceAndFillsTheEpisodes) {
    const std::string copy =
        tmp.WriteFile("copy.xml", Feed("<title>Show</title>",
                                       "<item><title>E1</title></item><item><title>E2</title></item>"));
    // The page is named from the MD5 hex of the copy's path plus ".htm", inside the cache
    // directory.
    const PreviewFeed first = ShowFeed(copy, cache);
    EXPECT_EQ(first.PageFile, cache + MD5Hex(copy) + ".htm");
    EXPECT_EQ(first.Title, "Show");
    EXPECT_EQ(first.Episodes.size(), 2u);
    const std::string page = tmp.ReadFile(MD5Hex(copy) + ".htm");
    EXPECT_NE(page.find("<h1>Show</h1>"), std::string::npos);

    // A second show reuses the page as it is.
    tmp.WriteFile(MD5Hex(copy) + ".htm", page + "<!-- marker -->");
    const PreviewFeed second = ShowFeed(copy, cache);
    EXPECT_EQ(tmp.ReadFile(MD5Hex(copy) + ".htm"), page + "<!-- marker -->");
    ASSERT_EQ(second.Episodes.size(), 2u);
    EXPECT_EQ(second.Episodes[1].Title, "E2");
    // No temporary file is left beside them.
    EXPECT_EQ(tmp.List().size(), 2u);
}

// The copy breaks off mid-document, so parsing throws ERSSException before any page is written,
// and only the copy remains in the directory.
TEST_F(ShowFeedTest, MalformedCopyRaisesAndWritesNothing) {
    const std::string copy = tmp.WriteFile("bad.xml", "<rss><channel><title>x</channel>");
    EXPECT_THROW(ShowFeed(copy, cache), ERSSException);
    EXPECT_EQ(tmp.List(), std::vector<std::string>{"bad.xml"});
}

} // namespace
} // namespace lumen
