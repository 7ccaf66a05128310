/*
 * Tests the XML-file settings store, which reads its file once on first access and keeps values in
 * an in-memory document. Values are addressed by backslash-separated key paths and element names.
 * Only Save writes the file back, with a fixed declaration, CRLF line ends and two-space indents.
 * The cases cover how each type is parsed and printed, the escaping of special, control and
 * out-of-encoding characters, name checks, and the layouts of string lists and binary data. They
 * also cover files that are unparsable, unconvertible or differently encoded, and check that a
 * failed save leaves the old file and no leftovers. WriteValues builds hand-written files with
 * values under <Root><K>.
 */
#include "core/nw_settings_xml.h"

#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/log_sink.h"
#include "core/nw_setting.h"
#include "core/nw_utils.h"
#include "tests/support/captured_log.h"
#include "tests/support/captured_stderr.h"
#include "tests/support/temp_dir.h"

namespace lumen {
namespace {

using test::TempDirTest;

// Declaration that each save writes for a file that did not declare its own encoding.
const std::string kDecl = "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\r\n";

class SettingsXmlTest : public TempDirTest {
protected:
    std::string File() const { return tmp / "settings.xml"; }
    std::unique_ptr<TNWSettingsXML> Store(const std::string& rootName = "Lumenvale") {
        auto s = std::make_unique<TNWSettingsXML>();
        s->SetFilename(File());
        s->SetRootName(rootName);
        return s;
    }
    // A file with one element text per value below <Root><K>.
    void WriteValues(const std::vector<std::pair<std::string, std::string>>& values) {
        std::string xml = kDecl + "<Root>\r\n  <K>\r\n";
        for (const auto& [name, text] : values)
            xml += "    <" + name + ">" + text + "</" + name + ">\r\n";
        xml += "  </K>\r\n</Root>\r\n";
        tmp.WriteFile("settings.xml", xml);
    }
};

TEST_F(SettingsXmlTest, MissingFileStartsARootNamedRootNameAndSaveWritesWhatWasRead) {
    auto store = Store();
    int opened = 0;
    store->OnBeforeOpen = [&](TCustomNWSettings&) { ++opened; };
    // A missing file counts as empty: reads return defaults but also create empty elements, which
    // Save writes as <Checkers/> and <Language/>.
    EXPECT_EQ(store->ReadInteger("Settings\\Limits", "Checkers", 5), 5);
    EXPECT_EQ(store->ReadString("Settings", "Language", "english"), "english");
    // True booleans are written as -1.
    store->WriteBoolean("Settings", "ChangeGenre", true);
    store->WriteString("State", "Text", "a&b<c>\"d'e");
    store->WriteInteger("State", "Neg", -12);
    // The file is opened once, on the first access, however many reads and writes follow.
    EXPECT_EQ(opened, 1);
    EXPECT_FALSE(tmp.Exists("settings.xml")); // only Save writes the file
    store->Save();
    EXPECT_EQ(tmp.ReadFile("settings.xml"), kDecl + "<Lumenvale>\r\n"
                                                    "  <Settings>\r\n"
                                                    "    <Limits>\r\n"
                                                    "      <Checkers/>\r\n"
                                                    "    </Limits>\r\n"
                                                    "    <Language/>\r\n"
                                                    "    <ChangeGenre>-1</ChangeGenre>\r\n"
                                                    "  </Settings>\r\n"
                                                    "  <State>\r\n"
                                                    "    <Text>a&amp;b&lt;c&gt;&quot;d&apos;e</Text>\r\n"
                                                    "    <Neg>-12</Neg>\r\n"
                                                    "  </State>\r\n"
                                                    "</Lumenvale>\r\n");
    struct stat st {};
    ASSERT_EQ(::stat(File().c_str(), &st), 0);
    // The saved file is readable and writable only by its owner.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(SettingsXmlTest, EmptyStoreWritesAnEmptyRoot) {
    auto store = Store("Settings");
    store->Save();
    EXPECT_EQ(tmp.ReadFile("settings.xml"), kDecl + "<Settings/>\r\n");
}

TEST_F(SettingsXmlTest, BooleanReadRules) {
    // Nonzero numeric text reads true, and true or false are understood in any case; other words
    // such as yes and on read false.
    const std::vector<std::pair<std::string, bool>> cases = {
        {"-1", true}, {"1", true},      {"2.5", true},    {"True", true}, {"tRUE", true}, {"true", true},
        {"0", false}, {"False", false}, {"FALSE", false}, {"yes", false}, {"on", false},  {"0.0", false}};
    std::vector<std::pair<std::string, std::string>> values;
    for (std::size_t i = 0; i < cases.size(); ++i)
        values.push_back({"B" + std::to_string(i), cases[i].first});
    values.push_back({"Empty", ""});
    WriteValues(values);
    auto store = Store();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(store->ReadBoolean("K", "B" + std::to_string(i), !cases[i].second), cases[i].second)
            << cases[i].first;
    }
    // An empty element keeps the caller's default.
    EXPECT_TRUE(store->ReadBoolean("K", "Empty", true));
    EXPECT_FALSE(store->ReadBoolean("K", "Empty", false));
}

TEST_F(SettingsXmlTest, IntegerAndFloatReadRules) {
    WriteValues({{"I1", "12"},
                 {"I2", "-3"},
                 {"I3", "12abc"},
                 {"I4", "1.5"},
                 {"I5", "4294967297"},
                 {"I6", "abc"},
                 {"I7", "99999999999999999999"},
                 {"I8", "-2147483649"},
                 {"F1", "2.5"},
                 {"F2", "abc"},
                 {"F3", "-1E3"},
                 {"C1", "12.5"},
                 {"C2", "x"},
                 {"D1", "2024-01-31 08:00:00"},
                 {"D2", "31/01/2024"}});
    auto store = Store();
    EXPECT_EQ(store->ReadInteger("K", "I1", 0), 12);
    EXPECT_EQ(store->ReadInteger("K", "I2", 0), -3);
    // Integers keep the low 32 bits of the parsed number, so -2147483649 wraps to 2147483647; text
    // that is not a whole number, or overflows further, reads -1 rather than the default.
    EXPECT_EQ(store->ReadInteger("K", "I3", 0), -1);
    EXPECT_EQ(store->ReadInteger("K", "I4", 0), -1);
    EXPECT_EQ(store->ReadInteger("K", "I5", 0), 1); // low 32 bits
    EXPECT_EQ(store->ReadInteger("K", "I6", 0), -1);
    EXPECT_EQ(store->ReadInteger("K", "I7", 0), -1);
    EXPECT_EQ(store->ReadInteger("K", "I8", 0), 2147483647);
    EXPECT_EQ(store->ReadInteger("K", "Missing", 77), 77);
    EXPECT_EQ(store->ReadFloat("K", "F1", 0), 2.5);
    // A float that fails to parse reads 0 rather than the default, whereas bad currency or date
    // text raises EConvertError.
    EXPECT_EQ(store->ReadFloat("K", "F2", 9), 0.0);
    EXPECT_EQ(store->ReadFloat("K", "F3", 0), -1000.0);
    EXPECT_EQ(store->ReadFloat("K", "Missing", 9), 9.0);
    EXPECT_EQ(store->ReadCurrency("K", "C1", {}).value, 125000);
    EXPECT_THROW(store->ReadCurrency("K", "C2", {}), EConvertError);
    // Dates are read in yyyy-mm-dd hh:nn:ss form, and day-first text is refused.
    EXPECT_NEAR(store->ReadDateTime("K", "D1", 0), EncodeDate(2024, 1, 31) + EncodeTime(8, 0, 0, 0), 1e-9);
    EXPECT_THROW(store->ReadDateTime("K", "D2", 0), EConvertError);
}

TEST_F(SettingsXmlTest, TypedValuesRoundTrip) {
    {
        auto store = Store();
        store->WriteFloat("K", "F", 0.1);
        // Currency -5 means -0.0005 and is printed with its four implied decimals.
        store->WriteCurrency("K", "C", Currency{-5});
        store->WriteDateTime("K", "D", EncodeDate(2001, 2, 3) + EncodeTime(4, 5, 6, 0));
        store->WriteInteger("K", "I", -2147483647 - 1);
        store->WriteBoolean("K", "B", false);
        store->Save();
    }
    const std::string file = tmp.ReadFile("settings.xml");
    for (const char* line :
         {"<F>0.1</F>", "<C>-0.0005</C>", "<D>2001-02-03 04:05:06</D>", "<I>-2147483648</I>", "<B>0</B>"})
        EXPECT_NE(file.find(line), std::string::npos) << line;
    auto store = Store();
    EXPECT_EQ(store->ReadFloat("K", "F", 0), 0.1);
    EXPECT_EQ(store->ReadCurrency("K", "C", {}).value, -5);
    EXPECT_EQ(store->ReadInteger("K", "I", 0), -2147483647 - 1);
    EXPECT_FALSE(store->ReadBoolean("K", "B", true));
}

TEST_F(SettingsXmlTest, BinaryValues) {
    WriteValues({{"Hex", "0A0bFf"}, {"Odd", "ABC"}, {"Bad", "zz"}, {"Empty", ""}});
    auto store = Store();
    // Hex digits are accepted in either case and each pair becomes one byte; an odd digit count or
    // a non-hex digit raises.
    EXPECT_EQ(store->ReadBinary("K", "Hex")->AsString(), std::string("\x0A\x0B\xFF", 3));
    try {
        store->ReadBinary("K", "Odd");
        FAIL();
    } catch (const TNWException& e) {
        EXPECT_STREQ(e.what(), "Invalid code value - ABC");
    }
    EXPECT_THROW(store->ReadBinary("K", "Bad"), TNWException);
    EXPECT_EQ(store->ReadBinary("K", "Empty")->Size(), 0);

    TMemoryStream data(std::string("\x01\xAB", 2));
    data.SetPosition(1);
    store->WriteBinary("K", "Hex", data);
    // Writing leaves the caller's stream position alone and encodes the whole stream from its
    // start.
    EXPECT_EQ(data.Position(), 1);
    EXPECT_EQ(store->ReadString("K", "Hex", ""), "01AB");
    TMemoryStream empty;
    // An empty stream becomes an empty element, which reads back as zero bytes.
    store->WriteBinary("K", "Hex", empty);
    store->Save();
    EXPECT_NE(tmp.ReadFile("settings.xml").find("    <Hex/>\r\n"), std::string::npos);
    EXPECT_EQ(Store()->ReadBinary("K", "Hex")->Size(), 0);
}

TEST_F(SettingsXmlTest, StringListsUseCountAndOneElementPerLine) {
    {
        auto store = Store();
        store->WriteStrings("Settings", "List", {"one", "", "three"});
        // Reading a list that does not exist returns an empty vector.
        EXPECT_TRUE(store->ReadStrings("Settings", "Other").empty());
        store->Save();
    }
    const std::string file = tmp.ReadFile("settings.xml");
    // Each list is a Count element followed by Line0 to LineN-1, and an empty item becomes an
    // empty element.
    EXPECT_NE(
        file.find("    <List>\r\n      <Count>3</Count>\r\n      <Line0>one</Line0>\r\n      <Line1/>\r\n"
                  "      <Line2>three</Line2>\r\n    </List>\r\n"),
        std::string::npos)
        << file;
    EXPECT_EQ(Store()->ReadStrings("Settings", "List"), (std::vector<std::string>{"one", "", "three"}));
}

TEST_F(SettingsXmlTest, EmptyStringMeansNoValueAfterARestart) {
    {
        auto store = Store();
        TNWSettingString s("Settings", "Name", "default");
        s.SetContainer(store.get());
        // An empty string is stored as an empty element, which after a reload counts as no value,
        // so the default wins.
        s.SetAsString("");
        EXPECT_EQ(s.AsString(), "");
        store->Save();
    }
    auto store = Store();
    TNWSettingString s("Settings", "Name", "default");
    s.SetContainer(store.get());
    EXPECT_EQ(s.AsString(), "default");
}

TEST_F(SettingsXmlTest, ExistingRootKeepsItsNameAndFirstOfTwinsIsUsed) {
    tmp.WriteFile("settings.xml", "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\r\n<Other>\r\n  <K>\r\n"
                                  "    <V>first</V>\r\n    <V>second</V>\r\n  </K>\r\n</Other>\r\n");
    auto store = Store();
    // Of two elements with the same name, the first is read and written, and the second is kept as
    // it was.
    EXPECT_EQ(store->ReadString("K", "V", ""), "first");
    store->WriteString("K", "V", "changed");
    store->Save();
    // A root whose name differs from RootName is kept as found.
    EXPECT_EQ(tmp.ReadFile("settings.xml"), kDecl + "<Other>\r\n  <K>\r\n    <V>changed</V>\r\n"
                                                    "    <V>second</V>\r\n  </K>\r\n</Other>\r\n");
}

TEST_F(SettingsXmlTest, FileIsReadOnceAndLaterNamesOnlyMoveTheSave) {
    WriteValues({{"V", "on disk"}});
    auto store = Store();
    EXPECT_EQ(store->ReadString("K", "V", ""), "on disk");
    // The file is parsed only once, so a change on disk goes unseen, and a new file name changes
    // only where Save writes.
    WriteValues({{"V", "changed behind our back"}});
    EXPECT_EQ(store->ReadString("K", "V", ""), "on disk");
    store->SetFilename(tmp / "other.xml");
    store->Save();
    EXPECT_NE(tmp.ReadFile("other.xml").find("<V>on disk</V>"), std::string::npos);
}

TEST_F(SettingsXmlTest, HandWrittenLayoutsAndDeclarations) {
    // No declaration, LF line ends, a comment, attributes, CDATA and other indents.
    tmp.WriteFile("settings.xml", "<Root a=\"1\"><!-- note --><K>\n\t<V><![CDATA[x<y]]></V><W>  spaced  </W>"
                                  "\n</K></Root>");
    auto store = Store();
    EXPECT_EQ(store->ReadString("K", "V", ""), "x<y");
    EXPECT_EQ(store->ReadString("K", "W", ""), "  spaced  ");
    // Save rewrites the layout: it adds the declaration, drops comments and attributes, and writes
    // CDATA as escaped text, yet whitespace inside a text survives.
    store->Save();
    EXPECT_EQ(tmp.ReadFile("settings.xml"),
              kDecl +
                  "<Root>\r\n  <K>\r\n    <V>x&lt;y</V>\r\n    <W>  spaced  </W>\r\n  </K>\r\n</Root>\r\n");
}

TEST_F(SettingsXmlTest, DeclaredEncodingDecidesTheBytes) {
    const std::string text = "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xA7"; // café € 🎧
    {
        auto store = Store();
        store->WriteString("K", "V", text);
        store->Save();
    }
    // In the default ISO-8859-1 file, characters the encoding holds become single bytes and others
    // become numeric character references; reading converts them back to the same UTF-8.
    EXPECT_NE(tmp.ReadFile("settings.xml").find("<V>caf\xE9 &#8364; &#127911;</V>"), std::string::npos);
    EXPECT_EQ(Store()->ReadString("K", "V", ""), text);

    // A file that declares UTF-8 keeps its declaration, with its line end turned to CRLF, and
    // stores the text unchanged.
    tmp.WriteFile("settings.xml", "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<R/>\n");
    {
        auto store = Store();
        store->WriteString("K", "V", text);
        store->Save();
    }
    EXPECT_EQ(tmp.ReadFile("settings.xml"),
              "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
              "<R>\r\n  <K>\r\n    <V>" +
                  text + "</V>\r\n  </K>\r\n</R>\r\n");
    EXPECT_EQ(Store()->ReadString("K", "V", ""), text);
}

TEST_F(SettingsXmlTest, ControlCharactersAndStrayBytesRoundTrip) {
    // Values with control characters, NUL, the escape character itself, invalid UTF-8 and a
    // noncharacter must all survive a save and a reload.
    const std::vector<std::string> values = {
        "2\x01"
        "3\x01"
        "0\x01"
        "1", // the tips chain
        std::string("nul\0inside", 10),
        "cr\rlf\ncrlf\r\ntab\t",
        "\x1F\x0B\x0C\x7F",
        "private \xEE\x80\x80 use \xEE\x80\x80\xEE\x80\x80", // U+E000, our escape character
        "\xEE\x80\x80"
        "A", // looks like an escape
        "stray \xFF\xFE bytes \xC3 and \xED\xA0\x80 surrogate",
        "\xEF\xBF\xBE not a character", // U+FFFE
        "  edges  ",
    };
    {
        auto store = Store();
        for (std::size_t i = 0; i < values.size(); ++i)
            store->WriteString("State", "V" + std::to_string(i), values[i]);
        store->Save();
    }
    const std::string file = tmp.ReadFile("settings.xml");
    // No raw control byte other than CR, LF and tab may appear in the saved file, so the others
    // must be escaped.
    for (char c : file) {
        const auto b = static_cast<unsigned char>(c);
        EXPECT_TRUE(b >= 0x20 || b == '\r' || b == '\n' || b == '\t') << static_cast<int>(b);
    }
    auto store = Store(); // the file still parses ...
    for (std::size_t i = 0; i < values.size(); ++i)
        EXPECT_EQ(store->ReadString("State", "V" + std::to_string(i), "?"), values[i]) << i; // ... unchanged
}

TEST_F(SettingsXmlTest, UnparsableFileRaisesNamingItAndIsNeverReplaced) {
    const std::string broken = kDecl + "<Lumenvale>\r\n  <Settings>\r\n    <MaxAge>3</MaxAge>\r\n";
    tmp.WriteFile("settings.xml", broken);
    auto store = Store();
    int opened = 0;
    store->OnBeforeOpen = [&](TCustomNWSettings&) { ++opened; };
    // The parse error names the file.
    try {
        store->ReadInteger("Settings", "MaxAge", 10);
        FAIL();
    } catch (const TNWException& e) {
        EXPECT_NE(std::string(e.what()).find(File()), std::string::npos) << e.what();
    }
    // Not tried again: later reads give defaults.
    EXPECT_EQ(store->ReadInteger("Settings", "MaxAge", 10), 10);
    // The failed parse still counts as the single open.
    EXPECT_EQ(opened, 1);
    // Save refuses to replace a file it could not read, so the file stays byte for byte as before.
    EXPECT_THROW(store->Save(), TNWException);
    EXPECT_EQ(tmp.ReadFile("settings.xml"), broken);
}

TEST_F(SettingsXmlTest, ExternalEntitiesAreNotLoaded) {
    tmp.WriteFile("secret.txt", "SECRET");
    // The document declares an entity whose text would come from another file; whether the read
    // raises or not, that text must not appear in the value.
    tmp.WriteFile("settings.xml", "<?xml version=\"1.0\"?>\n<!DOCTYPE R [<!ENTITY x SYSTEM \"file://" +
                                      tmp.Path() + "/secret.txt\">]>\n<R><K><V>&x;</V></K></R>\n");
    auto store = Store();
    std::string v;
    try {
        v = store->ReadString("K", "V", "");
    } catch (const TNWException&) {
    }
    EXPECT_EQ(v.find("SECRET"), std::string::npos);
}

TEST_F(SettingsXmlTest, SaveToAPlaceThatCannotTakeTheFileRaises) {
    {
        auto store = Store();
        // Both a folder that does not exist and a path that is a directory make Save raise, and
        // the directory's content stays intact.
        store->SetFilename(tmp / "missing-folder/settings.xml");
        store->WriteString("K", "V", "x");
        EXPECT_THROW(store->Save(), TNWException);
    }
    ::mkdir((tmp / "dir.xml").c_str(), 0700);
    tmp.WriteFile("dir.xml/keep", "k");
    auto store = Store();
    store->SetFilename(tmp / "dir.xml");
    store->WriteString("K", "V", "x");
    EXPECT_THROW(store->Save(), TNWException);
    EXPECT_EQ(tmp.ReadFile("dir.xml/keep"), "k");
}

TEST_F(SettingsXmlTest, FailedWriteKeepsTheOldFile) {
    const std::string old = kDecl + "<R>\r\n  <K>\r\n    <V>old</V>\r\n  </K>\r\n</R>\r\n";
    tmp.WriteFile("settings.xml", old);
    auto store = Store();
    store->WriteString("K", "V", std::string(64 * 1024, 'n'));
    // A file size limit makes the write fail half-way (as a full disk would).
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit small = saved;
    // 4096 bytes is far below the 64 KiB value, so the write stops part-way.
    small.rlim_cur = 4096;
    // SIGXFSZ is ignored, so exceeding the limit fails the write with an error instead of ending
    // the process.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    EXPECT_THROW(store->Save(), TNWException);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);
    // The old content is intact and nothing else is left in the folder.
    EXPECT_EQ(tmp.ReadFile("settings.xml"), old);
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(tmp.Path()))
        ++files;
    EXPECT_EQ(files, 1u) << "no temporary file is left behind";
}

