#include <gtest/gtest.h>

#include "core/datetime.h"
#include "tests/support/temp_dir.h"

using namespace lumen;

TEST(DateTime, EncodeDecodeKnownDays) {
    EXPECT_EQ(EncodeDate(1899, 12, 30), 0.0);
    EXPECT_EQ(EncodeDate(1970, 1, 1), kUnixDateDelta);
    EXPECT_EQ(EncodeDate(2000, 1, 1), 36526.0);
    EXPECT_EQ(EncodeDate(2026, 12, 12), 46368.0);
    int y, m, d;
    for (double day : {1.0, 59.0, 60.0, 36526.0, 36585.0, 46368.0, 2958465.0}) {
        DecodeDate(day, y, m, d);
        EXPECT_EQ(EncodeDate(y, m, d), day);
    }
    DecodeDate(36585.0, y, m, d); // 2000-02-29
    EXPECT_EQ(y * 10000 + m * 100 + d, 20000229);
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
    tzset();
    // 2026-07-01 10:00 UTC is 12:00 in summer; 2026-01-01 10:00 UTC is 11:00 in winter.
    const std::time_t summer = 1782900000; // 2026-07-01T10:00:00Z
    const std::time_t winter = 1767261600; // 2026-01-01T10:00:00Z
    int h, mi, s, ms;
    DecodeTime(DateTimeFromTimeT(summer), h, mi, s, ms);
    EXPECT_EQ(h, 12);
    DecodeTime(DateTimeFromTimeT(winter), h, mi, s, ms);
    EXPECT_EQ(h, 11);
    EXPECT_EQ(TimeTFromDateTime(DateTimeFromTimeT(summer)), summer);
    EXPECT_EQ(TimeTFromDateTime(DateTimeFromTimeT(winter)), winter);
    env.Set("TZ", "UTC");
    tzset();
    EXPECT_EQ(DateTimeFromTimeT(0), kUnixDateDelta);
}
