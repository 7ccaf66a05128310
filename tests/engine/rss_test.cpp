#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <random>
#include <thread>
#include <typeinfo>

#include "core/datetime.h"
#include "core/http_transfer.h"
#include "core/nw_streams.h"
#include "core/nw_utils.h"
#include "core/stream.h"
#include "engine/common_helpers.h"
#include "engine/rss.h"
#include "tests/support/captured_log.h"
#include "tests/support/loopback_http_server.h"
#include "tests/support/scoped_http_timeouts.h"
#include "tests/support/scoped_time_zone.h"
#include "tests/support/temp_dir.h"

using namespace lumen;
using lumen::test::ScopedTimeZone;

namespace {
std::string Fixture(const std::string& name) {
    return ReadFileToString(std::string(LUMEN_TEST_DATA_DIR) + "/engine/data/" + name);
}

TRSSFeed ParsedFixture(const std::string& name) {
    TRSSFeed feed("http://example.com/feed.xml");
    feed.ParseData(Fixture(name));
    return feed;
}

DateTime Local(int y, int mo, int d, int h, int mi) {
    return EncodeDate(y, mo, d) + EncodeTime(h, mi, 0, 0);
}
} // namespace

TEST(RSSFeed, ChannelAndImage) {
    const TRSSFeed feed = ParsedFixture("rss_items.xml");
    EXPECT_EQ(feed.URL, "http://example.com/feed.xml");
    EXPECT_EQ(feed.Title, "Harbour Radio");      // trimmed; the itunes:title does not count
    EXPECT_EQ(feed.Link, "http://example.com/"); // not the atom:link
    EXPECT_EQ(feed.ImageURL, "http://example.com/logo.png");
    EXPECT_EQ(feed.ImageTitle, "Harbour logo");
    EXPECT_EQ(feed.ImageLink, "http://example.com/home");
    EXPECT_EQ(feed.ImageWidth, 144);
    EXPECT_EQ(feed.ImageHeight, 0); // "tall"
}

TEST(RSSFeed, ItemsWithEnclosuresInDocumentOrder) {
    ScopedTimeZone tz("UTC");
    const TRSSFeed feed = ParsedFixture("rss_items.xml");
    const TRSSItemList& items = feed.Items();
    ASSERT_EQ(items.Count(), 4); // "No enclosure" and "Enclosure without address" are dropped
    EXPECT_TRUE(HasEnclosureItems(feed));

    const TRSSItem& first = items[0];
    EXPECT_EQ(first.Title, "First & <best> episode"); // CDATA joined with plain text
    EXPECT_EQ(first.Link, "http://example.com/1");
    EXPECT_EQ(first.Description, "<p>Show notes</p> and more");
    EXPECT_EQ(first.EnclosureURL, "http://example.com/1.mp3"); // not the media:content
    EXPECT_EQ(first.GUID, "guid-1");
    EXPECT_EQ(first.ItemKey(), "guid-1");
    EXPECT_NEAR(first.PubDate, Local(2008, 4, 1, 8, 0), 1e-9);
    EXPECT_TRUE(first.Status.empty());

    // An empty GUID: the enclosure address is the key.
    EXPECT_EQ(items[1].Title, "Second");
    EXPECT_EQ(items[1].GUID, "");
    EXPECT_EQ(items[1].ItemKey(), "http://example.com/2.mp3");
    EXPECT_EQ(items[1].PubDate, 0.0); // no pubDate

    // Two items with one GUID share the key.
    EXPECT_EQ(items[2].ItemKey(), "guid-dup");
    EXPECT_EQ(items[3].ItemKey(), "guid-dup");
    EXPECT_EQ(items[2].PubDate, 0.0); // "not a date"
    EXPECT_NEAR(items[3].PubDate, Local(2008, 4, 2, 23, 30), 1e-9);
}

TEST(RSSFeed, EnclosureLengths) {
    const TRSSFeed feed = ParsedFixture("rss_items.xml");
    struct Case {
        int index;
        std::int64_t length;
    } cases[] = {{0, 12345678}, {1, 0}, {2, 0}, {3, 3000000000LL}}; // "12,345,678", "abc", missing, 3e9
    for (const auto& c : cases)
        EXPECT_EQ(feed.Items()[c.index].EnclosureLength, c.length) << c.index;

    const char* doc = R"(<rss><channel><item><enclosure url="u" length="%s"/></item></channel></rss>)";
    struct Text {
        const char* length;
        std::int64_t expected;
    } texts[] = {{"0", 0},
                 {"", 0},
                 {" 42 ", 42},
                 {"1,0,0", 100},
                 {"-5", -5},
                 {"12.5", 0},
                 {"9223372036854775807", INT64_MAX},
                 {"9223372036854775808", 0},
                 {"0x10", 0},
                 {"+7", 7}};
    for (const auto& t : texts) {
        std::string text(doc);
        text.replace(text.find("%s"), 2, t.length);
        TRSSFeed f;
        f.ParseData(text);
        ASSERT_EQ(f.Items().Count(), 1);
        EXPECT_EQ(f.Items()[0].EnclosureLength, t.expected) << t.length;
    }
}

TEST(RSSFeed, PubDateFollowsTheLocalZone) {
    // The fixture's first item is "Tue, 01 Apr 2008 10:00:00 +0200".
    {
        ScopedTimeZone tz("UTC");
        EXPECT_NEAR(ParsedFixture("rss_items.xml").Items()[0].PubDate, Local(2008, 4, 1, 8, 0), 1e-9);
    }
    {
        ScopedTimeZone tz("Etc/GMT-2"); // two hours ahead of UTC
        EXPECT_NEAR(ParsedFixture("rss_items.xml").Items()[0].PubDate, Local(2008, 4, 1, 10, 0), 1e-9);
    }
}

