#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <string>

#include <curl/curl.h>

#include "core/datetime.h"
#include "core/rfc822_date.h"
#include "tests/support/scoped_time_zone.h"

using namespace lumen;
using lumen::test::ScopedTimeZone;

namespace {
std::time_t Utc(int y, int mo, int d, int h, int mi, int s) {
    const auto days = static_cast<std::time_t>(EncodeDate(y, mo, d) - kUnixDateDelta);
    return days * 86400 + h * 3600 + mi * 60 + s;
}

DateTime Local(int y, int mo, int d, int h, int mi) {
    return EncodeDate(y, mo, d) + EncodeTime(h, mi, 0, 0);
}
} // namespace

TEST(RFC822Date, FormsFeedsUse) {
    const std::time_t apr1at8 = Utc(2008, 4, 1, 8, 0, 0);
    const std::time_t apr1at10 = Utc(2008, 4, 1, 10, 0, 0);
    struct Case {
        const char* text;
        std::time_t expected;
    } cases[] = {
        {"Tue, 01 Apr 2008 10:00:00 +0200", apr1at8},
        {"Tue, 1 Apr 2008 10:00 +0200", apr1at8},        // one-digit day, no seconds
        {"01 Apr 2008 10:00:00 +0200", apr1at8},         // no weekday
        {"Tue, 01 Apr 08 10:00:00 GMT", apr1at10},       // two-digit year
        {"Tuesday, 01 Apr 2008 10:00:00 GMT", apr1at10}, // full day name
        {"Tue, 01 April 2008 10:00:00 GMT", apr1at10},   // full month name
        {"Tue, 01 APRIL 2008 10:00:00 GMT", apr1at10},   // any case
        {"Mon, 01 Sept 2008 10:00:00 GMT", Utc(2008, 9, 1, 10, 0, 0)},
        {"Wed, 17 December 2008 10:00:00 GMT", Utc(2008, 12, 17, 10, 0, 0)},
        {"Tue, 01 Apr 2008 10:00:00 +02:00", apr1at8}, // offset with a colon
        {"Tue, 01 Apr 2008 10:00:00 -0530", Utc(2008, 4, 1, 15, 30, 0)},
        {"Tue, 01 Apr 2008 10:00:00 -05:30", Utc(2008, 4, 1, 15, 30, 0)},
        {"Tue, 01 Apr 2008 10:00:00 EST", Utc(2008, 4, 1, 15, 0, 0)},
        {"Tue, 01 Apr 2008 10:00:00 PDT", Utc(2008, 4, 1, 17, 0, 0)},
        {"Tue, 01 Apr 2008 10:00:00 UT", apr1at10},
        {"Tue, 01 Apr 2008 10:00:00 Z", apr1at10},
        {"Tue, 01 Apr 2008 10:00:00", apr1at10}, // no zone: UTC
        {"  Tue, 01 Apr 2008 10:00:00 GMT\n", apr1at10},
        {"Tue, 01 Apr 2008 10:00:00 +0200 (CEST)", apr1at8},
        {"Sat, 01 Jan 2039 00:00:00 GMT", Utc(2039, 1, 1, 0, 0, 0)},
    };
    for (const auto& c : cases) {
        std::time_t t = 0;
        EXPECT_TRUE(ParseRFC822Date(c.text, t)) << c.text;
        EXPECT_EQ(t, c.expected) << c.text;
    }
}

TEST(RFC822Date, UnreadableTextsGiveZero) {
    ScopedTimeZone tz("UTC");
    for (const char* text : {"", "   ", "garbage", "Tue, 01 Apr 2008 25:00:00 GMT", "10:00:00", "April 2008",
                             "2008-04-01T10:00:00Z"}) {
        std::time_t t = 12345;
        EXPECT_FALSE(ParseRFC822Date(text, t)) << text;
        EXPECT_EQ(t, 12345) << text;
        EXPECT_EQ(RFC822DateToLocal(text), 0.0) << text;
    }
}

TEST(RFC822Date, LocalTimeUnderTwoZones) {
    const char* text = "Tue, 01 Apr 2008 10:00:00 +0200";
    {
        ScopedTimeZone tz("UTC");
        EXPECT_NEAR(RFC822DateToLocal(text), Local(2008, 4, 1, 8, 0), 1e-9);
    }
    {
        ScopedTimeZone tz("Etc/GMT-2"); // two hours ahead of UTC
        EXPECT_NEAR(RFC822DateToLocal(text), Local(2008, 4, 1, 10, 0), 1e-9);
    }
}

TEST(RFC822Date, LocalTimeUsesTheRulesOfThatDate) {
    // Summer time applies to the summer date only, whatever today is.
    ScopedTimeZone tz("Europe/Berlin");
    EXPECT_NEAR(RFC822DateToLocal("Thu, 15 Jan 2009 10:00:00 GMT"), Local(2009, 1, 15, 11, 0), 1e-9);
    EXPECT_NEAR(RFC822DateToLocal("Wed, 15 Jul 2009 10:00:00 GMT"), Local(2009, 7, 15, 12, 0), 1e-9);
}

