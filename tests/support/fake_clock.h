#pragma once
// A clock that stands still until a test moves it.
#include <atomic>
#include <chrono>
#include <cstdint>

#include "core/clock.h"

namespace lumen::test {

class FakeClock : public Clock {
public:
    FakeClock() : m_wallMs(1700000000000LL), m_tick(1000) {}
    std::chrono::system_clock::time_point WallNow() const override {
        return std::chrono::system_clock::time_point(std::chrono::milliseconds(m_wallMs.load()));
    }
    std::uint32_t TickCount() const override { return m_tick.load(); }

    void SetWallTimeT(std::time_t t) { m_wallMs = static_cast<long long>(t) * 1000; }
    void SetWallMs(long long ms) { m_wallMs = ms; }
    void SetTick(std::uint32_t tick) { m_tick = tick; }
    // Moves both the wall clock and the tick forward.
    void Advance(std::chrono::milliseconds d) {
        m_wallMs += d.count();
        m_tick += static_cast<std::uint32_t>(d.count());
    }

private:
    std::atomic<long long> m_wallMs;
    std::atomic<std::uint32_t> m_tick;
};

// Installs a FakeClock as the program's clock for the life of the object.
class ScopedFakeClock : public FakeClock {
public:
    ScopedFakeClock() { SetAppClock(this); }
    ~ScopedFakeClock() override { SetAppClock(nullptr); }
};

} // namespace lumen::test
