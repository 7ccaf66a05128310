/*
 * Tests ParseJuiceFavorites, which reads "# title" and address line pairs, and LoadJuiceFavorites,
 * which reads the same format from a file. Any line that breaks the pairing makes the whole result
 * empty rather than a partial list.
 */
#include "engine/import/juice_favorites.h"

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

namespace lumen {
namespace {

using Feeds = TNewFeedList;

// LF, CR LF and CR line ends are all accepted, and one trailing empty line is allowed but two are
// not. A missing address, a title line without "#" or an empty title line empties the whole
// result. The first two characters of a title line are dropped whatever they are, so "#xTitle"
// gives "Title" and a lone "#" gives an empty title.
TEST(JuiceFavorites, LineRules) {
    const Feeds ab{{"A", "http://a/feed"}, {"B", "http://b/feed"}};
    struct Case {
        const char* name;
        std::string text;
        Feeds feeds;
    } const cases[] = {
        {"four lines and a trailing empty line", "# A\nhttp://a/feed\n# B\nhttp://b/feed\n\n", ab},
        {"four lines, the last one ended", "# A\nhttp://a/feed\n# B\nhttp://b/feed\n", ab},
        {"four lines, the last one open", "# A\nhttp://a/feed\n# B\nhttp://b/feed", ab},
        {"CR LF", "# A\r\nhttp://a/feed\r\n# B\r\nhttp://b/feed\r\n\r\n", ab},
        {"CR only", "# A\rhttp://a/feed\r# B\rhttp://b/feed\r", ab},
        {"two trailing empty lines", "# A\nhttp://a/feed\n# B\nhttp://b/feed\n\n\n", {}},
        {"three lines", "# A\nhttp://a/feed\n# B\n", {}},
        {"a third line without #", "# A\nhttp://a/feed\nB\nhttp://b/feed\n", {}},
        {"an empty title line", "# A\nhttp://a/feed\n\nhttp://b/feed\n", {}},
        {"an empty file", "", {}},
        {"a single line break", "\n", {}},
        {"the # and the character after it are dropped", "#xTitle\nu\n#\nv\n", {{"Title", "u"}, {"", "v"}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParseJuiceFavorites(c.text), c.feeds) << c.name;
}

// A 400-character address is kept whole, and a missing file gives an empty list rather than an
// error.
TEST(JuiceFavorites, ReadsFiles) {
    test::TempDir tmp;
    const std::string longUrl = "http://example.org/" + std::string(400, 'z');
    const std::string file = tmp.WriteFile("favorites.txt", "# Long\r\n" + longUrl + "\r\n");
    EXPECT_EQ(LoadJuiceFavorites(file), (Feeds{{"Long", longUrl}}));
    EXPECT_TRUE(LoadJuiceFavorites(tmp / "missing.txt").empty());
}

} // namespace
} // namespace lumen
