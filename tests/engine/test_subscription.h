#pragma once
// A subscription made as the program makes one (its subscriptions service),
// without a probe, for tests of what its checks do.
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "engine/engine_subscriptions.h"
#include "engine/rss_watcher.h"
#include "engine/watcher_list.h"

namespace lumen::test {

// initialChoice: the first check's download choice (0 all items, 1 the
// latest, else none).
inline std::shared_ptr<TRSSWatcher> Subscribe(TData& data, TRSSWatcherList& watchers, const std::string& url,
                                              const std::string& title, int initialChoice) {
    SubscriptionsDeps deps(data, watchers);
    deps.defaultInterval = [] { return 1.0; };
    EngineSubscriptions subs(deps);
    const AddResult added = subs.Add(NewSubscription{url, title, -1, false, initialChoice, false, nullptr});
    EXPECT_EQ(added.outcome, AddResult::Added);
    return added.watcher;
}

} // namespace lumen::test
