/*
 * Tests TSecurity and a startup helper, with each test given an isolated environment and a
 * temporary folder as its data folder. Each added feed URL is handed off as a numbered ".sub"
 * file, and the counter behind the numbers is kept in the user registry. Single-instance popup and
 * close requests reach the main window only through callbacks that may still be unset. The tests
 * also check that settings map onto DataOptions, and that the instance lock moves below the data
 * folder when the temporary one is taken.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include "engine/common_helpers.h"
#include "engine/security.h"
#include "engine/settings_dm.h"
#include "engine/startup.h"
#include "platform/user_registry.h"
#include "tests/support/temp_dir.h"

using namespace lumen;

namespace {

class SecurityTest : public test::TempDirTest {
protected:
    void SetUp() override {
        IsolateEnvironment();
        OverrideDataFolder(tmp.Path());
    }
    std::uint32_t StoredCounter() {
        UserRegistry r;
        // OpenKey is called with false, and the test fails if the State key cannot be opened.
        EXPECT_TRUE(r.OpenKey("\\SOFTWARE\\Nordwick Software\\Lumenvale 1.0\\State", false));
        return r.ReadDWord("SubscribeCounter");
    }
};

} // namespace

// Each URL is written followed by CRLF, to a file named after the next counter value.
TEST_F(SecurityTest, EachHandOffTakesTheNextNumberOfTheCounter) {
    {
        // The scope ends this TSecurity before anything is read back.
        TSecurity security;
        security.AddFeedByURL("http://host/a.xml");
        security.AddFeedByURL("https://host/b.xml");
    }
    EXPECT_EQ(tmp.ReadFile("1.sub"), "http://host/a.xml\r\n");
    EXPECT_EQ(tmp.ReadFile("2.sub"), "https://host/b.xml\r\n");
    EXPECT_EQ(StoredCounter(), 2u);

    // A later start goes on from the stored number; a file left with that
    // number stays, and the next free number is used.
    tmp.WriteFile("3.sub", "http://left/\r\n");
    // The stored 2 gives 3, and since 3.sub exists 4.sub is written, yet the stored counter reads
    // 3.
    TSecurity later;
    later.AddFeedByURL("http://host/c.xml");
    EXPECT_EQ(tmp.ReadFile("3.sub"), "http://left/\r\n");
    EXPECT_EQ(tmp.ReadFile("4.sub"), "http://host/c.xml\r\n");
    EXPECT_EQ(StoredCounter(), 3u);
}

TEST_F(SecurityTest, TheRequestsReachTheMainWindowOnlyOnceItExists) {
    TSecurity security;
    EXPECT_EQ(security.Loner.UniqueID(), "LumenvaleMutex");
    // The callbacks are still unset here, so these two requests are dropped and not replayed
    // later; each count below ends at 1.
    security.LonerPopup(security.Loner);
    security.LonerCloseRequest(security.Loner);
    int shown = 0, closed = 0;
    security.ShowMainWindow = [&] { ++shown; };
    security.ShutDownAndQuit = [&] { ++closed; };
    security.LonerPopup(security.Loner);
    security.LonerCloseRequest(security.Loner);
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(closed, 1);
}

TEST_F(SecurityTest, TheDatabaseTakesItsLimitsFromTheSettings) {
    TSettingsDM settings(tmp.Path());
    const DataOptions defaults = DataOptionsFromSettings(settings);
    // A fresh settings folder gives 5 checkers, 10 downloaders, limits of 25000 and no history
    // backup.
    EXPECT_EQ(defaults.checkers, 5);
    EXPECT_EQ(defaults.downloaders, 10);
    EXPECT_EQ(defaults.downloadsLimit, 25000);
    EXPECT_EQ(defaults.historyLimit, 25000);
    EXPECT_FALSE(defaults.backupHistory);
    settings.LimitCheckersSetting.SetAsInteger(2);
    settings.LimitDownloadersSetting.SetAsInteger(3);
    settings.LimitDownloadsSetting.SetAsInteger(4);
    settings.LimitHistorySetting.SetAsInteger(5);
    settings.BackupHistorySetting.SetAsBoolean(true);
    settings.BackupHistoryPathSetting.SetAsString(tmp / "backup");
    const DataOptions o = DataOptionsFromSettings(settings);
    EXPECT_EQ(o.checkers, 2);
    EXPECT_EQ(o.downloaders, 3);
    EXPECT_EQ(o.downloadsLimit, 4);
    EXPECT_EQ(o.historyLimit, 5);
    EXPECT_TRUE(o.backupHistory);
    EXPECT_EQ(o.backupHistoryPath, tmp / "backup");
}

TEST_F(SecurityTest, WhenTheTemporaryFolderIsTakenTheGuardLivesBelowTheDataFolder) {
    // With XDG_RUNTIME_DIR unset, the lock is looked for in the temporary folder.
    env.Unset("XDG_RUNTIME_DIR");
    // Another user's name in the temporary folder; a file serves as well as a folder of theirs.
    tmp.WriteFile("tmp/lumenvale-" + std::to_string(::getuid()), "");
    TSecurity first;
    ASSERT_TRUE(first.Loner.IsFirstInstance());
    // The fallback folder name uses the effective uid, while the blocking entry was named with the
    // real uid.
    EXPECT_EQ(first.Loner.LockFileName(),
              GetDataFolder() + "instance-" + std::to_string(::geteuid()) + "/LumenvaleMutex.lock");
    TSecurity later;
    // A second TSecurity in the same process finds the lock held.
    EXPECT_FALSE(later.Loner.IsFirstInstance());
}
