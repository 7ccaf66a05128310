#include "platform/ascii_text.h"

#include <gtest/gtest.h>

#include <string>

using namespace std::string_literals;

namespace lumen {
namespace {

// Which characters count as blanks is each trim's point: the line formats
// take space, tab, CR and LF; HTTP request headers space and tab; padded
// values every control character and the space. Bytes of UTF-8 sequences
// (0x80 and up) are never trimmed.
TEST(AsciiTrim, EachTrimTakesItsBlanksOffBothEndsAndNothingElse) {
    struct Case {
        std::string text, blanks, controls, http;
    };
    const Case cases[] = {
        {"", "", "", ""},
        {" \t\r\n", "", "", "\r\n"},
        {"  a b  ", "a b", "a b", "a b"},
        {"\tkey=value\r", "key=value", "key=value", "key=value\r"},
        {"\r\nline\n", "line", "line", "\r\nline\n"},
        {"\0pad\0"s, "\0pad\0"s, "pad", "\0pad\0"s},
        {"\177del\037", "\177del\037", "del", "\177del\037"},
        {"\v\fform\v", "\v\fform\v", "form", "\v\fform\v"},
        {"\xC2\xA0nbsp\xC2\xA0", "\xC2\xA0nbsp\xC2\xA0", "\xC2\xA0nbsp\xC2\xA0", "\xC2\xA0nbsp\xC2\xA0"},
        {" \xE2\x80\x83 ", "\xE2\x80\x83", "\xE2\x80\x83", "\xE2\x80\x83"},
        {"inner  \t blanks", "inner  \t blanks", "inner  \t blanks", "inner  \t blanks"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.text));
        EXPECT_EQ(TrimAscii(c.text), c.blanks);
        EXPECT_EQ(TrimAsciiControls(c.text), c.controls);
        EXPECT_EQ(TrimAscii(c.text, kHttpBlanks), c.http);
        std::string inPlace = c.text;
        TrimAsciiInPlace(inPlace);
        EXPECT_EQ(inPlace, c.blanks);
    }
}

TEST(AsciiText, LettersCompareWithoutRegardToCaseAndOtherBytesExactly) {
    EXPECT_TRUE(SameTextAscii("Content-Length", "content-LENGTH"));
    EXPECT_FALSE(SameTextAscii("\xC3\x84", "\xC3\xA4")); // Ä and ä are not ASCII
    EXPECT_FALSE(SameTextAscii("ab", "abc"));
    EXPECT_TRUE(StartsWithAscii("HTTP/1.1 200", "http/"));
    EXPECT_EQ(AsciiHexValue('f'), 15);
    EXPECT_EQ(AsciiHexValue('G'), -1);
}

} // namespace
} // namespace lumen
