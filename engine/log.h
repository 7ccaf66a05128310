#pragma once
// The application log. Every layer adds lines with LogValues (core/log_sink.h);
// the log created at the top of main() receives them. Lines are kept in a fixed
// ring buffer that is appended to "<product>.log" in the data folder once, at
// shutdown (CloseLog), and in an in-memory list that the main window's status
// pump takes each second (LogLines under LogLinesLock).
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/log_sink.h"

namespace lumen {

// The ring buffer's size and what one entry costs beside its text (its tick,
// kind and the place and length of its text).
constexpr std::size_t kLogBufferSize = 65536;
constexpr std::size_t kLogEntryOverhead = 20;
// A log file larger than this is moved aside to "<name>.old".
constexpr std::int64_t kLogRotateSize = 4194304;
// The in-memory lines keep at most this many (the newest), so a run in which
// nothing drains them does not grow without bound.
constexpr std::size_t kMaxLogLines = 10000;

// GetDataFolder() + GetProductName() + ".log".
std::string DefaultLogFileName();

// The elapsed-time field of a written line: the milliseconds as at least seven
// digits with a point before the last three, then " : " (1234 -> "0001.234 : ").
std::string FormatLogElapsed(std::uint32_t elapsedMs);

// Moves fileName to fileName + ".old" (deleting an older ".old" first) when it
// is larger than kLogRotateSize. A missing file is left alone; errors are swallowed.
void RotateLogIfLarge(const std::string& fileName);

class AppLog {
public:
    // Opens the log: takes the start tick, moves an oversized file aside, adds
    // the start-of-logging entry and installs itself as the sink of LogValues.
    explicit AppLog(std::string fileName, Clock& clock = AppClock());
    // Removes the sink; writes nothing (CloseLog does).
    ~AppLog();
    AppLog(const AppLog&) = delete;
    AppLog& operator=(const AppLog&) = delete;

    // Appends the buffered entries to the file, then rotates it. The first call
    // writes; lines added afterwards stay in memory only. Never throws.
    void Close();

    struct State;

private:
    std::shared_ptr<State> m_state;
};

// CloseLog, LogLinesLock and LogLines act on the log that is open (the most
// recently created AppLog still alive). Without one, CloseLog does nothing and
// the lines are an empty list of their own.
void CloseLog();
std::mutex& LogLinesLock();
// Touch only while holding LogLinesLock().
std::deque<std::string>& LogLines();
// Takes every in-memory line out under LogLinesLock, oldest first.
std::vector<std::string> TakeLogLines();

} // namespace lumen
