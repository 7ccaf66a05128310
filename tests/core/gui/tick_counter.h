#pragma once
// Waits counted in a timer's ticks instead of in wall time: a test that checks
// that something did not happen lets the timers that could make it happen tick
// a few times, however slow or busy the machine is.
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

namespace lumen::test {

// Counts a timer's ticks from its making on. A tick counts after the handlers
// connected before the counter have run.
class TickCounter {
public:
    explicit TickCounter(QTimer& timer) : m_spy(&timer, &QTimer::timeout) {}
    int Count() const { return static_cast<int>(m_spy.count()); }
    // Handles events until the count reaches total; false when it does not
    // within timeoutMs.
    bool WaitForCount(int total, int timeoutMs = 10000) {
        return QTest::qWaitFor([&] { return Count() >= total; }, timeoutMs);
    }
    // The same for n more ticks from now.
    bool WaitFor(int n, int timeoutMs = 10000) { return WaitForCount(Count() + n, timeoutMs); }

private:
    QSignalSpy m_spy;
};

// Handles events while a timer of the caller's own ticks n times at
// intervalMs: as long as a stopped timer of that interval would have needed
// to tick n times.
inline bool WaitTicksOf(int intervalMs, int n, int timeoutMs = 10000) {
    QTimer probe;
    probe.setInterval(intervalMs);
    TickCounter ticks(probe);
    probe.start();
    return ticks.WaitFor(n, timeoutMs);
}

} // namespace lumen::test
