#pragma once
// The log lines of the connections that the local web server refuses as it
// accepts them, by cause: the first of a cause at once, then at most one line
// per cause and interval with the count since its last line, so that a flood
// of refusals is told without flooding the log.
#include <sys/types.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>

namespace lumen {

class WebRefusalLog {
public:
    using Clock = std::chrono::steady_clock;

    enum class Cause {
        OtherUser,    // the peer's socket belongs to another user of this computer
        UnknownOwner, // who holds the peer's socket cannot be told
    };

    explicit WebRefusalLog(std::chrono::milliseconds interval) : m_interval(interval) {}
    // Writes what was counted and not yet told.
    ~WebRefusalLog() { Flush(Clock::now(), true); }
    WebRefusalLog(const WebRefusalLog&) = delete;
    WebRefusalLog& operator=(const WebRefusalLog&) = delete;

    // One refusal; uid for OtherUser.
    void Count(Cause cause, uid_t uid, Clock::time_point now);
    // Writes the line of each cause whose interval has passed since its last
    // line (of every cause with a count when all).
    void Flush(Clock::time_point now, bool all = false);
    // When the next line is due; nothing while nothing waits to be told.
    std::optional<Clock::time_point> NextDue() const;

private:
    struct Counter {
        std::uint64_t count = 0; // since the last line
        std::optional<Clock::time_point> lastLine;
        uid_t lastUid = 0;
    };
    void Write(Cause cause, Counter& counter, Clock::time_point now);

    const std::chrono::milliseconds m_interval;
    std::array<Counter, 2> m_counters;
};

} // namespace lumen
