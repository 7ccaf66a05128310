#include "core/log_sink.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lumen {
namespace {

TEST(RedactUrl, RemovesUserInfoOnly) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"http://user:pass@example.com/feed.xml", "http://example.com/feed.xml"},
        {"https://user@example.com/", "https://example.com/"},
        {"http://u:p@example.com", "http://example.com"},
        {"http://u:p@example.com?q=1", "http://example.com?q=1"},
        {"http://u:p@example.com#top", "http://example.com#top"},
        {"http://u:p@example.com:8080/x", "http://example.com:8080/x"},
        {"HTTP://U:P@Example.com/", "HTTP://Example.com/"},
        // An unencoded '@' in the password: the user info ends at the last '@'.
        {"http://bob:p@ss@example.com/a", "http://example.com/a"},
        {"http://:@example.com/", "http://example.com/"},
        // Inside a message the address is still found.
        {"Error for http://u:p@h.example/x now", "Error for http://h.example/x now"},
        // No user info: unchanged, an '@' in path, query or fragment included.
        {"http://example.com/feed.xml", "http://example.com/feed.xml"},
        {"http://example.com/@user/feed", "http://example.com/@user/feed"},
        {"http://example.com/?mail=a@b.example", "http://example.com/?mail=a@b.example"},
        {"http://example.com#a@b", "http://example.com#a@b"},
        {"http:///path@x", "http:///path@x"},
        {"mailto:user@example.com", "mailto:user@example.com"},
        {"example.com/feed", "example.com/feed"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RedactUrl(c.in), c.out) << c.in;
}

TEST(LogSink, LinesReachTheInstalledSinkAndAreDroppedWithoutOne) {
    std::vector<std::vector<std::string>> got;
    LogValues({"before"});
    SetLogSink([&got](const std::vector<std::string>& v) { got.push_back(v); });
    LogValues({"a", "b"});
    SetLogSink({});
    LogValues({"after"});
    EXPECT_EQ(got, (std::vector<std::vector<std::string>>{{"a", "b"}}));
}

} // namespace
} // namespace lumen
