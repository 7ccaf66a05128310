// Refused connections told by cause, at a bounded rate.
#include "engine/web/web_refusal_log.h"

#include <string>

#include "core/log_sink.h"

namespace lumen {

// Keeps a fixed array of counters indexed by cause. A refusal is written at once when its cause
// has never been written or its interval has passed since that cause's last line; otherwise it
// stays counted until Flush. Write logs the count, resets it and records the time. NextDue gives
// the caller the earliest time a pending count may be flushed.
void WebRefusalLog::Count(Cause cause, uid_t uid, Clock::time_point now) {
    Counter& counter = m_counters[static_cast<std::size_t>(cause)];
    ++counter.count;
    counter.lastUid = uid;
    // With a 60 s interval and refusals at 0, 10 and 30 s, the first is written at 0 and the other
    // two wait for a Flush at 60 s or later, which reports 2.
    if (!counter.lastLine || now - *counter.lastLine >= m_interval)
        Write(cause, counter, now);
}

void WebRefusalLog::Flush(Clock::time_point now, bool all) {
    for (std::size_t i = 0; i < m_counters.size(); ++i) {
        Counter& counter = m_counters[i];
        if (counter.count > 0 && (all || !counter.lastLine || now - *counter.lastLine >= m_interval))
            Write(static_cast<Cause>(i), counter, now);
    }
}

std::optional<WebRefusalLog::Clock::time_point> WebRefusalLog::NextDue() const {
    std::optional<Clock::time_point> due;
    for (const Counter& counter : m_counters) {
        if (counter.count == 0)
            continue;
        // A counter that has never been written would be due at the clock's zero point, that is at
        // once.
        const Clock::time_point at = counter.lastLine ? *counter.lastLine + m_interval : Clock::time_point();
        if (!due || at < *due)
            due = at;
    }
    return due;
}

void WebRefusalLog::Write(Cause cause, Counter& counter, Clock::time_point now) {
    const std::string count = std::to_string(counter.count);
    const bool one = counter.count == 1;
    if (cause == Cause::OtherUser)
        LogValues({"Web server: refused " + count + (one ? " connection" : " connections") +
                       " from another user of this computer",
                   (one ? "uid " : "the last of uid ") + std::to_string(counter.lastUid)});
    else
        LogValues({"Web server: refused " + count + (one ? " connection" : " connections") +
                   " whose owner could not be told"});
    // Reset after every line, so the next line reports only the refusals that came after this one.
    counter.count = 0;
    counter.lastLine = now;
}

} // namespace lumen