TEST_F(SettingsXmlTest, NamesThatCannotBeElementsAreRefused) {
    auto store = Store();
    // Names that cannot be XML element names, such as one starting with a digit or containing a
    // space or <, raise on write and on read.
    EXPECT_THROW(store->WriteString("Settings", "0", "x"), TNWException);
    EXPECT_THROW(store->WriteString("Bad Name", "V", "x"), TNWException);
    EXPECT_THROW(store->ReadString("K", "a<b", ""), TNWException);
    store->WriteString("Settings\\\\Twice", "V", "x"); // empty parts are skipped
    EXPECT_EQ(store->ReadString("Settings\\Twice", "V", ""), "x");
}

} // namespace
} // namespace lumen
namespace lumen {
namespace {

// Every name must read back from the file as the same name: a character the
// declared encoding cannot hold would become a character reference, which a
// name cannot contain, and the next start could not read the file.
TEST_F(SettingsXmlTest, NamesThatCannotRoundTripAreRefusedWithALogLine) {
    // Each of these is refused both as a value name and as a key part, each time with one log line
    // naming the file and the name.
    const std::string refused[] = {
        "\xE2\x82\xACuro",   // € is not in ISO-8859-1
        "a\xF0\x9F\x8E\xA7", // 🎧 neither
        "\xC3\x97x",         // × is no name character
        "a\xFFz",            // not UTF-8
        "\xEE\x80\x80x",     // U+E000, the escape character of texts
        "a:b",               // a prefix
    };
    test::CapturedLog log;
    {
        auto store = Store();
        for (const auto& name : refused) {
            SCOPED_TRACE(name);
            log.Clear();
            EXPECT_THROW(store->WriteString("K", name, "x"), TNWException);
            EXPECT_THROW(store->WriteString(name, "V", "x"), TNWException);
            // Two attempts give exactly two log lines.
            ASSERT_EQ(log.Lines().size(), 2u);
            const std::string line = log.JoinedLines()[0];
            EXPECT_NE(line.find(File()), std::string::npos) << line;
            EXPECT_NE(line.find(name), std::string::npos) << line;
        }
        // Names of ISO-8859-1 letters fit.
        store->WriteString("K", "M\xC3\xBCnster", "big");
        store->WriteString("K", "a\xC2\xB7z", "dot");
        store->Save();
    }
    auto store = Store();
    EXPECT_EQ(store->ReadString("K", "M\xC3\xBCnster", ""), "big");
    EXPECT_EQ(store->ReadString("K", "a\xC2\xB7z", ""), "dot");

    // A file in UTF-8 holds every name character.
    tmp.WriteFile("settings.xml", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<R/>\n");
    {
        auto utf8 = Store();
        utf8->WriteString("K", refused[0], "euro");
        // Even in UTF-8, a character that is not a name character stays refused.
        EXPECT_THROW(utf8->WriteString("K", refused[2], "x"), TNWException);
        utf8->Save();
    }
    EXPECT_EQ(Store()->ReadString("K", refused[0], ""), "euro");
}

// A file in an encoding we cannot write keeps names that ISO-8859-1 cannot
// hold: it is written back in UTF-8.
TEST_F(SettingsXmlTest, NamesOfAFileInAnotherEncodingSurviveTheSave) {
    tmp.WriteFile("settings.xml", "<?xml version=\"1.0\" encoding=\"windows-1252\"?>\r\n<R>\r\n  <K>\r\n"
                                  "    <\x80uro>e</\x80uro>\r\n  </K>\r\n</R>\r\n");
    {
        auto store = Store();
        // Names are matched in UTF-8 after conversion from the file's declared encoding.
        EXPECT_EQ(store->ReadString("K", "\xE2\x82\xACuro", ""), "e");
        store->Save();
    }
    EXPECT_EQ(Store()->ReadString("K", "\xE2\x82\xACuro", ""), "e");
}

// The stored count of a string list is believed only as far as its line
// elements go.
TEST_F(SettingsXmlTest, StringListCountIsBoundedByTheLinesPresent) {
    // A huge count must not make the store build that many lines: only the Line elements present
    // are read, a gap reads as an empty item, and the document stays small.
    for (const char* count : {"5000", "2000000000", "2147483647"}) {
        SCOPED_TRACE(count);
        tmp.WriteFile("settings.xml", kDecl + "<R>\r\n  <K>\r\n    <List>\r\n      <Count>" + count +
                                          "</Count>\r\n      <Line0>a</Line0>\r\n      <Line2>c</Line2>\r\n"
                                          "    </List>\r\n  </K>\r\n</R>\r\n");
        auto store = Store();
        ASSERT_EQ(store->ReadStrings("K", "List"), (std::vector<std::string>{"a", "", "c"}));
        // Reading must not add the missing Line elements up to the stated count.
        EXPECT_LT(store->DocumentText().size(), 400u);
    }
    // A count below the lines present still limits them.
    tmp.WriteFile("settings.xml", kDecl + "<R>\r\n  <K>\r\n    <List>\r\n      <Count>1</Count>\r\n"
                                          "      <Line0>a</Line0>\r\n      <Line1>b</Line1>\r\n"
                                          "    </List>\r\n  </K>\r\n</R>\r\n");
    // A count of 1 limits the result to the first line even though two are present.
    EXPECT_EQ(Store()->ReadStrings("K", "List"), std::vector<std::string>{"a"});
}

// Bytes the declared encoding cannot convert: the error names the file and
// nothing reaches standard error.
TEST_F(SettingsXmlTest, EncodingErrorsOfTheFileAreReportedNotPrinted) {
    tmp.WriteFile("settings.xml",
                  "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\r\n<R>\x81\x20\xff\xff</R>\r\n");
    auto store = Store();
    test::CapturedStderr err;
    try {
        store->ReadString("K", "V", "");
        ADD_FAILURE() << "read";
    } catch (const TNWException& e) {
        // The conversion error is raised as a TNWException that names the file.
        EXPECT_NE(std::string(e.what()).find(File()), std::string::npos) << e.what();
    }
    // Nothing may appear on standard error; the exception is the only report.
    EXPECT_EQ(err.Text(), "");
}

// A value that does not convert keeps the setting's default: one log line
// names the file and the value, and nothing is raised.
TEST_F(SettingsXmlTest, AValueThatDoesNotConvertKeepsTheDefault) {
    WriteValues({{"Bad", "zz"}, {"Odd", "ABC"}, {"Good", "0A0B"}});
    auto store = Store();
    test::CapturedLog log;
    TNWSettingBinary bad("K", "Bad"), odd("K", "Odd"), good("K", "Good");
    // A hex value that fails to convert is logged rather than raised, and the setting keeps its
    // empty default.
    EXPECT_NO_THROW(bad.SetContainer(store.get()));
    EXPECT_NO_THROW(odd.SetContainer(store.get()));
    good.SetContainer(store.get());
    EXPECT_EQ(bad.AsStream().Size(), 0);
    EXPECT_EQ(odd.AsStream().Size(), 0);
    EXPECT_EQ(good.AsStream().AsString(), "\x0A\x0B");
    const auto lines = log.JoinedLines();
    // There is one log line per bad value, in attach order, each naming the file and the offending
    // text.
    ASSERT_EQ(lines.size(), 2u);
    for (const auto& [line, text] : {std::pair{lines[0], "zz"}, std::pair{lines[1], "ABC"}}) {
        EXPECT_NE(line.find(File()), std::string::npos) << line;
        EXPECT_NE(line.find(text), std::string::npos) << line;
    }
}

} // namespace
} // namespace lumen
