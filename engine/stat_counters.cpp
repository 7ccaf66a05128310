// The download statistics' counters by feed and by calendar and clock parts,
// loaded from and saved to "stats.dat".
#include "engine/stat_counters.h"

#include "platform/ascii_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <exception>
#include <system_error>

#include "core/clock.h"
#include "core/log_sink.h"
#include "engine/engine.h"
#include "core/nw_utils.h"
#include "engine/common_helpers.h"

namespace lumen {

namespace {

// Only ASCII A to Z are lowered. Every other byte, including each byte of a UTF-8 sequence,
// compares as itself, so counter names that differ only in ASCII case are one counter.
unsigned char FoldCase(char c) {
    const auto u = static_cast<unsigned char>(c);
    return (u >= 'A' && u <= 'Z') ? static_cast<unsigned char>(u + ('a' - 'A')) : u;
}

// 24 bytes hold the longest 64-bit value (20 characters with its minus sign), so to_chars cannot
// run out of room and r.ptr marks the end of the digits.
std::string IntText(std::int64_t value) {
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, value);
    return std::string(buf, r.ptr);
}

// The whole text must be a decimal integer.
bool ParseInt64(const std::string& text, std::int64_t& value) {
    const char* end = text.data() + text.size();
    const auto r = std::from_chars(text.data(), end, value);
    // from_chars alone accepts a valid leading part such as "12x", and requiring ptr == end
    // rejects it. A value outside the 64-bit range fails with an error code. A leading minus is
    // accepted, a plus is not.
    return r.ec == std::errc() && r.ptr == end && !text.empty();
}

// Three ints are always passed, whatever the format uses. The 64-byte buffer is far longer than
// any of the short names built in AddDownload.
std::string Printf2(const char* format, int a, int b = 0, int c = 0) {
    char buf[64];
    std::snprintf(buf, sizeof buf, format, a, b, c);
    return buf;
}

// Counters are 64-bit and wrap instead of overflowing on absurd stored values.
std::int64_t WrappingAdd(std::int64_t a, std::int64_t b) {
    // Unsigned addition is defined modulo 2^64, so the sum wraps where signed addition would be
    // undefined behaviour.
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) + static_cast<std::uint64_t>(b));
}

} // namespace

// This is a case-insensitive ordering for the map. "Bytes.feed.1" and "bytes.Feed.1" are
// equivalent keys, so try_emplace adds to the one already stored.
bool TStatCounters::NameLess::operator()(const std::string& a, const std::string& b) const {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                        [](char x, char y) { return FoldCase(x) < FoldCase(y); });
}

template <class Visit> void TStatCounters::ForEachWithPrefix(const std::string& prefix, Visit visit) const {
    std::lock_guard lock(m_lock);
    if (m_closed)
        return;
    // The prefix sorts before every name that begins with it, and those names
    // follow it without a gap.
    for (auto it = m_counters.lower_bound(prefix);
         it != m_counters.end() && StartsWithAscii(it->first, prefix); ++it)
        visit(it->first.substr(prefix.size()), it->second);
}

void TStatCounters::AddLocked(const std::string& name, std::int64_t value, DateTime now) {
    // An empty map means nothing has been counted since an empty or missing file was loaded.
    // FirstHit then records the day number of the first count (now without its time part),
    // inserted before the counter itself.
    if (m_counters.empty())
        m_counters.emplace("FirstHit", static_cast<std::int64_t>(std::floor(now)));
    // In one search, try_emplace stores value under a new name or finds the existing counter,
    // which is then increased.
    auto [it, inserted] = m_counters.try_emplace(name, value);
    if (!inserted)
        it->second = WrappingAdd(it->second, value);
    m_dirty = true;
}

void TStatCounters::Add(const std::string& name, std::int64_t value) {
    const DateTime now = AppClock().Now();
    std::lock_guard lock(m_lock);
    if (!m_closed)
        AddLocked(name, value, now);
}

void TStatCounters::AddDownload(int feedID, std::int64_t bytes) {
    const DateTime now = AppClock().Now();
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, msec = 0;
    DecodeDate(now, year, month, day);
    DecodeTime(now, hour, minute, second, msec);
    // The seven calendar and clock names are built before the lock is taken. For 9 March 2006 at
    // 14:05 they are Year.2006, YearMonth.2006.03, Month.03, Day.09, Hour.14, Date.20060309 and a
    // Weekday name from DayOfWeek.
    const std::string parts[] = {
        "Year." + IntText(year),
        Printf2("YearMonth.%d.%.2d", year, month),
        Printf2("Month.%.2d", month),
        Printf2("Day.%.2d", day),
        Printf2("Hour.%.2d", hour),
        Printf2("Date.%.4d%.2d%.2d", year, month, day),
        "Weekday." + IntText(DayOfWeek(now)),
    };
    const std::string feed = "Feed." + IntText(feedID);

    std::lock_guard lock(m_lock);
    if (m_closed)
        return;
    // All eighteen counters change under one lock, so a reader never sees a download counted in
    // some and not others. Each of the nine count names gets 1, and its "Bytes." twin gets bytes.
    AddLocked("Downloads", 1, now);
    AddLocked("Bytes.Downloads", bytes, now);
    AddLocked(feed, 1, now);
    AddLocked("Bytes." + feed, bytes, now);
    for (const auto& part : parts)
        AddLocked(part, 1, now);
    for (const auto& part : parts)
        AddLocked("Bytes." + part, bytes, now);
}

std::int64_t TStatCounters::GetCounter(const std::string& name) const {
    std::lock_guard lock(m_lock);
    // After Close every read returns 0, the same as for a missing counter.
    if (m_closed)
        return 0;
    const auto it = m_counters.find(name);
    return it == m_counters.end() ? 0 : it->second;
}

