#include "core/text_format.h"

#include <gtest/gtest.h>

using namespace lumen;

TEST(TextFormat, FillsTheMarkersInOrder) {
    struct Case {
        const char* format;
        std::vector<FormatArg> args;
        const char* expected;
    };
    const Case cases[] = {
        {"Checking: %d/%d", {1, 3}, "Checking: 1/3"},
        {"Downloading: %d/%d", {std::int64_t{5000000000}, -2}, "Downloading: 5000000000/-2"},
        {"%s: %d%%", {std::string("Night Show"), 40}, "Night Show: 40%"},
        {"100%% done", {}, "100% done"},
        // A text handed to %s keeps its own percent signs and markers as they are.
        {"[%s]", {std::string("%d %s %%")}, "[%d %s %%]"},
        // Missing arguments leave their markers; extra ones are dropped.
        {"%d of %d", {7}, "7 of %d"},
        {"%d", {1, 2, 3}, "1"},
        // Anything else after '%' is plain text, a trailing '%' too.
        {"%x %5d %", {9}, "%x %5d %"},
        {"", {1}, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormatText(c.format, c.args), c.expected) << c.format;
}

TEST(TextFormat, MarkersAreListedInOrder) {
    EXPECT_EQ(FormatMarkers("Checking: %d/%d"), "dd");
    EXPECT_EQ(FormatMarkers("%s hat %d%% geladen"), "sd%");
    EXPECT_EQ(FormatMarkers("100% sicher, %x"), "");
    EXPECT_EQ(FormatMarkers("%%d"), "%");
}

TEST(TextFormat, ATranslationWithOtherMarkersFallsBackToItsSource) {
    const std::string source = "Downloading: %d/%d";
    struct Case {
        std::string translated;
        bool kept;
    };
    const Case cases[] = {
        {"Lade: %d/%d", true},     {"Lade: %d", false}, // one marker too few
        {"Lade: %d/%d/%d", false},                      // one too many
        {"Lade: %s/%d", false},                         // another kind
        {"Lade: %d%%/%d", false},                       // an extra percent marker
        {"Lade", false},
    };
    for (const Case& c : cases) {
        const std::string& chosen = CheckedFormat(c.translated, source);
        EXPECT_EQ(chosen, c.kept ? c.translated : source) << c.translated;
        EXPECT_EQ(FormatText(chosen, {2, 1}), c.kept ? "Lade: 2/1" : "Downloading: 2/1") << c.translated;
    }
}
