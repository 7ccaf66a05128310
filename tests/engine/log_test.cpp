/*
 * Tests the application log through a fake clock and temporary folders. Each entry goes to two
 * separate stores: a size-bounded ring written to the file only at CloseLog, and an in-memory view
 * list capped at kMaxLogLines that TakeLogLines drains. The tests check the file layout, with a
 * header for a new or empty file, a start line and elapsed fields, and rotation to ".old" above
 * 4194304 bytes at open and at close. They also check an all-or-nothing append on a full disk and
 * thread-safe draining. An AppLog must be alive for LogValues to keep anything; after it is
 * destroyed lines are dropped.
 */
#include "engine/log.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "core/datetime.h"
#include "core/nw_utils.h"
#include "engine/common_helpers.h"
#include "tests/support/fake_clock.h"
#include "tests/support/scoped_tmpfs.h"
#include "tests/support/temp_dir.h"

namespace lumen {
namespace {

using namespace std::chrono_literals;
using test::FakeClock;
using test::TempDir;

// The wall-clock part of an entry, short date and long time joined by a space; the tests rebuild
// expected lines from it because the fake clock's wall time does not move when ticks advance.
std::string Stamp(const FakeClock& clock) {
    return FormatShortDate(clock.Now()) + " " + FormatLongTime(clock.Now());
}

// Truncates and fills the file with `size` copies of `fill`, giving exact byte counts for the
// rotation boundaries.
void WriteSizedFile(const std::string& name, std::size_t size, char fill = 'x') {
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out << std::string(size, fill);
}

// Splits on CRLF without a trailing empty element when the text ends in CRLF, so "a\r\n\r\nb\r\n"
// gives "a", "", "b" and the blank line after the header counts as a line.
std::vector<std::string> SplitCrLf(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t end = text.find("\r\n", pos);
        if (end == std::string::npos) {
            lines.push_back(text.substr(pos));
            break;
        }
        lines.push_back(text.substr(pos, end - pos));
        pos = end + 2;
    }
    return lines;
}

class LogTest : public ::testing::Test {
protected:
    TempDir tmp;
    FakeClock clock;
    // One file per test inside the temporary folder, so tests never share log contents.
    std::string file = tmp / "Lumenvale.log";
};

TEST_F(LogTest, FirstRunWritesHeaderStartLineAndLinesAtCloseOnly) {
    // The tick at open is 5000, yet the start line reads 0000.000: elapsed time is counted from
    // the moment the AppLog opens, not from the raw tick.
    clock.SetTick(5000);
    std::string stamp1, stamp2;
    {
        AppLog log(file, clock);
        clock.Advance(1234ms);
        stamp1 = Stamp(clock);
        LogValues({"Feed A", "Unable\tto refresh"});
        // Together with the earlier 1234 ms this brings the total to 18000000 ms after open, which
        // the elapsed field renders as "18000.000", with more than four integer digits.
        clock.Advance(std::chrono::milliseconds(18000000 - 1234));
        stamp2 = Stamp(clock);
        LogValues({"x"});
        EXPECT_FALSE(std::filesystem::exists(file)) << "nothing is written before the close";
        CloseLog();
    }
    // Tabs inside a value are written unchanged, so "Unable\tto refresh" cannot be told apart from
    // two values in the file.
    const std::string expected = "Lumenvale Log\r\n\r\n"
                                 "0000.000 : **** Logging Enabled\r\n\r\n"
                                 "0001.234 : " +
                                 stamp1 +
                                 "\tFeed A\tUnable\tto refresh\r\n"
                                 "18000.000 : " +
                                 stamp2 + "\tx\r\n";
    EXPECT_EQ(tmp.ReadFile("Lumenvale.log"), expected);
    EXPECT_FALSE(stamp1.empty());
}

TEST_F(LogTest, LaterRunAppendsItsBlockWithoutHeader) {
    tmp.WriteFile("Lumenvale.log", "Lumenvale Log\r\n\r\nold line\r\n");
    clock.SetTick(0xFFFFFC18u); // 1000 ms before the counter wraps
    {
        AppLog log(file, clock);
        // After 3000 ms the raw tick has wrapped past zero, yet the elapsed field shows 0003.000;
        // the difference from the opening tick survives the wrap.
        clock.Advance(3000ms);
        LogValues({"after the wrap"});
        CloseLog();
    }
    EXPECT_EQ(tmp.ReadFile("Lumenvale.log"), "Lumenvale Log\r\n\r\nold line\r\n"
                                             "0000.000 : **** Logging Enabled\r\n\r\n"
                                             "0003.000 : " +
                                                 Stamp(clock) + "\tafter the wrap\r\n");
}

// An existing but empty file is treated like a missing one and gets the "Lumenvale Log" header
// before the block.
TEST_F(LogTest, EmptyFileGetsTheHeader) {
    tmp.WriteFile("Lumenvale.log", "");
    {
        AppLog log(file, clock);
        CloseLog();
    }
    EXPECT_EQ(tmp.ReadFile("Lumenvale.log"), "Lumenvale Log\r\n\r\n0000.000 : **** Logging Enabled\r\n\r\n");
}

TEST_F(LogTest, FileLivesInTheDataFolder) {
    OverrideDataFolder(tmp.Path());
    EXPECT_EQ(DefaultLogFileName(), tmp.Path() + "/Lumenvale.log");
}

// Milliseconds become seconds with three decimals and at least four integer digits, followed by "
// : ". For example, 7 gives "0000.007 : " and 12345678 gives "12345.678 : ", up to the full 32-bit
// range.
TEST(LogElapsed, Field) {
    const struct {
        std::uint32_t ms;
        const char* text;
    } cases[] = {
        {0, "0000.000 : "},
        {7, "0000.007 : "},
        {1234, "0001.234 : "},
        {98765, "0098.765 : "},
        {999999, "0999.999 : "},
        {1000000, "1000.000 : "},
        {9999999, "9999.999 : "},
        {10000000, "10000.000 : "},
        {12345678, "12345.678 : "},
        {18000000, "18000.000 : "},
        {4294967295u, "4294967.295 : "},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatLogElapsed(c.ms), c.text) << c.ms;
}

TEST_F(LogTest, RingKeepsOnlyTheNewestEntriesThatFit) {
    // The wall clock stands still, so every line has the same length.
    const std::string value(150, 'v');
    // Each text is the stamp, a tab, a four-digit counter and the 150-character value; the test
    // charges kLogEntryOverhead on top of that as the ring's cost per entry.
    const std::size_t textLen = Stamp(clock).size() + 1 + 4 + value.size();
    const std::size_t cost = kLogEntryOverhead + textLen;
    const std::size_t fits = kLogBufferSize / cost;
    // Fifty more entries than fit, so the oldest 50, and the start line before them, must have
    // been pushed out of the ring.
    const int total = static_cast<int>(fits) + 50;
    {
        AppLog log(file, clock);
        for (int i = 0; i < total; ++i) {
            char num[16];
            std::snprintf(num, sizeof num, "%04d", i);
            // The tick moves by 1 ms per entry, so elapsed fields stay four digits wide and every
            // entry costs the same.
            clock.SetTick(clock.TickCount() + 1);
            LogValues({std::string(num) + value});
        }
        CloseLog();
    }
    const std::string content = tmp.ReadFile("Lumenvale.log");
    EXPECT_EQ(content.find("Logging Enabled"), std::string::npos);
    const auto lines = SplitCrLf(content);
    // Only the header and its blank line remain besides the surviving entries; "Logging Enabled"
    // is gone because the start line was evicted first.
    ASSERT_EQ(lines.size(), 2 + fits);
    EXPECT_EQ(lines[0], "Lumenvale Log");
    EXPECT_EQ(lines[1], "");
    char first[8], last[8];
    std::snprintf(first, sizeof first, "%04d", total - static_cast<int>(fits));
    std::snprintf(last, sizeof last, "%04d", total - 1);
    EXPECT_NE(lines[2].find(std::string("\t") + first + value), std::string::npos) << lines[2];
    EXPECT_NE(lines.back().find(std::string("\t") + last + value), std::string::npos) << lines.back();
    // These two checks pin `fits` as the largest whole count of entries that fits the buffer.
    EXPECT_LE(fits * cost, kLogBufferSize);
    EXPECT_GT((fits + 1) * cost, kLogBufferSize);
}

TEST_F(LogTest, EntryLargerThanTheBufferIsNotStoredButStillShown) {
    {
        AppLog log(file, clock);
        // An entry as large as the whole buffer cannot fit beside its overhead; it is dropped from
        // the file ring but still reaches the view list.
        LogValues({std::string(kLogBufferSize, 'x')});
        LogValues({"small"});
        EXPECT_EQ(TakeLogLines().size(), 2u);
        CloseLog();
    }
    const auto lines = SplitCrLf(tmp.ReadFile("Lumenvale.log"));
    // Header, blank line, start line, blank line and "small": the oversized entry did not evict
    // the start line.
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[2], "0000.000 : **** Logging Enabled");
    EXPECT_EQ(lines[3], "");
    EXPECT_EQ(lines[4], "0000.000 : " + Stamp(clock) + "\tsmall");
}

