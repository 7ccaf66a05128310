// The subscriptions list's model following the subscriptions service.
#include "ui/trees/feeds_model.h"

#include <gtest/gtest.h>

#include "engine/rss_watcher.h"
#include "tests/core/gui/qt_app.h"
#include "tests/ui/trees/episode_rows.h"
#include "ui/trees/tree_sort_proxy.h"

namespace lumen {
namespace {

std::shared_ptr<TRSSWatcher> Watcher(int feedID, const std::string& title) {
    return TRSSWatcher::Create("http://f/" + std::to_string(feedID), feedID, 0, 1.0 / 24, false, title,
                               false);
}

TEST(FeedsModelTest, FollowsAddedChangedAndRemovedSubscriptions) {
    test::TestApp();
    FeedsModel model;
    TreeSortProxy proxy;
    proxy.setSourceModel(&model);
    auto one = Watcher(1, "One");
    auto two = Watcher(2, "Two");
    model.SubscriptionAdded(1, one);
    model.SubscriptionAdded(2, two);
    model.SubscriptionAdded(3, nullptr); // nothing to show
    model.SubscriptionAdded(1, one);     // told twice: still one row
    // Two rows remain: the null watcher adds none and the repeated feed 1 adds no second row, so
    // feed 2 sits in row 1.
    ASSERT_EQ(model.RowCount(), 2);
    EXPECT_EQ(model.RowOfFeed(2), 1);
    EXPECT_EQ(model.index(1, FeedsModel::ColumnURL).data().toString(), "http://f/2");

    two->SetTitle("Zwei \xE2\x80\x93 neu");
    two->SetURL("http://f/zwei");
    // Only the feed number is passed, so the model must reread title and URL from the watcher it
    // holds.
    model.SubscriptionChanged(2);
    EXPECT_EQ(model.index(1, FeedsModel::ColumnTitle).data().toString(),
              QString::fromUtf8("Zwei \xE2\x80\x93 neu"));
    EXPECT_EQ(model.index(1, FeedsModel::ColumnURL).data(kTreeSortRole).toString(), "http://f/zwei");

    model.SubscriptionChanged(42); // unknown: nothing happens
    model.SubscriptionRemoved(42);
    // Removing feed 1 moves feed 2 up to row 0; the unknown 42 changes nothing.
    model.SubscriptionRemoved(1);
    EXPECT_EQ(test::ShownTitles(proxy), std::vector<std::string>{"Zwei \xE2\x80\x93 neu"});
    EXPECT_EQ(model.Watcher(0), two);
    EXPECT_EQ(model.RowOfFeed(1), -1);
}

} // namespace
} // namespace lumen
