/*
 * Tests the engine's shared helpers: product texts, choosing and creating the data folder, size
 * and duration formatting, file-name sanitizing and naming downloads after addresses, percent
 * decoding, SQL literals, title-prefix comparison and the byte form of a tree header's column
 * state. Most groups are tables of inputs with exact expected outputs, so a changed rule shows up
 * as the failing row. The locale tests switch LC_NUMERIC and then restore it.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <filesystem>
#include <sys/stat.h>

#include "core/nw_streams.h"
#include "engine/common_helpers.h"
#include "tests/support/fake_clock.h"
#include "tests/support/temp_dir.h"

using namespace lumen;
using lumen::test::TempDirTest;
namespace fs = std::filesystem;

TEST(ProductIdentity, Texts) {
    EXPECT_EQ(GetProductName(), "Lumenvale");
    EXPECT_EQ(GetProductVersion(), "2.1");
    EXPECT_EQ(GetCompanyName(), "Nordwick Software");
    EXPECT_EQ(GetProductTitle(), "Lumenvale 2.1");
    EXPECT_EQ(GetVersionFolderName(), "Lumenvale 2.0");
    // The folder name keeps only the major version and appends ".0", so "10.7.1" gives "P 10.0".
    EXPECT_EQ(VersionFolderNameFor("P", "10.7.1"), "P 10.0");
    EXPECT_EQ(VersionFolderNameFor("P", "3"), "P 0");
    EXPECT_FALSE(GetLegalNotice().empty());
    int dots = 0;
    for (char c : GetFileVersion())
        dots += c == '.';
    EXPECT_EQ(dots, 3);
}

class DataFolder : public TempDirTest {
protected:
    // The current and program folders exist, but the data home is not created here.
    DataFolderInputs Inputs() {
        DataFolderInputs in;
        in.currentFolder = tmp / "cwd";
        in.programFolder = tmp / "prog";
        in.dataHome = tmp / "share";
        in.userName = "alice";
        fs::create_directories(in.currentFolder);
        fs::create_directories(in.programFolder);
        return in;
    }
};

TEST_F(DataFolder, DefaultIsCreatedPrivateUnderTheDataHome) {
    // With no portable or older folder, the path is the data home, the company name and the
    // version folder name, ending in a slash. It is created with owner-only mode 0700.
    const std::string got = ResolveDataFolder(Inputs());
    EXPECT_EQ(got, tmp / "share/Nordwick Software/Lumenvale 2.0/");
    struct stat st {};
    ASSERT_EQ(::stat(got.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(DataFolder, AnEarlierVersionsFolderIsUsedWhenTheCurrentIsMissing) {
    // An existing folder of an earlier version is used instead of creating the current one. As
    // soon as the current version's folder exists, it wins.
    fs::create_directories(tmp / "share/Nordwick Software/Lumenvale 1.0");
    EXPECT_EQ(ResolveDataFolder(Inputs()), tmp / "share/Nordwick Software/Lumenvale 1.0/");
    fs::create_directories(tmp / "share/Nordwick Software/Lumenvale 2.0");
    EXPECT_EQ(ResolveDataFolder(Inputs()), tmp / "share/Nordwick Software/Lumenvale 2.0/");
}

TEST_F(DataFolder, PortableFolders) {
    auto in = Inputs();
    // A plain ~/data of the user's own does not count...
    fs::create_directories(tmp / "cwd/data");
    EXPECT_EQ(ResolveDataFolder(in), tmp / "share/Nordwick Software/Lumenvale 2.0/");
    // ...but "data" beside the program does.
    fs::create_directories(tmp / "prog/data");
    EXPECT_EQ(ResolveDataFolder(in), tmp / "prog/data/");
    // The current folder's "data" wins once it holds our files.
    tmp.WriteFile("cwd/data/settings.xml", "");
    EXPECT_EQ(ResolveDataFolder(in), tmp / "cwd/data/");
}

TEST_F(DataFolder, WithoutAHomeTheProgramFolderAndUserNameAreUsed) {
    auto in = Inputs();
    // An empty data home makes the program folder plus the user name the data folder.
    in.dataHome.clear();
    EXPECT_EQ(ResolveDataFolder(in), tmp / "prog/alice/");
}

TEST(FormatSize, Boundaries) {
    // The first FormatSize argument is the number of decimals. A size moves to the next unit only
    // above 1024 of the current one: 1048576 bytes is still 1024.00KiB, and one byte more is
    // 1.00MiB. GiB is the top unit, so 3000000000 / 1073741824 = 2.794 gives 2.79GiB.
    struct Case {
        std::int64_t size;
        const char* text;
    } cases[] = {
        {0, "0.00KiB"},
        {-2048, "-2.00KiB"},
        {1536, "1.50KiB"},
        {1048576, "1024.00KiB"},
        {1048577, "1.00MiB"},
        {1073741824, "1024.00MiB"},
        {1073741825, "1.00GiB"},
        {3000000000LL, "2.79GiB"},
        {5000000000000LL, "4656.61GiB"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatSize(2, c.size), c.text) << c.size;
    // With no decimals, 1.5KiB rounds to 2KiB.
    EXPECT_EQ(FormatSize(0, 1536), "2KiB");
}

TEST(FormatSize, UsesTheUsersDecimalSeparatorWithoutGrouping) {
    // The old LC_NUMERIC is copied, because the pointer setlocale returns may be overwritten by
    // the next call. A failed EXPECT does not return, so the restore below still runs, and a skip
    // happens before any change.
    const char* old = std::setlocale(LC_NUMERIC, nullptr);
    const std::string saved = old ? old : "C";
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8") && !std::setlocale(LC_NUMERIC, "de_DE"))
        GTEST_SKIP() << "no German locale installed";
    // A comma is the decimal separator, and no thousands separator appears in 1024.
    EXPECT_EQ(FormatSize(2, 1048576), "1024,00KiB");
    std::setlocale(LC_NUMERIC, saved.c_str());
}

TEST(FormatDuration, Table) {
    // Seconds round to the nearest whole second with halves going to even: 58.5 gives 0:58, 59.5
    // gives 1:00 and 1.5 gives 0:02. Hours appear only from 3600 on, without padding, and minutes
    // get two digits once hours are shown.
    struct Case {
        double seconds;
        const char* text;
    } cases[] = {
        {0, "0:00"},     {58.5, "0:58"},       {59.5, "1:00"},         {245, "4:05"},
        {3599, "59:59"}, {3600, "1:00:00"},    {3723, "1:02:03"},      {36000, "10:00:00"},
        {0.5, "0:00"},   {1.5, "0:02"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatDuration(c.seconds), c.text) << c.seconds;
}

TEST(SmallHelpers, Various) {
    // Hours become a fraction of a day, so 6 / 24 = 0.25. Both 24 and negative hours throw
    // EConvertError.
    EXPECT_EQ(HoursToDateTime(6), 0.25);
    EXPECT_THROW(HoursToDateTime(24), EConvertError);
    EXPECT_THROW(HoursToDateTime(-1), EConvertError);
    // The cut happens at the first control byte, while the bytes of a UTF-8 character are kept.
    EXPECT_EQ(CutAtControlChar("abc\x01" "def"), "abc");
    EXPECT_EQ(CutAtControlChar("Caf\xC3\xA9"), "Caf\xC3\xA9");
    // The extension check ignores case and looks only at the last path part.
    EXPECT_TRUE(IsMP3("/x/EP.MP3"));
    EXPECT_FALSE(IsMP3("/x/ep.mp4"));
    EXPECT_FALSE(IsMP3("/x.mp3/ep"));
    lumen::test::ScopedFakeClock clock;
    clock.SetWallTimeT(1782900000);
    EXPECT_EQ(GetCurrentYearText(), "2026");
}

TEST(SanitizeFileName, Table) {
    // Each forbidden character, and a tab, turns into one underscore. Leading and trailing blanks
    // and trailing dots are stripped, a name left empty or made of dots only becomes "_", and a
    // leading dot stays.
    struct Case {
        std::string in, out;
    } cases[] = {
        {"a/b:c?.mp3", "a_b_c_.mp3"},
        {"\\*\"<>|", "______"},
        {"tab\there", "tab_here"},
        {"..", "_"},
        {".", "_"},
        {"", "_"},
        {"   ", "_"},
        {"  My Show. ", "My Show"},
        {"name...", "name"},
        {".hidden", ".hidden"},
        {"Caf\xC3\xA9 \xE2\x80\x94 Talk", "Caf\xC3\xA9 \xE2\x80\x94 Talk"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SanitizeFileName(c.in), c.out) << c.in;
}

// Bidirectional controls would make a name show in another order than it is
// stored in: "rtl-<RLO>exe.mp3" shows as "rtl-3pm.exe". They are removed;
// characters beside them in the same blocks stay.
TEST(SanitizeFileName, BidirectionalControlsAreRemoved) {
    struct Case {
        const char* name;
        std::string in, out;
    } cases[] = {
        {"right-to-left override",
         "rtl-\xE2\x80\xAE"
         "exe.mp3",
         "rtl-exe.mp3"},
        {"override in a feed title",
         "Feed \xE2\x80\xAE"
         "fdp.exe",
         "Feed fdp.exe"},
        {"embeddings, overrides and pop",
         "a\xE2\x80\xAA"
         "b\xE2\x80\xAB"
         "c\xE2\x80\xAC"
         "d\xE2\x80\xAD"
         "e",
         "abcde"},
        {"isolates",
         "\xE2\x81\xA6"
         "a\xE2\x81\xA7"
         "b\xE2\x81\xA8"
         "c\xE2\x81\xA9"
         ".mp3",
         "abc.mp3"},
        {"marks",
         "a\xE2\x80\x8E"
         "b\xE2\x80\x8F"
         "c\xD8\x9C"
         "d",
         "abcd"},
        {"only controls", "\xE2\x80\xAE\xE2\x81\xA6", "_"},
        {"a control between blanks", " \xE2\x80\xAE x", "x"},
        {"neighbours stay", "\xE2\x80\x94\xE2\x80\x8D\xE2\x80\xAF\xE2\x81\xA5\xE2\x81\xAA\xD8\x9B",
         "\xE2\x80\x94\xE2\x80\x8D\xE2\x80\xAF\xE2\x81\xA5\xE2\x81\xAA\xD8\x9B"},
        {"a cut sequence at the end", "a\xE2\x80", "a\xE2\x80"},
    };
    // Removal comes before trimming and the empty-name rule. Controls alone give "_", blanks
    // beside a removed control are trimmed, and an incomplete sequence at the end stays untouched.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SanitizeFileName(c.in), c.out);
    }
}

// Removing a control can join the bytes around it into another one: none is
// left, however they nest or overlap, whatever stands around them, and also
// when they come percent-encoded in an address.
TEST(SanitizeFileName, RemovingAControlLeavesNoneBehind) {
    const std::string rlo = "\xE2\x80\xAE";
    struct Case {
        const char* name;
        std::string in, out;
    } cases[] = {
        {"an override inside an override",
         "rtl-\xE2" + rlo +
             "\x80\xAE"
             "3pm.exe",
         "rtl-3pm.exe"},
        {"three deep",
         "a\xE2\xE2" + rlo +
             "\x80\xAE\x80\xAE"
             "b",
         "ab"},
        {"an isolate inside an override",
         "a\xE2\x80\xE2\x81\xA6\xAE"
         "b",
         "ab"},
        {"a mark inside an isolate",
         "a\xE2\xE2\x80\x8E\x81\xA9"
         "b",
         "ab"},
        {"an override inside an Arabic letter mark",
         "a\xD8" + rlo +
             "\x9C"
             "b",
         "ab"},
        {"a two-byte mark inside an override",
         "a\xE2\x80\xD8\x9C\xAE"
         "b",
         "ab"},
        {"side by side", rlo + rlo + "a" + rlo, "a"},
        {"only nested controls", "\xE2" + rlo + "\x80\xAE", "_"},
        // Bytes that are no UTF-8 stay as they are; so do characters that a
        // removal joins and that are no control.
        {"invalid bytes around", "\xFF" + rlo + "\xFE.mp3", "\xFF\xFE.mp3"},
        {"a stray lead byte before", "\xE2" + rlo + "x", "\xE2x"},
        {"a character joined", "caf\xC3" + rlo + "\xA9", "caf\xC3\xA9"},
        {"a cut override at the end", "a" + rlo + "\xE2\x80", "a\xE2\x80"},
    };
    // One pass would leave the outer control in each nested row, so these rows pass only if
    // removal goes on until no control remains.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SanitizeFileName(c.in), c.out);
    }
    // Enclosure names from addresses whose embedded address is percent-encoded.
    for (const std::string url :
         {"http://h/get?file=http%3A%2F%2Fh%2Frtl-%E2%E2%80%AE%80%AE3pm.exe",
          "http://h/get?a=1&u=http%3A%2F%2Fh%2Frtl-%E2%E2%80%AE%80%AE3pm.exe%E2%80%8F",
          "https://h/x?u=http%3A%2F%2Fh%2Frtl-%E2%E2%E2%80%AE%80%AE%80%AE3pm.exe"})
        EXPECT_EQ(FileNameFromURL(url), "rtl-3pm.exe") << url;
}

// A name leaves room for the names derived from it: the partial download's
// ".dl" (up to eight of them) and "(1)" marks of unique names fit NAME_MAX.
TEST(SanitizeFileName, LongNamesAreCutOnACharacterKeepingTheExtension) {
    std::string name;
    for (int i = 0; i < 200; ++i)
        name += "\xC3\xA9"; // 400 bytes of 'é'
    const std::string got = SanitizeFileName(name + ".mp3");
    // The 400 bytes of two-byte characters cannot all fit, and a cut inside a character would
    // leave half of one. The name therefore ends one byte short of the cap, with ".mp3" kept.
    EXPECT_EQ(got.size(), kSafeNameMaxBytes - 1);
    EXPECT_TRUE(got.ends_with(".mp3"));
    const std::string stem = got.substr(0, got.size() - 4);
    EXPECT_EQ(stem.size() % 2, 0u); // whole two-byte characters only
    EXPECT_EQ(SanitizeFileName(std::string(300, 'a')).size(), kSafeNameMaxBytes);
    // The names that never reached a download: 253 to 255 bytes.
    for (const std::size_t size : {253u, 254u, 255u}) {
        const std::string cut = SanitizeFileName(std::string(size - 4, 'a') + ".mp3");
        EXPECT_EQ(cut, std::string(kSafeNameMaxBytes - 4, 'a') + ".mp3");
        // The cut name is kSafeNameMaxBytes long, so this check means the cap leaves at least 24
        // bytes, eight ".dl" of three bytes each, under 255.
        EXPECT_LE((cut + ".dl.dl.dl.dl.dl.dl.dl.dl").size(), 255u);
    }
    EXPECT_EQ(SanitizeFileName(std::string(kSafeNameMaxBytes, 'a')).size(), kSafeNameMaxBytes);
}

// The cap must not turn a name into nothing, "." or "..", nor leave blanks or
// dots at its end.
TEST(SanitizeFileName, TheCapNeverLeavesAnEmptyDotOrTrailingName) {
    const std::size_t cap = kSafeNameMaxBytes;
    const std::string stray(300, '\x80'); // continuation bytes without a lead byte
    struct Case {
        const char* name;
        std::string in, out;
    } cases[] = {
        {"stray continuation bytes", stray, std::string(cap, '\x80')},
        {"a dot and stray bytes", "." + stray, "." + std::string(cap - 1, '\x80')},
        {"two dots and stray bytes", ".." + stray, ".." + std::string(cap - 2, '\x80')},
        {"blanks at the cut", "a" + std::string(300, ' ') + "b", "a"},
        {"dots at the cut", "a" + std::string(300, '.') + std::string(20, 'b'), "a"}, // no extension
        {"a dot then blanks at the cut", "." + std::string(300, ' ') + "x", "_"},
        {"stray byte after the cut's last character", std::string(cap, 'a') + "\x80", std::string(cap, 'a')},
        {"three-byte character across the cut", std::string(cap - 1, 'a') + "\xE2\x82\xAC",
         std::string(cap - 1, 'a')},
    };
    // Stray bytes are cut by byte count, and a leading dot or two stays when more follows. Blanks
    // and dots exposed at the cut end are stripped, a leftover lone dot becomes "_", and a
    // character across the cut is dropped whole.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string got = SanitizeFileName(c.in);
        EXPECT_EQ(got, c.out);
        EXPECT_LE(got.size(), cap);
    }
}

TEST(FileNameFromURL, AnAddressEndingInALongRunOfEscapesStillNamesAFile) {
    std::string run;
    for (int i = 0; i < 300; ++i)
        run += "%80";
    for (const std::string& url : {"http://h/get?u=http%3A%2F%2Fcdn.example%2F" + run,
                                   "http://track.example/r/http://cdn.example/" + std::string(300, '\x80')}) {
        // Three hundred decoded or raw continuation bytes, with no lead byte, still give a name,
        // cut to exactly the cap.
        const std::string name = FileNameFromURL(url);
        EXPECT_EQ(name, std::string(kSafeNameMaxBytes, '\x80'));
    }
}

TEST(FileNameFromURL, Table) {
    struct Case {
        // The query is dropped, and an address embedded in the query (escaped) or in the path can
        // supply the name instead of the outer path. In the last row, though, the outer "ep.mp3"
        // is used rather than the embedded "q.mp3". Escapes in the outer path stay as they are, a
        // query without an address leaves "get", and an empty or ".." part gives "_".
        std::string url, name;
    } cases[] = {
        {"http://h/p/show.mp3?id=7", "show.mp3"},
        {"http://h/get?u=http%3A%2F%2Fcdn.example%2Fa%2Fep1.mp3", "ep1.mp3"},
        {"http://track.example/redirect/http://cdn.example/ep2.mp3", "ep2.mp3"},
        {"http://h/p/ep.mp3", "ep.mp3"},
        {"http://h/p/a%20b.mp3", "a%20b.mp3"},
        {"http://h/get?a=1&b=2", "get"},
        {"http://h/p/", "_"},
        {"http://h/p/..", "_"},
        {"http://h/p/x:y.mp3", "x_y.mp3"},
        {"https://h/ep.mp3?x=https%3A%2F%2Fo%2Fq.mp3", "ep.mp3"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FileNameFromURL(c.url), c.name) << c.url;
    // An address that follows other text is found, and the name comes from its last part.
    EXPECT_EQ(FileNameFromEmbeddedURL("x http://a/b/c.mp3"), "c.mp3");
}

// One decoder for the web server's requests and the addresses files are
// named after: an escape is decoded, a '%' that starts none keeps its place
// and what follows it.
TEST(PercentDecode, Table) {
    struct Case {
        std::string text;
        bool plusAsSpace;
        std::string decoded;
    };
    const Case cases[] = {
        {"a%20b", false, "a b"},
        {"%41%62", false, "Ab"},
        {"a+b", false, "a+b"},
        {"a+b", true, "a b"},
        {"%zzc", false, "%zzc"},
        {"%4", false, "%4"},
        {"x%", false, "x%"},
        {"100%_sure", false, "100%_sure"},
        {"%u00e9%u20AC", false, "\xC3\xA9\xE2\x82\xAC"},
        {"%uDC00x", false, "x"},
        {"%u12", false, "%u12"},
    };
    // An escape written as %u takes four hex digits and yields UTF-8; with fewer digits it stays
    // literal, and a lone low surrogate such as %uDC00 is dropped. A '+' becomes a space only when
    // plusAsSpace is set.
    for (const Case& c : cases)
        EXPECT_EQ(PercentDecode(c.text, c.plusAsSpace), c.decoded) << c.text;
    // A file name taken from a query value keeps what a stray '%' stands before.
    EXPECT_EQ(FileNameFromURL("http://h/get?u=http%3A%2F%2Fh%2F100%_sure.mp3"), "100%_sure.mp3");
}

TEST(SqlText, Literals) {
    // Text literals double each single quote and are wrapped in single quotes, booleans become 'Y'
    // and 'N', and integers print plainly, beyond the 32-bit range too. Doubles use an upper-case
    // E with no plus sign. Since 0.1 + 0.2 prints as 0.3, the digits are rounded below full double
    // precision.
    EXPECT_EQ(SqlQuote("O'Brien"), "'O''Brien'");
    EXPECT_EQ(SqlLiteral(std::string("O'Brien")), "'O''Brien'");
    EXPECT_EQ(SqlLiteral("x"), "'x'");
    EXPECT_EQ(SqlLiteral(true), "'Y'");
    EXPECT_EQ(SqlLiteral(false), "'N'");
    EXPECT_EQ(SqlLiteral(std::int64_t {-5000000000LL}), "-5000000000");
    EXPECT_EQ(SqlLiteral(42), "42");
    EXPECT_EQ(SqlLiteral(0.5), "0.5");
    EXPECT_EQ(SqlLiteral(46368.25), "46368.25");
    EXPECT_EQ(SqlLiteral(1e20), "1E20");
    EXPECT_EQ(SqlLiteral(1.5e-7), "1.5E-7");
    EXPECT_EQ(SqlLiteral(0.1 + 0.2), "0.3");
}

TEST(SqlText, FloatsIgnoreTheLocale) {
    const char* old = std::setlocale(LC_NUMERIC, nullptr);
    const std::string saved = old ? old : "C";
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8") && !std::setlocale(LC_NUMERIC, "de_DE"))
        GTEST_SKIP() << "no German locale installed";
    EXPECT_EQ(SqlLiteral(0.5), "0.5");
    std::setlocale(LC_NUMERIC, saved.c_str());
}

TEST(CompareTitlePrefix, CharactersNotBytes) {
    // Case is folded for non-ASCII letters as well, and only the length of the prefix is compared.
    // A title shorter than the prefix sorts before it, and an empty prefix matches any title.
    EXPECT_EQ(CompareTitlePrefix("Hello World", "hello"), 0);
    EXPECT_EQ(CompareTitlePrefix("\xC3\x9C" "ber alles", "\xC3\xBC" "b"), 0); // "Über" / "üb"
    EXPECT_LT(CompareTitlePrefix("Apple", "b"), 0);
    EXPECT_GT(CompareTitlePrefix("Cherry", "b"), 0);
    EXPECT_LT(CompareTitlePrefix("ab", "abc"), 0);
    EXPECT_EQ(CompareTitlePrefix("anything", ""), 0);
}

TEST(TreeState, RoundTripAndLayout) {
    TreeHeaderState s;
    s.widths = {100, 200, 50};
    s.sortColumn = 2;
    s.sortDirection = 1;
    const std::string bytes = SaveTreeStateBytes(s);
    // The layout holds no width count: 12 header bytes, 4 per width, then 8 for the sort column
    // and direction. Loading with six columns still returns the four saved widths, so the count
    // follows from the length.
    EXPECT_EQ(bytes.size(), 12u + 3 * 4 + 8);
    EXPECT_EQ(bytes.substr(0, 12), std::string("S_V_S_01.00\0", 12));
    TreeHeaderState got;
    ASSERT_TRUE(LoadTreeStateBytes(bytes, 3, got));
    EXPECT_EQ(got.widths, s.widths);
    EXPECT_EQ(got.sortColumn, 2);
    EXPECT_EQ(got.sortDirection, 1);
}

TEST(TreeState, ColumnCountChangesAreNotMisread) {
    TreeHeaderState s;
    s.widths = {100, 200, 50, 70};
    s.sortColumn = 3;
    s.sortDirection = 1;
    const std::string bytes = SaveTreeStateBytes(s);
    TreeHeaderState got;
    // A tree that now has two columns: two widths, and sort column 3 is out of range.
    ASSERT_TRUE(LoadTreeStateBytes(bytes, 2, got));
    EXPECT_EQ(got.widths, (std::vector<std::int32_t> {100, 200}));
    EXPECT_EQ(got.sortColumn, -1);
    EXPECT_EQ(got.sortDirection, 1);
    // A tree with more columns than saved: only the saved widths.
    ASSERT_TRUE(LoadTreeStateBytes(bytes, 6, got));
    EXPECT_EQ(got.widths.size(), 4u);
    EXPECT_EQ(got.sortColumn, 3);
}

TEST(TreeState, EmptyOrDamagedStates) {
    TreeHeaderState got;
    EXPECT_FALSE(LoadTreeStateBytes("", 3, got));
    EXPECT_FALSE(LoadTreeStateBytes(std::string("S_V_S_01.00\0\x01", 13), 3, got));
    // A state cut inside a value.
    TreeHeaderState whole;
    whole.widths = {100, 200, 50};
    whole.sortColumn = 1;
    const std::string bytes = SaveTreeStateBytes(whole);
    // Taking 1, 2, 3 or 5 bytes off the 32 leaves a length that is not the header plus whole
    // 4-byte values, and each such state is rejected.
    for (std::size_t cut : {1u, 2u, 3u, 5u})
        EXPECT_FALSE(LoadTreeStateBytes(bytes.substr(0, bytes.size() - cut), 3, got)) << cut;
    TMemoryStream m;
    StreamWriteVersion(m, "01.00");
    StreamWriteInteger(m, 80);
    StreamWriteInteger(m, 0);
    StreamWriteInteger(m, 7); // a direction that does not exist
    // The hand-built state holds one width, sort column 0 and direction 7. The unknown direction
    // is read as 0 instead of failing the load, and sort column 0 is kept because it lies within
    // one column.
    ASSERT_TRUE(LoadTreeStateBytes(m.AsString(), 1, got));
    EXPECT_EQ(got.widths, (std::vector<std::int32_t> {80}));
    EXPECT_EQ(got.sortColumn, 0);
    EXPECT_EQ(got.sortDirection, 0);
}
