/*
 * Checks the binary window-placement records. EncodeFormState writes one fixed-size record per
 * screen size, and FindFormState picks the record whose width and height match. ReplaceFormState
 * rewrites the stored bytes with the new record last, and FitToScreen pulls a rectangle back
 * inside its screen. Rec builds a record from the screen size, the left, top, right and bottom
 * edges, and the maximized flag, in field order.
 */
#include "core/form_state.h"

#include <gtest/gtest.h>

namespace lumen {
namespace {

FormStateRecord Rec(std::int32_t sw, std::int32_t sh, std::int32_t l, std::int32_t t, std::int32_t r,
                    std::int32_t b, bool max = false) {
    return {sw, sh, l, t, r, b, max};
}

TEST(FormStateTest, RecordLayoutIsLittleEndianWithOneFlagByte) {
    // Each byte of 0x01020304 is distinct, so the reversed bytes at offset 20 prove little-endian
    // order. Offsets 0, 8 and 20 hold the screen width, left and bottom, four bytes each, and
    // offset 24 holds the flag.
    const std::string bytes = EncodeFormState(Rec(1280, 1024, -8, 20, 1000, 0x01020304, true));
    ASSERT_EQ(bytes.size(), kFormStateRecordSize);
    EXPECT_EQ(bytes.substr(0, 4), std::string("\x00\x05\x00\x00", 4));  // 1280
    EXPECT_EQ(bytes.substr(8, 4), std::string("\xF8\xFF\xFF\xFF", 4));  // -8
    EXPECT_EQ(bytes.substr(20, 4), std::string("\x04\x03\x02\x01", 4)); // bottom
    EXPECT_EQ(bytes[24], '\x01');
}

TEST(FormStateTest, TheRecordOfTheCurrentScreenSizeApplies) {
    const std::string stored = EncodeFormState(Rec(1024, 768, 10, 10, 610, 410)) +
                               EncodeFormState(Rec(1280, 1024, 50, 60, 850, 660));
    // A record is chosen only when both width and height match; 1920x1080 has no record and finds
    // nothing.
    const auto found = FindFormState(stored, 1280, 1024);
    ASSERT_TRUE(found);
    EXPECT_EQ(*found, Rec(1280, 1024, 50, 60, 850, 660));
    EXPECT_FALSE(FindFormState(stored, 1920, 1080));

    // Saving on 1280x1024: the 1024x768 record first, the new one last.
    const std::string saved = ReplaceFormState(stored, Rec(1280, 1024, 0, 0, 900, 700, true));
    const auto all = ReadFormStates(saved);
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0], Rec(1024, 768, 10, 10, 610, 410));
    EXPECT_EQ(all[1], Rec(1280, 1024, 0, 0, 900, 700, true));

    // A record of the current size that was first moves to the end.
    const auto again = ReadFormStates(ReplaceFormState(saved, Rec(1024, 768, 1, 2, 3, 4)));
    ASSERT_EQ(again.size(), 2u);
    EXPECT_EQ(again[0].screenWidth, 1280);
    EXPECT_EQ(again[1], Rec(1024, 768, 1, 2, 3, 4));
}

TEST(FormStateTest, ARectangleBeyondTheScreenMovesBack) {
    struct Case {
        FormStateRecord in, out;
    };
    // A right edge of 1300 is 20 past 1280, so the rectangle shifts left by 20. A bottom of 1100
    // is 76 past 1024, so it moves up to top 424. A rectangle that touches the edges stays put,
    // and so does one lying wholly to the left and above.
    const Case cases[] = {
        {Rec(1280, 1024, 500, 100, 1300, 700), Rec(1280, 1024, 480, 100, 1280, 700)},
        {Rec(1280, 1024, 100, 500, 900, 1100), Rec(1280, 1024, 100, 424, 900, 1024)},
        {Rec(1280, 1024, 100, 100, 1280, 1024), Rec(1280, 1024, 100, 100, 1280, 1024)},
        {Rec(1280, 1024, -3000, -50, -2000, 300), Rec(1280, 1024, -3000, -50, -2000, 300)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FitToScreen(c.in), c.out) << c.in.left << "," << c.in.top;
        // Moving never resizes; the width is kept in every case.
        EXPECT_EQ(FitToScreen(c.in).Width(), c.in.Width());
    }
}

TEST(FormStateTest, APartialRecordIsIgnoredThenDropped) {
    const std::string whole = EncodeFormState(Rec(800, 600, 1, 2, 301, 202));
    const std::string stored = whole + whole.substr(0, 10);
    // The 10 trailing bytes are less than one record, so ReadFormStates skips them.
    EXPECT_EQ(ReadFormStates(stored).size(), 1u);
    ASSERT_TRUE(FindFormState(stored, 800, 600));
    // The tail (which starts like an 800x600 record) is not read as one.
    EXPECT_EQ(ReplaceFormState(stored, Rec(640, 480, 0, 0, 10, 10)),
              whole + EncodeFormState(Rec(640, 480, 0, 0, 10, 10)));
    // 24 bytes cannot hold a record, since the flag sits at offset 24, so nothing is read.
    EXPECT_TRUE(ReadFormStates(std::string(24, '\0')).empty());
}

TEST(FormStateTest, TheMaximizedByteRoundTrips) {
    for (bool max : {false, true}) {
        // ReplaceFormState on empty stored bytes yields a single record.
        const auto back = FindFormState(ReplaceFormState({}, Rec(800, 600, 1, 2, 3, 4, max)), 800, 600);
        ASSERT_TRUE(back);
        EXPECT_EQ(back->maximized, max);
    }
    std::string odd = EncodeFormState(Rec(800, 600, 1, 2, 3, 4));
    odd[24] = '\x07'; // any byte but 0 means maximized
    EXPECT_TRUE(FindFormState(odd, 800, 600)->maximized);
}

} // namespace
} // namespace lumen
