// What the local web server answers, byte for byte, to a corpus of requests:
// every page, files, ranges, HEAD, escapes in paths and queries, ".." attempts,
// odd Host headers, tokens, keep-alive and pipelining, letter case of header
// names and values, malformed heads, other methods. The expected answers are
// in data/web_answers.txt, recorded from the server as it was when a web
// library read its requests; an entry that holds "was" lines records that
// earlier answer, and its "fault:" line says why it was wrong.
//
// LUMEN_RECORD_WEB_ANSWERS=<file> writes the answers of the server under test
// to <file> instead of comparing them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/engine/web/web_server_fixture.h"

namespace lumen {
namespace {

using namespace std::string_literals;

// One request of the corpus, sent on a connection of its own.
struct Case {
    // Also the key of the case's entry in the golden file, so it must match a "== " line there
    // exactly.
    const char* name;
    std::string request; // "{token}" stands for this run's token
};

// Ends a head with Connection: close so that the server may end the connection after its answer;
// cases that need a kept-alive connection build their heads without it.
const std::string kClose = "Host: 127.0.0.1\r\nConnection: close\r\n\r\n";

std::string Get(const std::string& target, const std::string& extra = {}) {
    return "GET " + target + " HTTP/1.1\r\n" + extra + kClose;
}

// Every case on a connection of its own.
std::vector<Case> Corpus() {
    // A Host line without Connection: close, for pipelined and kept-alive heads, which leave the
    // connection open for whatever follows.
    const std::string host = "Host: 127.0.0.1\r\n";
    // Order does not matter to the comparison, which looks each case up by name. Cases that hold a
    // NUL byte build their text with the s suffix, because a plain string literal would be cut at
    // the NUL when it is turned into std::string. Renaming a case without renaming its golden
    // entry fails with "not in".
    return {
        // The pages.
        {"add form", Get("/addpodcast?url=a")},
        {"add form, escaped address", Get("/addpodcast?url=http%3A%2F%2Fx.example%2Ff%3Fa%3D1%26b%3D2")},
        {"add form, plus and space", Get("/addpodcast?url=a+b%20c")},
        {"add form, bad escapes", Get("/addpodcast?url=%zz%4")},
        {"add form, %u escape", Get("/addpodcast?url=%u0041")},
        {"add form, two addresses", Get("/addpodcast?url=a&url=b")},
        {"add form, key without value", Get("/addpodcast?url")},
        {"add form, semicolon", Get("/addpodcast?url=a;b=c")},
        {"add form, unescaped address with a query", Get("/addpodcast?url=http://x.example/feed?id=5&b=1")},
        {"add form, no query", Get("/addpodcast")},
        {"add form, empty query", Get("/addpodcast?")},
        {"add form, NUL in the address", Get("/addpodcast?url=%00x")},
        {"add form, empty key first", Get("/addpodcast?=x&url=a")},
        {"add form, markup in the address", Get("/addpodcast?url=%22%3E%3Cscript%3E")},
        {"add form, escaped key", Get("/addpodcast?%75rl=k")},
        {"add form, fragment", Get("/addpodcast?url=a#frag")},
        {"add form, trailing slash", Get("/addpodcast/?url=a")},
        {"add form, capitals", Get("/ADDPODCAST?url=a")},
        {"add with token", Get("/doaddpodcast?url=http%3A%2F%2Ffeeds.example%2Fa&dlwhat=all&token={token}")},
        {"add with token, latest", Get("/doaddpodcast?url=u&dlwhat=latest&token={token}")},
        {"add with token, no choice", Get("/doaddpodcast?url=u&token={token}")},
        {"add without token", Get("/doaddpodcast?url=a&dlwhat=all")},
        {"add with a wrong token", Get("/doaddpodcast?url=a&dlwhat=all&token=0123")},
        {"add with the token in capitals", Get("/doaddpodcast?url=a&dlwhat=all&token={TOKEN}")},
        {"add with the token second", Get("/doaddpodcast?url=a&token=x&token={token}")},
        {"downloads", Get("/downloads")},
        {"downloads with a query", Get("/downloads?x=1")},
        {"media page", Get("/")},
        {"media page, backslash", Get("\\")},
        {"media page with a query", Get("/?x=1")},
        {"capital Downloads is a player file", Get("/Downloads")},
        // Files.
        {"library file", Get("/local/News/ep1.mp3")},
        {"player file", Get("/player/ep1.mp3")},
        {"any eight characters", Get("/xxxxxxx/ep1.mp3")},
        {"escaped blanks and marks", Get("/local/Show%20%231/what%3F%20%232.mp3")},
        {"escaped blank", Get("/local/a%20b.mp3")},
        {"plus in a path", Get("/local/plus+name.mp3")},
        {"escaped UTF-8", Get("/local/%C3%BCmlaut.mp3")},
        {"raw UTF-8", Get("/local/\xC3\xBCmlaut.mp3")},
        {"escaped slash", Get("/local/News%2Fep1.mp3")},
        {"escaped root letter", Get("/%6cocal/News/ep1.mp3")},
        {"dot segment inside", Get("/local/News/../News/ep1.mp3")},
        {"empty file", Get("/local/empty.mp3")},
        {"page file as text", Get("/local/page.html")},
        {"text file", Get("/local/notes.txt")},
        {"unknown type", Get("/local/data.bin")},
        {"missing file", Get("/local/missing.mp3")},
        {"folder", Get("/local/News")},
        {"NUL in a path", Get("/local/News/ep1.mp3%00.txt")},
        {"dot dot", Get("/local/../secret")},
        {"escaped dot dot", Get("/local/%2e%2e/secret")},
        {"escaped slashes and dots", Get("/local/News/..%2f..%2fsecret")},
        {"backslash dot dot", Get("/local/..\\secret")},
        {"player dot dot", Get("/player/../secret")},
        {"absolute rest", Get("/local//etc/passwd")},
        // Ranges.
        {"range first byte", Get("/local/News/ep1.mp3", "Range: bytes=0-0\r\n")},
        {"range middle", Get("/local/News/ep1.mp3", "Range: bytes=8-14\r\n")},
        {"range open end", Get("/local/News/ep1.mp3", "Range: bytes=8-\r\n")},
        {"range suffix", Get("/local/News/ep1.mp3", "Range: bytes=-3\r\n")},
        {"range suffix longer than the file", Get("/local/News/ep1.mp3", "Range: bytes=-30\r\n")},
        {"range empty suffix", Get("/local/News/ep1.mp3", "Range: bytes=-0\r\n")},
        {"range past the end", Get("/local/News/ep1.mp3", "Range: bytes=10-100\r\n")},
        {"range at the end", Get("/local/News/ep1.mp3", "Range: bytes=19-\r\n")},
        {"range beyond the end", Get("/local/News/ep1.mp3", "Range: bytes=100-200\r\n")},
        {"two ranges", Get("/local/News/ep1.mp3", "Range: bytes=0-1,4-5\r\n")},
        {"two ranges with a blank", Get("/local/News/ep1.mp3", "Range: bytes=0-1, 4-5\r\n")},
        {"inverted range", Get("/local/News/ep1.mp3", "Range: bytes=5-2\r\n")},
        {"range of letters", Get("/local/News/ep1.mp3", "Range: bytes=abc\r\n")},
        {"range without ranges", Get("/local/News/ep1.mp3", "Range: bytes=\r\n")},
        {"range of another unit", Get("/local/News/ep1.mp3", "Range: items=0-1\r\n")},
        {"range with blanks around", Get("/local/News/ep1.mp3", "Range: bytes = 0-1\r\n")},
        {"range too large to count", Get("/local/News/ep1.mp3", "Range: bytes=99999999999999999999-\r\n")},
        {"range of a dash", Get("/local/News/ep1.mp3", "Range: bytes=-\r\n")},
        {"range of an empty file", Get("/local/empty.mp3", "Range: bytes=0-\r\n")},
        {"range of a page", Get("/addpodcast?url=a", "Range: bytes=0-1\r\n")},
        {"bad range of a page", Get("/addpodcast?url=a", "Range: bytes=x\r\n")},
        {"range of the downloads", Get("/downloads", "Range: bytes=0-1\r\n")},
        {"range of the media page", Get("/", "Range: bytes=0-1\r\n")},
        {"range of a missing file", Get("/local/missing.mp3", "Range: bytes=0-1\r\n")},
        {"two range headers", Get("/local/News/ep1.mp3", "Range: bytes=0-1\r\nRange: bytes=4-5\r\n")},
        {"range header in capitals", Get("/local/News/ep1.mp3", "RANGE: bytes=8-14\r\n")},
        // HEAD.
        {"head of the form", "HEAD /addpodcast?url=a HTTP/1.1\r\n" + kClose},
        {"head of a file", "HEAD /local/News/ep1.mp3 HTTP/1.1\r\n" + kClose},
        {"head of a range", "HEAD /local/News/ep1.mp3 HTTP/1.1\r\nRange: bytes=8-14\r\n" + kClose},
        {"head of a missing file", "HEAD /local/missing.mp3 HTTP/1.1\r\n" + kClose},
        {"head of the downloads", "HEAD /downloads HTTP/1.1\r\n" + kClose},
        // Host headers.
        {"no Host", "GET /addpodcast?url=a HTTP/1.1\r\nConnection: close\r\n\r\n"},
        {"Host in capitals",
         "GET /addpodcast?url=a HTTP/1.1\r\nHost: LOCALHOST\r\nConnection: close\r\n\r\n"},
        {"Host with a dot",
         "GET /addpodcast?url=a HTTP/1.1\r\nHost: localhost.\r\nConnection: close\r\n\r\n"},
        {"Host without a blank",
         "GET /addpodcast?url=a HTTP/1.1\r\nHost:localhost\r\nConnection: close\r\n\r\n"},
        {"Host with blanks",
         "GET /addpodcast?url=a HTTP/1.1\r\nHost:   localhost  \r\nConnection: close\r\n\r\n"},
        {"Host with a tab",
         "GET /addpodcast?url=a HTTP/1.1\r\nHost:\tlocalhost\r\nConnection: close\r\n\r\n"},
        {"two Hosts, ours first", "GET /addpodcast?url=a HTTP/1.1\r\nHost: localhost\r\nHost: "
                                  "evil.example\r\nConnection: close\r\n\r\n"},
        {"two Hosts, ours second", "GET /addpodcast?url=a HTTP/1.1\r\nHost: evil.example\r\nHost: "
                                   "localhost\r\nConnection: close\r\n\r\n"},
        {"host name in lower case",
         "GET /addpodcast?url=a HTTP/1.1\r\nhost: evil.example\r\nConnection: close\r\n\r\n"},
        {"HOST name in capitals",
         "GET /addpodcast?url=a HTTP/1.1\r\nHOST: localhost\r\nConnection: close\r\n\r\n"},
        {"Host IPv6", "GET /addpodcast?url=a HTTP/1.1\r\nHost: [::1]\r\nConnection: close\r\n\r\n"},
        {"Host IPv6 with junk",
         "GET /addpodcast?url=a HTTP/1.1\r\nHost: [::1]x\r\nConnection: close\r\n\r\n"},
        {"Host with a large port",
         "GET /addpodcast?url=a HTTP/1.1\r\nHost: 127.0.0.1:99999\r\nConnection: close\r\n\r\n"},
        {"Host with a word as port",
         "GET /addpodcast?url=a HTTP/1.1\r\nHost: localhost:abc\r\nConnection: close\r\n\r\n"},
        {"Host elsewhere",
         "GET /addpodcast?url=a HTTP/1.1\r\nHost: evil.example\r\nConnection: close\r\n\r\n"},
        {"Host elsewhere, a file",
         "GET /local/News/ep1.mp3 HTTP/1.1\r\nHost: evil.example\r\nConnection: close\r\n\r\n"},
        {"Host with NUL",
         "GET /addpodcast?url=a HTTP/1.1\r\nHost: 127.0.0.1\0.evil\r\nConnection: close\r\n\r\n"s},
        {"Host with a control character",
         "GET /addpodcast?url=a HTTP/1.1\r\nHost: localhost\x01.evil\r\nConnection: close\r\n\r\n"},
        {"Host empty", "GET /addpodcast?url=a HTTP/1.1\r\nHost:\r\nConnection: close\r\n\r\n"},
        // Connections kept alive, pipelined requests, letter case of Connection.
        {"two pipelined", "GET /addpodcast?url=a HTTP/1.1\r\n" + host + "\r\n" + Get("/local/News/ep1.mp3")},
        {"pipelined HEAD and GET",
         "HEAD /local/News/ep1.mp3 HTTP/1.1\r\n" + host + "\r\n" + Get("/addpodcast?url=b")},
        {"six pipelined",
         [] {
             // Six heads with url=0 to url=5, none of them closing, so the connection lasts until
             // the server's idle wait ends it.
             std::string r;
             for (int i = 0; i < 6; ++i)
                 r += "GET /addpodcast?url=" + std::to_string(i) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
             return r;
         }()},
        {"kept alive, then silent", "GET /addpodcast?url=a HTTP/1.1\r\n" + host + "\r\n"},
        {"connection close in capitals",
         "GET /addpodcast?url=a HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: CLOSE\r\n\r\n"},
        {"connection name in lower case",
         "GET /addpodcast?url=a HTTP/1.1\r\nhost: 127.0.0.1\r\nconnection: close\r\n\r\n"},
        {"HTTP/1.0", "GET /addpodcast?url=a HTTP/1.0\r\n" + host + "\r\n"},
        {"HTTP/1.0 kept alive",
         "GET /addpodcast?url=a HTTP/1.0\r\n" + host + "Connection: Keep-Alive\r\n\r\n"},
        {"HTTP/1.0 kept alive, lower case",
         "GET /addpodcast?url=a HTTP/1.0\r\n" + host + "Connection: keep-alive\r\n\r\n"},
        {"a request after a malformed one", "NONSENSE\r\n\r\n" + Get("/addpodcast?url=a")},
        // Malformed heads and odd requests.
        {"HTTP/0.9", "GET /\r\n\r\n"},
        {"HTTP/2.0", "GET /addpodcast?url=a HTTP/2.0\r\n" + kClose},
        {"HTTP/1.2", "GET /addpodcast?url=a HTTP/1.2\r\n" + kClose},
        {"version in lower case", "GET /addpodcast?url=a http/1.1\r\n" + kClose},
        {"extra word", "GET /addpodcast?url=a HTTP/1.1 x\r\n" + kClose},
        {"two blanks", "GET  /addpodcast?url=a HTTP/1.1\r\n" + kClose},
        {"method in lower case", "get /addpodcast?url=a HTTP/1.1\r\n" + kClose},
        {"unknown method", "FOO /addpodcast?url=a HTTP/1.1\r\n" + kClose},
        {"absolute target", "GET http://127.0.0.1/addpodcast?url=a HTTP/1.1\r\n" + kClose},
        {"absolute target naming another host",
         "GET http://evil.example/addpodcast?url=a HTTP/1.1\r\n" + kClose},
        {"absolute target of a file", "GET HTTP://localhost:1/local/News/ep1.mp3 HTTP/1.1\r\n" + kClose},
        {"asterisk target", "GET * HTTP/1.1\r\n" + kClose},
        {"target without slash", "GET addpodcast?url=a HTTP/1.1\r\n" + kClose},
        {"header line without colon", "GET /addpodcast?url=a HTTP/1.1\r\nNoColon\r\n" + kClose},
        {"blank before the colon", "GET /addpodcast?url=a HTTP/1.1\r\nX-A : b\r\n" + kClose},
        {"folded header line", "GET /addpodcast?url=a HTTP/1.1\r\nX-A: b\r\n c\r\n" + kClose},
        {"NUL in the request line", "GET /addpodcast?url=a\0 HTTP/1.1\r\n"s + kClose},
        {"NUL in a header value", "GET /addpodcast?url=a HTTP/1.1\r\nX-A: b\0c\r\n"s + kClose},
        {"empty header name", "GET /addpodcast?url=a HTTP/1.1\r\n: b\r\n" + kClose},
        {"only a line end", "\r\n" + Get("/addpodcast?url=a")},
        {"bare line feeds", "GET /addpodcast?url=a HTTP/1.1\nHost: 127.0.0.1\nConnection: close\n\n"},
        {"a bare line feed among CR LF",
         "GET /addpodcast?url=a HTTP/1.1\r\nHost: 127.0.0.1\nConnection: close\r\n\r\n"},
        {"bare carriage returns", "GET /addpodcast?url=a HTTP/1.1\rHost: 127.0.0.1\rConnection: close\r\r"},
        {"expect continue", "GET /addpodcast?url=a HTTP/1.1\r\nExpect: 100-continue\r\n" + kClose},
        // Requests with a body, and the other methods.
        {"GET with a short body",
         "GET /addpodcast?url=a HTTP/1.1\r\n" + host + "Content-Length: 5\r\nConnection: close\r\n\r\nhello"},
        {"GET with a chunked body", "GET /addpodcast?url=a HTTP/1.1\r\n" + host +
                                        "Transfer-Encoding: chunked\r\nConnection: close\r\n\r\n0\r\n\r\n"},
        {"GET with a bad length",
         "GET /addpodcast?url=a HTTP/1.1\r\n" + host + "Content-Length: abc\r\nConnection: close\r\n\r\n"},
        {"GET with two lengths",
         "GET /addpodcast?url=a HTTP/1.1\r\n" + host +
             "Content-Length: 0\r\nContent-Length: 5\r\nConnection: close\r\n\r\nhello"},
        {"GET with two lengths, kept alive", "GET /addpodcast?url=a HTTP/1.1\r\n" + host +
                                                 "Content-Length: 0\r\nContent-Length: 58\r\n\r\n" +
                                                 Get("/addpodcast?url=smuggled")},
        {"GET with the same length twice",
         "GET /addpodcast?url=a HTTP/1.1\r\n" + host +
             "Content-Length: 5\r\nContent-Length: 5\r\nConnection: close\r\n\r\nhello"},
        {"POST without a body", "POST /addpodcast HTTP/1.1\r\nContent-Length: 0\r\n" + kClose},
        {"POST with a body", "POST /doaddpodcast HTTP/1.1\r\n" + host +
                                 "Content-Length: 16\r\nConnection: close\r\n\r\nurl=a&dlwhat=all"},
        {"POST chunked", "POST /addpodcast HTTP/1.1\r\n" + host +
                             "Transfer-Encoding: chunked\r\nConnection: close\r\n\r\n3\r\nabc\r\n0\r\n\r\n"},
        {"POST expecting to continue",
         "POST /addpodcast HTTP/1.1\r\n" + host +
             "Expect: 100-continue\r\nContent-Length: 3\r\nConnection: close\r\n\r\nabc"},
        {"PUT", "PUT /local/x.mp3 HTTP/1.1\r\nContent-Length: 0\r\n" + kClose},
        {"DELETE", "DELETE /local/News/ep1.mp3 HTTP/1.1\r\n" + kClose},
        {"OPTIONS", "OPTIONS * HTTP/1.1\r\n" + kClose},
        {"OPTIONS of a page", "OPTIONS /addpodcast HTTP/1.1\r\n" + kClose},
        {"TRACE", "TRACE / HTTP/1.1\r\n" + kClose},
        {"PATCH", "PATCH /addpodcast HTTP/1.1\r\nContent-Length: 0\r\n" + kClose},
        {"CONNECT", "CONNECT 127.0.0.1:80 HTTP/1.1\r\n" + kClose},
    };
}

// text with every byte outside printable ASCII (and the backslash and the
// double quote) as a C escape.
std::string Escaped(const std::string& text) {
    // Lower-case hex digits, so byte 0xC3 becomes "\xc3": kHex[0xC3 >> 4] is 'c' and kHex[0xC3 &
    // 0x0f] is '3'.
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    // Keeps every escaped text on one line, which ReadGolden needs, since it reads the golden file
    // line by line.
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // Backslash and quote are escaped so that a body printed between double quotes cannot end
        // early or be read as an escape.
        if (c == '\\' || c == '"') {
            out += '\\';
            out += c;
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\n') {
            out += "\\n";
        } else if (byte < 0x20 || byte >= 0x7f) {
            out += "\\x";
            out += kHex[byte >> 4];
            out += kHex[byte & 0x0f];
        } else {
            out += c;
        }
    }
    return out;
}

void ReplaceAll(std::string& text, const std::string& what, const std::string& with) {
    // An empty pattern would match at every position and never advance.
    if (what.empty())
        return;
    // Continues past the inserted text, so a replacement that contains the pattern (a token
    // replaced by "{token}" when the token is a substring of it) is not rescanned and cannot loop.
    for (std::size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += with.size())
        text.replace(at, what.size(), with);
}

// The methods of the requests in a case, in order (each head's first word).
std::vector<std::string> Methods(const std::string& request) {
    std::vector<std::string> methods;
    // Splits the text at each CR LF CR LF; "pipelined HEAD and GET" gives {"HEAD", "GET"}. Text
    // with bare line feeds has no CR LF CR LF, so it counts as one request.
    for (std::size_t at = 0; at < request.size();) {
        const std::size_t end = request.find("\r\n\r\n", at);
        // The method is the text from the head's start up to the next blank.
        methods.push_back(request.substr(at, request.find(' ', at) - at));
        // Stops once no further head ends, so the last request's head or body yields the last
        // entry.
        if (end == std::string::npos)
            break;
        at = end + 4;
    }
    return methods;
}

// The answers of a transcript, one block of lines each: the status line, the
// headers (names in lower case, sorted), the body.
std::string Describe(const std::string& transcript, const std::vector<std::string>& methods) {
    // The output becomes the whole expected text of a case, so any change in status, header set,
    // header value or body bytes shows up as a difference.
    std::ostringstream out;
    std::size_t at = 0;
    // Counts final answers only, to pair each one with the method of the request it answers.
    std::size_t answered = 0;
    while (at < transcript.size()) {
        test::RawAnswer answer;
        std::size_t end = 0;
        // Stops at the first text that does not parse as an answer head; the rest is printed below
        // as "rest".
        if (!test::ParseAnswerHead(transcript, at, answer, end))
            break;
        // The status line as it was sent, escaped, up to its CR LF.
        out << "status " << Escaped(transcript.substr(at, transcript.find("\r\n", at) - at)) << "\n";
        std::vector<std::string> lines;
        // Walks the header lines between the status line and end, which is used below as the start
        // of the body; the loop stops at the empty line that ends the head, two bytes before end.
        for (std::size_t line = transcript.find("\r\n", at) + 2; line + 2 < end;) {
            const std::size_t lineEnd = transcript.find("\r\n", line);
            std::string text = transcript.substr(line, lineEnd - line);
            const std::size_t colon = text.find(':');
            // Only the name is lowered; a line with no colon gives npos, so the size bound lowers
            // the whole line.
            for (std::size_t i = 0; i < colon && i < text.size(); ++i)
                text[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[i])));
            lines.push_back(text);
            line = lineEnd + 2;
        }
        // Sorted so that a server that sends the same headers in another order still matches the
        // recording.
        std::sort(lines.begin(), lines.end());
        for (const auto& line : lines)
            out << "header " << Escaped(line) << "\n";
        at = end;
        // An interim 100 answer has no body and answers no request of its own, so it neither reads
        // a body nor uses up a method.
        if (answer.status == 100)
            continue;
        // A HEAD answer carries Content-Length without a body, so it reads no bytes; otherwise the
        // next answer's head would be taken as the body.
        const bool head = answered < methods.size() && methods[answered] == "HEAD";
        ++answered;
        std::size_t length = 0;
        if (!head && answer.headers.count("content-length"))
            length = std::stoul(answer.headers["content-length"]);
        out << "body \"" << Escaped(transcript.substr(at, length)) << "\"\n";
        // Clamped, so that a body shorter than its Content-Length ends the loop instead of moving
        // past the transcript.
        at = std::min(transcript.size(), at + length);
    }
    // Bytes that follow the last parseable answer are kept, so unframed output is still recorded.
    if (at < transcript.size())
        out << "rest \"" << Escaped(transcript.substr(at)) << "\"\n";
    return out.str();
}