TEST(RSSFeed, NoEnclosuresGivesNoItems) {
    const TRSSFeed feed = ParsedFixture("rss_no_enclosures.xml");
    EXPECT_EQ(feed.Title, "Text only");
    EXPECT_EQ(feed.Items().Count(), 0);
    EXPECT_FALSE(HasEnclosureItems(feed));
}

TEST(RSSFeed, MissingChannelGivesEmptyFields) {
    TRSSFeed feed;
    feed.Title = "old";
    feed.ImageWidth = 5;
    feed.ParseData("<rss><item><enclosure url='http://x/a.mp3'/></item></rss>");
    EXPECT_EQ(feed.Title, "");
    EXPECT_EQ(feed.Link, "");
    EXPECT_EQ(feed.ImageWidth, 0);
    EXPECT_EQ(feed.Items().Count(), 1); // "//item" finds items anywhere
}

TEST(RSSFeed, Windows1252FeedDecodes) {
    const TRSSFeed feed = ParsedFixture("rss_cp1252.xml");
    EXPECT_EQ(feed.Title, "Caf\xC3\xA9 \xE2\x80\x9CRadio\xE2\x80\x9D");
    ASSERT_EQ(feed.Items().Count(), 1);
    EXPECT_EQ(feed.Items()[0].Title, "Folge \xE2\x82\xAC 5 \xE2\x80\x93 M\xC3\xBCnchen");
    EXPECT_EQ(feed.Items()[0].EnclosureURL, "http://example.com/caf\xC3\xA9.mp3");
}

TEST(RSSFeed, AFeedWithABlankLineBeforeItsDeclarationIsRead) {
    // As several real feeds are served; the declaration still names the encoding.
    TRSSFeed feed;
    feed.ParseData(
        "\r\n\n  <?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<rss><channel><title>Caf\xe9</title>"
        "<item><enclosure url='http://x/a.mp3'/></item></channel></rss>");
    EXPECT_EQ(feed.Title, "Caf\xC3\xA9");
    EXPECT_EQ(feed.Items().Count(), 1);
}

TEST(RSSFeed, MalformedXmlRaisesWithTheParsersReason) {
    TRSSFeed feed = ParsedFixture("rss_items.xml");
    try {
        feed.ParseData(Fixture("rss_malformed.xml"));
        FAIL() << "no exception";
    } catch (const ERSSException& e) {
        EXPECT_NE(std::string(e.what()).find("mismatch"), std::string::npos) << e.what();
    }
    // The failed parse left the earlier items alone.
    EXPECT_EQ(feed.Items().Count(), 4);
    EXPECT_THROW(feed.ParseData(""), ERSSException);
}

TEST(RSSFeed, EachParseBuildsANewList) {
    TRSSFeed feed = ParsedFixture("rss_items.xml");
    const std::shared_ptr<const TRSSItemList> shown = feed.SharedItems();
    // The owner writes a status: the shown list must not change under its reader.
    feed.MutableItems()[0].Status = "Downloading";
    EXPECT_EQ((*shown)[0].Status, "");
    EXPECT_EQ(feed.Items()[0].Status, "Downloading");
    // A list nobody else holds is changed in place.
    const TRSSItemList* before = &feed.Items();
    feed.MutableItems()[1].Status = "x";
    EXPECT_EQ(&feed.Items(), before);

    // A reader on another thread keeps its list while the feed is parsed again.
    const std::shared_ptr<const TRSSItemList> held = feed.SharedItems();
    std::thread reader([held] {
        for (int i = 0; i < 200; ++i)
            ASSERT_EQ(held->Count(), 4);
    });
    feed.ParseData(Fixture("rss_no_enclosures.xml"));
    reader.join();
    EXPECT_EQ(feed.Items().Count(), 0);
    EXPECT_EQ(held->Count(), 4);
    EXPECT_EQ((*held)[0].Status, "Downloading");
}

TEST(RSSFeed, ItemFromANodeKeepsItemsWithoutEnclosure) {
    // The preview builds items from nodes itself and keeps those without enclosure.
    const XmlDocument doc = XmlDocument::Parse(Fixture("rss_items.xml"));
    const auto nodes = doc.SelectNodes("//item");
    ASSERT_EQ(nodes.size(), 6u);
    const TRSSItem none(nodes[1]);
    EXPECT_EQ(none.Title, "No enclosure");
    EXPECT_EQ(none.EnclosureURL, "");
    EXPECT_EQ(none.EnclosureLength, 0);
    const TRSSItem noUrl(nodes[5]);
    EXPECT_EQ(noUrl.EnclosureURL, "");
    EXPECT_EQ(noUrl.EnclosureLength, 10);
}

