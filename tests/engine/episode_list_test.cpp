#include "engine/episode_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lumen {
namespace {

TRSSItem Item(std::string title, std::string url, std::string guid, std::string status = "") {
    TRSSItem item;
    item.Title = std::move(title);
    item.EnclosureURL = std::move(url);
    item.GUID = std::move(guid);
    item.Status = std::move(status);
    item.Description = "<p>notes</p>";
    item.Link = "http://h/page";
    item.PubDate = 45000.5;
    item.EnclosureLength = 1234;
    return item;
}

// Every kept field reads back as the item had it, whatever the texts share:
// addresses and GUIDs with common beginnings and ends, one that is the other's
// beginning, empty GUIDs among others, a single item, non-ASCII titles.
TEST(EpisodeListTest, KeepsEveryListedFieldOfEachItem) {
    const std::vector<std::vector<TRSSItem>> cases = {
        {Item("One", "http://h/media/ep1.mp3?src=feed", "tag:h,1", "Downloading"),
         Item("Two", "http://h/media/ep22.mp3?src=feed", "tag:h,22", "Already downloaded"),
         Item("Three", "http://h/media/ep3.mp3?src=feed", "", "Downloading")},
        {Item("Short", "http://h/a.mp3", "x"), Item("Long", "http://h/a.mp3.mp3", "xx"),
         Item("Same", "http://h/a.mp3", "x")},
        {Item("Alone", "http://h/only.mp3", "g")},
        {Item("Zwölf Größen", "https://h/ä.ogg", ""), Item("", "https://h/b.ogg", "")},
        {},
    };
    for (std::size_t c = 0; c < cases.size(); ++c) {
        SCOPED_TRACE(c);
        TRSSItemList items(cases[c]);
        const TEpisodeList list(items);
        ASSERT_EQ(list.Count(), items.Count());
        EXPECT_EQ(list.Empty(), items.Empty());
        for (int i = 0; i < items.Count(); ++i) {
            SCOPED_TRACE(i);
            const TRSSItem& want = items[i];
            EXPECT_EQ(list.Title(i), want.Title);
            EXPECT_EQ(list.EnclosureURL(i), want.EnclosureURL);
            EXPECT_EQ(list.GUID(i), want.GUID);
            EXPECT_EQ(list.ItemKey(i), want.ItemKey());
            EXPECT_EQ(list.Status(i), want.Status);
            EXPECT_EQ(list.PubDate(i), want.PubDate);
            EXPECT_EQ(list.EnclosureLength(i), want.EnclosureLength);
            const TRSSItem item = list[i];
            EXPECT_EQ(item.Title, want.Title);
            EXPECT_EQ(item.ItemKey(), want.ItemKey());
            EXPECT_EQ(item.EnclosureURL, want.EnclosureURL);
            EXPECT_EQ(item.Description, "") << "the notes are read when asked for";
            EXPECT_EQ(item.Link, "");
        }
    }
}

// The flood review finds the rows of a report's keys this way.
TEST(EpisodeListTest, FindsTheFirstItemWithExactlyThatKey) {
    TRSSItemList items;
    for (const char* key : {"a", "B", "b", "b"})
        items.Add(Item(std::string("t") + std::to_string(items.Count()), "", key));
    items.Add(Item("t4", "http://x/e.mp3", ""));
    const TEpisodeList list(items);
    EXPECT_EQ(list.IndexOfKey("b"), 2);
    EXPECT_EQ(list.Title(list.IndexOfKey("b")), "t2");
    EXPECT_EQ(list.IndexOfKey("http://x/e.mp3"), 4);
    EXPECT_EQ(list.IndexOfKey("A"), -1);
    EXPECT_EQ(list.IndexOfKey(""), -1);
}

TEST(EpisodeListTest, FindsTheFirstItemOfAKey) {
    TRSSItemList items({Item("A", "http://h/a.mp3", "g1"), Item("B", "http://h/b.mp3", ""),
                        Item("C", "http://h/c.mp3", "g1"), Item("D", "http://h/d.mp3", "g12")});
    const TEpisodeList list(items);
    EXPECT_EQ(list.IndexOfKey("g1"), 0);
    EXPECT_EQ(list.IndexOfKey("http://h/b.mp3"), 1) << "no GUID: the address is the key";
    EXPECT_EQ(list.IndexOfKey("g12"), 3);
    EXPECT_EQ(list.IndexOfKey("http://h/a.mp3"), -1) << "an item with a GUID is not keyed by its address";
    EXPECT_EQ(list.IndexOfKey("g"), -1);
    EXPECT_EQ(list.IndexOfKey(""), -1);
    EXPECT_THROW(list.Title(4), std::out_of_range);
    EXPECT_THROW(list.Title(-1), std::out_of_range);
    std::vector<std::string> titles;
    for (const TRSSItem& item : list)
        titles.push_back(item.Title);
    EXPECT_EQ(titles, (std::vector<std::string>{"A", "B", "C", "D"}));
}

} // namespace
} // namespace lumen
