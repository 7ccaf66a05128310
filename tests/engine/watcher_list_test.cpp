#include "engine/watcher_list.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace lumen {
namespace {

std::shared_ptr<TRSSWatcher> Watcher(int feedID, const std::string& url) {
    return TRSSWatcher::Create(url, feedID, 0, 1.0 / 24, false, "Feed " + std::to_string(feedID), false);
}

// The look-ups go through indexes; each step below changes the list or an
// address between two look-ups, and the answers must be those of a walk.
TEST(WatcherListTest, LookUpsFollowAddsRemovalsAndNewAddresses) {
    TRSSWatcherList list;
    auto a = Watcher(1, "http://h/a.xml");
    auto b = Watcher(2, "http://h/b.xml");
    auto twin = Watcher(3, "http://h/a.xml"); // the same address again
    list.Add(a);
    EXPECT_EQ(list.FindByURL("http://h/a.xml"), a);
    list.Add(b);
    list.Add(twin);
    EXPECT_EQ(list.FindByFeedID(2), b);
    EXPECT_EQ(list.FindByURL("http://h/a.xml"), a) << "the first in list order";
    EXPECT_EQ(list.FindByURL("http://H/a.xml"), nullptr) << "addresses compare case-sensitively";
    EXPECT_EQ(list.FindByFeedID(4), nullptr);

    b->SetURL("http://h/moved.xml");
    EXPECT_EQ(list.FindByURL("http://h/moved.xml"), b);
    EXPECT_EQ(list.FindByURL("http://h/b.xml"), nullptr);

    EXPECT_TRUE(list.Remove(a));
    EXPECT_EQ(list.FindByFeedID(1), nullptr);
    EXPECT_EQ(list.FindByURL("http://h/a.xml"), twin);
    EXPECT_EQ(list.RemoveByFeedID(3), twin);
    EXPECT_EQ(list.FindByURL("http://h/a.xml"), nullptr);
    EXPECT_EQ(list.FindByFeedID(2), b);

    auto c = Watcher(4, "http://h/c.xml");
    list.Add(c);
    EXPECT_EQ(list.FindByURL("http://h/c.xml"), c);
    EXPECT_EQ(list.FindByFeedID(4), c);
    list.Clear();
    EXPECT_EQ(list.FindByURL("http://h/c.xml"), nullptr);
    EXPECT_EQ(list.FindByFeedID(4), nullptr);
    EXPECT_EQ(list.Count(), 0);
}

// An address changed by another thread while the list is looked up: once
// the change returned, the new address is found.
TEST(WatcherListTest, AnAddressChangedElsewhereIsFoundOnceChanged) {
    TRSSWatcherList list;
    std::vector<std::shared_ptr<TRSSWatcher>> watchers;
    for (int i = 1; i <= 200; ++i) {
        watchers.push_back(Watcher(i, "http://h/" + std::to_string(i)));
        list.Add(watchers.back());
    }
    for (int round = 0; round < 50; ++round) {
        const std::string url = "http://h/new/" + std::to_string(round);
        std::thread reader([&] {
            for (int i = 0; i < 20; ++i)
                list.FindByURL("http://h/" + std::to_string(1 + i));
        });
        watchers[static_cast<std::size_t>(round)]->SetURL(url);
        reader.join();
        EXPECT_EQ(list.FindByURL(url), watchers[static_cast<std::size_t>(round)]);
    }
}

} // namespace
} // namespace lumen