// The feed is read without a tree; a parsed document gives the same feed.
TEST(RSSFeed, ReadingFollowsTheDocumentsStructure) {
    const std::string bytes =
        "<?xml version='1.0'?>\n<!DOCTYPE rss [ <!ENTITY show 'Harbour'> ]>\n"
        "<rss xmlns:itunes='urn:i'><item><title>Outside</title><enclosure url='http://x/0.mp3'/></item>"
        "<channel><itunes:title>no</itunes:title><title> &show; Radio </title><title>second</title>"
        "<image xmlns='urn:other'><url>no</url></image><image><url>http://x/logo.png</url>"
        "<width>12</width></image><image><url>later</url></image>"
        "<item><title>One</title><title>ignored</title>"
        "<description>a <b>bold</b> <item><enclosure url='http://x/in.mp3'/><guid>inner</guid></item>"
        "end</description>"
        "<enclosure url='http://x/1.mp3?a=1&amp;b=&show;' length='7'/><enclosure url='http://x/2.mp3'/>"
        "<guid>g1</guid><pubDate>Tue, 01 Apr 2008 10:00:00 GMT</pubDate></item>"
        "<item><title>No enclosure</title></item></channel></rss>";
    TRSSFeed feed;
    feed.ParseData(bytes);
    EXPECT_EQ(feed.Title, "Harbour Radio");
    EXPECT_EQ(feed.ImageURL, "http://x/logo.png");
    EXPECT_EQ(feed.ImageWidth, 12);
    const TRSSItemList& items = feed.Items();
    ASSERT_EQ(items.Count(), 3); // in the order their start tags stand
    EXPECT_EQ(items[0].Title, "Outside");
    EXPECT_EQ(items[1].Title, "One");
    EXPECT_EQ(items[1].Description, "a bold innerend");
    EXPECT_EQ(items[1].EnclosureURL, "http://x/1.mp3?a=1&b=Harbour");
    EXPECT_EQ(items[1].EnclosureLength, 7);
    EXPECT_EQ(items[1].GUID, "g1");
    EXPECT_NE(items[1].PubDate, 0.0);
    EXPECT_EQ(items[2].EnclosureURL, "http://x/in.mp3");
    EXPECT_EQ(items[2].GUID, "inner");

    TRSSFeed fromTree;
    fromTree.Parse(XmlDocument::Parse(bytes));
    EXPECT_EQ(fromTree.Title, feed.Title);
    EXPECT_EQ(fromTree.ImageURL, feed.ImageURL);
    ASSERT_EQ(fromTree.Items().Count(), items.Count());
    for (int i = 0; i < items.Count(); ++i) {
        EXPECT_EQ(fromTree.Items()[i].Title, items[i].Title);
        EXPECT_EQ(fromTree.Items()[i].Description, items[i].Description);
        EXPECT_EQ(fromTree.Items()[i].EnclosureURL, items[i].EnclosureURL);
        EXPECT_EQ(fromTree.Items()[i].GUID, items[i].GUID);
        EXPECT_EQ(fromTree.Items()[i].PubDate, items[i].PubDate);
    }
}

// Feeds declare entities in their own DTD subset (often for "&nbsp;" and the
// like). A reference gives the entity's text wherever the entity was met
// first: in an attribute nobody reads, in content, or inside another entity.
TEST(RSSFeed, InternalEntitiesGiveTheirTextWhereverFirstMet) {
    const struct {
        const char* form;
        std::string entities;
        std::string channel; // the channel's start tag and content before its item
        std::string item;    // the item's start tag and content before its enclosure
        std::string url;     // the enclosure's address as written
        std::string channelTitle, title, guid, description, enclosure;
    } cases[] = {
        {"item attribute, then the title", "<!ENTITY e 'Entity text'>", "<channel>",
         "<item foo='&e;'><title>&e;</title>", "http://x/1.mp3", "", "Entity text", "", "", "http://x/1.mp3"},
        {"channel attribute, then the GUID", "<!ENTITY g 'guid-1'>", "<channel x='&g;'>",
         "<item><guid>&g;</guid>", "http://x/1.mp3", "", "", "guid-1", "", "http://x/1.mp3"},
        {"nested: the outer one in an attribute", "<!ENTITY n 'Nested'> <!ENTITY o 'Outer &n;'>",
         "<channel><title>&n;</title>",
         "<item a='&o;'><title>&o;</title><description>&n;&#38;&o;</description>", "http://x/1.mp3", "Nested",
         "Outer Nested", "", "Nested&Outer Nested", "http://x/1.mp3"},
        {"nested: the inner one in an attribute", "<!ENTITY n 'Nested'> <!ENTITY o 'Outer &n;'>",
         "<channel><image x='&n;'/><title>&o;</title>", "<item><title>&n;</title>", "http://x/1.mp3",
         "Outer Nested", "Nested", "", "", "http://x/1.mp3"},
        {"content first, then an attribute", "<!ENTITY s 's1'>", "<channel><title>&s;</title>",
         "<item><guid>&s;</guid><title>x</title>", "http://x/&s;.mp3", "s1", "x", "s1", "",
         "http://x/s1.mp3"},
    };
    for (const auto& c : cases) {
        const std::string bytes = "<?xml version='1.0'?>\n<!DOCTYPE rss [ " + c.entities + " ]>\n<rss>" +
                                  c.channel + c.item + "<enclosure url='" + c.url +
                                  "'/></item></channel></rss>";
        TRSSFeed streamed;
        streamed.ParseData(bytes);
        TRSSFeed tree;
        tree.Parse(XmlDocument::Parse(bytes));
        for (const TRSSFeed* feed : {&streamed, &tree}) {
            const std::string where = std::string(c.form) + (feed == &streamed ? ", streamed" : ", tree");
            EXPECT_EQ(feed->Title, c.channelTitle) << where;
            ASSERT_EQ(feed->Items().Count(), 1) << where;
            const TRSSItem& item = feed->Items()[0];
            EXPECT_EQ(item.Title, c.title) << where;
            EXPECT_EQ(item.GUID, c.guid) << where;
            EXPECT_EQ(item.Description, c.description) << where;
            EXPECT_EQ(item.EnclosureURL, c.enclosure) << where;
        }
    }
}

TEST(RSSItems, StreamRoundTrip) {
    TRSSItemList list;
    TRSSItem a;
    a.Title = "T\xC3\xA9";
    a.Link = "http://l";
    a.Description = "<p>d</p>";
    a.SpareFloat = 1.5;
    a.SpareInteger = -3;
    a.EnclosureURL = "http://e/a.mp3";
    a.EnclosureLength = 3000000000LL;
    a.PubDate = Local(2008, 4, 1, 10, 0);
    a.GUID = "g";
    a.Status = "not saved";
    TRSSItem b;
    b.EnclosureURL = "http://e/b.mp3"; // no GUID: the key is the address
    list.Add(a);
    list.Add(b);

    TMemoryStream s;
    list.SaveToStream(s);
    s.SetPosition(0);
    EXPECT_EQ(StreamReadInteger(s), 2);
    EXPECT_EQ(StreamReadString(s), a.Title);
    s.SetPosition(0);

    TRSSItemList back;
    back.LoadFromStream(s);
    EXPECT_EQ(s.Position(), s.Size());
    ASSERT_EQ(back.Count(), 2);
    const TRSSItem& ra = back[0];
    EXPECT_EQ(ra.Title, a.Title);
    EXPECT_EQ(ra.Link, a.Link);
    EXPECT_EQ(ra.Description, a.Description);
    EXPECT_EQ(ra.SpareFloat, 1.5);
    EXPECT_EQ(ra.SpareInteger, -3);
    EXPECT_EQ(ra.EnclosureURL, a.EnclosureURL);
    EXPECT_EQ(ra.EnclosureLength, 3000000000LL);
    EXPECT_EQ(ra.PubDate, a.PubDate);
    EXPECT_EQ(ra.GUID, "g");
    EXPECT_EQ(ra.Status, "");
    EXPECT_EQ(back[1].GUID, "http://e/b.mp3");
    EXPECT_EQ(back[1].ItemKey(), "http://e/b.mp3");
}

