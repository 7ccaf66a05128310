#pragma once
// Download statistics: named 64-bit counters by feed and by calendar and clock
// parts, stored as "stats.dat" in the data folder. One global set lives for the
// whole run; pool threads count into it while the main thread reads it.
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "core/datetime.h"

namespace lumen {

struct FeedBytes {
    int feedID = 0;
    std::int64_t bytes = 0;
};

struct MonthBytes {
    std::string month; // "yyyy.mm"
    std::int64_t bytes = 0;
};

class TStatCounters {
public:
    // Adds value to the named counter, creating it when missing. The first
    // count ever also sets "FirstHit" to today's day number.
    void Add(const std::string& name, std::int64_t value);
    // Counts one finished download of a subscription, at the local time now.
    void AddDownload(int feedID, std::int64_t bytes);
    // 0 for a counter that does not exist.
    std::int64_t GetCounter(const std::string& name) const;
    // Every "Bytes.Feed." counter, ascending by bytes; among equal byte counts
    // the one whose counter name sorts later comes first.
    std::vector<FeedBytes> FeedsByBytes() const;
    // Days with at least one download.
    int CountDays() const;
    // Every "Bytes.YearMonth." counter, ascending by year and month.
    std::vector<MonthBytes> BytesByMonth() const;

    // An empty fileName means DefaultStatsFileName(). Unreadable lines are
    // skipped and logged; a missing file leaves the counters empty. Never throws.
    void LoadFromFile(const std::string& fileName = {});
    // Replaces the file atomically. Throws TNWException when it cannot be written.
    void SaveToFile(const std::string& fileName = {});
    bool Dirty() const;

    // The final save at shutdown: saves when something changed (a failure is
    // logged), then ignores every later count and read. The object stays
    // valid, so download threads that still finish cannot touch freed memory.
    void Close(const std::string& fileName = {});

private:
    // Counter names are compared without regard to (ASCII) case.
    struct NameLess {
        bool operator()(const std::string& a, const std::string& b) const;
    };
    using CounterMap = std::map<std::string, std::int64_t, NameLess>;

    void AddLocked(const std::string& name, std::int64_t value, DateTime now);
    void SaveLocked(const std::string& fileName);
    // Under the lock, unless closed: visit(rest of the name, value) for every
    // counter whose name starts with prefix, in name order.
    template <class Visit> void ForEachWithPrefix(const std::string& prefix, Visit visit) const;

    mutable std::mutex m_lock;
    CounterMap m_counters;
    bool m_dirty = false;
    bool m_closed = false;
};

// GetDataFolder() + "stats.dat".
std::string DefaultStatsFileName();

// The running engine's counters; without an engine, a set of its own.
TStatCounters& Stats();
// Start-up: loads the program's counters (before anything else counts).
void LoadStats(const std::string& fileName = {});
// Shutdown: the final save of the program's counters.
void FreeStats(const std::string& fileName = {});

} // namespace lumen
