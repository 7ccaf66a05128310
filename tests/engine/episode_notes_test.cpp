#include "engine/episode_notes.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "core/datetime.h"
#include "engine/rss_watcher.h"
#include "tests/support/fake_clock.h"
#include "tests/support/loopback_http_server.h"

namespace lumen {
namespace {

using namespace std::chrono_literals;

std::string Feed(const std::string& notes) {
    return "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>Show</title>"
           "<item><title>One</title><guid>g1</guid><description><![CDATA[" +
           notes +
           "]]></description><enclosure url=\"http://h/1.mp3\" length=\"5\"/></item>"
           "<item><title>Two</title><description>Second</description>"
           "<enclosure url=\"http://h/2.mp3\" length=\"5\"/></item></channel></rss>";
}

TEST(EpisodeNotesTest, ReadsTheFeedServedNowAndFailsWithoutIt) {
    test::LoopbackHttpServer server;
    server.ServeBody("/feed.xml", Feed("<p>Notes of one</p>"), "application/rss+xml");
    const auto items = ReadFeedItems(server.Url("/feed.xml"));
    ASSERT_TRUE(items);
    ASSERT_EQ(items->Count(), 2);
    EXPECT_EQ((*items)[0].Description, "<p>Notes of one</p>");
    EXPECT_EQ(ReadFeedItems(server.Url("/missing.xml")), nullptr);
    EXPECT_EQ(ReadFeedItems("file:///etc/passwd"), nullptr);
}

// The feed copy serves further look-ups until the subscription was checked
// again or its address changed; a key the feed no longer lists, or a feed that
// cannot be read, gives no notes.
TEST(EpisodeNotesTest, TheFeedCopyServesUntilTheNextCheck) {
    test::ScopedFakeClock clock;
    std::vector<std::string> reads;
    std::string notes = "<p>First</p>";
    bool readable = true;
    TEpisodeNotes source([&](const std::string& url) -> std::shared_ptr<const TRSSItemList> {
        reads.push_back(url);
        if (!readable)
            return nullptr;
        TRSSFeed feed(url);
        feed.ParseData(Feed(notes));
        return feed.SharedItems();
    });
    auto watcher = TRSSWatcher::Create("http://h/feed.xml", 7, 0, 1.0 / 24, false, "Show", false);

    auto one = source.Find(*watcher, "g1");
    ASSERT_TRUE(one);
    EXPECT_EQ(one->Title, "One");
    EXPECT_EQ(one->Description, "<p>First</p>");
    auto two = source.Find(*watcher, "http://h/2.mp3"); // no GUID: the address is the key
    ASSERT_TRUE(two);
    EXPECT_EQ(two->Description, "Second");
    EXPECT_FALSE(source.Find(*watcher, "gone"));
    EXPECT_EQ(reads.size(), 1u);

    // A check ended after the copy was read: the feed is read again.
    notes = "<p>Changed</p>";
    clock.Advance(1min);
    watcher->LastChecked = AppClock().Now();
    clock.Advance(1min);
    EXPECT_EQ(source.Find(*watcher, "g1")->Description, "<p>Changed</p>");
    EXPECT_EQ(reads.size(), 2u);

    watcher->SetURL("http://h/moved.xml");
    EXPECT_TRUE(source.Find(*watcher, "g1"));
    ASSERT_EQ(reads.size(), 3u);
    EXPECT_EQ(reads.back(), "http://h/moved.xml");

    // Another subscription of the same address has a copy of its own.
    auto other = TRSSWatcher::Create("http://h/moved.xml", 8, 0, 1.0 / 24, false, "Show", false);
    EXPECT_TRUE(source.Find(*other, "g1"));
    EXPECT_EQ(reads.size(), 4u);

    readable = false;
    clock.Advance(1min);
    other->LastChecked = AppClock().Now();
    EXPECT_FALSE(source.Find(*other, "g1"));
    EXPECT_EQ(reads.size(), 5u);
}

} // namespace
} // namespace lumen