TEST(RSSItems, StreamLayout) {
    TRSSItem item;
    item.Title = "t";
    item.GUID = "k";
    TMemoryStream s;
    item.SaveToStream(s);
    // title, link, description, extended, integer, url, int64, extended, key
    EXPECT_EQ(s.Size(), 2 + 1 + 1 + 10 + 4 + 1 + 8 + 10 + 2);
    const auto& d = s.Data();
    EXPECT_EQ(d[0], 't');
    EXPECT_EQ(d.back(), 0);
    EXPECT_EQ(d[d.size() - 2], 'k');
}

TEST(RSSItems, BadStreamKeepsTheList) {
    TRSSItemList list;
    TRSSItem keep;
    keep.GUID = "keep";
    list.Add(keep);

    TMemoryStream truncated;
    StreamWriteInteger(truncated, 3);
    keep.SaveToStream(truncated);
    truncated.SetPosition(0);
    EXPECT_THROW(list.LoadFromStream(truncated), EReadError);

    TMemoryStream negative;
    StreamWriteInteger(negative, -1);
    negative.SetPosition(0);
    EXPECT_THROW(list.LoadFromStream(negative), EReadError);

    TMemoryStream empty;
    EXPECT_THROW(list.LoadFromStream(empty), EReadError);

    ASSERT_EQ(list.Count(), 1);
    EXPECT_EQ(list[0].GUID, "keep");
}

TEST(MD5Hex, Vectors) {
    EXPECT_EQ(MD5Hex(""), "D41D8CD98F00B204E9800998ECF8427E");
    EXPECT_EQ(MD5Hex("abc"), "900150983CD24FB0D6963F7D28E17F72");
    EXPECT_EQ(MD5Hex(std::string("a\0b", 3)).size(), 32u);
}

// ---- Loading over HTTP

namespace {
class RSSLoad : public lumen::test::TempDirTest {
protected:
    lumen::test::LoopbackHttpServer server;

    // The message is always the same; the cause tells what happened.
    void ExpectUnableToRead(const std::string& url, const std::string& cause = {}) {
        TRSSFeed feed(url);
        try {
            feed.Load();
            ADD_FAILURE() << "loaded: " << url;
        } catch (const ERSSLoadError& e) {
            EXPECT_STREQ(e.what(), "Unable to read XML/RSS data") << url;
            EXPECT_FALSE(e.Cause().empty()) << url;
            if (!cause.empty()) {
                EXPECT_NE(e.Cause().find(cause), std::string::npos) << url << ": " << e.Cause();
            }
        }
        EXPECT_EQ(feed.Items().Count(), 0) << url;
    }
};
} // namespace

TEST_F(RSSLoad, FetchesWithTheProductTitleAndParses) {
    ScopedTimeZone tz("UTC");
    server.ServeBody("/feed.xml", Fixture("rss_items.xml"), "application/rss+xml");
    TRSSFeed feed(server.Url("/feed.xml"));
    feed.Load();
    EXPECT_EQ(feed.Title, "Harbour Radio");
    ASSERT_EQ(feed.Items().Count(), 4);
    EXPECT_NEAR(feed.Items()[0].PubDate, Local(2008, 4, 1, 8, 0), 1e-9);
    ASSERT_EQ(server.RequestCount(), 1u);
    EXPECT_EQ(server.Requests()[0].userAgent, GetProductTitle());

    // An explicit address takes the place of URL for this load.
    server.ServeBody("/other.xml", Fixture("rss_no_enclosures.xml"));
    feed.Load(server.Url("/other.xml"));
    EXPECT_EQ(feed.Title, "Text only");
    EXPECT_EQ(feed.URL, server.Url("/feed.xml"));
}

TEST_F(RSSLoad, FetchFailuresAreUnableToRead) {
    const std::string local = std::string(LUMEN_TEST_DATA_DIR) + "/engine/data/rss_items.xml";
    ExpectUnableToRead(server.Url("/status/404"), "HTTP status 404");
    ExpectUnableToRead(server.Url("/status/500"), "HTTP status 500");
    // Only http and https: a readable local feed is refused, directly or by redirect.
    ExpectUnableToRead("file://" + local);
    ExpectUnableToRead(server.Url("/redirect?to=file://" + local));
    ASSERT_FALSE(server.Requests().empty());
    EXPECT_EQ(server.Requests().back().path, "/redirect");
    ExpectUnableToRead("ftp://127.0.0.1/feed.xml", "Address scheme not allowed");
    // Larger than the document cap: refused when the answer announces it.
    ExpectUnableToRead(server.Url("/length/" + std::to_string(kHttpDocumentSizeCap + 1)));
}

TEST_F(RSSLoad, RefusedConnectionIsUnableToRead) {
    lumen::test::LoopbackHttpServer gone;
    const std::string url = gone.Url("/feed.xml");
    gone.Stop();
    ExpectUnableToRead(url);
}

