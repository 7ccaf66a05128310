/*
 * Tests TUpdater, which decides when the program starts whether a check is due from the
 * last-checked day and the interval in days. It then runs the check off the main thread and leaves
 * its results queued on the main thread. A loopback HTTP server serves the patch list, and a fake
 * clock fixes the current day. Finish() waits for Checking() to end and then pumps the queued
 * main-thread work, and the tests read LastChecked() only after that. Other tests cover how the
 * auto-updater is set up from the settings, a declined patch, and a shutdown during a stalled
 * check.
 */
#include "engine/updater.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "core/babel_server.h"
#include "core/main_thread.h"
#include "core/nw_utils.h"
#include "core/stream.h"
#include "engine/common_helpers.h"
#include "engine/lang.h"
#include "engine/settings_dm.h"
#include "tests/support/fake_clock.h"
#include "tests/support/loopback_http_server.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace lumen {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::LoopbackHttpServer;

// An auto-updater whose run raises instead of ending.
class ThrowingUpdater : public TNWAutoUpdater {
public:
    // Lets a test see what the updater does when the check itself throws.
    bool Execute() override { throw std::runtime_error("out of order"); }
};

class UpdaterTest : public test::TempDirTest {
protected:
    LoopbackHttpServer server;
    test::FakeClock clock;
    std::unique_ptr<QueuedMainThread> mainThread;
    std::unique_ptr<TSettingsDM> dm;
    std::int64_t today = 0;

    // The main thread is installed before the settings are created, and the base URL points at the
    // loopback server so that every request can be counted.
    void SetUp() override {
        IsolateEnvironment();
        fs::create_directories(tmp / "data");
        mainThread = std::make_unique<QueuedMainThread>();
        SetMainThread(mainThread.get());
        dm = std::make_unique<TSettingsDM>(tmp / "data");
        dm->UpdaterBaseURLSetting.SetAsString(server.Url("/update/"));
        // 2024-05-02 12:00 UTC: the same local day in every zone the tests run in.
        clock.SetWallTimeT(1714651200);
        // Now() counts days, so its floor is the whole day number stored as the last-checked
        // setting.
        today = static_cast<std::int64_t>(std::floor(clock.Now()));
    }
    // Releases the settings while the main thread is still installed, the reverse of SetUp.
    void TearDown() override {
        dm.reset();
        SetMainThread(nullptr);
    }

    // Waits for the check to end and runs what it left for the main thread.
    void Finish(TUpdater& updater) {
        // The check runs on another thread; work it queued for the main thread, such as storing
        // the day, happens only in Pump().
        ASSERT_TRUE(test::WaitUntil([&] { return !updater.Checking(); }, 30s));
        mainThread->Pump();
    }
    std::int64_t LastChecked() const { return dm->UpdaterLastCheckedSetting.AsInteger(); }
    std::vector<std::string> Paths() const {
        std::vector<std::string> paths;
        for (const auto& r : server.Requests())
            paths.push_back(r.path);
        return paths;
    }
};

TEST_F(UpdaterTest, FirstStartChecksAndStoresToday) {
    server.ServeBody("/update/updates.php", "0.0.0.1\t0.0.0.2\t0.1\tp.nwp\t10\n");
    TUpdater updater(*dm, clock);
    EXPECT_TRUE(updater.StarterTimer());
    Finish(updater);
    EXPECT_EQ(LastChecked(), today);
    // The patch list is requested twice in one check.
    EXPECT_EQ(Paths(), (std::vector<std::string>{"/update/updates.php", "/update/updates.php"}));
    // The timer fires once.
    EXPECT_FALSE(updater.StarterTimer());
}

TEST_F(UpdaterTest, IntervalInDays) {
    struct Case {
        std::int64_t daysAgo;
        bool checks;
    };
    // With the default interval, 30 days since the last check is too soon and 31 is due; 0 and 1
    // are also too soon.
    for (const Case& c : {Case{30, false}, Case{31, true}, Case{1, false}, Case{0, false}}) {
        SCOPED_TRACE(c.daysAgo);
        dm->UpdaterLastCheckedSetting.SetAsInteger(static_cast<std::int32_t>(today - c.daysAgo));
        const std::size_t before = server.RequestCount();
        TUpdater updater(*dm, clock);
        EXPECT_EQ(updater.StarterTimer(), c.checks);
        Finish(updater);
        EXPECT_EQ(LastChecked(), c.checks ? today : today - c.daysAgo);
        EXPECT_EQ(server.RequestCount() > before, c.checks);
    }
    // An interval of zero makes a check due even one day after the last.
    dm->UpdaterCheckIntervalDaysSetting.SetAsInteger(0);
    dm->UpdaterLastCheckedSetting.SetAsInteger(static_cast<std::int32_t>(today - 1));
    TUpdater updater(*dm, clock);
    EXPECT_TRUE(updater.StarterTimer());
    Finish(updater);
}

TEST_F(UpdaterTest, FailedCheckStoresTheDayAThrowDoesNot) {
    {
        // Nothing is served: the list is not found.
        TUpdater updater(*dm, clock);
        EXPECT_TRUE(updater.StarterTimer());
        Finish(updater);
        // A list that is not found still counts as a check, so the day is stored.
        EXPECT_EQ(LastChecked(), today);
    }
    dm->UpdaterLastCheckedSetting.SetAsInteger(0);
    {
        // The third argument replaces the auto-updater, here with one whose Execute throws.
        TUpdater updater(*dm, clock, std::make_shared<ThrowingUpdater>());
        EXPECT_TRUE(updater.StarterTimer());
        Finish(updater);
        // A throw during the check leaves the stored day unchanged.
        EXPECT_EQ(LastChecked(), 0);
    }
}

