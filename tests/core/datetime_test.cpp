/*
 * Tests DateTime values, counted as days from a base day with the time of day as the fraction:
 * encoding and decoding round trips, weekdays numbered 1 for Sunday through 7 for Saturday, local
 * conversion under a chosen TZ, and values outside the supported range decoding as zero. Tests
 * that change TZ hold it in a ScopedEnv and call tzset so the C library reloads the zone.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <ctime>
#include <limits>

#include "core/datetime.h"
#include "tests/support/temp_dir.h"

using namespace lumen;

TEST(DateTime, EncodeDecodeKnownDays) {
    // Day 0 is the base day, and kUnixDateDelta is the day number of the Unix epoch, which the UTC
    // check of DateTimeFromTimeT(0) relies on.
    EXPECT_EQ(EncodeDate(1899, 12, 30), 0.0);
    EXPECT_EQ(EncodeDate(1970, 1, 1), kUnixDateDelta);
    EXPECT_EQ(EncodeDate(2000, 1, 1), 36526.0);
    EXPECT_EQ(EncodeDate(2026, 12, 12), 46368.0);
    int y, m, d;
    // Round trips sample days, including 2958465, which the later test shows to be the last day
    // the type holds.
    for (double day : {1.0, 59.0, 60.0, 36526.0, 36585.0, 46368.0, 2958465.0}) {
        DecodeDate(day, y, m, d);
        EXPECT_EQ(EncodeDate(y, m, d), day);
    }
    DecodeDate(36585.0, y, m, d); // 2000-02-29
    EXPECT_EQ(y * 10000 + m * 100 + d, 20000229);
    // Invalid fields throw EConvertError instead of rolling over into the next day or month.
    EXPECT_THROW(EncodeDate(2001, 2, 29), EConvertError);
    EXPECT_THROW(EncodeTime(24, 0, 0, 0), EConvertError);
}

TEST(DateTime, TimeOfDayAndWeekday) {
    const DateTime t = EncodeDate(2026, 12, 12) + EncodeTime(13, 45, 30, 250);
    int h, mi, s, ms;
    DecodeTime(t, h, mi, s, ms);
    EXPECT_EQ(h, 13);
    EXPECT_EQ(mi, 45);
    EXPECT_EQ(s, 30);
    EXPECT_EQ(ms, 250);
    EXPECT_EQ(DayOfWeek(EncodeDate(2026, 12, 12)), 7); // a Saturday
    EXPECT_EQ(DayOfWeek(EncodeDate(2026, 12, 13)), 1); // Sunday
}

TEST(DateTime, LocalConversionFollowsTheZoneOfThatDate) {
    lumen::test::ScopedEnv env;
    env.Set("TZ", "Europe/Berlin");
    // Without tzset the new TZ would not take effect in the conversions below.
    tzset();
    // 2026-07-01 10:00 UTC is 12:00 in summer; 2026-01-01 10:00 UTC is 11:00 in winter.
    const std::time_t summer = 1782900000; // 2026-07-01T10:00:00Z
    const std::time_t winter = 1767261600; // 2026-01-01T10:00:00Z
    int h, mi, s, ms;
    DecodeTime(DateTimeFromTimeT(summer), h, mi, s, ms);
    EXPECT_EQ(h, 12);
    DecodeTime(DateTimeFromTimeT(winter), h, mi, s, ms);
    EXPECT_EQ(h, 11);
    // Converting back gives the exact time_t in both seasons, so the offset of each date is
    // applied both ways.
    EXPECT_EQ(TimeTFromDateTime(DateTimeFromTimeT(summer)), summer);
    EXPECT_EQ(TimeTFromDateTime(DateTimeFromTimeT(winter)), winter);
    env.Set("TZ", "UTC");
    tzset();
    EXPECT_EQ(DateTimeFromTimeT(0), kUnixDateDelta);
}

// Values that hold no date (a damaged stored date, say) decode as 0 and never
// reach a conversion to an integer that would be undefined.
TEST(DateTime, ValuesWithoutADateDecodeAsZero) {
    // NaN, both infinities, huge values, one day past the last (2958466) and one before the first
    // (-693594).
    const double cases[] = {std::nan(""),
                            std::numeric_limits<double>::infinity(),
                            -std::numeric_limits<double>::infinity(),
                            1e30,
                            -1e30,
                            2958466.0,
                            -693594.0};
    for (const double dt : cases) {
        SCOPED_TRACE(dt);
        int y = -1, m = -1, d = -1;
        DecodeDate(dt, y, m, d);
        EXPECT_EQ(y, 0);
        EXPECT_EQ(m, 0);
        EXPECT_EQ(d, 0);
        EXPECT_EQ(DayOfWeek(dt), 0);
        // A value without a date gives the tm of the base day; tm_year counts from 1900.
        const std::tm tm = LocalTmFromDateTime(dt);
        EXPECT_EQ(tm.tm_year, -1); // 1899
        EXPECT_EQ(tm.tm_mon, 11);  // December
        EXPECT_EQ(tm.tm_mday, 30);
        EXPECT_EQ(tm.tm_wday, 6); // a Saturday
    }
    int h = -1, mi = -1, s = -1, ms = -1;
    DecodeTime(std::nan(""), h, mi, s, ms);
    EXPECT_EQ(h + mi + s + ms, 0);
    // The first and the last day still decode.
    int y, m, d;
    // The first day and midday of the last day still decode; the fraction does not push the last
    // day over the end.
    DecodeDate(-693593.0, y, m, d);
    EXPECT_EQ(y * 10000 + m * 100 + d, 10101);
    DecodeDate(2958465.5, y, m, d);
    EXPECT_EQ(y * 10000 + m * 100 + d, 99991231);
    EXPECT_EQ(DayOfWeek(2958465.0), 6); // 9999-12-31 is a Friday
}

TEST(DateTime, MomentsPastTheYear9999GiveZero) {
    lumen::test::ScopedEnv env;
    env.Set("TZ", "UTC");
    tzset();
    // 10000-01-01T12:00:00Z and later: no DateTime holds them.
    for (const std::time_t t :
         {std::time_t{253402344000}, std::time_t{253402300799} + 1, std::numeric_limits<std::time_t>::max()})
        EXPECT_EQ(DateTimeFromTimeT(t), 0.0) << t;
    // The last second of 9999 still converts.
    EXPECT_NEAR(DateTimeFromTimeT(253402300799), 2958465.0 + 86399.0 / 86400.0, 1e-9);
}
