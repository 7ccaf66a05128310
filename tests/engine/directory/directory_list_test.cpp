/*
 * Tests reading the directory list, where each line is either name=address or a bare address,
 * split at the first equals sign. Lines may end with LF or CRLF, a leading UTF-8 byte-order mark
 * is skipped, and a missing file gives no entries. Read reduces parsed entries to title and
 * address pairs, so whole lists compare with one EXPECT_EQ.
 */
#include "engine/directory/directory_list.h"

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

namespace lumen {
namespace {

struct Entry {
    std::string title, url;
    // The defaulted equality lets EXPECT_EQ compare whole vectors of entries and print the case
    // name on a mismatch.
    bool operator==(const Entry&) const = default;
};

std::vector<Entry> Read(std::string_view text) {
    std::vector<Entry> out;
    for (const auto& e : ParseDirectoryList(text))
        out.push_back({e.Title, e.FeedURL});
    return out;
}

TEST(DirectoryListTest, Lines) {
    struct Case {
        std::string name;
        std::string text;
        std::vector<Entry> entries;
    } const cases[] = {
        {"name and address", "Music=http://a", {{"Music", "http://a"}}},
        {"split at the first =", "Talk=http://b=c", {{"Talk", "http://b=c"}}},
        {"only an address", "http://only", {{"", "http://only"}}},
        {"LF, file order", "Music=http://a\nTalk=http://b\n", {{"Music", "http://a"}, {"Talk", "http://b"}}},
        {"CR LF", "Music=http://a\r\nTalk=http://b\r\n", {{"Music", "http://a"}, {"Talk", "http://b"}}},
        {"no final break", "Music=http://a\r\nTalk=http://b", {{"Music", "http://a"}, {"Talk", "http://b"}}},
        {"byte-order mark", "\xEF\xBB\xBFMusik=http://m", {{"Musik", "http://m"}}},
        {"UTF-8 name", "M\xC3\xBCsik=http://m", {{"M\xC3\xBCsik", "http://m"}}},
        {"empty file", "", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Read(c.text), c.entries) << c.name;
}

TEST(DirectoryListTest, AddressesAreKeptWhole) {
    // A 300-character path checks that long addresses are not cut short.
    const std::string url = "http://example.invalid/" + std::string(300, 'x');
    EXPECT_EQ(Read("Long=" + url), (std::vector<Entry>{{"Long", url}}));
}

TEST(DirectoryListTest, File) {
    test::TempDir tmp;
    // A missing file gives an empty list instead of an error.
    EXPECT_TRUE(ReadDirectoryList(tmp / "directories.lst").empty()); // missing
    tmp.WriteFile("directories.lst", "Music=http://a\r\nTalk=http://b\r\n");
    const auto entries = ReadDirectoryList(tmp / "directories.lst");
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].Title, "Music");
    EXPECT_EQ(entries[1].FeedURL, "http://b");
}

} // namespace
} // namespace lumen