std::vector<FeedBytes> TStatCounters::FeedsByBytes() const {
    std::vector<FeedBytes> result;
    // rest is the text after "Bytes.Feed.". The range check keeps the cast to int from truncating
    // a number too large for a feed ID.
    ForEachWithPrefix("Bytes.Feed.", [&](const std::string& rest, std::int64_t value) {
        std::int64_t feedID = 0;
        // A hand-edited name that carries no feed number is not a feed.
        if (ParseInt64(rest, feedID) && feedID >= INT32_MIN && feedID <= INT32_MAX)
            result.push_back({static_cast<int>(feedID), value});
    });
    // The walk is in name order; reversing it first and then sorting stably
    // puts the later name first among equal byte counts.
    std::reverse(result.begin(), result.end());
    // Example: Bytes.Feed.12 and Bytes.Feed.3 both hold 100. Name order visits 12 then 3, the
    // reverse gives 3 then 12, and the stable sort keeps 3 first.
    std::stable_sort(result.begin(), result.end(),
                     [](const FeedBytes& a, const FeedBytes& b) { return a.bytes < b.bytes; });
    return result;
}

int TStatCounters::CountDays() const {
    int count = 0;
    // Each download adds to one Bytes.Date.yyyymmdd counter per local day, so the number of such
    // names is the number of days with downloads.
    ForEachWithPrefix("Bytes.Date.", [&](const std::string&, std::int64_t) { ++count; });
    return count;
}

std::vector<MonthBytes> TStatCounters::BytesByMonth() const {
    std::vector<MonthBytes> result;
    ForEachWithPrefix("Bytes.YearMonth.", [&](const std::string& rest, std::int64_t value) {
        result.push_back({rest, value});
    });
    return result;
}

void TStatCounters::LoadFromFile(const std::string& fileName) {
    const std::string name = fileName.empty() ? DefaultStatsFileName() : fileName;
    // Lines are parsed into a local map without the lock, and the lock is taken only to swap the
    // result in.
    CounterMap counters;
    if (FileExists(name)) {
        std::string text;
        // A read failure is logged and leaves text empty, so the load ends with no counters
        // instead of throwing.
        try {
            text = ReadFileToString(name);
        } catch (const std::exception& e) {
            LogValues({"Statistics", "Cannot read " + name + ": " + e.what()});
        }
        std::size_t pos = 0;
        int lineNo = 0;
        while (pos < text.size()) {
            // A last line without a newline is still read. After a final newline pos equals the
            // size and the loop ends, so no empty line is reported.
            std::size_t end = text.find('\n', pos);
            if (end == std::string::npos)
                end = text.size();
            std::string line = text.substr(pos, end - pos);
            pos = end + 1;
            ++lineNo;
            // SaveLocked ends lines with CR LF, and the CR is dropped before the value is parsed.
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            // The name is everything before the first tab and may not be empty, and the rest must
            // be a whole integer. A line without a tab, such as an empty one, is logged and
            // skipped. A name equal, ignoring case, to one already read is skipped, and the first
            // value is kept.
            const std::size_t tab = line.find('\t');
            std::int64_t value = 0;
            // A damaged line costs that counter only, never the start of the program.
            if (tab == std::string::npos || tab == 0 || !ParseInt64(line.substr(tab + 1), value) ||
                !counters.emplace(line.substr(0, tab), value).second)
                LogValues({"Statistics", "Skipped unreadable line " + IntText(lineNo) + " of " + name});
        }
    }
    std::lock_guard lock(m_lock);
    // This replaces every counter, including any counted before the load, and clears m_dirty
    // because memory now matches the file.
    m_counters = std::move(counters);
    m_dirty = false;
}

void TStatCounters::SaveLocked(const std::string& fileName) {
    std::string text;
    // Map order is the case-insensitive name order, so the file lists counters sorted: one name, a
    // tab and the value per line, in the format LoadFromFile reads.
    for (const auto& [name, value] : m_counters)
        text += name + "\t" + IntText(value) + "\r\n";
    // Private like the settings file: it tells what the user listens to.
    WriteFileAtomic(fileName.empty() ? DefaultStatsFileName() : fileName, text, 0600);
    // This is reached only when the write returned; if it throws, m_dirty stays set.
    m_dirty = false;
}

void TStatCounters::SaveToFile(const std::string& fileName) {
    // The lock is held for the whole write, so counts from other threads wait until the file is
    // replaced.
    std::lock_guard lock(m_lock);
    SaveLocked(fileName);
}

bool TStatCounters::Dirty() const {
    std::lock_guard lock(m_lock);
    return m_dirty;
}

void TStatCounters::Close(const std::string& fileName) {
    std::lock_guard lock(m_lock);
    if (m_closed)
        return;
    // Closed is set before the save, so later counts and reads are ignored even when the save
    // fails.
    m_closed = true;
    // When nothing changed since the last load or save, the file already matches memory.
    if (!m_dirty)
        return;
    try {
        SaveLocked(fileName);
    } catch (const std::exception& e) {
        LogValues({"Statistics", std::string("Cannot save the statistics: ") + e.what()});
    }
}

std::string DefaultStatsFileName() {
    return GetDataFolder() + "stats.dat";
}

TStatCounters& Stats() {
    // While an engine runs, its counters are used. Otherwise one object is created on the first
    // call and kept for the rest of the run.
    if (Engine* engine = RunningEngineIfAny())
        return engine->Stats();
    // Never destroyed: threads still finishing at exit may count into it.
    static auto* stats = new TStatCounters;
    return *stats;
}

void LoadStats(const std::string& fileName) {
    Stats().LoadFromFile(fileName);
}

void FreeStats(const std::string& fileName) {
    Stats().Close(fileName);
}

} // namespace lumen
