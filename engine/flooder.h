#pragma once
// A flood report: a feed check that found more new items than the flood rule
// allows leaves the keys of the items it chose here, for the user to review.
#include <memory>
#include <string>
#include <vector>

#include "engine/lockable_list.h"

namespace lumen {

class TRSSWatcher;

class TFlooder {
public:
    TFlooder(const std::shared_ptr<TRSSWatcher>& watcher, std::vector<std::string> keys)
        : Watcher(watcher), Keys(std::move(keys)) {}

    // Not owned: when the subscription is deleted while its report waits,
    // lock() gives null instead of a freed watcher.
    std::weak_ptr<TRSSWatcher> Watcher;
    // The item keys the check chose, in the order it chose them.
    std::vector<std::string> Keys;

    bool IsOf(const std::shared_ptr<TRSSWatcher>& watcher) const {
        return !Watcher.owner_before(watcher) && !watcher.owner_before(Watcher);
    }
};

using TFloodQueue = TLockableObjectList<TFlooder>;

// Puts a report for watcher into queue, replacing the report of the same
// watcher that still waits there: at most one report per watcher.
void AddFlood(TFloodQueue& queue, const std::shared_ptr<TRSSWatcher>& watcher, std::vector<std::string> keys);

} // namespace lumen
