/*
 * Exercises TNWOnceOnly, a guard that makes one process the first instance of a name by taking a
 * lock file and a socket in a per-user instance folder. Later guards of the same name send popup
 * or close requests over that socket. The first guard's OnPopup and OnCloseRequest handlers run
 * only when the test pumps its queued main thread. The first tests cover locking, message
 * delivery, merging of queued requests and teardown. The rest cover how the instance folder is
 * chosen: a private runtime folder, else a per-user temporary folder, else a private folder below
 * a caller-given fallback, else none, in which case the guard throws.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <iostream>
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

// Fixture that gives each test an isolated environment and temporary tree and registers mainThread
// as the main thread. Work the guards post to the main thread waits in mainThread's queue until
// the test pumps it.
class OnceOnlyTest : public test::TempDirTest {
protected:
    void SetUp() override {
        // The environment is isolated first, so the instance folder resolves inside tmp (tmp/run
        // as the runtime folder) rather than the user's real folders.
        IsolateEnvironment();
        SetMainThread(&mainThread);
    }
    // Unregisters mainThread before the fixture member is destroyed, so nothing is posted to a
    // queue that no longer exists.
    void TearDown() override { SetMainThread(nullptr); }

    // Pumps the main thread until cond holds.
    bool PumpUntil(const std::function<bool()>& cond) {
        // The ten-second cap turns a request that never arrives into a failure instead of a hang;
        // each round pumps for at most 10ms.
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
    // Both guards live in one process, yet the lock taken by the first IsFirstInstance call still
    // makes the second report that it is not first.
    TNWOnceOnly first, second;
    first.SetUniqueID("LumenvaleMutex");
    second.SetUniqueID("LumenvaleMutex");
    EXPECT_TRUE(first.IsFirstInstance());
    EXPECT_FALSE(second.IsFirstInstance());
    // Both names are the unique ID plus a suffix inside the instance folder, here the runtime
    // folder; the socket exists once the first guard holds the name.
    EXPECT_EQ(first.LockFileName(), tmp / "run/LumenvaleMutex.lock");
    EXPECT_EQ(first.SocketName(), tmp / "run/LumenvaleMutex.socket");
    EXPECT_TRUE(tmp.Exists("run/LumenvaleMutex.socket"));
}

TEST_F(OnceOnlyTest, AnUnconfiguredGuardIsAlwaysFirst) {
    TNWOnceOnly configured;
    configured.SetUniqueID("LumenvaleMutex");
    ASSERT_TRUE(configured.IsFirstInstance());
    // A guard never given a name gets a non-empty default ID that differs from LumenvaleMutex, so
    // it does not meet the configured lock and reports first.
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
    // The handler must receive the guard it was set on; ranOn records the thread it ran on, for
    // the check after pumping.
    first.OnPopup = [&](TNWOnceOnly& sender) {
        EXPECT_EQ(&sender, &first);
        ranOn = std::this_thread::get_id();
        ++popups;
    };
    first.OnCloseRequest = [&](TNWOnceOnly&) { ++closes; };
    ASSERT_TRUE(first.IsFirstInstance());
    ASSERT_FALSE(later.IsFirstInstance());
    // PopupFirstInstance only has to deliver the request; the handler runs when the test pumps,
    // which is why PumpUntil follows.
    ASSERT_TRUE(later.PopupFirstInstance());
    ASSERT_TRUE(PumpUntil([&] { return popups == 1; }));
    EXPECT_EQ(ranOn, std::this_thread::get_id());
    EXPECT_EQ(closes, 0);

    // A close request sent straight to the socket reaches OnCloseRequest only and leaves the popup
    // count at one.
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
    // These three popups arrive while the first still sits unrun in the queue, so they fold into a
    // single further popup rather than three.
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(SendInstanceRequest(first.SocketName(), InstanceRequest::Popup, 1s));
    // A close sent last is handled after every popup sent before it.
    ASSERT_TRUE(SendInstanceRequest(first.SocketName(), InstanceRequest::Close, 1s));
    ASSERT_TRUE(PumpUntil([&] { return closes == 1; }));
    // Two popups, not four: the one already queued and one standing for the three that arrived
    // while it waited; the close is counted after both.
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
    // The guard was destroyed with its popup still queued; pumping now must run nothing, and the
    // guard's socket must be gone.
    mainThread.Pump();
    EXPECT_EQ(popups, 0);
    EXPECT_FALSE(tmp.Exists("run/LumenvaleMutex.socket"));
}

TEST_F(OnceOnlyTest, ANewNameReplacesTheLockWithoutTakingIt) {
    TNWOnceOnly guard;
    guard.SetUniqueID("Old");
    ASSERT_TRUE(guard.IsFirstInstance());
    // Renaming releases the lock on Old without claiming New, so both fresh guards below report
    // that they are first.
    guard.SetUniqueID("New");
    TNWOnceOnly oldName, newName;
    oldName.SetUniqueID("Old");
    newName.SetUniqueID("New");
    EXPECT_TRUE(oldName.IsFirstInstance());
    EXPECT_TRUE(newName.IsFirstInstance());
}

TEST_F(OnceOnlyTest, PopupWithoutARunningInstanceIsLoggedAndFails) {
    std::vector<std::string> lines;
    // Only the first field of each log call is kept; the sink is cleared before the size check
    // because it captures lines from this stack frame.
    SetLogSink([&](const std::vector<std::string>& v) { lines.push_back(v.empty() ? "" : v[0]); });
    TNWOnceOnly later;
    later.SetUniqueID("Nobody");
    // No first instance listens on Nobody's socket, so the popup fails and logs exactly one line.
    EXPECT_FALSE(later.PopupFirstInstance());
    SetLogSink({});
    ASSERT_EQ(lines.size(), 1u);
}

TEST_F(OnceOnlyTest, TheRuntimeFolderCountsOnlyWhenItIsPrivate) {
    // The runtime folder is used with a trailing slash while it is private; at mode 0777, or with
    // XDG_RUNTIME_DIR unset, the per-user temporary folder is used instead.
    EXPECT_EQ(TNWOnceOnly::InstanceFolder(), tmp / "run/");
    ::chmod((tmp / "run").c_str(), 0777);
    EXPECT_EQ(TNWOnceOnly::InstanceFolder(), GetTempFolder());
    ::chmod((tmp / "run").c_str(), 0700);
    env.Unset("XDG_RUNTIME_DIR");
    EXPECT_EQ(TNWOnceOnly::InstanceFolder(), GetTempFolder());
    // rfind at position 0 checks a prefix: the temporary folder must lie under tmp/tmp, inside the
    // isolated tree.
    EXPECT_EQ(GetTempFolder().rfind(tmp / "tmp/", 0), 0u);
}

namespace {

// What another user (or a stray link) may leave where our temporary folder belongs.
enum class Squat { File, Link, OtherUsersFolder };

// Puts squat in the place of the temporary folder's name; false when this
// process cannot (another user's folder needs root).
bool SquatTempFolder(test::TempDir& tmp, Squat squat) {
    // The temporary folder's name is lumenvale- followed by the real user ID; each squat takes
    // exactly that name.
    const std::string name = tmp / ("tmp/lumenvale-" + std::to_string(::getuid()));
    switch (squat) {
    case Squat::File:
        tmp.WriteFile("tmp/lumenvale-" + std::to_string(::getuid()), "");
        return true;
    case Squat::Link:
        std::filesystem::create_directories(tmp / "elsewhere");
        ::chmod((tmp / "elsewhere").c_str(), 0700);
        // The link's target is a private folder of ours, so the link itself is the only reason for
        // refusal.
        return ::symlink((tmp / "elsewhere").c_str(), name.c_str()) == 0;
    case Squat::OtherUsersFolder:
        // Creating a folder owned by another user needs root; a non-root run returns false and the
        // caller skips that case.
        return ::geteuid() == 0 && ::mkdir(name.c_str(), 0777) == 0 &&
               ::chown(name.c_str(), 65534, 65534) == 0;
    }
    // Reached only for a value outside the enum.
    return false;
}

} // namespace

TEST_F(OnceOnlyTest, ASquattedTemporaryFolderFallsBackToAPrivateFolderBelowTheFallback) {
    env.Unset("XDG_RUNTIME_DIR");
    const std::string data = tmp / "data/";
    std::filesystem::create_directories(data);
    // The fallback instance folder is instance- followed by the effective user ID below the data
    // folder, returned with a trailing slash.
    const std::string instance = data + "instance-" + std::to_string(::geteuid()) + "/";
    for (const Squat squat : {Squat::File, Squat::Link, Squat::OtherUsersFolder}) {
        SCOPED_TRACE(static_cast<int>(squat));
        // Each squat starts from an empty tmp/tmp with no instance folder left from the previous
        // case, so the cases cannot see one another's folders.
        std::filesystem::remove_all(tmp / "tmp");
        std::filesystem::create_directories(tmp / "tmp");
        std::filesystem::remove_all(instance);
        if (!SquatTempFolder(tmp, squat)) {
            std::cout << "another user's folder needs root: that case is skipped\n";
            continue;
        }
        // Without a fallback nothing is safe, and no start could go on.
        EXPECT_EQ(TNWOnceOnly::InstanceFolder(), "");
        TNWOnceOnly stuck;
        stuck.SetUniqueID("LumenvaleMutex");
        EXPECT_THROW(stuck.IsFirstInstance(), TNWException);

        // Given a fallback, InstanceFolder creates the instance folder. lstat rather than stat, so
        // a link would show up as a link; the folder must have mode 0700 and belong to us.
        EXPECT_EQ(TNWOnceOnly::InstanceFolder(data), instance);
        struct stat st {};
        ASSERT_EQ(::lstat(instance.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        EXPECT_EQ(st.st_uid, ::geteuid());

        // The guard works there: one first instance, and a popup reaches it.
        TNWOnceOnly first, later;
        first.SetUniqueID("LumenvaleMutex");
        later.SetUniqueID("LumenvaleMutex");
        // Both guards get the fallback; without it, later would find no folder and throw, as stuck
        // did.
        first.SetFallbackFolder(data);
        later.SetFallbackFolder(data);
        int popups = 0;
        first.OnPopup = [&](TNWOnceOnly&) { ++popups; };
        ASSERT_TRUE(first.IsFirstInstance());
        EXPECT_EQ(first.LockFileName(), instance + "LumenvaleMutex.lock");
        EXPECT_FALSE(later.IsFirstInstance());
        ASSERT_TRUE(later.PopupFirstInstance());
        ASSERT_TRUE(PumpUntil([&] { return popups == 1; }));
    }
}

TEST_F(OnceOnlyTest, TheFallbackFolderIsRefusedUnlessItIsPrivate) {
    env.Unset("XDG_RUNTIME_DIR");
    ASSERT_TRUE(SquatTempFolder(tmp, Squat::File));
    const std::string data = tmp / "data/";
    const std::string instance = data + "instance-" + std::to_string(::geteuid());
    std::filesystem::create_directories(data);

    // Open to others: refused as it is, not repaired (others may have put files in it).
    ASSERT_EQ(::mkdir(instance.c_str(), 0700), 0);
    ::chmod(instance.c_str(), 0770);
    // Modes 0770 and 0707 each open the folder to others; it is refused as it stands, and a guard
    // relying on it throws rather than starting.
    EXPECT_EQ(TNWOnceOnly::InstanceFolder(data), "");
    ::chmod(instance.c_str(), 0707);
    EXPECT_EQ(TNWOnceOnly::InstanceFolder(data), "");
    TNWOnceOnly guard;
    guard.SetUniqueID("LumenvaleMutex");
    guard.SetFallbackFolder(data);
    EXPECT_THROW(guard.IsFirstInstance(), TNWException);
    ::rmdir(instance.c_str());

    // A link, even to a private folder of ours.
    std::filesystem::create_directories(tmp / "mine");
    ::chmod((tmp / "mine").c_str(), 0700);
    // The link's target is private and ours, but a link in that place is still refused.
    ASSERT_EQ(::symlink((tmp / "mine").c_str(), instance.c_str()), 0);
    EXPECT_EQ(TNWOnceOnly::InstanceFolder(data), "");
    ::unlink(instance.c_str());

    // Another user's folder.
    if (::geteuid() == 0) {
        // Giving the folder to another user needs root, so this case runs only as root.
        ASSERT_EQ(::mkdir(instance.c_str(), 0700), 0);
        ASSERT_EQ(::chown(instance.c_str(), 65534, 65534), 0);
        EXPECT_EQ(TNWOnceOnly::InstanceFolder(data), "");
        ::rmdir(instance.c_str());
    }

    // A private folder of ours, left by an earlier start, is taken.
    ASSERT_EQ(::mkdir(instance.c_str(), 0700), 0);
    // An existing private folder of ours is accepted as it is and returned with a trailing slash,
    // which instance lacks here.
    EXPECT_EQ(TNWOnceOnly::InstanceFolder(data), instance + "/");
}

TEST_F(OnceOnlyTest, TheFallbackIsOnlyUsedWhenTheTemporaryFolderIsNotSafe) {
    env.Unset("XDG_RUNTIME_DIR");
    const std::string data = tmp / "data/";
    std::filesystem::create_directories(data);
    // While the temporary folder is usable, the fallback is ignored and its instance folder is not
    // even created; a private runtime folder wins over both.
    EXPECT_EQ(TNWOnceOnly::InstanceFolder(data), GetTempFolder());
    EXPECT_FALSE(std::filesystem::exists(data + "instance-" + std::to_string(::geteuid())));
    env.Set("XDG_RUNTIME_DIR", tmp / "run");
    EXPECT_EQ(TNWOnceOnly::InstanceFolder(data), tmp / "run/");
}
