#include <gtest/gtest.h>

#include <sys/stat.h>
#include <thread>

#include "core/log_sink.h"
#include "core/main_thread.h"
#include "core/nw_utils.h"
#include "core/once_only.h"
#include "platform/instance_channel.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

using namespace lumen;
using namespace std::chrono_literals;

namespace {

class OnceOnlyTest : public test::TempDirTest {
protected:
    void SetUp() override {
        IsolateEnvironment();
        SetMainThread(&mainThread);
    }
    void TearDown() override { SetMainThread(nullptr); }

    // Pumps the main thread until cond holds.
    bool PumpUntil(const std::function<bool()>& cond) {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (!cond()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            mainThread.WaitAndPump(10ms);
        }
        return true;
    }

    QueuedMainThread mainThread;
};

} // namespace

TEST_F(OnceOnlyTest, TheSecondGuardOfANameIsNotTheFirstInstance) {
    TNWOnceOnly first, second;
    first.SetUniqueID("LumenvaleMutex");
    second.SetUniqueID("LumenvaleMutex");
    EXPECT_TRUE(first.IsFirstInstance());
    EXPECT_FALSE(second.IsFirstInstance());
    EXPECT_EQ(first.LockFileName(), tmp / "run/LumenvaleMutex.lock");
    EXPECT_EQ(first.SocketName(), tmp / "run/LumenvaleMutex.socket");
    EXPECT_TRUE(tmp.Exists("run/LumenvaleMutex.socket"));
}

TEST_F(OnceOnlyTest, AnUnconfiguredGuardIsAlwaysFirst) {
    TNWOnceOnly configured;
    configured.SetUniqueID("LumenvaleMutex");
    ASSERT_TRUE(configured.IsFirstInstance());
    TNWOnceOnly unconfigured;
    EXPECT_NE(unconfigured.UniqueID(), "LumenvaleMutex");
    EXPECT_FALSE(unconfigured.UniqueID().empty());
    EXPECT_TRUE(unconfigured.IsFirstInstance());
}

TEST_F(OnceOnlyTest, APopupRunsOnPopupOnTheMainThread) {
    TNWOnceOnly first, later;
    first.SetUniqueID("LumenvaleMutex");
    later.SetUniqueID("LumenvaleMutex");
    int popups = 0, closes = 0;
    std::thread::id ranOn;
    first.OnPopup = [&](TNWOnceOnly& sender) {
        EXPECT_EQ(&sender, &first);
        ranOn = std::this_thread::get_id();
        ++popups;
    };
    first.OnCloseRequest = [&](TNWOnceOnly&) { ++closes; };
    ASSERT_TRUE(first.IsFirstInstance());
    ASSERT_FALSE(later.IsFirstInstance());
    ASSERT_TRUE(later.PopupFirstInstance());
    ASSERT_TRUE(PumpUntil([&] { return popups == 1; }));
    EXPECT_EQ(ranOn, std::this_thread::get_id());
    EXPECT_EQ(closes, 0);

    ASSERT_TRUE(SendInstanceRequest(first.SocketName(), InstanceRequest::Close, 1s));
    ASSERT_TRUE(PumpUntil([&] { return closes == 1; }));
    EXPECT_EQ(popups, 1);
}

TEST_F(OnceOnlyTest, PopupsWhileTheMainThreadIsBusyMerge) {
    TNWOnceOnly first;
    first.SetUniqueID("LumenvaleMutex");
    int popups = 0, closes = 0;
    first.OnPopup = [&](TNWOnceOnly&) { ++popups; };
    first.OnCloseRequest = [&](TNWOnceOnly&) { ++closes; };
    ASSERT_TRUE(first.IsFirstInstance());
    ASSERT_TRUE(SendInstanceRequest(first.SocketName(), InstanceRequest::Popup, 1s));
    // The first popup waits for the main thread, which is busy (not pumping).
    ASSERT_TRUE(test::WaitUntil([&] { return mainThread.Pending() == 1; }, 10s));
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(SendInstanceRequest(first.SocketName(), InstanceRequest::Popup, 1s));
    // A close sent last is handled after every popup sent before it.
    ASSERT_TRUE(SendInstanceRequest(first.SocketName(), InstanceRequest::Close, 1s));
    ASSERT_TRUE(PumpUntil([&] { return closes == 1; }));
    EXPECT_EQ(popups, 2);
}

TEST_F(OnceOnlyTest, ARequestQueuedWhenTheGuardGoesIsNotRun) {
    int popups = 0;
    {
        TNWOnceOnly first;
        first.SetUniqueID("LumenvaleMutex");
        first.OnPopup = [&](TNWOnceOnly&) { ++popups; };
        ASSERT_TRUE(first.IsFirstInstance());
        ASSERT_TRUE(SendInstanceRequest(first.SocketName(), InstanceRequest::Popup, 1s));
        ASSERT_TRUE(test::WaitUntil([&] { return mainThread.Pending() == 1; }, 10s));
    }
    mainThread.Pump();
    EXPECT_EQ(popups, 0);
    EXPECT_FALSE(tmp.Exists("run/LumenvaleMutex.socket"));
}

TEST_F(OnceOnlyTest, ANewNameReplacesTheLockWithoutTakingIt) {
    TNWOnceOnly guard;
    guard.SetUniqueID("Old");
    ASSERT_TRUE(guard.IsFirstInstance());
    guard.SetUniqueID("New");
    TNWOnceOnly oldName, newName;
    oldName.SetUniqueID("Old");
    newName.SetUniqueID("New");
    EXPECT_TRUE(oldName.IsFirstInstance());
    EXPECT_TRUE(newName.IsFirstInstance());
}

TEST_F(OnceOnlyTest, PopupWithoutARunningInstanceIsLoggedAndFails) {
    std::vector<std::string> lines;
    SetLogSink([&](const std::vector<std::string>& v) { lines.push_back(v.empty() ? "" : v[0]); });
    TNWOnceOnly later;
    later.SetUniqueID("Nobody");
    EXPECT_FALSE(later.PopupFirstInstance());
    SetLogSink({});
    ASSERT_EQ(lines.size(), 1u);
}

TEST_F(OnceOnlyTest, TheRuntimeFolderCountsOnlyWhenItIsPrivate) {
    EXPECT_EQ(TNWOnceOnly::InstanceFolder(), tmp / "run/");
    ::chmod((tmp / "run").c_str(), 0777);
    EXPECT_EQ(TNWOnceOnly::InstanceFolder(), GetTempFolder());
    ::chmod((tmp / "run").c_str(), 0700);
    env.Unset("XDG_RUNTIME_DIR");
    EXPECT_EQ(TNWOnceOnly::InstanceFolder(), GetTempFolder());
    EXPECT_EQ(GetTempFolder().rfind(tmp / "tmp/", 0), 0u);
}
