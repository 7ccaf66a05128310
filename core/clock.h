#pragma once
// The one source of time: wall time for dates and a steady millisecond tick
// (32-bit, wrapping like the tick counts the formats store). Tests install a
// fake with SetAppClock.
#include <chrono>
#include <cstdint>
#include <ctime>

#include "core/datetime.h"

namespace lumen {

class Clock {
public:
    virtual ~Clock() = default;
    virtual std::chrono::system_clock::time_point WallNow() const = 0;
    // Milliseconds of a steady clock, wrapping at 2^32.
    virtual std::uint32_t TickCount() const = 0;

    DateTime Now() const { return DateTimeFromTimePoint(WallNow()); }
    std::time_t NowTimeT() const { return std::chrono::system_clock::to_time_t(WallNow()); }
};

class SystemClockImpl final : public Clock {
public:
    std::chrono::system_clock::time_point WallNow() const override;
    std::uint32_t TickCount() const override;
};

Clock& SystemClock();
// The clock the program uses; the system clock unless a test installed another.
Clock& AppClock();
// Installs a clock (nullptr restores the system clock). Call before threads start.
void SetAppClock(Clock* clock);

} // namespace lumen
