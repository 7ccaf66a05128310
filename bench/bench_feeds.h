/*
 * Builds RSS text in memory from a seeded xorshift generator, so the same shape, item count, seed
 * and key give the same string on every run. GenerateFeed writes a channel header for the shape,
 * then one item per index, closing with the end tags. Words and LongNotes take their draws from
 * the one Random passed down, so each helper's number of draws fixes every byte after it. ItemDate
 * depends only on the item's index. Adding or removing a draw in any helper changes the text of
 * all following items, but not their count or markup.
 */
#pragma once
// Generated feeds for the benchmarks, from a fixed seed so every run parses
// the same bytes:
// - long notes: plain RSS items with about 1.7 KB of CDATA notes each;
// - short notes: the same items with a one-line description;
// - real-shaped: what podcast hosts publish (many namespaces, iTunes tags on
//   the channel and every item, Atom and Podlove links, a CDATA summary in
//   description, long CDATA notes in content:encoded, an image per item;
//   about 2.2 KB an item, as a 730-item feed of 1.6 MB).
#include <cstdint>
#include <cstdio>
#include <string>

namespace lumen::bench {

// A small fixed-seed generator (xorshift), the same sequence on every machine.
class Random {
public:
    // A seed of 0 becomes 1, because a xorshift state of 0 stays 0 and Next would then return 0
    // forever.
    explicit Random(std::uint64_t seed) : m_state(seed ? seed : 1) {}
    // Three shift-and-xor steps update the state in place, and the new state is the result; a
    // nonzero state never turns to 0.
    std::uint64_t Next() {
        m_state ^= m_state << 13;
        m_state ^= m_state >> 7;
        m_state ^= m_state << 17;
        return m_state;
    }
    // n must be positive; the result lies in 0 to n-1, so Below(18) indexes the 18 words of Words.
    int Below(int n) { return static_cast<int>(Next() % static_cast<std::uint64_t>(n)); }

private:
    std::uint64_t m_state;
};

enum class FeedShape { LongNotes, ShortNotes, RealShaped };

inline const char* ShapeName(FeedShape shape) {
    switch (shape) {
    case FeedShape::LongNotes:
        return "long notes";
    case FeedShape::ShortNotes:
        return "short notes";
    case FeedShape::RealShaped:
        return "real-shaped";
    }
    // Reached only for a value outside the three enumerators, such as an integer cast to
    // FeedShape.
    return "?";
}

// An RFC 822 date, one per item, newest first.
inline std::string ItemDate(int item) {
    static const char* const days[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    char date[64];
    // Every field is taken from the index alone: item 0 gives "Mon, 01 Jan 2024 00:00:00 GMT" and
    // item 1 gives "Tue, 02 Feb 2024 01:01:00 +0200". The year falls by one every 300 items and
    // wraps after 6000.
    std::snprintf(date, sizeof date, "%s, %02d %s %d %02d:%02d:00 %s", days[item % 7], 1 + item % 28,
                  months[item % 12], 2024 - item / 300 % 20, item % 24, item % 60,
                  item % 3 ? "+0200" : "GMT");
    return date;
}

// Words for notes, so texts differ from item to item as real ones do.
inline std::string Words(Random& random, std::size_t bytes) {
    static const char* const words[] = {"episode",  "guest",  "interview", "music", "story", "week",
                                        "listener", "thanks", "sponsor",   "today", "about", "the",
                                        "and",      "we",     "talk",      "news",  "show",  "more"};
    std::string out;
    // The loop stops at the first length of at least bytes, so the text can run over by up to one
    // word and a space. Words(random, 5) stops after a single draw when that draw is "episode".
    // Each word costs one draw.
    while (out.size() < bytes) {
        if (!out.empty())
            out += ' ';
        out += words[random.Below(18)];
    }
    return out;
}

inline std::string LongNotes(Random& random, std::size_t bytes = 1700) {
    std::string notes;
    // Each paragraph takes two Words calls and a link number below 100000. The loop ends once the
    // target is reached, so the notes can exceed bytes by up to one paragraph.
    while (notes.size() < bytes)
        notes += "<p>" + Words(random, 60) + " <a href=\"http://example.com/link/" +
                 std::to_string(random.Below(100000)) + "\">links</a> &amp; " + Words(random, 20) + ".</p> ";
    return notes;
}

// A feed of items items in the given shape; key is a prefix for GUIDs and
// addresses, so several feeds of one run differ.
inline std::string GenerateFeed(FeedShape shape, int items, std::uint64_t seed = 1,
                                const std::string& key = "bench") {
    Random random(seed);
    std::string feed = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    // The real-shaped header draws two 400-byte Words before any item, so its items differ from
    // the other shapes' items even with the same seed.
    if (shape == FeedShape::RealShaped) {
        feed += "<rss version=\"2.0\" xmlns:itunes=\"http://www.itunes.com/dtds/podcast-1.0.dtd\" "
                "xmlns:atom=\"http://www.w3.org/2005/Atom\" xmlns:content=\"http://purl.org/rss/1.0/modules/"
                "content/\" xmlns:googleplay=\"http://www.google.com/schemas/play-podcasts/1.0\" "
                "xmlns:podcast=\"https://podcastindex.org/namespace/1.0\" "
                "xmlns:psc=\"http://podlove.org/simple-chapters\" xmlns:media=\"http://search.yahoo.com/"
                "mrss/\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\">\n<channel>\n"
                "<atom:link href=\"https://feeds.example.com/" +
                key +
                "\" rel=\"self\" type=\"application/rss+xml\"/>\n"
                "<title>Benchmark Radio " +
                key +
                "</title>\n<link>https://example.com/</link>\n<language>en-us</language>\n"
                "<copyright>&#169; 2024 Benchmark Media</copyright>\n"
                "<itunes:author>Benchmark Media</itunes:author>\n"
                "<itunes:summary><![CDATA[" +
                Words(random, 400) + "]]></itunes:summary>\n<description><![CDATA[" + Words(random, 400) +
                "]]></description>\n"
                "<itunes:owner><itunes:name>Benchmark Media</itunes:name>"
                "<itunes:email>podcast@example.com</itunes:email></itunes:owner>\n"
                "<itunes:image href=\"https://cdn.example.com/art/" +
                key +
                "-3000.jpg\"/>\n"
                "<itunes:category text=\"Society &amp; Culture\"><itunes:category text=\"Documentary\"/>"
                "</itunes:category>\n<itunes:explicit>false</itunes:explicit>\n"
                "<itunes:type>episodic</itunes:type>\n<podcast:locked>no</podcast:locked>\n"
                "<image><url>https://cdn.example.com/art/" +
                key +
                "-1400.jpg</url><title>Benchmark Radio</title><link>https://example.com/</link>"
                "<width>144</width><height>144</height></image>\n";
    } else {
        feed += "<rss version=\"2.0\" xmlns:itunes=\"http://www.itunes.com/dtds/podcast-1.0.dtd\">\n"
                "<channel>\n<title>Benchmark Radio " +
                key +
                "</title>\n<link>http://example.com/</link>\n"
                "<image><url>http://example.com/logo.png</url><title>Logo</title>"
                "<link>http://example.com/</link><width>144</width><height>144</height></image>\n";
    }
    // Items are numbered downward: with items of 3 they are numbered 3, 2, 1, while ItemDate still
    // gets the loop index 0, 1, 2. An items value of 0 or less writes no item, leaving a channel
    // with only its header.
    for (int i = 0; i < items; ++i) {
        const std::string n = std::to_string(items - i);
        // The length lies between 10000000 and 99999999, so it always has eight digits. It is
        // drawn before the notes.
        const std::string length = std::to_string(10000000 + random.Below(90000000));
        switch (shape) {
        case FeedShape::LongNotes:
        case FeedShape::ShortNotes: {
            // Short notes cost only one 40-byte Words call per item, while long notes run to about
            // 1700 bytes.
            const std::string notes =
                shape == FeedShape::LongNotes ? LongNotes(random) : "Episode " + n + ": " + Words(random, 40);
            feed += "<item>\n<title>Episode " + n + "</title>\n<link>http://example.com/episodes/" + n +
                    "</link>\n<description><![CDATA[" + notes +
                    "]]></description>\n<itunes:duration>00:42:00</itunes:duration>\n"
                    "<enclosure url=\"http://media.example.com/" +
                    key + "/episode-" + n + ".mp3\" length=\"" + length +
                    "\" type=\"audio/mpeg\"/>\n<guid isPermaLink=\"false\">urn:uuid:" + key + "-" + n +
                    "</guid>\n<pubDate>" + ItemDate(i) + "</pubDate>\n</item>\n";
            break;
        }
        case FeedShape::RealShaped: {
            // The summary is drawn once because the same text fills both description and
            // itunes:summary.
            const std::string summary = Words(random, 100);
            // The target of 1000 bytes is lower than LongNotes' default, to keep real-shaped items
            // near the size the header comment gives.
            const std::string notes = LongNotes(random, 1000);
            feed +=
                "<item>\n<title><![CDATA[" + n + ": " + Words(random, 30) +
                "]]></title>\n<link>https://example.com/episodes/" + n + "</link>\n<pubDate>" + ItemDate(i) +
                "</pubDate>\n<guid isPermaLink=\"false\">" + key + "-" + std::to_string(random.Next()) + "-" +
                n + "</guid>\n<dc:creator>Benchmark Media</dc:creator>\n<description><![CDATA[" + summary +
                "]]></description>\n<content:encoded><![CDATA[" + notes +
                "]]></content:encoded>\n<enclosure url=\"https://dts.example.com/redirect/" + key +
                "/media/episode-" + n + ".mp3?source=feed\" length=\"" + length +
                "\" type=\"audio/mpeg\"/>\n"
                "<itunes:title>" +
                Words(random, 30) + "</itunes:title>\n<itunes:author>Benchmark Media</itunes:author>\n" +
                "<itunes:image href=\"https://cdn.example.com/art/" + key + "/" + n +
                ".jpg\"/>\n<itunes:duration>" + std::to_string(1000 + random.Below(5000)) +
                "</itunes:duration>\n<itunes:summary><![CDATA[" + summary +
                "]]></itunes:summary>\n<itunes:subtitle><![CDATA[" + Words(random, 60) +
                "]]></itunes:subtitle>\n<itunes:keywords>news,talk,culture</itunes:keywords>\n"
                "<itunes:explicit>false</itunes:explicit>\n<itunes:episodeType>full</itunes:episodeType>\n"
                "<itunes:episode>" +
                n + "</itunes:episode>\n<podcast:transcript url=\"https://example.com/transcripts/" + n +
                ".vtt\" type=\"text/vtt\"/>\n<psc:chapters version=\"1.2\">"
                "<psc:chapter start=\"00:00:00\" title=\"Intro\"/>"
                "<psc:chapter start=\"00:05:00\" title=\"Main\"/></psc:chapters>\n</item>\n";
            break;
        }
        }
    }
    // The closing tags come after every item, so the text is well formed for any item count.
    feed += "</channel>\n</rss>\n";
    return feed;
}

} // namespace lumen::bench
