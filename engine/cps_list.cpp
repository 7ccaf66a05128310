// The transfer-rate window of a download: its rate samples and their central
// value.
#include "engine/cps_list.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

namespace lumen {

void TCPSList::Add(std::uint32_t tick, std::int64_t rate) {
    const std::uint32_t window = Window();
    TLockableList<TCPSPoint>::Guard guard(m_samples);
    auto& items = guard.Items();
    items.push_back({tick, rate});
    while (static_cast<std::uint32_t>(tick - items.front().Tick) > window)
        items.pop_front();
}

std::int64_t TCPSList::Central() {
    std::vector<std::int64_t> v;
    {
        TLockableList<TCPSPoint>::Guard guard(m_samples);
        for (const TCPSPoint& p : guard.Items())
            v.push_back(p.Rate);
    }
    // Sorting works on the copy, outside the lock.
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    if (n == 0)
        return 0;
    if (n == 1)
        return v[0];
    if (n == 2)
        return static_cast<std::int64_t>(
            std::nearbyint((static_cast<double>(v[0]) + static_cast<double>(v[1])) / 2));
    // Not the textbook median on purpose: an odd count averages the values just
    // below and at the middle, an even count takes the upper middle value.
    if (n % 2 == 1)
        return std::midpoint(v[n / 2 - 1], v[n / 2]); // rounds toward the first, the smaller: down
    return v[n / 2];
}

std::size_t TCPSList::Count() {
    TLockableList<TCPSPoint>::Guard guard(m_samples);
    return guard.Items().size();
}

TCPSPoint TCPSList::Item(std::size_t index) {
    TLockableList<TCPSPoint>::Guard guard(m_samples);
    return guard.Items().at(index);
}

} // namespace lumen