std::string GoldenFile() {
    // LUMEN_TEST_DATA_DIR must be defined when this file is compiled.
    return std::string(LUMEN_TEST_DATA_DIR) + "/engine/web/data/web_answers.txt";
}

// name -> the expected lines of that case ("was" and "fault:" lines left out).
std::map<std::string, std::string> ReadGolden() {
    // A missing or unreadable file gives an empty map, which the test reports as a failure.
    std::map<std::string, std::string> cases;
    std::ifstream in(GoldenFile());
    std::string line, name;
    while (std::getline(in, line)) {
        // A "== name" line starts a case; lines before the first one are ignored because name is
        // still empty.
        if (line.rfind("== ", 0) == 0) {
            name = line.substr(3);
            // Creates the entry even if no lines follow, so a case whose expected text is empty is
            // still found.
            cases[name];
        } else if (!name.empty() && !line.empty() && line[0] != '#' && line.rfind("was ", 0) != 0 &&
                   line.rfind("fault: ", 0) != 0 && line.rfind("note: ", 0) != 0) {
            cases[name] += line + "\n";
        }
    }
    return cases;
}

class WebAnswersTest : public test::WebServerTest {
protected:
    // Applied to the server that the fixture starts; recording and comparing must use the same
    // values, since the answers to connections left open depend on them.
    WebServerLimits Limits() const override {
        WebServerLimits limits;
        // Short, so that kept-alive connections end soon; the same for every server recorded.
        limits.idleWait = std::chrono::milliseconds(300);
        limits.requestDeadline = std::chrono::milliseconds(1500);
        return limits;
    }
    void SetUp() override {
        // The base setup runs first, so the server, port, host and tmp exist before the files
        // below are added.
        test::WebServerTest::SetUp();
        // Decoded, the escaped path "/local/Show%20%231/what%3F%20%232.mp3" names this file.
        tmp.WriteFile("dl/Show #1/what? #2.mp3", "show two");
        tmp.WriteFile("dl/a b.mp3", "blank");
        tmp.WriteFile("dl/plus+name.mp3", "plus");
        // The same file serves both the escaped and the raw UTF-8 request.
        tmp.WriteFile("dl/\xC3\xBCmlaut.mp3", "umlaut");
        tmp.WriteFile("dl/empty.mp3", "");
        tmp.WriteFile("dl/page.html", "<script>x</script>");
        tmp.WriteFile("dl/notes.txt", "notes");
        tmp.WriteFile("dl/data.bin", "bin");
        tmp.WriteFile("player/ds", "the file named ds");
        // The row holds markup, an ampersand and a query with "&", so the recorded pages show
        // whatever escaping the server applies to them.
        host.rows = {{"Pod <i>", "First & best", "2.5.2024", "http://x.example/1.mp3?a=1&b=2"}};
        // The first item is the library file under News, which "/local/News/ep1.mp3" names; the
        // second is the player file.
        host.items = {{"News", tmp / "dl/News/ep1.mp3", 0}, {"", tmp / "player/ep1.mp3", 1}};
    }

