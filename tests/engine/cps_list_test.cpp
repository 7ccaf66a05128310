/*
 * Tests TCPSList, which keeps (Tick, Rate) samples from the last 5000 ms and reports a central
 * rate over them. Each Add drops samples whose age, the unsigned difference from the new tick,
 * exceeds the window, so ages stay right across the wrap of the 32-bit tick counter. The new
 * sample is always kept. Central is checked against a fixed table, and one test drives Add and
 * Central from several threads.
 */
#include "engine/cps_list.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <thread>
#include <vector>

namespace lumen {
namespace {

std::vector<std::uint32_t> Ticks(TCPSList& list) {
    // Reads the samples through Count and Item, oldest first.
    std::vector<std::uint32_t> out;
    for (std::size_t i = 0; i < list.Count(); ++i)
        out.push_back(list.Item(i).Tick);
    return out;
}

TEST(CPSList, WindowDropsSamplesOlderThanFiveSeconds) {
    TCPSList list;
    EXPECT_EQ(list.Window(), 5000u);
    // Samples arrive every 600 ms from 0 to 5400. At 5400 the sample at 0 is 5400 ms old and is
    // dropped, and the sample at 6000 likewise drops the one at 600.
    for (std::uint32_t t = 0; t <= 5400; t += 600)
        list.Add(t, 100);
    // The sample at 0 went already when the one at 5400 came (age 5400 ms).
    EXPECT_EQ(list.Item(0).Tick, 600u);
    list.Add(6000, 100);
    EXPECT_EQ(Ticks(list),
              (std::vector<std::uint32_t>{1200, 1800, 2400, 3000, 3600, 4200, 4800, 5400, 6000}));
}

TEST(CPSList, SampleExactlyAtTheWindowStays) {
    const struct {
        std::uint32_t first, second;
        std::size_t kept;
    } cases[] = {
        {0, 5000, 2},
        {0, 5001, 1},
        {0xFFFFF000u, 0xFFFFF000u + 5000u, 2}, // across the wrap of the tick counter
        {0xFFFFF000u, 0xFFFFF000u + 5001u, 1},
        {0xFFFFFFFFu, 0, 2},
    };
    // In the last case the age is 1, because 0 minus 0xFFFFFFFF wraps to 1 in unsigned arithmetic.
    for (const auto& c : cases) {
        TCPSList list;
        list.Add(c.first, 1);
        list.Add(c.second, 2);
        EXPECT_EQ(list.Count(), c.kept) << c.first << " " << c.second;
        EXPECT_EQ(list.Item(list.Count() - 1).Rate, 2) << "the new sample always stays";
    }
}

TEST(CPSList, AfterAWrapOlderSamplesGoByTheirAge) {
    TCPSList list;
    list.Add(0xFFFFE000u, 1); // 8192 ms before the wrap
    list.Add(0xFFFFF800u, 2); // 2048 ms before it
    list.Add(1000, 3);        // 3048 ms after the second
    EXPECT_EQ(Ticks(list), (std::vector<std::uint32_t>{0xFFFFF800u, 1000}));
}

TEST(CPSList, CentralValue) {
    const struct {
        std::vector<std::int64_t> rates;
        std::int64_t central;
    } cases[] = {
        {{}, 0},
        {{7}, 7},
        {{10, 21}, 16}, // 15.5 to the even 16
        {{10, 13}, 12}, // 11.5 to the even 12
        {{10, 11}, 10}, // 10.5 to the even 10
        {{21, 10}, 16},
        {{10, 20, 30}, 15},
        {{30, 10, 20}, 15},
        {{10, 20, 30, 40}, 30},
        {{40, 30, 20, 10}, 30},
        {{1, 2, 3, 4, 5}, 2}, // (2 + 3) shifted right by one
        {{1, 2, 4, 8, 16, 32}, 8},
        {{5, 5, 5, 5, 5, 5, 5}, 5},
        {{2147483647, 2147483647, 2147483647}, 2147483647},
    };
    // Ticks 100 ms apart keep every rate inside the window. Reversed lists give the same result as
    // sorted ones, and three maximal 32-bit rates come back unchanged.
    for (const auto& c : cases) {
        TCPSList list;
        std::uint32_t tick = 0;
        for (std::int64_t r : c.rates)
            list.Add(tick += 100, r);
        EXPECT_EQ(list.Central(), c.central) << ::testing::PrintToString(c.rates);
    }
}

TEST(CPSList, SamplesAndCentralFromSeveralThreads) {
    TCPSList list;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&list, t] {
            // All four threads reuse the same ticks. The checks only require that Central never
            // falls below the smallest rate written and that the list ends non-empty.
            for (std::uint32_t i = 0; i < 2000; ++i) {
                list.Add(i, 100 + t);
                EXPECT_GE(list.Central(), 100);
            }
        });
    for (auto& th : threads)
        th.join();
    EXPECT_GE(list.Count(), 1u);
}

} // namespace
} // namespace lumen
