// Feed parsing cost against libxml2 alone: a generated feed of 5,000 items
// (about 10 MB, CDATA descriptions, GUIDs, enclosures, pubDates) is parsed in
// turns by TRSSFeed (document, items, dates) and by a bare libxml2 read of the
// same bytes; the best time of each and their ratio are printed. Our parse
// should stay within 1.5 times the bare one.
// Usage: feed_parse_bench [items] [rounds] (default 5000, 7). Not a test: run
// it by hand on a quiet machine and a build without sanitizers.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <libxml/parser.h>

#include "engine/rss.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point from) {
    return std::chrono::duration<double>(Clock::now() - from).count();
}

std::string GenerateFeed(int items) {
    static const char* const days[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::string notes;
    while (notes.size() < 1700)
        notes += "<p>Show notes with <a href=\"http://example.com/link\">links</a> &amp; more text.</p> ";

    std::string feed = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                       "<rss version=\"2.0\" xmlns:itunes=\"http://www.itunes.com/dtds/podcast-1.0.dtd\">\n"
                       "<channel>\n<title>Benchmark Radio</title>\n<link>http://example.com/</link>\n"
                       "<image><url>http://example.com/logo.png</url><title>Logo</title>"
                       "<link>http://example.com/</link><width>144</width><height>144</height></image>\n";
    for (int i = 0; i < items; ++i) {
        const std::string n = std::to_string(i);
        char date[64];
        std::snprintf(date, sizeof date, "%s, %02d %s %d %02d:%02d:00 +0200", days[i % 7], 1 + i % 28,
                      months[i % 12], 2000 + i % 25, i % 24, i % 60);
        feed += "<item>\n<title>Episode " + n + "</title>\n<link>http://example.com/episodes/" + n +
                "</link>\n<description><![CDATA[" + notes +
                "]]></description>\n"
                "<itunes:duration>00:42:00</itunes:duration>\n"
                "<enclosure url=\"http://media.example.com/audio/episode-" +
                n + ".mp3\" length=\"" + std::to_string(10000000 + i) +
                "\" type=\"audio/mpeg\"/>\n"
                "<guid isPermaLink=\"false\">urn:uuid:bench-" +
                n + "</guid>\n<pubDate>" + date + "</pubDate>\n</item>\n";
    }
    feed += "</channel>\n</rss>\n";
    return feed;
}

} // namespace

int main(int argc, char** argv) {
    const int items = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5000;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 7;
    xmlInitParser();
    const std::string bytes = GenerateFeed(items);

    double bestOurs = 1e30, bestBare = 1e30;
    for (int round = 0; round < rounds; ++round) {
        auto start = Clock::now();
        xmlDocPtr doc = xmlReadMemory(bytes.data(), static_cast<int>(bytes.size()), nullptr, nullptr,
                                      XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
        if (!doc) {
            std::fprintf(stderr, "bare parse failed\n");
            return 1;
        }
        xmlFreeDoc(doc);
        bestBare = std::min(bestBare, Seconds(start));

        start = Clock::now();
        lumen::TRSSFeed feed;
        feed.ParseData(bytes);
        const double t = Seconds(start);
        if (feed.Items().Count() != items || feed.Items()[items - 1].PubDate == 0) {
            std::fprintf(stderr, "feed parse gave %d items\n", feed.Items().Count());
            return 1;
        }
        bestOurs = std::min(bestOurs, t);
    }

    const double ratio = bestOurs / bestBare;
    std::printf("feed: %d items, %.1f MB\n", items, static_cast<double>(bytes.size()) / 1e6);
    std::printf("bare libxml2 parse: %8.2f ms\n", bestBare * 1e3);
    std::printf("full feed parse:    %8.2f ms\n", bestOurs * 1e3);
    std::printf("ratio:              %8.2f (target at most 1.50)\n", ratio);
    return ratio <= 1.5 ? 0 : 2;
}
