// The web server's pages and checks as pure functions.
#include "engine/web/web_pages.h"

#include <gtest/gtest.h>

#include "engine/web/web_files.h"
#include "engine/web/web_guard.h"

namespace lumen {
namespace {

// Both placeholders are filled in one pass over each line, so text a url brings in is never
// searched again. A url holding "%token%" therefore stays literal, and the token never leaks into
// it. Each line, the last included, ends in CRLF, and both values are HTML-escaped.
TEST(WebPages, TemplateFillsUrlAndTokenInOnePassAndEscapesBoth) {
    const std::vector<std::string> lines = {"<p>%url%</p>", "<i a=\"%url%\" t=\"%token%\">"};
    EXPECT_EQ(FillPageTemplate(lines, "a", "t1"), "<p>a</p>\r\n<i a=\"a\" t=\"t1\">\r\n");
    // A url holding a placeholder keeps it: it never receives the token.
    EXPECT_EQ(FillPageTemplate({"%url% %token%"}, "%token%\"<x>", "secret"),
              "%token%&quot;&lt;x&gt; secret\r\n");
}

TEST(WebPages, DownloadChoiceComparesExactly) {
    // Only the exact lowercase words map to a choice: "all" is 0 and "latest" is 1. Empty text,
    // upper case or a trailing space fall to 2, the same as "nothing".
    const std::pair<const char*, int> cases[] = {{"all", 0}, {"latest", 1}, {"nothing", 2},
                                                 {"", 2},    {"ALL", 2},    {"all ", 2}};
    for (const auto& [text, choice] : cases)
        EXPECT_EQ(DownloadChoiceFromQuery(text), choice) << text;
}

// Each path segment below its root is percent-encoded on its own, while the slashes between
// segments are kept. A space becomes %20, "#" becomes %23, "?" becomes %3F, "%" becomes %25, and é
// becomes its UTF-8 bytes %C3%A9. Type 0 goes under /local and type 1 under /player.
TEST(WebPages, MediaAddressesEncodeEachSegmentBelowTheirRoot) {
    struct Case {
        WebMediaItem item;
        const char* address;
    };
    const Case cases[] = {
        {{"News", "/dl/News/ep1.mp3", 0}, "/local/News/ep1.mp3"},
        {{"Show/2006", "/dl/Show/2006/a b#1?.mp3", 0}, "/local/Show/2006/a%20b%231%3F.mp3"},
        {{"", "/pl/ep1.mp3", 1}, "/player/ep1.mp3"},
        {{"", "/pl/Caf\u00e9/%.mp3", 1}, "/player/Caf%C3%A9/%25.mp3"},
        // Not below its root (the roots were changed meanwhile): only the name.
        {{"", "/elsewhere/x.mp3", 0}, "/local/x.mp3"},
        {{"", "/dl/ep.mp3", 1}, "/player/ep.mp3"},
    };
    // The download root is given with a trailing slash and the player root without one.
    // "/pl/ep1.mp3" still yields "/player/ep1.mp3", so either form works. A path outside its own
    // type's root keeps only its file name.
    for (const auto& c : cases)
        EXPECT_EQ(MediaItemAddress(c.item, "/dl/", "/pl"), c.address) << c.item.Path;
}

TEST(WebPages, JavaScriptStringsCannotEndTheScriptOrTheString) {
    // A string with nothing to escape is only wrapped in double quotes.
    EXPECT_EQ(JavaScriptString("http://localhost:1/local/a.mp3"), "\"http://localhost:1/local/a.mp3\"");
    EXPECT_EQ(JavaScriptString("</script>\"'\\\n&"),
              "\"\\u003c/script\\u003e\\u0022\\u0027\\u005c\\u000a\\u0026\"");
    // U+2028 is escaped because it ends a line in JavaScript source. é is not escaped and passes
    // through as its UTF-8 bytes.
    EXPECT_EQ(JavaScriptString("a\u2028b\u00e9"), "\"a\\u2028b\u00e9\"");
}

TEST(WebPages, MediaPageScriptAndRowsFollowTheListOrder) {
    MediaPageInput input;
    input.items = {{"Pod <1>", "/dl/Pod/b&c.mp3", 0}, {"", "/pl/z.mp3", 1}};
    input.downloadRoot = "/dl/";
    input.playerRoot = "/pl/";
    input.filenameHeading = "File";
    input.podcastHeading = "Cast";
    input.port = 8080;
    const std::string page = BuildMediaPage(input);
    // Script addresses are absolute, built as localhost plus the port plus the item's address. The
    // & in the file name appears here as %26.
    const auto first = page.find("createMediaItem(\"http://localhost:8080/local/Pod/b%26c.mp3\")");
    const auto second = page.find("createMediaItem(\"http://localhost:8080/player/z.mp3\")");
    ASSERT_NE(first, std::string::npos) << page;
    ASSERT_NE(second, std::string::npos) << page;
    // Items keep their list order, both in the script calls and in the rows.
    EXPECT_LT(first, second);
    EXPECT_NE(page.find("if (typeof songbird != \"undefined\")"), std::string::npos);
    EXPECT_NE(page.find("<tr><th align=\"left\">Cast</th><th align=\"left\">File</th></tr>"),
              std::string::npos);
    // In a row, the podcast name is HTML-escaped. The link text is the file name escaped as HTML
    // (&amp;), while the href uses the URL encoding (%26).
    EXPECT_NE(page.find("<tr><td style=\"padding-right: 10px\">Pod &lt;1&gt;</td>"
                        "<td><a href=\"/local/Pod/b%26c.mp3\">b&amp;c.mp3</a></td></tr>\r\n"),
              std::string::npos)
        << page;
    // The 24 bytes are exactly the closing tags plus CRLF, so the page ends right after the table.
    EXPECT_EQ(page.substr(page.size() - 24), "</table></body></html>\r\n");
}

TEST(WebPages, OnlyWebAddressesAreLinks) {
    // Only http and https count as links, with the scheme compared case-insensitively. A
    // javascript: or data: scheme, a scheme-relative //host and empty text are all refused.
    const std::pair<const char*, bool> cases[] = {
        {"http://a/b", true},        {"HTTPS://a/b", true}, {"javascript:alert(1)", false},
        {"data:text/html,x", false}, {"//evil/x", false},   {"", false}};
    for (const auto& [url, linked] : cases)
        EXPECT_EQ(IsLinkableAddress(url), linked) << url;
}

TEST(WebGuard, HostHeaderMustNameThisMachine) {
    // Allowed names are localhost in any case or with a trailing dot, loopback and LAN addresses,
    // bracketed ::1, and the machine name given as the second argument, plus its .local form. Any
    // of them may carry a port. A name that only begins with an allowed one is refused. So are a
    // malformed bracket and a bare port.
    const std::pair<const char*, bool> cases[] = {
        {"localhost", true},
        {"LocalHost:8080", true},
        {"localhost.:8080", true},
        {"127.0.0.1:8080", true},
        {"192.168.1.20", true},
        {"[::1]:8080", true},
        {"[::1]", true},
        {"pluto", true},
        {"PLUTO.local:80", true},
        {"evil.example", false},
        {"evil.example:8080", false},
        {"pluto.evil.example", false},
        {"localhost.evil", false},
        {"", false},
        {"[::1", false},
        {"[evil]:80", false},
        {"[::1]x", false},
        {":8080", false},
    };
    for (const auto& [host, allowed] : cases)
        EXPECT_EQ(IsAllowedHostHeader(host, "pluto"), allowed) << host;
    // An empty machine name does not make the bare ".local" suffix pass.
    EXPECT_FALSE(IsAllowedHostHeader(".local", ""));
}

TEST(WebGuard, AHostWithAControlCharacterNamesNothing) {
    using namespace std::string_literals;
    // An allowed name, then a control character and more: C-string parts would stop at it.
    const std::string cases[] = {
        "127.0.0.1\0.rebound.example"s,
        "localhost\0.evil"s,
        "pluto\0"s,
        "[::1]\0:80"s,
        "127.0.0.1\r.evil"s,
        "127.0.0.1\n.evil"s,
        "127.0.0.1\t.x"s,
        "localhost\x7f"s,
        "\x01localhost"s,
    };
    // Each case starts or ends with an allowed name, so the whole string must be checked. NUL, CR,
    // LF, tab, DEL and 0x01 each make the host refused.
    for (const std::string& host : cases) {
        SCOPED_TRACE(testing::PrintToString(host));
        EXPECT_TRUE(HasControlCharacter(host));
        EXPECT_FALSE(IsAllowedHostHeader(host, "pluto"));
    }
    EXPECT_FALSE(HasControlCharacter("localhost:8080"));
    // Bytes at or above 0x80 are not control characters, so UTF-8 names pass this check.
    EXPECT_FALSE(HasControlCharacter("h\xc3\xa4st")); // UTF-8 is no control character
}

// A token is 32 lowercase hex characters, and two calls give different tokens. Tokens match only
// as whole strings: a prefix, an extra character or two empty strings do not match.
TEST(WebGuard, TokensAreFreshHexAndCompareWhole) {
    const std::string a = NewWebToken();
    const std::string b = NewWebToken();
    EXPECT_EQ(a.size(), 32u);
    EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_NE(a, b);
    EXPECT_TRUE(SameWebToken(a, a));
    EXPECT_FALSE(SameWebToken(b, a));
    EXPECT_FALSE(SameWebToken(a.substr(0, 31), a));
    EXPECT_FALSE(SameWebToken(a + "0", a));
    EXPECT_FALSE(SameWebToken("", ""));
}

TEST(WebFiles, ContentTypeFromTheExtension) {
    // The extension is matched case-insensitively. Script-capable types fall to text/plain or
    // application/octet-stream. A dot that appears only in a folder name is no extension.
    const std::pair<const char*, const char*> cases[] = {{"/a/ep1.mp3", "audio/mpeg"},
                                                         {"/a/EP1.MP3", "audio/mpeg"},
                                                         {"/a/v.m4v", "video/mp4"},
                                                         {"/a/v.webm", "video/webm"},
                                                         // No type whose documents run script.
                                                         {"/a/x.html", "text/plain"},
                                                         {"/a/x.HTM", "text/plain"},
                                                         {"/a/x.xhtml", "application/octet-stream"},
                                                         {"/a/x.svg", "text/plain"},
                                                         {"/a/x.js", "application/octet-stream"},
                                                         {"/a/x.xml", "application/octet-stream"},
                                                         {"/a/x", "application/octet-stream"},
                                                         {"/a.b/x", "application/octet-stream"},
                                                         {"/a/x.exe", "application/octet-stream"}};
    for (const auto& [name, type] : cases)
        EXPECT_EQ(ContentTypeForFile(name), type) << name;
}

TEST(WebFiles, OnlyAudioAndVideoArePlayable) {
    for (const char* type : {"audio/mpeg", "audio/wav", "video/mp4", "audio/x-mpegurl"})
        EXPECT_TRUE(IsPlayableType(type)) << type;
    // The main type must be audio or video followed by a slash. Bare "audio", or "audio/"
    // appearing later in the string, is not playable.
    for (const char* type :
         {"text/plain", "image/png", "application/pdf", "application/octet-stream", "audio", "text/audio/x"})
        EXPECT_FALSE(IsPlayableType(type)) << type;
}

} // namespace
} // namespace lumen
