// The web server's request reader as pure functions: heads, escapes, ranges.
#include "engine/common_helpers.h"
#include "engine/web/web_request.h"

#include <gtest/gtest.h>

#include <random>

namespace lumen {
namespace {

using namespace std::string_literals;

// A stray CRLF before the request line is skipped. The path decodes escapes but keeps '+'
// ("a%20b+c" gives "a b+c"), while query values also turn '+' into a space ("x%2By+z" gives "x+y
// z"). The fragment stays only in target. Of the five query items four are kept, and Param gives
// the first "url". Header names match in any case, and values lose their surrounding spaces.
TEST(WebRequest, AHeadGivesMethodPathQueryAndHeaders) {
    WebRequest r;
    ASSERT_EQ(ParseRequestHead("\r\nGET /local/a%20b+c.mp3?url=x%2By+z&dlwhat=all&url=second&flag&=v#frag "
                               "HTTP/1.0\r\nHost:  localhost:8080 \r\nX-Empty:\r\nRange: bytes=0-1\r\n\r\n",
                               r),
              0);
    EXPECT_EQ(r.method, "GET");
    EXPECT_EQ(r.target, "/local/a%20b+c.mp3?url=x%2By+z&dlwhat=all&url=second&flag&=v#frag");
    EXPECT_EQ(r.path, "/local/a b+c.mp3");
    EXPECT_EQ(r.Param("url"), "x+y z");
    EXPECT_EQ(r.Param("dlwhat"), "all");
    EXPECT_EQ(r.Param("flag"), "");
    EXPECT_EQ(r.Param("missing"), "");
    EXPECT_EQ(r.params.size(), 4u);
    EXPECT_EQ(r.minorVersion, 0);
    ASSERT_NE(r.Header("HOST"), nullptr);
    EXPECT_EQ(*r.Header("host"), "localhost:8080");
    EXPECT_EQ(r.Host(), "localhost:8080");
    EXPECT_EQ(*r.Header("x-empty"), "");
    EXPECT_EQ(r.Header("Cookie"), nullptr);
    EXPECT_FALSE(r.KeepAlive()); // HTTP/1.0
}

// With no path after the authority the path is "/", and Host() gives the target's authority rather
// than the Host header.
TEST(WebRequest, AnAbsoluteTargetNamesTheHost) {
    WebRequest r;
    ASSERT_EQ(ParseRequestHead("GET HTTP://evil.example:80?url=a HTTP/1.1\r\nHost: localhost\r\n\r\n", r), 0);
    EXPECT_EQ(r.path, "/");
    EXPECT_EQ(r.Param("url"), "a");
    EXPECT_EQ(r.Host(), "evil.example:80");
}

// The good head parses first with the same r, so each 400 below comes from its own head: a broken
// request line, another or lower-case version, a NUL or non-origin target, a header line without a
// name, with space before the colon or folded onto the line before, a NUL, bare LF or bare CR in a
// value, a Host given twice in different case, or no closing empty line.
TEST(WebRequest, MalformedHeadsAreBadRequests) {
    const std::string ok = "GET / HTTP/1.1\r\nHost: localhost\r\n\r\n";
    WebRequest r;
    ASSERT_EQ(ParseRequestHead(ok, r), 0);
    const std::string bad[] = {
        "",
        "\r\n\r\n",
        "GET /\r\n\r\n",
        "GET / HTTP/1.1 x\r\n\r\n",
        "GET / HTTP/2\r\n\r\n",
        "GET / http/1.1\r\n\r\n",
        "G(T / HTTP/1.1\r\n\r\n",
        "GET\t/ HTTP/1.1\r\n\r\n",
        "GET /a\0b HTTP/1.1\r\n\r\n"s,
        "GET * HTTP/1.1\r\n\r\n",
        "GET a/b HTTP/1.1\r\n\r\n",
        "GET https://localhost/ HTTP/1.1\r\n\r\n",
        "GET / HTTP/1.1\r\nNoColon\r\n\r\n",
        "GET / HTTP/1.1\r\nX-A : b\r\n\r\n",
        "GET / HTTP/1.1\r\n X-A: b\r\n\r\n",
        "GET / HTTP/1.1\r\nX-A: b\r\n\tc\r\n\r\n",
        "GET / HTTP/1.1\r\n: b\r\n\r\n",
        "GET / HTTP/1.1\r\nX-A: b\0c\r\n\r\n"s,
        "GET / HTTP/1.1\r\nX-A: b\nc\r\n\r\n",
        "GET / HTTP/1.1\r\nX-A: b\rc\r\n\r\n",
        "GET / HTTP/1.1\r\nHost: localhost\r\nhost: localhost\r\n\r\n",
        "GET / HTTP/1.1\r\nHost: localhost\r\n", // no end
    };
    for (const std::string& head : bad) {
        SCOPED_TRACE(testing::PrintToString(head));
        EXPECT_EQ(ParseRequestHead(head, r), 400);
    }
}

// For any method but GET the reader stops after the request line. Headers stay empty, so even "X-A
// : b" passes, and "*" or lower-case "get" count as other methods; only the version is still
// checked.
TEST(WebRequest, AnotherMethodIsReadNoFurtherThanItsName) {
    WebRequest r;
    for (const std::string& head :
         {"POST /x HTTP/1.1\r\nContent-Length: 10\r\n\r\n"s, "OPTIONS * HTTP/1.1\r\n\r\n"s,
          "get / HTTP/1.1\r\n\r\n"s, "PUT / HTTP/1.1\r\nX-A : b\r\n\r\n"s}) {
        SCOPED_TRACE(head);
        ASSERT_EQ(ParseRequestHead(head, r), 0);
        EXPECT_NE(r.method, "GET");
        EXPECT_TRUE(r.headers.empty());
    }
    EXPECT_EQ(ParseRequestHead("POST / HTTP/3\r\n\r\n", r), 400);
}

// Keep-alive is on by default for HTTP/1.1 and off for 1.0, and "close" anywhere in the Connection
// list wins, in any case. A zero length announces no body, and equal repeats, on two lines or as
// "5, 5", count as one length.
TEST(WebRequest, ConnectionBodyAndExpectAreReadAsTokens) {
    struct Case {
        const char* headers;
        int minor;
        bool keepAlive;
        bool body;
    };
    const Case cases[] = {
        {"", 1, true, false},
        {"Connection: close\r\n", 1, false, false},
        {"Connection: CLOSE\r\n", 1, false, false},
        {"Connection: keep-alive, Close\r\n", 1, false, false},
        {"", 0, false, false},
        {"Connection: Keep-Alive\r\n", 0, true, false},
        {"Content-Length: 0\r\n", 1, true, false},
        {"Content-Length: 5\r\n", 1, true, true},
        {"Content-Length: 5\r\nContent-Length: 5\r\n", 1, true, true},
        {"Content-Length: 5, 5\r\n", 1, true, true},
        {"Transfer-Encoding: chunked\r\n", 1, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.headers);
        WebRequest r;
        const std::string head =
            std::string("GET / HTTP/1.") + std::to_string(c.minor) + "\r\n" + c.headers + "\r\n";
        ASSERT_EQ(ParseRequestHead(head, r), 0);
        EXPECT_EQ(r.KeepAlive(), c.keepAlive);
        EXPECT_EQ(r.AnnouncesBody(), c.body);
        EXPECT_FALSE(r.ExpectsContinue());
    }
    WebRequest r;
    ASSERT_EQ(ParseRequestHead("GET / HTTP/1.1\r\nExpect: 100-Continue\r\n\r\n", r), 0);
    EXPECT_TRUE(r.ExpectsContinue());
}

// Also refused: a sign, different values under names of different case, an empty list member, 20
// digits that no 64-bit length holds, and a bad length even beside chunked.
TEST(WebRequest, LengthsThatAreNoCountOrDisagreeAreRefused) {
    // Where the body would end, and the next request begin, is unknown.
    const char* const cases[] = {
        "Content-Length: x\r\n",
        "Content-Length: \r\n",
        "Content-Length: -1\r\n",
        "Content-Length: +5\r\n",
        "Content-Length: 0\r\nContent-Length: 58\r\n",
        "Content-Length: 58\r\ncontent-length: 0\r\n",
        "Content-Length: 5, 6\r\n",
        "Content-Length: 5,\r\n",
        "Content-Length: 99999999999999999999\r\n",
        "Transfer-Encoding: chunked\r\nContent-Length: 5, 6\r\n",
    };
    for (const char* headers : cases) {
        SCOPED_TRACE(headers);
        WebRequest r;
        EXPECT_EQ(ParseRequestHead(std::string("GET / HTTP/1.1\r\n") + headers + "\r\n", r), 400);
    }
}

// Broken escapes stay as written, and hex counts in either case. %uXXXX becomes UTF-8 (%u00e9
// gives C3 A9), a lone %uD800 is dropped, and %u with fewer than four digits stays. %00 gives a
// NUL, and dots and slashes decode too, so a ".." check must come after decoding.
TEST(WebRequest, PercentDecodingLeavesWhatIsNoEscape) {
    const std::tuple<const char*, bool, std::string> cases[] = {
        {"a%20b", false, "a b"},
        {"a+b", false, "a+b"},
        {"a+b", true, "a b"},
        {"%41%4a%4A", false, "AJJ"},
        {"%zz%4", false, "%zz%4"},
        {"%", false, "%"},
        {"%u0041%u00e9%u20AC", false, "A\xC3\xA9\xE2\x82\xAC"},
        {"%uD800x", false, "x"},
        {"%u12", false, "%u12"},
        {"%00", false, "\0"s},
        {"%2e%2E/%2f", false, "../\x2f"},
    };
    for (const auto& [text, plus, decoded] : cases)
        EXPECT_EQ(PercentDecode(text, plus), decoded) << text;
}

// read gives each range as a pair with -1 for a missing bound: "8-" is {8, -1}, and "-3", the last
// three bytes, is {-1, 3}.
TEST(WebRequest, ByteRangesAreReadOrRefusedOrIgnored) {
    using Ranges = std::vector<std::pair<std::int64_t, std::int64_t>>;
    const auto read = [](std::string_view value) -> std::optional<Ranges> {
        const auto ranges = ParseByteRanges(value);
        if (!ranges)
            return std::nullopt;
        Ranges out;
        for (const auto& r : *ranges)
            out.emplace_back(r.first, r.last);
        return out;
    };
    EXPECT_EQ(read("bytes=0-0"), (Ranges{{0, 0}}));
    EXPECT_EQ(read("bytes=8-"), (Ranges{{8, -1}}));
    EXPECT_EQ(read("bytes=-3"), (Ranges{{-1, 3}}));
    EXPECT_EQ(read("bytes=-"), (Ranges{{-1, -1}}));
    // The unit matches in any case, and a space or tab may follow a comma.
    EXPECT_EQ(read("Bytes=0-1, 4-5,\t7-"), (Ranges{{0, 1}, {4, 5}, {7, -1}}));
    EXPECT_EQ(read("bytes=9223372036854775807-"), (Ranges{{9223372036854775807, -1}}));
    // Another unit: ignored.
    EXPECT_EQ(read("items=0-1"), std::nullopt);
    // Unreadable: refused.
    for (const char* bad :
         {"bytes=", "bytes=5-2", "bytes=abc", "bytes = 0-1", "bytes=0-1,", "bytes=1--5", "bytes=+1-2",
          "bytes=99999999999999999999-", "bytes 0-1", "=0-1", "bytes=0-1 ,2-3"})
        EXPECT_EQ(read(bad), Ranges{}) << bad;
}

TEST(WebRequest, NoHeadMakesTheReaderFail) {
    // Random bytes and cut or mangled heads: an answer, never a crash.
    const std::string valid = "GET /addpodcast?url=a HTTP/1.1\r\nHost: localhost\r\nRange: bytes=0-1\r\n\r\n";
    // The fixed seed makes a failing head reproducible. Each of the 5000 rounds makes one to six
    // edits: overwrite a byte, erase one to eight bytes, or insert one of nine characters.
    std::mt19937 random(20240601);
    for (int i = 0; i < 5000; ++i) {
        std::string head = valid;
        const int edits = 1 + static_cast<int>(random() % 6);
        // The empty check keeps random() % head.size() from dividing by zero once erasures have
        // used up the head.
        for (int e = 0; e < edits && !head.empty(); ++e) {
            const std::size_t at = random() % head.size();
            switch (random() % 3) {
            case 0:
                head[at] = static_cast<char>(random() % 256);
                break;
            case 1:
                head.erase(at, 1 + random() % 8);
                break;
            default:
                // % 9 reaches the embedded NUL but never the literal's terminator.
                head.insert(at, 1, "\r\n :%?#\0/"[random() % 9]);
                break;
            }
        }
        WebRequest r;
        const int status = ParseRequestHead(head, r);
        EXPECT_TRUE(status == 0 || status == 400) << testing::PrintToString(head);
        // A Range header that survives the edits is fed to the range reader as well.
        if (const std::string* range = r.Header("Range"))
            ParseByteRanges(*range);
    }
}

} // namespace
} // namespace lumen