TEST_F(RSSLoad, MalformedDocumentRaisesRSSException) {
    server.ServeBody("/bad.xml", Fixture("rss_malformed.xml"));
    TRSSFeed feed(server.Url("/bad.xml"));
    EXPECT_THROW(feed.Load(), ERSSException);
}

TEST_F(RSSLoad, ExternalEntityOfAFetchedFeedIsNeverRead) {
    const std::string secret = tmp.WriteFile("secret.txt", "TOPSECRET");
    server.ServeBody("/xxe.xml", "<?xml version=\"1.0\"?>\n<!DOCTYPE rss [ <!ENTITY x SYSTEM \"file://" +
                                     secret +
                                     "\"> ]>\n<rss><channel><title>a&x;b</title><item><title>&x;</title>"
                                     "<enclosure url=\"http://e/1.mp3\"/></item></channel></rss>");
    TRSSFeed feed(server.Url("/xxe.xml"));
    feed.Load();
    EXPECT_EQ(feed.Title, "ab");
    ASSERT_EQ(feed.Items().Count(), 1);
    EXPECT_EQ(feed.Items()[0].Title, "");
}

// The body goes into the parser as it arrives, piece by piece.
TEST_F(RSSLoad, AFeedArrivingInSmallPiecesReadsAsAWholeOne) {
    ScopedTimeZone tz("UTC");
    const std::string body = Fixture("rss_items.xml");
    server.Handle("/pieces.xml", [&](const httplib::Request&, httplib::Response& res) {
        res.set_chunked_content_provider(
            "application/rss+xml", [&](std::size_t offset, httplib::DataSink& sink) {
                if (offset >= body.size()) {
                    sink.done();
                    return true;
                }
                return sink.write(body.data() + offset, std::min<std::size_t>(7, body.size() - offset));
            });
    });
    TRSSFeed streamed(server.Url("/pieces.xml"));
    streamed.Load();
    const TRSSFeed whole = ParsedFixture("rss_items.xml");
    EXPECT_EQ(streamed.Title, whole.Title);
    EXPECT_EQ(streamed.ImageURL, whole.ImageURL);
    ASSERT_EQ(streamed.Items().Count(), whole.Items().Count());
    for (int i = 0; i < whole.Items().Count(); ++i) {
        EXPECT_EQ(streamed.Items()[i].Title, whole.Items()[i].Title);
        EXPECT_EQ(streamed.Items()[i].Description, whole.Items()[i].Description);
        EXPECT_EQ(streamed.Items()[i].ItemKey(), whole.Items()[i].ItemKey());
        EXPECT_EQ(streamed.Items()[i].PubDate, whole.Items()[i].PubDate);
    }
}

namespace {
// The fields a feed reading gives, as one text; "refused" when it raised
// ERSSException.
std::string FeedFields(const std::function<void(TRSSFeed&)>& read) {
    TRSSFeed feed("http://x/feed.xml");
    try {
        read(feed);
    } catch (const ERSSException&) {
        return "refused";
    } catch (const EXmlError&) {
        return "refused";
    }
    std::string out = feed.Title + "|" + feed.Link + "|" + feed.ImageURL + "|" + feed.ImageTitle + "|" +
                      feed.ImageLink + "|" + std::to_string(feed.ImageWidth) + "x" +
                      std::to_string(feed.ImageHeight);
    for (const TRSSItem& item : feed.Items()) {
        out += "\n" + item.Title + "|" + item.Link + "|" + item.Description + "|" + item.EnclosureURL + "|" +
               std::to_string(item.EnclosureLength) + "|" + item.GUID + "|" + FloatToText(item.PubDate);
    }
    return out;
}
} // namespace

// A feed read as it arrives gives the fields the tree gives (as earlier
// versions read it), or is refused as the tree refuses it: a GUID or a channel
// title whose CDATA holds a line break keeps its identity and folder.
TEST_F(RSSLoad, AStreamedFeedReadsAsTheTreeReadsIt) {
    ScopedTimeZone tz("UTC");
    const std::string items =
        "<item><title><![CDATA[First\r\nPart]]></title><guid><![CDATA[id\r\n1]]></guid>"
        "<pubDate>Tue, 01 Apr 2008 10:00:00 +0200</pubDate><description><![CDATA[<p>a\rb</p>]]></description>"
        "<enclosure url='http://x/1.mp3' length='12,345'/></item></channel></rss>";
    const std::string channel = "<rss><channel><title><![CDATA[My\r\nShow]]></title><link>http://x/</link>";
    const std::string expected =
        "My\nShow|http://x/||||0x0\nFirst\nPart||<p>a\nb</p>|http://x/1.mp3|12345|id\n1|" +
        FloatToText(Local(2008, 4, 1, 8, 0));
    const struct {
        const char* name;
        std::string bytes;
        std::string fields;
    } cases[] = {
        {"line ends in CDATA", channel + items, expected},
        {"NULs after the end", channel + items + std::string("\0\0\0", 3), expected},
        {"overlong UTF-8 in CDATA", channel + "<item><title><![CDATA[a\xC0\xAF]]></title>" + items,
         "refused"},
        {"an encoding only iconv knows", "<?xml version=\"1.0\" encoding=\"U-T-F-8\"?>" + channel + items,
         expected},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FeedFields([&](TRSSFeed& f) { f.Parse(XmlDocument::Parse(c.bytes)); }), c.fields);
        EXPECT_EQ(FeedFields([&](TRSSFeed& f) { f.ParseData(c.bytes); }), c.fields);
        for (const std::size_t piece : {1, 7, 1024}) {
            server.Handle(
                "/pieces.xml", [bytes = c.bytes, piece](const httplib::Request&, httplib::Response& res) {
                    res.set_chunked_content_provider(
                        "application/rss+xml", [bytes, piece](std::size_t offset, httplib::DataSink& sink) {
                            if (offset >= bytes.size()) {
                                sink.done();
                                return true;
                            }
                            return sink.write(bytes.data() + offset, std::min(piece, bytes.size() - offset));
                        });
                });
            EXPECT_EQ(FeedFields([&](TRSSFeed& f) { f.Load(server.Url("/pieces.xml")); }), c.fields) << piece;
        }
    }
}

