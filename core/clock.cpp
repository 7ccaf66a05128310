// The program's clock: the system's wall time and millisecond tick, and the
// installed clock tests replace.
#include "core/clock.h"

#include <atomic>

namespace lumen {

std::chrono::system_clock::time_point SystemClockImpl::WallNow() const { return std::chrono::system_clock::now(); }

std::uint32_t SystemClockImpl::TickCount() const {
    using namespace std::chrono;
    return static_cast<std::uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

Clock& SystemClock() {
    static SystemClockImpl clock;
    return clock;
}

namespace {
std::atomic<Clock*> g_appClock {nullptr};
}

Clock& AppClock() {
    Clock* c = g_appClock.load(std::memory_order_acquire);
    return c ? *c : SystemClock();
}

void SetAppClock(Clock* clock) { g_appClock.store(clock, std::memory_order_release); }

} // namespace lumen
