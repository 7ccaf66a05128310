/*
 * Checks that UserRegistry keeps each registry key as a folder below a software folder, with the
 * key's values in a ".values" file inside it. The tests cover how paths map to folders and their
 * permissions, the default XDG location, key paths that are refused, typed values read back by a
 * second reader, increments, tolerant reading of damaged lines, and refusing to replace an
 * unreadable values file. Every test but the default-location one roots its registry in the test's
 * temp folder through Software().
 */
#include "platform/user_registry.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/home_folder.h"
#include "tests/support/temp_dir.h"

namespace lumen {
namespace {

using test::TempDirTest;

class UserRegistryTest : public TempDirTest {
protected:
    std::string Software() const { return tmp / "software"; }
};

TEST_F(UserRegistryTest, KeyPathMapsToFoldersBelowTheSoftwareFolder) {
    UserRegistry reg(Software());
    // The leading backslash is dropped from CurrentPath, while CurrentFolder also drops the
    // "SOFTWARE" root and turns each remaining part into one folder.
    ASSERT_TRUE(reg.OpenKey("\\SOFTWARE\\Nordwick Software\\Lumenvale 1.0\\State", true));
    EXPECT_EQ(reg.CurrentPath(), "SOFTWARE\\Nordwick Software\\Lumenvale 1.0\\State");
    EXPECT_EQ(reg.CurrentFolder(), Software() + "/Nordwick Software/Lumenvale 1.0/State");
    // After this first write the values file exists in the key's folder.
    reg.WriteDWord("SubscribeCounter", 7);
    EXPECT_TRUE(tmp.Exists("software/Nordwick Software/Lumenvale 1.0/State/.values"));
    struct stat st {};
    ASSERT_EQ(::stat((reg.CurrentFolder() + "/.values").c_str(), &st), 0);
    // Only the owner may read or write the values file, and only the owner may enter the key's
    // folder.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(reg.CurrentFolder().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(UserRegistryTest, DefaultsToTheXdgConfigFolder) {
    IsolateEnvironment();
    UserRegistry reg;
    // A lowercase "software" root is accepted as well.
    ASSERT_TRUE(reg.OpenKey("\\software\\Nordwick Software\\Lumenvale 1.0\\State", true));
    EXPECT_EQ(reg.CurrentFolder(), GetConfigHomeFolder() + "/Nordwick Software/Lumenvale 1.0/State");
    // With XDG_CONFIG_HOME unset, the config folder falls back to home plus "/.config".
    env.Unset("XDG_CONFIG_HOME");
    EXPECT_EQ(GetConfigHomeFolder(), GetHomeFolder() + "/.config");
    env.Set("XDG_CONFIG_HOME", "relative/path"); // ignored, as the XDG rules say
    EXPECT_EQ(GetConfigHomeFolder(), GetHomeFolder() + "/.config");
}

TEST_F(UserRegistryTest, KeysThatCannotBeOpened) {
    UserRegistry reg(Software());
    // Each path is refused: a ".." part, a root other than SOFTWARE, an empty path, a part
    // starting with a dot, and a part holding a slash.
    for (const char* path :
         {"\\SOFTWARE\\A\\..\\B", "\\HARDWARE\\A", "", "\\SOFTWARE\\.hidden", "\\SOFTWARE\\a/b"}) {
        SCOPED_TRACE(path);
        EXPECT_FALSE(reg.OpenKey(path, true));
        // A failed open leaves no key open, so lookups report nothing and every write throws.
        EXPECT_FALSE(reg.HasOpenKey());
        EXPECT_FALSE(reg.ValueExists("X"));
        EXPECT_THROW(reg.WriteDWord("X", 1), ERegistryException);
    }
    // With create set to false, a missing key fails and no folder is made for it.
    EXPECT_FALSE(reg.OpenKey("\\SOFTWARE\\Missing", false));
    EXPECT_FALSE(tmp.Exists("software/Missing"));
    try {
        reg.WriteString("Name", "v");
        FAIL();
    } catch (const ERegistryException& e) {
        EXPECT_STREQ(e.what(), "Failed to set data for 'Name'");
    }
}

TEST_F(UserRegistryTest, ValuesKeepTheirTypeAndBytes) {
    UserRegistry reg(Software());
    ASSERT_TRUE(reg.OpenKey("SOFTWARE\\Co\\App", true));
    // The explicit length of 24 keeps the bytes after the embedded NUL; the tab, newline,
    // backslash and "=" would otherwise clash with the tab-separated lines of the values file.
    const std::string odd = std::string("tab\there\nline\\back\r\0nul=", 24);
    // Five raw bytes, beginning with a NUL and including 0xFF.
    const std::string bytes = std::string("\x00\xFF\x10\t\n", 5);
    // 4294967295 is the largest 32-bit value, so any sign or width loss would show.
    reg.WriteDWord("Count", 4294967295u);
    reg.WriteString("Text", odd);
    reg.WriteBinary("Blob", bytes);
    reg.WriteString("Empty", "");

    UserRegistry other(Software()); // a fresh reader sees what is on the disk
    ASSERT_TRUE(other.OpenKey("\\SOFTWARE\\Co\\App", false));
    EXPECT_EQ(other.ReadDWord("count"), 4294967295u); // names ignore case
    EXPECT_EQ(other.ReadString("Text"), odd);
    EXPECT_EQ(other.ReadBinary("Blob"), bytes);
    EXPECT_EQ(other.ReadString("Empty"), "");
    EXPECT_EQ(other.GetDataType("Blob"), RegDataType::Binary);
    // A missing value reports None instead of throwing.
    EXPECT_EQ(other.GetDataType("Nothing"), RegDataType::None);
    try {
        other.ReadDWord("Text");
        FAIL();
    } catch (const ERegistryException& e) {
        EXPECT_STREQ(e.what(), "Invalid data type for 'Text'");
    }
    EXPECT_THROW(other.ReadString("Nothing"), ERegistryException);

    // A name differing only in case replaces the same value, and the other reader sees it at once.
    reg.WriteString("TEXT", "replaced");
    EXPECT_EQ(other.ReadString("Text"), "replaced");
    EXPECT_TRUE(other.DeleteValue("text"));
    // A second delete of the same value reports false.
    EXPECT_FALSE(other.DeleteValue("text"));
    EXPECT_FALSE(reg.ValueExists("Text"));
    EXPECT_EQ(reg.ReadDWord("Count"), 4294967295u);
}

TEST_F(UserRegistryTest, IncrementStartsFromTheGivenValue) {
    UserRegistry reg(Software());
    ASSERT_TRUE(reg.OpenKey("SOFTWARE\\Co\\App\\State", true));
    // When N is absent, the given start value 0 is incremented, giving 1.
    EXPECT_EQ(reg.IncrementDWord("N", 0), 1u);
    EXPECT_EQ(reg.IncrementDWord("N", 0), 2u);
    EXPECT_EQ(reg.IncrementDWord("M", 41), 42u);
    reg.WriteString("S", "x");
    // Incrementing a string value throws and leaves the string unchanged.
    EXPECT_THROW(reg.IncrementDWord("S", 0), ERegistryException);
    EXPECT_EQ(reg.ReadString("S"), "x");
}

TEST_F(UserRegistryTest, DamagedLinesAreSkipped) {
    UserRegistry reg(Software());
    ASSERT_TRUE(reg.OpenKey("SOFTWARE\\Co", true));
    // Lines take the form type, name, value, separated by tabs. The line without tabs, the
    // non-numeric dword, the unknown "qword" type and the binary "ABC" are all skipped, while A
    // and E still load.
    tmp.WriteFile("software/Co/.values",
                  "dword\tA\t12\ngarbage\ndword\tB\tx\nqword\tC\t1\nbinary\tD\tABC\nsz\tE\tok\n");
    EXPECT_EQ(reg.ReadDWord("A"), 12u);
    EXPECT_FALSE(reg.ValueExists("B"));
    EXPECT_FALSE(reg.ValueExists("C"));
    EXPECT_FALSE(reg.ValueExists("D"));
    EXPECT_EQ(reg.ReadString("E"), "ok");
}

TEST_F(UserRegistryTest, AValuesFileThatCannotBeReadIsNeverReplaced) {
    UserRegistry reg(Software());
    ASSERT_TRUE(reg.OpenKey("SOFTWARE\\Co", true));
    // Something that exists but cannot be read as the values file (a folder
    // here; a damaged disk or wrong permissions in real life).
    ASSERT_EQ(::mkdir((Software() + "/Co/.values").c_str(), 0700), 0);
    tmp.WriteFile("software/Co/.values/keep", "other values");
    // A folder at the values path cannot be read, so writes and increments throw, and the file
    // inside it is kept.
    EXPECT_THROW(reg.WriteDWord("A", 1), ERegistryException);
    EXPECT_THROW(reg.IncrementDWord("N", 0), ERegistryException);
    EXPECT_EQ(tmp.ReadFile("software/Co/.values/keep"), "other values");
}

} // namespace
} // namespace lumen
