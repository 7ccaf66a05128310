/*
 * Checks the registry-backed settings store against a file-backed user registry rooted in a
 * temporary folder. It covers how the store forms key paths from prefix, company, application and
 * key, and how each value type is stored as raw registry data. Binary data and string lists also
 * get companion size and count values. It then checks an integer setting used as a counter,
 * including several processes incrementing it at once. Store builds a container with AutoLoad off,
 * and Raw opens the same key directly to inspect or plant values.
 */
#include "core/nw_settings_registry.h"

#include <gtest/gtest.h>
#include <set>
#include <sys/wait.h>
#include <unistd.h>

#include "core/nw_setting.h"
#include "tests/support/temp_dir.h"

namespace lumen {
namespace {

using test::TempDirTest;

class SettingsRegistryTest : public TempDirTest {
protected:
    // Folder handed to both the store and UserRegistry, so both see the same backing data.
    std::string Software() const { return tmp / "software"; }
    // The container of the single-instance module.
    std::unique_ptr<TNWSettingsRegistry> Store() {
        auto s = std::make_unique<TNWSettingsRegistry>(Software());
        s->SetCompany("Nordwick Software");
        s->SetApp("Lumenvale 1.0");
        s->SetAutoLoad(false);
        return s;
    }
    UserRegistry Raw(const std::string& key = "State") {
        UserRegistry r(Software());
        // Marks the current test as failed if the key cannot be opened.
        EXPECT_TRUE(r.OpenKey("\\SOFTWARE\\Nordwick Software\\Lumenvale 1.0\\" + key, true));
        return r;
    }
};

TEST_F(SettingsRegistryTest, KeyIsPrefixCompanyAppAndKey) {
    auto store = Store();
    // These are the prefix and root that apply when none is set.
    EXPECT_EQ(store->Prefix(), "\\SOFTWARE\\");
    EXPECT_EQ(store->RegRoot(), TNWRegRoot::nwrrLocalMachine);
    EXPECT_EQ(store->KeyPath("State"), "\\SOFTWARE\\Nordwick Software\\Lumenvale 1.0\\State");
    // An empty key gives the application path without a trailing backslash.
    EXPECT_EQ(store->KeyPath(""), "\\SOFTWARE\\Nordwick Software\\Lumenvale 1.0");
    int opened = 0;
    store->OnBeforeOpen = [&](TCustomNWSettings&) { ++opened; };
    store->WriteInteger("State", "SubscribeCounter", 5);
    store->WriteInteger("", "Top", 1);
    // OnBeforeOpen fires once for the store, not once per write.
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(Raw().ReadDWord("SubscribeCounter"), 5u);
    // The values of a key are kept in a .values file inside the folder for that key path.
    EXPECT_TRUE(tmp.Exists("software/Nordwick Software/Lumenvale 1.0/.values"));
}

TEST_F(SettingsRegistryTest, ValueTypes) {
    auto store = Store();
    store->WriteBoolean("K", "B", true);
    store->WriteInteger("K", "I", -2);
    store->WriteCurrency("K", "C", Currency{-12345});
    store->WriteFloat("K", "F", 0.1);
    store->WriteDateTime("K", "D", 45000.25);
    store->WriteString("K", "S", "text");
    UserRegistry raw = Raw("K");
    EXPECT_EQ(raw.ReadDWord("B"), 1u);
    // Integers are stored as a DWORD, so -2 appears as its unsigned 32-bit pattern 0xFFFFFFFE.
    EXPECT_EQ(raw.ReadDWord("I"), 0xFFFFFFFEu);
    // Currency and float are kept as 8-byte binary values rather than as text.
    EXPECT_EQ(raw.ReadBinary("C"), std::string("\xC7\xCF\xFF\xFF\xFF\xFF\xFF\xFF", 8));
    EXPECT_EQ(raw.ReadBinary("F"), std::string("\x9A\x99\x99\x99\x99\x99\xB9\x3F", 8));
    EXPECT_EQ(raw.ReadString("S"), "text");
    raw.WriteDWord("B2", 7);
    // Any nonzero DWORD reads back as true.
    EXPECT_TRUE(store->ReadBoolean("K", "B2", false));
    EXPECT_EQ(store->ReadInteger("K", "I", 0), -2);
    EXPECT_EQ(store->ReadCurrency("K", "C", {}).value, -12345);
    EXPECT_EQ(store->ReadFloat("K", "F", 0), 0.1);
    EXPECT_EQ(store->ReadDateTime("K", "D", 0), 45000.25);
    EXPECT_EQ(store->ReadString("K", "S", ""), "text");
    EXPECT_EQ(store->ReadString("K", "Missing", "def"), "def");
    EXPECT_EQ(store->ReadInteger("K", "Missing", 9), 9);
    // Reading a value as a different type than the one it was stored with raises, naming the
    // value.
    try {
        store->ReadInteger("K", "S", 0);
        FAIL();
    } catch (const ERegistryException& e) {
        EXPECT_STREQ(e.what(), "Invalid data type for 'S'");
    }
    EXPECT_THROW(store->ReadFloat("K", "I", 0), ERegistryException);
}

TEST_F(SettingsRegistryTest, BinaryAndStringLists) {
    auto store = Store();
    TMemoryStream data(std::string("\x00\x01\x02", 3));
    store->WriteBinary("K", "Bin", data);
    TMemoryStream empty;
    store->WriteBinary("K", "None", empty);
    UserRegistry raw = Raw("K");
    // The byte count lives in a separate DWORD with a __SIZE__ suffix; an empty stream writes only
    // that size and no data value.
    EXPECT_EQ(raw.ReadDWord("Bin__SIZE__"), 3u);
    EXPECT_EQ(raw.ReadDWord("None__SIZE__"), 0u);
    EXPECT_FALSE(raw.ValueExists("None"));
    EXPECT_EQ(store->ReadBinary("K", "Bin")->AsString(), std::string("\x00\x01\x02", 3));
    EXPECT_EQ(store->ReadBinary("K", "None")->Size(), 0);
    // Reads go by the size value, so data without one reads as empty.
    raw.WriteBinary("Orphan", "xyz"); // no size value: reads empty
    EXPECT_EQ(store->ReadBinary("K", "Orphan")->Size(), 0);

    store->WriteStrings("K", "L", {"a", "b"});
    // Lists store a __COUNT__ DWORD plus one string per item, named with an underscore and its
    // index from 0.
    EXPECT_EQ(raw.ReadDWord("L__COUNT__"), 2u);
    EXPECT_EQ(raw.ReadString("L_1"), "b");
    EXPECT_EQ(store->ReadStrings("K", "L"), (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(store->ReadStrings("K", "Nothing").empty());
}

TEST_F(SettingsRegistryTest, UnopenableKeyReadsDefaultsAndWritesRaise) {
    auto store = Store();
    // Under this prefix no key can be opened: reads return the default, and writes raise naming
    // the value.
    store->SetPrefix("\\HARDWARE\\");
    EXPECT_EQ(store->ReadInteger("State", "SubscribeCounter", 3), 3);
    try {
        store->WriteInteger("State", "SubscribeCounter", 1);
        FAIL();
    } catch (const ERegistryException& e) {
        EXPECT_STREQ(e.what(), "Failed to set data for 'SubscribeCounter'");
    }
}

TEST_F(SettingsRegistryTest, CounterSettingLoadsOnFirstUseAndWritesAtOnce) {
    Raw().WriteDWord("SubscribeCounter", 41);
    auto store = Store();
    // Attaching between BeginLoading and Loaded with AutoLoad off defers the read.
    store->BeginLoading();
    TNWSettingInteger counter("State", "SubscribeCounter", 0);
    counter.SetContainer(store.get());
    store->Loaded();
    EXPECT_FALSE(counter.IsLoaded()); // AutoLoad is off
    // AsInteger loads 41 on first use, and the setter writes 42 straight through to the registry.
    counter.SetAsInteger(counter.AsInteger() + 1);
    EXPECT_EQ(Raw().ReadDWord("SubscribeCounter"), 42u);
    // Increment returns the new value and stores it at once.
    EXPECT_EQ(counter.Increment(), 43);
    EXPECT_EQ(Raw().ReadDWord("SubscribeCounter"), 43u);
}

// Several second starts at the same moment: every one gets its own number.
TEST_F(SettingsRegistryTest, CounterIncrementsSafelyAcrossProcesses) {
    // Six processes each do 40 increments, so the counter must end at 240 with every value from 1
    // to 240 handed out exactly once.
    constexpr int kProcesses = 6;
    constexpr int kEach = 40;
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::close(fds[0]);
            int rc = 0;
            try {
                for (int i = 0; i < kEach; ++i) {
                    // A fresh container each time, as a second start has.
                    auto store = Store();
                    TNWSettingInteger counter("State", "SubscribeCounter", 0);
                    counter.SetContainer(store.get());
                    const std::int32_t n = counter.Increment();
                    if (::write(fds[1], &n, sizeof n) != sizeof n)
                        rc = 2;
                }
            } catch (...) {
                rc = 3;
            }
            ::_exit(rc);
        }
        children.push_back(pid);
    }
    ::close(fds[1]);
    std::vector<std::int32_t> got;
    std::int32_t n = 0;
    // The loop runs until every child has exited and closed its write end, which ends the reads at
    // end of file.
    while (::read(fds[0], &n, sizeof n) == sizeof n)
        got.push_back(n);
    ::close(fds[0]);
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    ASSERT_EQ(got.size(), static_cast<std::size_t>(kProcesses * kEach));
    const std::set<std::int32_t> unique(got.begin(), got.end());
    // 240 entries with no duplicates, a minimum of 1 and a maximum of 240 mean that every number
    // appeared once.
    EXPECT_EQ(unique.size(), got.size());
    EXPECT_EQ(*unique.begin(), 1);
    EXPECT_EQ(*unique.rbegin(), kProcesses * kEach);
    EXPECT_EQ(Raw().ReadDWord("SubscribeCounter"), static_cast<std::uint32_t>(kProcesses * kEach));
}

} // namespace
} // namespace lumen
