// A flood report added to the flood queue.
#include "engine/flooder.h"

#include <algorithm>

namespace lumen {

void AddFlood(TFloodQueue& queue, const std::shared_ptr<TRSSWatcher>& watcher,
              std::vector<std::string> keys) {
    auto report = std::make_unique<TFlooder>(watcher, std::move(keys));
    // The search and the add happen under one lock, so two checks cannot both
    // miss each other's report.
    TFloodQueue::Guard guard(queue);
    auto& items = guard.Items();
    auto old = std::find_if(items.begin(), items.end(), [&](const auto& r) { return r->IsOf(watcher); });
    if (old != items.end())
        items.erase(old);
    items.push_back(std::move(report));
}

} // namespace lumen
