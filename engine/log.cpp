// The application log: the ring buffer written to the log file at shutdown (a
// large file rotated first), and the lines the status pump takes.
#include "engine/log.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <filesystem>
#include <system_error>
#include <utility>

#include "core/datetime.h"
#include "engine/common_helpers.h"

namespace lumen {

namespace {

const char* const kCrLf = "\r\n";

struct LogEntry {
    std::uint32_t tick;
    std::string text;
};

// The in-memory lines of one log (or the stand-in used while none is open).
struct LineList {
    std::mutex lock;
    std::deque<std::string> lines;
};

bool WriteAll(int fd, const std::string& data) {
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

struct AppLog::State {
    std::string fileName;
    Clock* clock = nullptr;
    std::uint32_t startTick = 0;

    std::mutex bufferLock;
    std::deque<LogEntry> entries;
    std::size_t used = 0; // bytes of the ring buffer in use, overhead included
    bool closed = false;

    LineList lines;

    // Drops the oldest entries until this one fits; one larger than the whole
    // buffer is not stored.
    void AddEntry(std::string text) {
        const std::size_t cost = kLogEntryOverhead + text.size();
        if (cost > kLogBufferSize)
            return;
        std::lock_guard lock(bufferLock);
        while (used + cost > kLogBufferSize) {
            used -= kLogEntryOverhead + entries.front().text.size();
            entries.pop_front();
        }
        // The tick is read under the lock so entries stay in time order.
        entries.push_back({clock->TickCount(), std::move(text)});
        used += cost;
    }

    void AddLine(std::string text) {
        std::lock_guard lock(lines.lock);
        lines.lines.push_back(std::move(text));
        while (lines.lines.size() > kMaxLogLines)
            lines.lines.pop_front();
    }

    // A line: date and time in the user's formats, then each value after a TAB.
    void AddValues(const std::vector<std::string>& values) {
        const DateTime now = clock->Now();
        std::string text = FormatShortDate(now) + " " + FormatLongTime(now);
        for (const std::string& v : values) {
            text += '\t';
            text += v;
        }
        AddEntry(text);
        AddLine(std::move(text));
    }

    // The first call writes the buffer and empties it; later lines stay in memory.
    void Close() {
        std::deque<LogEntry> toWrite;
        {
            std::lock_guard lock(bufferLock);
            if (closed)
                return;
            closed = true;
            toWrite.swap(entries);
            used = 0;
        }
        try {
            WriteEntries(toWrite);
            RotateLogIfLarge(fileName);
        } catch (...) {
            // Nothing of the log reports an error; the entries are lost.
        }
    }

    void WriteEntries(const std::deque<LogEntry>& toWrite) const {
        const int fd = ::open(fileName.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (fd < 0)
            return;
        // Keep another writer of the same file from interleaving with us.
        while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
        }
        std::string out;
        struct stat st {};
        const bool known = ::fstat(fd, &st) == 0;
        if (known && st.st_size == 0)
            out += GetProductName() + " Log" + kCrLf + kCrLf;
        for (const LogEntry& e : toWrite) {
            out += FormatLogElapsed(e.tick - startTick);
            out += e.text;
            out += kCrLf;
        }
        // A full disk takes part of the block: the file goes back to what it
        // held, so the next run's block never follows half a line. The lines
        // of this run were shown in the log view all the same.
        if (!WriteAll(fd, out) && known)
            while (::ftruncate(fd, st.st_size) != 0 && errno == EINTR) {
            }
        ::close(fd);
    }
};

namespace {

std::mutex g_currentLock;
std::shared_ptr<AppLog::State> g_current;

std::shared_ptr<AppLog::State> CurrentState() {
    std::lock_guard lock(g_currentLock);
    return g_current;
}

LineList& LinesWithoutLog() {
    static LineList list;
    return list;
}

// The lines of the open log; the state lives as long as its AppLog, which
// outlives every caller of LogLines (the main window).
LineList& CurrentLines() {
    std::lock_guard lock(g_currentLock);
    return g_current ? g_current->lines : LinesWithoutLog();
}

} // namespace

std::string DefaultLogFileName() {
    return GetDataFolder() + GetProductName() + ".log";
}

std::string FormatLogElapsed(std::uint32_t elapsedMs) {
    char digits[16];
    const auto res = std::to_chars(digits, digits + sizeof digits, elapsedMs);
    std::string text(digits, res.ptr);
    if (text.size() < 7)
        text.insert(0, 7 - text.size(), '0');
    text.insert(text.size() - 3, 1, '.');
    return text + " : ";
}

void RotateLogIfLarge(const std::string& fileName) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path file(fileName);
    if (!fs::is_regular_file(file, ec))
        return;
    const auto size = fs::file_size(file, ec);
    if (ec || static_cast<std::int64_t>(size) <= kLogRotateSize)
        return;
    const fs::path old(fileName + ".old");
    fs::remove(old, ec);
    fs::rename(file, old, ec);
}

AppLog::AppLog(std::string fileName, Clock& clock) : m_state(std::make_shared<State>()) {
    m_state->fileName = std::move(fileName);
    m_state->clock = &clock;
    m_state->startTick = clock.TickCount();
    // A file left too large by earlier runs goes aside before this run writes.
    RotateLogIfLarge(m_state->fileName);
    // The written line is followed by an empty one that separates the runs.
    m_state->AddEntry(std::string("**** Logging Enabled") + kCrLf);

    // The sink holds the state itself, so a thread still inside it when this
    // log goes away does not touch freed memory.
    {
        std::lock_guard lock(g_currentLock);
        g_current = m_state;
    }
    SetLogSink([state = m_state](const std::vector<std::string>& values) { state->AddValues(values); });
}

AppLog::~AppLog() {
    bool wasCurrent = false;
    {
        std::lock_guard lock(g_currentLock);
        if (g_current == m_state) {
            g_current.reset();
            wasCurrent = true;
        }
    }
    if (wasCurrent)
        SetLogSink({});
}

void AppLog::Close() {
    m_state->Close();
}

void CloseLog() {
    if (auto state = CurrentState())
        state->Close();
}

std::mutex& LogLinesLock() {
    return CurrentLines().lock;
}
std::deque<std::string>& LogLines() {
    return CurrentLines().lines;
}

std::vector<std::string> TakeLogLines() {
    LineList& list = CurrentLines();
    std::lock_guard lock(list.lock);
    std::vector<std::string> out(std::make_move_iterator(list.lines.begin()),
                                 std::make_move_iterator(list.lines.end()));
    list.lines.clear();
    return out;
}

} // namespace lumen