TEST_F(UpdaterTest, NewerPatchIsDeclinedQuietly) {
    // The list names a version newer than the program together with a patch file, and the patch
    // and its signature are served too.
    server.ServeBody("/update/updates.php", GetFileVersion() + "\t9.9.0.1\t9.9\tpatch.nwp\t1234\n");
    server.ServeBody("/update/patch.nwp", "patch bytes");
    server.ServeBody("/update/patch.nwp.sig", std::string(64, 's'));
    const auto before = tmp.List("tmp");
    int found = 0;
    TUpdater updater(*dm, clock);
    updater.OnUpdateFound = [&](void*, bool) { ++found; };
    TNWAutoUpdaterOutcome outcome = nwauoProcessing;
    updater.AU().OnFinished = [&](void*, TNWAutoUpdaterOutcome o, bool) { outcome = o; };
    EXPECT_TRUE(updater.StarterTimer());
    Finish(updater);
    // The outcome is "no patch available" even though a newer version is known, and OnUpdateFound
    // is never called.
    EXPECT_EQ(outcome, nwauoNoPatchAvailable);
    EXPECT_EQ(updater.AU().NewFileVersion(), "9.9.0.1");
    // Only the list is fetched: neither the patch nor its signature is requested.
    EXPECT_EQ(Paths(), (std::vector<std::string>{"/update/updates.php", "/update/updates.php"}));
    EXPECT_EQ(found, 0);
    EXPECT_EQ(LastChecked(), today);
    // Nothing written: no temporary file, and the settings file untouched until saved.
    for (const std::string& folder : tmp.List("tmp"))
        EXPECT_TRUE(tmp.List("tmp/" + folder).empty()) << folder;
    EXPECT_FALSE(tmp.Exists("data/settings.xml"));
}

TEST_F(UpdaterTest, EmptyBaseAddressSendsNothing) {
    // An empty base URL makes StarterTimer return false at once, with no thread, no request and no
    // stored day.
    dm->UpdaterBaseURLSetting.SetAsString("");
    TUpdater updater(*dm, clock);
    EXPECT_FALSE(updater.StarterTimer());
    EXPECT_FALSE(updater.Checking());
    mainThread->Pump();
    EXPECT_EQ(server.RequestCount(), 0u);
    EXPECT_EQ(LastChecked(), 0);
}

TEST_F(UpdaterTest, SetUpFromTheSettingsAndTheProgram) {
    // The patch list file name and public key come from the settings; the language and versions
    // come from the program.
    dm->UpdaterPatchListFileSetting.SetAsString("list.txt");
    dm->UpdaterPublicKeySetting.SetAsString(std::string(64, 'A'));
    TUpdater updater(*dm, clock);
    EXPECT_EQ(updater.AU().BaseURL(), server.Url("/update/"));
    EXPECT_EQ(updater.AU().PatchListFile, "list.txt");
    EXPECT_EQ(updater.AU().PublicKeyHex, std::string(64, 'A'));
    EXPECT_EQ(updater.AU().SwapperLanguage, "ENU");
    EXPECT_EQ(updater.AU().FileVersion, GetFileVersion());
    EXPECT_EQ(updater.AU().ProductVersion, GetProductVersion());
    EXPECT_EQ(updater.AU().MainDir(), ExtractFilePath(GetProgramFileName()));
}

TEST_F(UpdaterTest, TheSwapperSpeaksTheCurrentLanguage) {
    TNWBabelServer file;
    // The language file lists two languages and a TLang form; only the first language is reported
    // as the system default.
    file.Languages().Add(0x0409);
    file.Languages().Add(0x041D);
    file.Forms().Add("TLang");
    TMemoryStream out;
    file.SaveToStream(out);
    const std::string name = tmp / "data/Lumenvale.BTF";
    WriteFileAtomic(name, out.AsString());
    dm->LanguageSetting.SetAsString("swedish");
    {
        // SetUpAutoUpdater reads the language from the TLang alive at that moment, chosen by the
        // "swedish" setting.
        TLang lang(*dm, {name, [] { return std::uint16_t{0x0409}; }});
        TCustomNWAutoUpdater au;
        SetUpAutoUpdater(au, *dm);
        EXPECT_EQ(au.SwapperLanguage, "SVE");
    }
    // Without a language module: the default.
    TCustomNWAutoUpdater au;
    SetUpAutoUpdater(au, *dm);
    // Once the TLang is gone, the default swapper language is used.
    EXPECT_EQ(au.SwapperLanguage, kDefaultSwapperLanguage);
}

TEST_F(UpdaterTest, ShutdownEndsAStalledCheck) {
    dm->UpdaterBaseURLSetting.SetAsString(server.Url("/stall/"));
    // Points at a path that does not answer in full, so the check is still running when Shutdown
    // is called.
    dm->UpdaterPatchListFileSetting.SetAsString("10");
    TUpdater updater(*dm, clock);
    std::atomic<bool> listing{false};
    // Progress above zero shows the list transfer is under way before shutdown is tried.
    updater.AU().OnUpdateProgress = [&](void*, std::int64_t done) {
        if (done > 0)
            listing = true;
    };
    EXPECT_TRUE(updater.StarterTimer());
    ASSERT_TRUE(test::WaitUntil([&] { return listing.load(); }, 30s));
    EXPECT_TRUE(updater.Checking());
    // Ends within the two-second bound: the thread was joined, not left behind.
    EXPECT_TRUE(updater.Shutdown(2s));
    EXPECT_FALSE(updater.Checking());
    mainThread->Pump();
    // The day of a check ended by the shutdown is not recorded.
    EXPECT_EQ(LastChecked(), 0);
}

} // namespace
} // namespace lumen
