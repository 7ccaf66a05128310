#pragma once
// The transfer-rate window of a download: rate samples of the last few seconds
// and a central value of them, so the speed shown is steady rather than the
// rate of the last half second.
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "engine/lockable_list.h"

namespace lumen {

struct TCPSPoint {
    std::uint32_t Tick = 0; // tick count when the sample was taken (ms)
    std::int64_t Rate = 0;  // bytes per second over the interval that ended at Tick
};

class TCPSList {
public:
    static constexpr std::uint32_t kDefaultWindow = 5000;

    // Appends a sample and drops those more than Window ms older than it
    // (unsigned tick arithmetic, so a wrap of the counter does no harm). The new
    // sample itself always stays.
    void Add(std::uint32_t tick, std::int64_t rate);
    // The central value of the rates: 0 for none; the mean of one or two,
    // rounded half to even; for an odd count of three or more the mean of the
    // values just below and at the middle, rounded down; for an even count of
    // four or more the value just above the middle.
    std::int64_t Central();

    std::size_t Count();
    TCPSPoint Item(std::size_t index);

    std::uint32_t Window() const { return m_window.load(); }
    void SetWindow(std::uint32_t ms) { m_window.store(ms); }

private:
    TLockableList<TCPSPoint> m_samples;
    std::atomic<std::uint32_t> m_window{kDefaultWindow};
};

} // namespace lumen