TEST_F(LogTest, RotationBoundaryAtOpen) {
    const struct {
        std::size_t size;
        bool rotated;
    } cases[] = {{4194304, false}, {4194305, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        WriteSizedFile(file, c.size);
        tmp.WriteFile("Lumenvale.log.old", "older");
        { AppLog log(file, clock); }
        if (c.rotated) {
            EXPECT_FALSE(std::filesystem::exists(file));
            EXPECT_EQ(std::filesystem::file_size(file + ".old"), c.size);
        } else {
            EXPECT_EQ(std::filesystem::file_size(file), c.size);
            EXPECT_EQ(tmp.ReadFile("Lumenvale.log.old"), "older");
        }
    }
}

TEST_F(LogTest, CloseRotatesTheFileItMadeTooLargeAndNextCloseStartsAfresh) {
    // 4194300 bytes is under the limit at open, but the 35-byte start block written at close takes
    // it past 4194304, so the close rotates the file.
    WriteSizedFile(file, 4194300);
    {
        AppLog log(file, clock);
        CloseLog();
    }
    EXPECT_FALSE(std::filesystem::exists(file));
    const std::string old = tmp.ReadFile("Lumenvale.log.old");
    EXPECT_EQ(old.size(), 4194300 + std::string("0000.000 : **** Logging Enabled\r\n\r\n").size());
    {
        AppLog log(file, clock);
        CloseLog();
    }
    // Because the file was rotated away, the next run finds no file and writes a fresh header.
    EXPECT_EQ(tmp.ReadFile("Lumenvale.log"), "Lumenvale Log\r\n\r\n0000.000 : **** Logging Enabled\r\n\r\n");
}

TEST_F(LogTest, RotateLeavesAMissingFileAlone) {
    RotateLogIfLarge(file);
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_FALSE(std::filesystem::exists(file + ".old"));
}

// A close flushes the ring once; lines logged afterwards still reach the view list, and a second
// CloseLog adds nothing to the file.
TEST_F(LogTest, LinesAfterCloseStayInMemory) {
    {
        AppLog log(file, clock);
        CloseLog();
        LogValues({"late"});
        CloseLog();
        EXPECT_EQ(TakeLogLines(), std::vector<std::string>{Stamp(clock) + "\tlate"});
    }
    EXPECT_EQ(tmp.ReadFile("Lumenvale.log"), "Lumenvale Log\r\n\r\n0000.000 : **** Logging Enabled\r\n\r\n");
}

TEST_F(LogTest, WriteFailureIsSwallowed) {
    AppLog log(tmp / "missing-folder/Lumenvale.log", clock);
    LogValues({"a"});
    EXPECT_NO_THROW(CloseLog());
    // Writing into a folder that does not exist fails quietly and never creates the folder.
    EXPECT_FALSE(tmp.Exists("missing-folder"));
}

TEST_F(LogTest, AFullDiskKeepsTheFileAsItWasAndTheLinesInTheView) {
    // A disk of 16 pages: the earlier runs' log takes one, a filler all but
    // one of the rest, so this run's block fits only in part.
    const std::string folder = tmp / "small";
    // The tmpfs mount needs privileges; without them the test is skipped, not failed.
    test::ScopedTmpfs disk(folder, 16 * 4096);
    if (!disk.Mounted())
        GTEST_SKIP() << disk.Why();
    const std::string logFile = folder + "/Lumenvale.log";
    const std::string earlier = "Lumenvale Log\r\n\r\n0000.000 : **** Logging Enabled\r\n\r\n";
    WriteSizedFile(folder + "/filler", 14 * 4096);
    {
        std::ofstream out(logFile, std::ios::binary);
        out << earlier;
    }
    // 14 filler pages and one page of earlier log leave exactly one free page of 4096 bytes, while
    // 100 entries of more than 100 bytes each need far more.
    ASSERT_EQ(GetDiskFreeBytes(folder), 4096);

    AppLog log(logFile, clock);
    std::vector<std::string> shown;
    for (int i = 0; i < 100; ++i) {
        const std::string value = "line " + std::to_string(i) + " " + std::string(100, 'x');
        LogValues({value});
        shown.push_back(Stamp(clock) + "\t" + value);
    }
    EXPECT_EQ(TakeLogLines(), shown);
    log.Close();

    // No half block for the next run to append to.
    EXPECT_EQ(tmp.ReadFile("small/Lumenvale.log"), earlier);
}

TEST_F(LogTest, LogLinesHoldTheTextWithoutElapsedFieldUnderTheirLock) {
    AppLog log(file, clock);
    LogValues({"one"});
    LogValues({"two", "2"});
    std::vector<std::string> seen;
    {
        // LogLines hides no lock of its own; a direct reader must hold LogLinesLock, and clearing
        // the list here is why TakeLogLines then returns nothing.
        std::lock_guard lock(LogLinesLock());
        seen.assign(LogLines().begin(), LogLines().end());
        LogLines().clear();
    }
    // View lines carry the stamp and the tab-joined values, but no elapsed field.
    EXPECT_EQ(seen, (std::vector<std::string>{Stamp(clock) + "\tone", Stamp(clock) + "\ttwo\t2"}));
    EXPECT_TRUE(TakeLogLines().empty());
}

TEST_F(LogTest, LogLinesKeepTheNewestWhenNobodyDrainsThem) {
    AppLog log(file, clock);
    // Five lines more than the cap, so the oldest five, "0" to "4", are dropped and "5" becomes
    // the front.
    const int total = static_cast<int>(kMaxLogLines) + 5;
    for (int i = 0; i < total; ++i)
        LogValues({std::to_string(i)});
    const auto lines = TakeLogLines();
    ASSERT_EQ(lines.size(), kMaxLogLines);
    EXPECT_EQ(lines.front(), Stamp(clock) + "\t5");
    EXPECT_EQ(lines.back(), Stamp(clock) + "\t" + std::to_string(total - 1));
}

TEST_F(LogTest, WithoutAnOpenLogLinesAreDropped) {
    { AppLog log(file, clock); }
    LogValues({"nobody listens"});
    EXPECT_TRUE(TakeLogLines().empty());
    EXPECT_NO_THROW(CloseLog());
    EXPECT_FALSE(std::filesystem::exists(file));
}

TEST_F(LogTest, ConcurrentWritersAndDrainerLoseNoLine) {
    AppLog log(file, clock);
    constexpr int kThreads = 8, kPerThread = 500;
    std::atomic<int> running{kThreads};
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t)
        writers.emplace_back([t, &running] {
            for (int i = 0; i < kPerThread; ++i)
                LogValues({"T" + std::to_string(t), std::to_string(i)});
            --running;
        });
    std::vector<std::string> drained;
    // The drainer races the writers. Lines taken here plus the final take after join must add up
    // to every line written, with none lost or duplicated.
    while (running > 0) {
        auto part = TakeLogLines();
        drained.insert(drained.end(), part.begin(), part.end());
    }
    for (auto& w : writers)
        w.join();
    auto rest = TakeLogLines();
    drained.insert(drained.end(), rest.begin(), rest.end());
    ASSERT_EQ(drained.size(), static_cast<std::size_t>(kThreads * kPerThread));
    std::vector<int> next(kThreads, 0);
    const std::string prefix = Stamp(clock) + "\tT";
    for (const std::string& line : drained) {
        ASSERT_EQ(line.rfind(prefix, 0), 0u) << line;
        const std::size_t tab = line.find('\t', prefix.size());
        const int t = std::stoi(line.substr(prefix.size(), tab - prefix.size()));
        // Lines of different threads may interleave, but each thread's own counters must come out
        // in the order they were logged.
        EXPECT_EQ(std::stoi(line.substr(tab + 1)), next[t]++) << "lines of one thread keep their order";
    }
    CloseLog();
    const auto fileLines = SplitCrLf(tmp.ReadFile("Lumenvale.log"));
    // The file ring is separate from the drained view list, so the file still holds entries even
    // though every view line was taken.
    EXPECT_GT(fileLines.size(), 2u);
}

} // namespace
} // namespace lumen
