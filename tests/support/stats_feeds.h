#pragma once
// A subscription table for the statistics report in tests: the feeds it holds
// are subscribed, every other feed is not.
#include <map>
#include <optional>

#include "engine/stats_report.h"

namespace lumen::test {

// The lookup reads the table when it is called, so later changes count.
inline StatsFeedLookup LookupIn(const std::map<int, StatsFeedIdentity>& table) {
    return [&table](int id) -> std::optional<StatsFeedIdentity> {
        const auto it = table.find(id);
        if (it == table.end())
            return std::nullopt;
        return it->second;
    };
}

} // namespace lumen::test
