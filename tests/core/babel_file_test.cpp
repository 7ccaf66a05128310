// The translation file: hand-built fixtures of every version, the enciphered
// form, round trips and every truncation.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/babel_server.h"
#include "core/program_files.h"
#include "core/stream.h"
#include "core/tea.h"
#include "tests/support/temp_dir.h"

namespace lumen {
namespace {

// Bytes written by hand, field by field, as the format describes them.
class Bytes {
public:
    // Appends the value as four bytes, least significant first; the cast to an unsigned type first
    // keeps the shift defined for negative values, so Int(-1) writes four 0xFF bytes as the
    // damaged-count test needs.
    Bytes& Int(std::int32_t v) {
        for (int i = 0; i < 4; ++i)
            m_data.push_back(static_cast<char>((static_cast<std::uint32_t>(v) >> (8 * i)) & 0xFF));
        return *this;
    }
    // Two bytes, low byte first, the same order as Int; ValidFile uses it for the language ids at
    // the end of a file.
    Bytes& Word(std::uint16_t v) {
        m_data.push_back(static_cast<char>(v & 0xFF));
        m_data.push_back(static_cast<char>(v >> 8));
        return *this;
    }
    Bytes& Byte(std::uint8_t v) {
        m_data.push_back(static_cast<char>(v));
        return *this;
    }
    // Every string field is NUL-terminated, so this one helper builds form names, entry names,
    // strings and version tags.
    Bytes& Str(const std::string& s) {
        m_data += s;
        m_data.push_back('\0');
        return *this;
    }
    Bytes& Raw(const std::string& s) {
        m_data += s;
        return *this;
    }
    // A version tag is a terminated string made of a fixed prefix and the version, so Tag("2")
    // appends the prefix, "2" and one NUL.
    Bytes& Tag(const std::string& version) { return Str("S_V_S_" + version); }
    // The explicit length of 7 keeps the two trailing NULs, which building the string from the
    // bare literal would drop at the first NUL.
    Bytes& Signature() { return Raw(std::string("BABEL\0\0", 7)); }
    // A filling list; the UTF-8 byte only when utf8 is given.
    Bytes& Filling(const std::vector<std::string>& strings, int utf8 = -1) {
        // The count comes first and gives the number of strings that follow, so a count written
        // without its strings is what the damaged-count test relies on.
        Int(static_cast<std::int32_t>(strings.size()));
        for (const auto& s : strings)
            Str(s);
        if (utf8 >= 0)
            Byte(static_cast<std::uint8_t>(utf8));
        return *this;
    }
    const std::string& Data() const { return m_data; }

private:
    std::string m_data;
};

// Looks up the form and then the entry, throwing with the missing name so a failed lookup ends the
// test with a message instead of dereferencing null; std::get throws if the entry holds a list
// rather than one text.
const TNWOneTranslation& One(const TNWBabelServer& server, const std::string& form,
                             const std::string& entry) {
    const TNWTranslationList* list = server.Forms().Find(form);
    if (!list)
        throw std::runtime_error("no form " + form);
    const auto* e = list->Find(entry);
    if (!e)
        throw std::runtime_error("no entry " + entry);
    return std::get<TNWOneTranslation>(e->Item);
}

// Unlike One, this has no null checks and is only used on entries ValidFile or the fixture is
// known to contain.
const TNWListTranslation& List(const TNWBabelServer& server, const std::string& form,
                               const std::string& entry) {
    return std::get<TNWListTranslation>(server.Forms().Find(form)->Find(entry)->Item);
}

// Wraps the bytes in a memory stream; any exception from LoadFromStream reaches the calling test
// unchanged.
void Load(TNWBabelServer& server, const std::string& bytes) {
    TMemoryStream s(bytes);
    server.LoadFromStream(s);
}

// A "02.00" file: two forms, a text, a list, English and Swedish.
std::string ValidFile() {
    // Layout: signature, file tag, form count, then per form its name, entry count and list tag,
    // then per entry its name, its kind (1 is read back as one text, 2 as a list), its filling or
    // fillings and a flag byte, and last the language count and ids.
    Bytes b;
    b.Signature().Tag("02.00").Int(2);
    b.Str("TMainForm").Int(2).Tag("2");
    b.Str("\001Caption").Int(1).Filling({"Main", "Main", "Huvud"}, 1).Byte(7);
    // A kind-2 entry carries an item count (2 here), then one filling per item, then one flag byte
    // for the whole list.
    b.Str("Memo\001Lines").Int(2).Int(2).Filling({"a", "b"}, 1).Filling({"x", "y"}, 1).Byte(0);
    b.Str("TTipsForm").Int(1).Tag("2");
    // The empty second string is kept as an empty string in the loaded entry.
    b.Str("NestaBtn\001Caption").Int(1).Filling({"&Next tip >>", "", "&N\xC3\xA4sta tips >>"}, 1).Byte(0);
    // The order of the ids sets the language indexes, 0 for the first and 1 for the second, that
    // ExpectValidContent checks.
    b.Int(2).Word(0x0409).Word(0x041D);
    return b.Data();
}

// Pads with NULs to a whole number of 8-byte blocks before enciphering with the default key, e.g.
// a 61-byte body becomes 64; the four-byte marker in front is not enciphered, and the loader
// accepts the padding, as the enciphered-load test shows.
std::string Encipher(const std::string& body) {
    std::string padded = body;
    padded.resize((padded.size() + 7) / 8 * 8, '\0');
    TEAEncipher(padded.data(), padded.size(), TranslationKeyFromHex(DefaultTranslationKeyHex()));
    return std::string("ENC\0", 4) + padded;
}

// Checks every field ValidFile writes, so it serves after plain loads, enciphered loads, round
// trips and failed loads alike.
void ExpectValidContent(const TNWBabelServer& server) {
    ASSERT_EQ(server.Forms().Count(), 2);
    EXPECT_EQ(One(server, "TMainForm", "\001Caption").Strings,
              (std::vector<std::string>{"Main", "Main", "Huvud"}));
    EXPECT_EQ(One(server, "TMainForm", "\001Caption").Flag, 7);
    const TNWListTranslation& memo = List(server, "TMainForm", "Memo\001Lines");
    ASSERT_EQ(memo.Count(), 2);
    EXPECT_EQ(memo.Item(1)->Strings, (std::vector<std::string>{"x", "y"}));
    // An index past the item count gives nullptr instead of throwing.
    EXPECT_EQ(memo.Item(2), nullptr);
    // The lower-case names still find the form and the entry, so lookup ignores case.
    EXPECT_EQ(One(server, "ttipsform", "nestabtn\001caption").GetString(2), "&N\xC3\xA4sta tips >>");
    // A string index past the end gives an empty string.
    EXPECT_EQ(One(server, "TTipsForm", "NestaBtn\001Caption").GetString(9), "");
    ASSERT_EQ(server.Languages().Count(), 2);
    EXPECT_EQ(server.Languages().LangId(0), 0x0409);
    EXPECT_EQ(server.Languages().LangId(1), 0x041D);
}

TEST(BabelFile, Version0200Loads) {
    TNWBabelServer server;
    Load(server, ValidFile());
    ExpectValidContent(server);
    // Loading a plain file leaves EncryptFile false; the loader records which form it read.
    EXPECT_FALSE(server.EncryptFile());
}

TEST(BabelFile, Version0100HasNoUtf8BytesAndIsDecodedFromTheLanguagesCodePages) {
    Bytes b;
    b.Signature().Tag("01.00").Int(1);
    b.Str("TForm1").Int(2).Tag("2");
    // Source in Windows-1252, Swedish in Windows-1252, Russian in Windows-1251.
    b.Str("Btn\001Caption").Int(1).Filling({"Caf\xE9", "K\xE5k", "\xCF\xF0\xE8"}).Byte(0);
    // A list of three items of one string each; the test expects the same byte in items 0 and 2 to
    // decode differently.
    b.Str("Memo\001Lines").Int(2).Int(3).Filling({"\xE9"}).Filling({"\xE5"}).Filling({"\xE9"}).Byte(0);
    b.Int(2).Word(0x041D).Word(0x0419);
    TNWBabelServer server;
    Load(server, b.Data());
    const TNWOneTranslation& btn = One(server, "TForm1", "Btn\001Caption");
    EXPECT_EQ(btn.Strings, (std::vector<std::string>{"Caf\u00e9", "K\u00e5k", "\u041f\u0440\u0438"}));
    EXPECT_TRUE(btn.UTF8);
    const TNWListTranslation& memo = List(server, "TForm1", "Memo\001Lines");
    EXPECT_EQ(memo.Item(0)->Strings[0], "\u00e9");
    EXPECT_EQ(memo.Item(1)->Strings[0], "\u00e5");
    EXPECT_EQ(memo.Item(2)->Strings[0], "\u0439");
}

TEST(BabelFile, NoSignatureMeansVersion0000) {
    Bytes b;
    // Without the signature the first four bytes are the form count, and fillings carry no UTF-8
    // byte.
    b.Int(1).Str("TForm1").Int(1).Tag("2").Str("Btn\001Caption").Int(1).Filling({"OK", "Ja"}).Byte(0);
    b.Int(1).Word(0x041D);
    TNWBabelServer server;
    Load(server, b.Data());
    EXPECT_EQ(One(server, "TForm1", "Btn\001Caption").Strings, (std::vector<std::string>{"OK", "Ja"}));
}

TEST(BabelFile, AnEntryListWithoutVersionTagHoldsTextsOnly) {
    Bytes b;
    b.Signature().Tag("02.00").Int(1);
    // No list version tag and no kinds: every entry is one text.
    b.Str("TForm1").Int(2).Str("A\001Caption").Filling({"a", "b"}, 1).Byte(1);
    b.Str("B\001Hint").Filling({"c", "d"}, 1).Byte(2);
    b.Int(1).Word(0x0409);
    TNWBabelServer server;
    Load(server, b.Data());
    EXPECT_EQ(One(server, "TForm1", "A\001Caption").Flag, 1);
    EXPECT_EQ(One(server, "TForm1", "B\001Hint").Strings, (std::vector<std::string>{"c", "d"}));
}

TEST(BabelFile, EncipheredFileLoadsAndSetsEncryptFile) {
    TNWBabelServer server;
    Load(server, Encipher(ValidFile()));
    ExpectValidContent(server);
    EXPECT_TRUE(server.EncryptFile());
}

// Dropping 4 bytes leaves the enciphered body short of a multiple of 8 bytes, e.g. 64 becomes 60,
// and the load is refused with that message.
TEST(BabelFile, EncipheredBodyOfBadLengthIsRefused) {
    std::string file = Encipher(ValidFile());
    file.resize(file.size() - 4);
    TNWBabelServer server;
    try {
        Load(server, file);
        FAIL() << "loaded";
    } catch (const TNWException& e) {
        EXPECT_STREQ(e.what(), "Illegal buffer size, must be even 64bits");
    }
}

TEST(BabelFile, RoundTripPlainAndEnciphered) {
    for (bool encrypt : {false, true}) {
        TNWBabelServer first;
        Load(first, ValidFile());
        // On the second pass the saved stream must start with the four-byte marker.
        first.SetEncryptFile(encrypt); // no file name: nothing is written
        TMemoryStream out;
        first.SaveToStream(out);
        EXPECT_EQ(out.AsString().substr(0, 4) == std::string("ENC\0", 4), encrypt);
        TNWBabelServer second;
        // Rewinds because SaveToStream leaves the position at the end of what it wrote.
        out.SetPosition(0);
        second.LoadFromStream(out);
        ExpectValidContent(second);
        EXPECT_EQ(second.EncryptFile(), encrypt);
        // Written the way the fixture was written by hand.
        if (!encrypt) {
            // Byte for byte: the writer emits the same tags, kinds, UTF-8 bytes and language list
            // as the hand-built fixture.
            EXPECT_EQ(out.AsString(), ValidFile());
        }
    }
}

// Tries every prefix from empty up to one byte short, of both the plain and the enciphered file.
TEST(BabelFile, EveryTruncationFailsAndChangesNothing) {
    for (const std::string& file : {ValidFile(), Encipher(ValidFile())}) {
        for (std::size_t length = 0; length < file.size(); ++length) {
            TNWBabelServer server;
            // Loading the valid file first means a failed load must leave the earlier content in
            // place, which ExpectValidContent then checks.
            Load(server, ValidFile());
            TMemoryStream s(file.substr(0, length));
            EXPECT_THROW(server.LoadFromStream(s), TNWException) << length;
            ExpectValidContent(server);
        }
    }
}

// Each file below claims far more items than bytes remain, and each must fail with
// EBabelFormatError before any storage for those items is set aside.
TEST(BabelFile, CountsBeyondTheFileAreRefusedBeforeReserving) {
    // Returns a fresh builder on each call, so the damaged files share no bytes.
    const auto head = [] { return Bytes().Signature().Tag("02.00"); };
    // One form "F" with one entry "A" of the given kind.
    const auto entry = [&](int kind) {
        return head().Int(1).Str("F").Int(1).Tag("2").Str("A\001B").Int(kind);
    };
    // In order: a huge form count, a negative one, a huge entry count, a huge text filling count,
    // a huge list item count, and zero forms followed by a huge language count with only one id
    // after it.
    const std::vector<std::string> damaged = {
        head().Int(0x7FFFFFFF).Data(),
        head().Int(-1).Data(),
        head().Int(1).Str("F").Int(0x10000000).Data(),
        entry(1).Int(0x7FFFFFF0).Data(),
        entry(2).Int(0x40000000).Data(),
        head().Int(0).Int(0x40000000).Word(1).Data(),
    };
    for (const std::string& file : damaged) {
        TNWBabelServer server;
        EXPECT_THROW(Load(server, file), EBabelFormatError);
        // A refused load leaves no forms.
        EXPECT_EQ(server.Forms().Count(), 0);
    }
}

class BabelFileOnDisk : public test::TempDirTest {
protected:
    // Resets the program folder to empty so the override in one test never reaches the next.
    void TearDown() override { OverrideProgramFolder({}); }
};

TEST_F(BabelFileOnDisk, FileNameLoadsFallsBackToTheProgramFolderOrEmpties) {
    // SetFileName loads the file at once; the content is checked straight after.
    const std::string fixture = tmp.WriteFile("data/Lumenvale.BTF", ValidFile());
    TNWBabelServer server;
    server.SetFileName(fixture);
    ExpectValidContent(server);
    server.SetDefaultLanguage(1);
    EXPECT_EQ(server.DefaultLanguage(), 1);

    // Missing, but the program folder holds a file of that name.
    OverrideProgramFolder(tmp / "bin");
    const std::string installed = tmp.WriteFile("bin/Lumenvale.BTF", ValidFile());
    // The given path is missing, so the program folder's file of the same base name is loaded and
    // FileName reports that path.
    server.SetFileName(tmp / "elsewhere/Lumenvale.BTF");
    EXPECT_EQ(server.FileName(), installed);
    ExpectValidContent(server);

    // Missing everywhere.
    server.SetFileName(tmp / "elsewhere/Other.BTF");
    EXPECT_EQ(server.FileName(), tmp / "elsewhere/Other.BTF");
    EXPECT_EQ(server.Forms().Count(), 0);
    EXPECT_EQ(server.Languages().Count(), 0);
    EXPECT_EQ(server.DefaultLanguage(), -1);
    EXPECT_EQ(server.LanguageName(), "-Unknown-");
}

TEST_F(BabelFileOnDisk, InstalledFilesLieInShareBesideTheProgram) {
    OverrideProgramFolder(tmp / "bin");
    // With only the share/lumenvale copy present it is the one found; once the program folder
    // holds the file too, that copy is preferred.
    const std::string installed = tmp.WriteFile("share/lumenvale/Lumenvale.BTF", ValidFile());
    EXPECT_EQ(ProgramFilePath("Lumenvale.BTF"), installed);
    tmp.WriteFile("bin/Lumenvale.BTF", ValidFile());
    EXPECT_EQ(ProgramFilePath("Lumenvale.BTF"), tmp / "bin/Lumenvale.BTF");
}

TEST_F(BabelFileOnDisk, EncryptFileRewritesTheFile) {
    const std::string name = tmp.WriteFile("Lumenvale.BTF", ValidFile());
    TNWBabelServer server;
    server.SetFileName(name);
    // With a file name set, changing EncryptFile rewrites the file at once, in the same form
    // Encipher builds, and turning it off writes the plain bytes back.
    server.SetEncryptFile(true);
    EXPECT_EQ(tmp.ReadFile("Lumenvale.BTF"), Encipher(ValidFile()));
    server.SetEncryptFile(false);
    EXPECT_EQ(tmp.ReadFile("Lumenvale.BTF"), ValidFile());
}

TEST_F(BabelFileOnDisk, AnotherKeyCannotReadTheFile) {
    const std::string name = tmp.WriteFile("Lumenvale.BTF", Encipher(ValidFile()));
    TNWBabelServer server;
    // The key is set before SetFileName because SetFileName loads; the file enciphered with the
    // default key then fails to load and no forms remain.
    server.SetKey(TranslationKeyFromHex(std::string(32, '0')));
    EXPECT_THROW(server.SetFileName(name), TNWException);
    EXPECT_EQ(server.Forms().Count(), 0);
}

TEST(BabelFile, TranslationKeyMustBe32HexDigits) {
    // 32 hex digits give 16 key bytes; too few digits or a non-hex digit throws.
    EXPECT_EQ(TranslationKeyFromHex(DefaultTranslationKeyHex()).size(), 16u);
    EXPECT_THROW(TranslationKeyFromHex("00"), TNWException);
    EXPECT_THROW(TranslationKeyFromHex(std::string(31, '0') + "G"), TNWException);
}

} // namespace
} // namespace lumen