TEST(RFC822Date, AZoneNameFollowedByAnOffsetGivesTheOffsetsInstantOrNone) {
    const std::time_t at2240 = Utc(2012, 2, 19, 22, 40, 0);
    const std::time_t at2040 = Utc(2012, 2, 19, 20, 40, 0);
    struct Case {
        const char* text;
        bool readable;
        std::time_t expected;
    } cases[] = {
        {"Wed, 19 Feb 2012 22:40:00 GMT-01:01", true, Utc(2012, 2, 19, 23, 41, 0)},
        {"Wed, 19 Feb 2012 22:40:00 GMT+0200", true, at2040},
        {"Wed, 19 Feb 2012 22:40:00 UT+0200", true, at2040},
        {"Wed, 19 Feb 2012 22:40:00 UTC+02:00", true, at2040},
        {"Wed, 19 Feb 2012 22:40:00 GMT+2", true, at2040},
        {"Wed, 19 Feb 2012 22:40:00 GMT+02", true, at2040},
        {"Wed, 19 Feb 2012 22:40:00 gmt-5", true, Utc(2012, 2, 20, 3, 40, 0)},
        {"Wed, 19 Feb 2012 22:40:00 GMT+0200 (CEST)", true, at2040},
        // the plain forms
        {"Wed, 19 Feb 2012 22:40:00 GMT", true, at2240},
        {"Wed, 19 Feb 2012 22:40:00 UT", true, at2240},
        {"Wed, 19 Feb 2012 22:40:00 UTC", true, at2240},
        {"Wed, 19 Feb 2012 22:40:00 +0200", true, at2040},
        {"Wed, 19 Feb 2012 22:40:00 +02:00", true, at2040},
        {"Wed, 19 Feb 2012 22:40:00 -0101", true, Utc(2012, 2, 19, 23, 41, 0)},
        // offsets that cannot be read, and names whose offset would be a guess
        {"Wed, 19 Feb 2012 22:40:00 GMT+25", false, 0},
        {"Wed, 19 Feb 2012 22:40:00 GMT+123", false, 0},
        {"Wed, 19 Feb 2012 22:40:00 GMT+02:3", false, 0},
        {"Wed, 19 Feb 2012 22:40:00 GMT+0260", false, 0},
        {"Wed, 19 Feb 2012 22:40:00 GMT+", false, 0},
        {"Wed, 19 Feb 2012 22:40:00 EST+0100", false, 0},
        {"Wed, 19 Feb 2012 22:40:00 CEST+2", false, 0},
    };
    for (const auto& c : cases) {
        std::time_t t = 12345;
        EXPECT_EQ(ParseRFC822Date(c.text, t), c.readable) << c.text;
        EXPECT_EQ(t, c.readable ? c.expected : 12345) << c.text;
        if (!c.readable) {
            EXPECT_EQ(RFC822DateToLocal(c.text), 0.0) << c.text;
        }
    }
}

// The common form is read on a road of its own; every text of that form must
// give what libcurl's general reading gives, also at the edges (a day past the
// month's end, the largest offsets, names in any case, blanks around).
TEST(RFC822Date, CommonFormAgreesWithTheGeneralReading) {
    static const char* const days[] = {"Mon", "tue", "WED", "Thu", "Fri", "Sat", "Sun"};
    static const char* const months[] = {"Jan", "feb", "MAR", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    static const char* const zones[] = {"+0000", "+0200", "-0530", "+1400", "-1400", "+1345",
                                        "GMT",   "gmt",   "UT",    "UTC",   "Z",     ""};
    std::uint64_t state = 12345;
    const auto below = [&](int n) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return static_cast<int>(state % static_cast<std::uint64_t>(n));
    };
    for (int n = 0; n < 20000; ++n) {
        const auto two = [](int v) { return std::string(v < 10 ? "0" : "") + std::to_string(v); };
        std::string text = below(8) ? "" : " \n";
        if (below(4)) {
            text += days[below(7)];
            text += below(2) ? ", " : " ";
        }
        text += std::to_string(1 + below(31)) + " " + months[below(12)] + " " +
                std::to_string(1970 + below(1030)) + " " + two(below(24)) + ":" + two(below(60));
        if (below(4))
            text += ":" + two(below(60));
        text += std::string(" ") + zones[below(12)] + (below(8) ? "" : "  ");
        std::time_t t = 0;
        const std::time_t expected = curl_getdate(text.c_str(), nullptr);
        ASSERT_TRUE(ParseRFC822Date(text, t)) << text;
        EXPECT_EQ(t, expected) << text;
    }
}