    // The answers to c and what they did.
    std::string Run(const Case& c) {
        // The token differs from run to run, so it is put into the request here and taken out of
        // the answers again below.
        std::string token = server->Token();
        std::string upper = token;
        // Gives the "{TOKEN}" case the same token in capitals.
        for (char& ch : upper)
            ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        std::string request = c.request;
        ReplaceAll(request, "{token}", token);
        ReplaceAll(request, "{TOKEN}", upper);
        // Cleared so that each case reports only the subscriptions and window requests its own
        // request caused.
        subscribed.clear();
        host.calls = 0;
        // RawTranscript sends the bytes unchanged, so malformed heads reach the server as written.
        std::string transcript = Pumped([&] { return test::RawTranscript(port, request); });
        std::string text = Describe(transcript, Methods(request));
        // Any echo of the token, for example in a form or a link, is recorded as "{token}", so the
        // golden text holds no run's token.
        ReplaceAll(text, token, "{token}");
        // Printed only when nonzero, so cases without side effects end with the body line.
        if (host.calls > 0)
            text += "window asked " + std::to_string(host.calls) + "\n";
        for (const auto& s : subscribed)
            text += "subscribed \"" + Escaped(s.url) + "\" choice " + std::to_string(s.downloadChoice) + "\n";
        return text;
    }
};

TEST_F(WebAnswersTest, TheServerAnswersTheCorpusAsRecorded) {
    const std::vector<Case> corpus = Corpus();
    // Record mode writes every case in corpus order and skips the comparison.
    if (const char* record = std::getenv("LUMEN_RECORD_WEB_ANSWERS")) {
        std::ofstream out(record);
        for (const Case& c : corpus)
            out << "== " << c.name << "\n" << Run(c) << "\n";
        return;
    }
    const auto golden = ReadGolden();
    // Fails at once if the golden file is missing or empty, instead of reporting every case as
    // absent.
    ASSERT_FALSE(golden.empty()) << GoldenFile();
    for (const Case& c : corpus) {
        // Names the case in each failure message, since all cases run within this one test.
        SCOPED_TRACE(c.name);
        const auto expected = golden.find(c.name);
        // ASSERT stops the test at the first case without a recording; mismatches are only
        // EXPECTed, so every recorded case is still compared.
        ASSERT_NE(expected, golden.end()) << "not in " << GoldenFile();
        EXPECT_EQ(Run(c), expected->second) << Escaped(c.request);
    }
}

} // namespace
} // namespace lumen