// A feed whose body begins with many MiB of blanks reads over the network as
// the tree reads it, in a transfer's pieces: blanks before a declaration are
// passed over, and blanks before the root are no error.
TEST_F(RSSLoad, AFeedThatBeginsWithManyBlanksReadsAsTheTreeReadsIt) {
    ScopedTimeZone tz("UTC");
    const std::string feed = "<rss><channel><title>My Show</title><item><guid>g1</guid>"
                             "<enclosure url='http://x/1.mp3' length='5'/></item></channel></rss>";
    std::string blanks;
    for (std::size_t i = 0; blanks.size() < (6u << 20); ++i)
        blanks += i % 5 ? "  \t " : "\r\n";
    for (const std::string& rest : {"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + feed, feed}) {
        const std::string bytes = blanks + rest;
        const std::string tree = FeedFields([&](TRSSFeed& f) { f.Parse(XmlDocument::Parse(bytes)); });
        EXPECT_NE(tree.find("My Show"), std::string::npos);
        server.Handle("/blanks.xml", [&bytes](const httplib::Request&, httplib::Response& res) {
            res.set_chunked_content_provider(
                "application/rss+xml", [&bytes](std::size_t offset, httplib::DataSink& sink) {
                    if (offset >= bytes.size()) {
                        sink.done();
                        return true;
                    }
                    return sink.write(bytes.data() + offset,
                                      std::min<std::size_t>(16u << 10, bytes.size() - offset));
                });
        });
        EXPECT_EQ(FeedFields([&](TRSSFeed& f) { f.Load(server.Url("/blanks.xml")); }), tree);
    }
}

// An enclosure address longer than its bound is never cut (a cut address names
// another file): its item is left out, on every road a feed is read by, with one
// log line per read that names the feed and not the address. One at the bound
// is whole.
TEST_F(RSSLoad, AnItemWhoseEnclosureAddressIsOverItsBoundIsLeftOut) {
    const std::string atBound = "http://x/" + std::string(kFeedFieldMaxBytes - 9, 'a');
    // "&end=1" in the document; cut, it would be another address.
    const std::string overBound = "http://x/ep.mp3?p=" + std::string(kFeedFieldMaxBytes, 'p') + "&amp;end=1";
    const std::string bytes = "<rss><channel><title>T</title>"
                              "<item><guid>g1</guid><enclosure url='http://x/1.mp3'/></item>"
                              "<item><guid>g2</guid><enclosure url='" +
                              overBound +
                              "' length='5'/></item>"
                              "<item><guid>g3</guid><enclosure url='" +
                              atBound +
                              "'/></item>"
                              "</channel></rss>";
    server.ServeBody("/long.xml", bytes, "application/rss+xml");
    const std::function<void(TRSSFeed&)> roads[] = {
        [&](TRSSFeed& f) { f.ParseData(bytes); },
        [&](TRSSFeed& f) { f.Parse(XmlDocument::Parse(bytes)); },
        [&](TRSSFeed& f) { f.Load(); },
    };
    for (const auto& read : roads) {
        lumen::test::CapturedLog log;
        TRSSFeed feed(server.Url("/long.xml"));
        read(feed);
        ASSERT_EQ(feed.Items().Count(), 2);
        EXPECT_EQ(feed.Items()[0].EnclosureURL, "http://x/1.mp3");
        EXPECT_EQ(feed.Items()[1].EnclosureURL, atBound);
        EXPECT_EQ(log.JoinedLines(),
                  std::vector<std::string>{"Feed " + server.Url("/long.xml") +
                                           ": items skipped, their enclosure address is longer than " +
                                           std::to_string(kFeedFieldMaxBytes) + " bytes: 1"});
    }
    // An item read on its own (the preview's episodes) has no enclosure address.
    const XmlDocument document = XmlDocument::Parse(bytes);
    const TRSSItem item(document.SelectNodes("//item")[1]);
    EXPECT_EQ(item.GUID, "g2");
    EXPECT_EQ(item.EnclosureURL, "");
    EXPECT_EQ(item.EnclosureLength, 5);
}

// A transfer that fails is told as one, whatever arrived before it; the feed
// keeps what it had. A whole document that is not well formed is told by the
// parser's reason.
TEST_F(RSSLoad, AFailedTransferIsUnableToReadEvenAfterABrokenStart) {
    server.ServeBody("/feed.xml", Fixture("rss_items.xml"));
    const std::string broken = "<rss><channel><title>x</channel>";
    const std::string cut = Fixture("rss_items.xml").substr(0, 500);
    for (const std::string& start : {broken, cut}) {
        server.Handle("/cut.xml", [start](const httplib::Request&, httplib::Response& res) {
            // Announces more than it sends, then the connection ends.
            res.set_content_provider(start.size() + 1000, "application/rss+xml",
                                     [start](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                         if (offset >= start.size())
                                             return false;
                                         return sink.write(start.data(), start.size());
                                     });
        });
        TRSSFeed feed(server.Url("/feed.xml"));
        feed.Load();
        ASSERT_EQ(feed.Items().Count(), 4);
        try {
            feed.Load(server.Url("/cut.xml"));
            ADD_FAILURE() << "loaded";
        } catch (const TNWException& e) {
            EXPECT_STREQ(e.what(), "Unable to read XML/RSS data");
        }
        EXPECT_EQ(feed.Title, "Harbour Radio");
        EXPECT_EQ(feed.Items().Count(), 4);
    }
    server.ServeBody("/broken.xml", broken);
    TRSSFeed feed(server.Url("/broken.xml"));
    try {
        feed.Load();
        ADD_FAILURE() << "loaded";
    } catch (const ERSSException& e) {
        EXPECT_STREQ(e.what(), "Opening and ending tag mismatch: title line 1 and channel");
    }
    server.ServeBody("/short.xml", cut);
    try {
        feed.Load(server.Url("/short.xml"));
        ADD_FAILURE() << "loaded";
    } catch (const ERSSException& e) {
        // A document that ends early names the element it ends in.
        EXPECT_EQ(std::string(e.what()).rfind("Premature end of data in tag ", 0), 0u) << e.what();
    }
}

TEST_F(RSSLoad, ProbeFeed) {
    server.ServeBody("/feed.xml", Fixture("rss_items.xml"));
    server.ServeBody("/text.xml", Fixture("rss_no_enclosures.xml"));
    server.ServeBody("/bad.xml", Fixture("rss_malformed.xml"));
    struct Case {
        std::string url;
        std::string titleBefore;
        bool result;
        std::string titleAfter;
    } cases[] = {
        {server.Url("/feed.xml"), "", true, "Harbour Radio"},
        {server.Url("/feed.xml"), "Mine", true, "Mine"}, // a title given stays
        {server.Url("/text.xml"), "", false, ""},        // no enclosures
        {server.Url("/bad.xml"), "", false, ""},
        {server.Url("/status/404"), "Mine", false, "Mine"},
        {"file:///etc/hostname", "", false, ""},
    };
    for (const auto& c : cases) {
        std::string title = c.titleBefore;
        EXPECT_EQ(ProbeFeed(c.url, title), c.result) << c.url;
        EXPECT_EQ(title, c.titleAfter) << c.url;
    }
}

// A server that sends its feed one byte every half second: a probe ends at
// the probe's bound and says the server is too slow, a check's load ends at
// the document bound with the timeout as its cause; neither waits for the rest.
TEST_F(RSSLoad, ATricklingFeedEndsTheProbeAndTheCheckAtTheirBounds) {
    using namespace std::chrono_literals;
    using Clock = std::chrono::steady_clock;
    const test::ScopedHttpTimeouts bounds({5, 5, /*documentSeconds*/ 3, /*probeSeconds*/ 2});
    server.ServeTrickled("/slow.xml", Fixture("rss_items.xml"), "application/rss+xml", 1, 500ms);
    const std::string url = server.Url("/slow.xml");
    // Runs fn; a transfer still running well past its bound is stopped, so the test ends either way.
    const auto timed = [](const std::function<void(const std::atomic<bool>&)>& fn,
                          std::chrono::seconds bound) {
        std::atomic<bool> stop{false};
        const auto start = Clock::now();
        auto run = std::async(std::launch::async, [&] { fn(stop); });
        if (run.wait_for(bound + 4s) != std::future_status::ready) {
            ADD_FAILURE() << "still running " << (bound + 4s).count() << " s after it started";
            stop = true;
        }
        run.get();
        return Clock::now() - start;
    };

    FeedProbe probe;
    const auto probeTook =
        timed([&](const std::atomic<bool>& stop) { probe = RunFeedProbe(url, &stop); }, 2s);
    EXPECT_EQ(probe.outcome, ProbeOutcome::TooSlow);
    EXPECT_NE(probe.error.find("Timed out after 2 seconds"), std::string::npos) << probe.error;
    EXPECT_FALSE(probe.feed);
    EXPECT_GE(probeTook, 2s);

    std::string cause;
    bool timedOut = false;
    const auto loadTook = timed(
        [&](const std::atomic<bool>& stop) {
            TRSSFeed feed(url);
            try {
                feed.Load({}, &stop);
            } catch (const ERSSLoadError& e) {
                cause = e.Cause();
                timedOut = e.TimedOut();
            }
        },
        3s);
    EXPECT_TRUE(timedOut);
    EXPECT_NE(cause.find("Timed out after 3 seconds"), std::string::npos) << cause;
    EXPECT_GE(loadTook, 3s);
}

// The add dialog tells the user why an address is refused.
TEST_F(RSSLoad, ProbeFeedOutcomeTellsWhyAnAddressIsNoFeed) {
    server.ServeBody("/feed.xml", Fixture("rss_items.xml"));
    server.ServeBody("/text.xml", Fixture("rss_no_enclosures.xml"));
    server.ServeBody("/bad.xml", Fixture("rss_malformed.xml"));
    server.ServeBody("/page.html", "<html><body>Hello</body></html>", "text/html");
    std::string closed;
    {
        test::LoopbackHttpServer gone;
        closed = gone.Url("/feed.xml");
    }
    const struct {
        std::string url;
        ProbeOutcome outcome;
    } cases[] = {
        {server.Url("/feed.xml"), ProbeOutcome::Feed},
        {server.Url("/text.xml"), ProbeOutcome::NotAFeed},
        {server.Url("/bad.xml"), ProbeOutcome::NotAFeed},
        {server.Url("/page.html"), ProbeOutcome::NotAFeed},
        {server.Url("/status/404"), ProbeOutcome::NotFound},
        {server.Url("/status/403"), ProbeOutcome::NotFound},
        {server.Url("/status/500"), ProbeOutcome::NoAnswer},
        {closed, ProbeOutcome::NoAnswer},
    };
    for (const auto& c : cases) {
        std::string title;
        EXPECT_EQ(ProbeFeedOutcome(c.url, title), c.outcome) << c.url;
        EXPECT_EQ(title.empty(), c.outcome != ProbeOutcome::Feed) << c.url;
    }
}

// ---- Bounded texts

namespace {
// A feed whose first item carries a channel title, an item title and a
// description of size bytes each ("x" then two-byte characters, so a cut at
// an even bound would split one), then an ordinary item.
std::string FeedWithHugeTexts(std::size_t size) {
    std::string huge = "x";
    while (huge.size() + 2 <= size)
        huge += "\xC3\xA9";
    return "<?xml version=\"1.0\"?><rss><channel><title>" + huge + "</title><link>http://x/</link>" +
           "<item><title>" + huge + "</title><description>" + huge + "</description><guid>g1</guid>" +
           "<enclosure url=\"http://x/1.mp3\" length=\"10\"/></item>" +
           "<item><title>Two</title><description>Notes</description><guid>g2</guid>" +
           "<enclosure url=\"http://x/2.mp3\"/></item></channel></rss>";
}

void ExpectBounded(const TRSSFeed& feed, const std::string& road) {
    SCOPED_TRACE(road);
    // Cut on a character: "x" and then whole two-byte characters.
    EXPECT_EQ(feed.Title.size(), kFeedTitleMaxBytes - 1);
    EXPECT_EQ(feed.Title.substr(0, 3), "x\xC3\xA9");
    EXPECT_EQ(feed.Link, "http://x/");
    ASSERT_EQ(feed.Items().Count(), 2);
    const TRSSItem& first = feed.Items()[0];
    EXPECT_EQ(first.Title, feed.Title);
    EXPECT_EQ(first.Description.size(), kFeedDescriptionMaxBytes - 1);
    EXPECT_EQ(first.GUID, "g1");
    EXPECT_EQ(first.EnclosureURL, "http://x/1.mp3");
    EXPECT_EQ(first.EnclosureLength, 10);
    EXPECT_EQ(feed.Items()[1].Title, "Two");
    EXPECT_EQ(feed.Items()[1].Description, "Notes");
}
} // namespace

// A 10 MB title or description is cut to its bound where the feed is read;
// the rest of the feed stays, and the cut is logged once per parse.
TEST_F(RSSLoad, HugeTextsAreCutToTheirBoundsAndLoggedOnce) {
    const std::string bytes = FeedWithHugeTexts(10u << 20);
    server.ServeBody("/huge.xml", bytes, "application/rss+xml");
    lumen::test::CapturedLog log;
    TRSSFeed loaded(server.Url("/huge.xml"));
    loaded.Load();
    ExpectBounded(loaded, "loaded");
    EXPECT_EQ(log.JoinedLines(),
              std::vector<std::string>{
                  "Feed " + server.Url("/huge.xml") +
                  ": texts cut to their bounds: 3 (item title, item description, channel title)"});
    TRSSFeed parsed("http://x/feed.xml");
    parsed.ParseData(bytes);
    ExpectBounded(parsed, "parsed");
    // A tree holds no text node above 10,000,000 bytes; below that it is read alike.
    TRSSFeed tree("http://x/feed.xml");
    tree.Parse(XmlDocument::Parse(FeedWithHugeTexts(9000000)));
    ExpectBounded(tree, "tree");
    EXPECT_EQ(log.Lines().size(), 3u);
    // Texts at their bounds are whole, and nothing is logged.
    log.Clear();
    TRSSFeed small;
    small.ParseData("<rss><channel><title>" + std::string(kFeedTitleMaxBytes, 't') + "</title><item><title>" +
                    std::string(kFeedTitleMaxBytes, 'i') + "</title><enclosure url=\"http://x/" +
                    std::string(kFeedFieldMaxBytes - 9, 'u') + "\"/></item></channel></rss>");
    EXPECT_EQ(small.Title.size(), kFeedTitleMaxBytes);
    ASSERT_EQ(small.Items().Count(), 1);
    EXPECT_EQ(small.Items()[0].Title.size(), kFeedTitleMaxBytes);
    EXPECT_EQ(small.Items()[0].EnclosureURL.size(), kFeedFieldMaxBytes);
    EXPECT_TRUE(log.Lines().empty());
}

// Damaged documents, from a fixed seed: cut, flipped, doubled and inserted
// bytes over a feed with namespaces, CDATA, comments and entities. Every one
// either parses or raises ERSSException; nothing else escapes and (under the
// sanitizers) nothing reads or writes out of bounds.
TEST(RSSFeedDamage, EveryDamagedDocumentParsesOrFailsCleanly) {
    const std::string original = Fixture("rss_items.xml");
    const std::vector<std::string> pieces = {"<",         ">",          "&",
                                             "&amp;",     "&#x0;",      "]]>",
                                             "<![CDATA[", "</",         "<item>",
                                             "\"",        "'",          "<!--",
                                             "-->",       "&#xFFFFFF;", std::string(1, '\0'),
                                             "<?xml ?>",  ":",          "xmlns:a=\"\"",
                                             "<a:b>",     "\xC3",       "\xFF\xFE"};
    std::mt19937 random(20261213);
    int parsed = 0;
    int refused = 0;
    for (int round = 0; round < 3000; ++round) {
        std::string bytes = original;
        const int edits = 1 + static_cast<int>(random() % 4);
        for (int e = 0; e < edits && !bytes.empty(); ++e) {
            const std::size_t at = random() % bytes.size();
            switch (random() % 5) {
            case 0: // cut here
                bytes.resize(at);
                break;
            case 1: // flip a byte
                bytes[at] = static_cast<char>(random() % 256);
                break;
            case 2: // drop a run
                bytes.erase(at, random() % 40);
                break;
            case 3: // double a run
                bytes.insert(at, bytes.substr(at, random() % 200));
                break;
            default: // insert markup
                bytes.insert(at, pieces[random() % pieces.size()]);
                break;
            }
        }
        TRSSFeed feed("http://example.com/feed.xml");
        try {
            feed.ParseData(bytes);
            ++parsed;
            for (int i = 0; i < feed.Items().Count(); ++i)
                EXPECT_LE(feed.Items().GetItem(i).Title.size(), bytes.size()) << "round " << round;
        } catch (const ERSSException&) {
            ++refused;
        } catch (const std::exception& e) {
            ADD_FAILURE() << "round " << round << ": " << typeid(e).name() << ": " << e.what();
        }
    }
    // Both outcomes occur, so the damage reaches the reader's both roads.
    EXPECT_GT(parsed, 100);
    EXPECT_GT(refused, 100);
}
