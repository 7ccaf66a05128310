/*
 * Tests TMoverDM, which moves finished downloads into the player's root, and TMoverThread, which
 * runs the mover's passes in the background. Files reach a pass as PendingMoves rows through
 * AddPendingMove. After a pass moves a file, it posts a HandOffEntry to the process-wide
 * NewFilesQueue and, when MoverMakePlaylistSetting is on, rewrites the player's playlist; a direct
 * MoveToPlayer does neither. The freeSpace and moveFile hooks in MoverFileOps let tests fix the
 * free room and hold, break or crash a copy. The mover admits one move at a time, reads options
 * from the settings the fixture registers and keeps the database lock free while it copies.
 */
#include "engine/mover.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/dir_walk.h"
#include "core/nw_utils.h"
#include "engine/data.h"
#include "engine/hand_off.h"
#include "engine/queues.h"
#include "engine/settings_dm.h"
#include "platform/crash_point.h"
#include "platform/file_replace.h"
#include "tests/engine/data_test_support.h"
#include "tests/support/captured_log.h"
#include "tests/support/process.h"

namespace lumen {
namespace {

using namespace std::chrono_literals;

// A copy that stops after its first progress report until the test lets it go on.
class HeldCopy {
public:
    // Reports a size of 5 through progress first, so the mover's totals are visible during the
    // hold, then announces entry and blocks until Release. Only after that does it move the file
    // for real.
    std::string Move(const std::string& from, const std::string& wanted, const FileMoveProgress& progress) {
        // The fixed total of 5 is what TotalBytes shows while a copy is held.
        progress(0, 5);
        {
            std::lock_guard lock(m_mutex);
            ++m_entered;
        }
        m_changed.notify_all();
        {
            std::unique_lock lock(m_mutex);
            // The predicate guards against spurious wakeups and against a Release that comes
            // before this wait starts.
            m_changed.wait(lock, [this] { return m_released; });
        }
        int error = 0;
        // An error code and default options are passed, so the move may use a rename.
        return MoveFileToUniqueName(from, wanted, {}, error);
    }
    bool WaitEntered() {
        std::unique_lock lock(m_mutex);
        // Bounded to 30 seconds, so a mover that never starts the copy fails the test instead of
        // hanging it.
        return m_changed.wait_for(lock, 30s, [this] { return m_entered > 0; });
    }
    void Release() {
        {
            std::lock_guard lock(m_mutex);
            m_released = true;
        }
        m_changed.notify_all();
    }
    int Entered() {
        std::lock_guard lock(m_mutex);
        return m_entered;
    }

private:
    // Guards both m_entered and m_released; the one condition variable wakes the waiter in Move as
    // well as the waiter in WaitEntered.
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_entered = 0;
    bool m_released = false;
};

class MoverTest : public test::DataTestBase {
protected:
    void SetUp() override {
        DataTestBase::SetUp();
        // Constructing the settings makes them the object SettingsDM() returns, which the next
        // line checks and the mover reads.
        settings = std::make_unique<TSettingsDM>(tmp / "settings");
        ASSERT_EQ(settings.get(), &SettingsDM());
        // Keep the trailing separator: the freeSpace hook in Ops expects exactly this string.
        settings->PlayerRootPathSetting.SetAsString(tmp / "player/");
        // The player is plugged in.
        ASSERT_TRUE(ForceFolders(tmp / "player"));
        data = Open();
        // The queue is shared by the whole process, so announcements left by earlier tests are
        // drained here and in TearDown.
        NewFilesQueue().TakeAll();
    }
    void TearDown() override { NewFilesQueue().TakeAll(); }

    MoverFileOps Ops() {
        MoverFileOps ops;
        // freeBytes is atomic because the hook may run on a mover thread while the test changes
        // the value.
        ops.freeSpace = [this](const std::string& folder) {
            EXPECT_EQ(tmp / "player/", folder);
            return freeBytes.load();
        };
        return ops;
    }
    MoverFileOps HeldOps(HeldCopy& held) {
        MoverFileOps ops = Ops();
        // held is captured by reference, so it must outlive the mover that uses these ops.
        ops.moveFile = [&held](const std::string& from, const std::string& wanted,
                               const FileMoveProgress& p) { return held.Move(from, wanted, p); };
        return ops;
    }

    std::string Download(const std::string& relative, const std::string& content = "audio") {
        return tmp.WriteFile("downloads/" + relative, content);
    }
    std::string Player(const std::string& relative) { return tmp / ("player/" + relative); }
    std::int64_t PendingRows() { return Count(*data, "PendingMoves"); }
    std::vector<std::string> PendingFiles() { return PendingMoveFiles(*data); }
    // TakeAll empties the queue, so each call returns only the entries posted since the last one.
    static std::vector<HandOffEntry> TakeQueue() {
        const auto all = NewFilesQueue().TakeAll();
        return {all.begin(), all.end()};
    }
    // True when another thread can take the database lock (the pass holds none).
    bool DatabaseLockIsFree() {
        // Takes the lock on another thread; the result is whether that succeeded within 30
        // seconds.
        auto probe = std::async(std::launch::async, [this] {
            DataLock lock(*data);
            return true;
        });
        return probe.wait_for(30s) == std::future_status::ready;
    }

    std::unique_ptr<TSettingsDM> settings;
    std::unique_ptr<TData> data;
    // 2^40 bytes, so free space never limits a move unless a test lowers it.
    std::atomic<std::int64_t> freeBytes{std::int64_t{1} << 40};
};

// Each case writes its own name as the file's content, so reading the target back shows which file
// landed there.
TEST_F(MoverTest, TargetNames) {
    const struct {
        const char* name;
        bool downloadsInOneFolder;
        bool moveToSingleFolder;
        std::vector<const char*> onPlayer;
        const char* expected;
    } cases[] = {
        {"per podcast", false, false, {}, "Daily News/ep1.mp3"},
        {"downloads in one folder", true, false, {}, "ep1.mp3"},
        {"single folder", false, true, {}, "ep1.mp3"},
        {"both", true, true, {}, "ep1.mp3"},
        {"name taken", false, false, {"Daily News/ep1.mp3"}, "Daily News/ep1(1).mp3"},
        {"two names taken",
         false,
         false,
         {"Daily News/ep1.mp3", "Daily News/ep1(1).mp3"},
         "Daily News/ep1(1)(1).mp3"},
        {"taken in the single folder", false, true, {"ep1.mp3"}, "ep1(1).mp3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh player for each case, so files moved in earlier cases do not take names.
        DeleteFolder(tmp / "player", true);
        ASSERT_TRUE(ForceFolders(tmp / "player"));
        settings->DownloadsInOneFolderSetting.SetAsBoolean(c.downloadsInOneFolder);
        settings->MoverMoveToSingleFolderSetting.SetAsBoolean(c.moveToSingleFolder);
        for (const char* f : c.onPlayer)
            tmp.WriteFile(std::string("player/") + f, "old");
        // Traced: a taken "ep1.mp3" gives "ep1(1).mp3". With that also taken the suffix goes on
        // again, giving "ep1(1)(1).mp3", not "ep1(2)".
        const std::string file = Download("Daily News/ep1.mp3", c.name);
        TMoverDM mover(*data, Ops());
        std::string target;
        // The third argument is false in every call in these tests.
        ASSERT_TRUE(mover.MoveToPlayer(file, target, false));
        EXPECT_EQ(Player(c.expected), target);
        EXPECT_EQ(c.name, tmp.ReadFile(std::string("player/") + c.expected));
        EXPECT_FALSE(FileExists(file));
        for (const char* f : c.onPlayer)
            EXPECT_EQ("old", tmp.ReadFile(std::string("player/") + f));
        // After a direct move, CurrentFile keeps the last target, and TotalBytes stays 0 because
        // the default copy reported no size.
        EXPECT_EQ(target, mover.CurrentFile());
        EXPECT_EQ(0, mover.TotalBytes());
        EXPECT_FALSE(mover.IsBusy());
        EXPECT_FALSE(mover.Moving());
    }
    EXPECT_TRUE(TakeQueue().empty()); // a direct move leaves the announcement to its caller
}

// The file is 100 bytes: 100 free bytes are enough and 99 are not. A free-space result of -1 is
// refused, as are an empty root and a relative root.
TEST_F(MoverTest, AMoveIsRefusedWithoutRoomOrAPlayerRoot) {
    const std::string player = tmp / "player/";
    const struct {
        const char* name;
        std::string root;
        std::int64_t free;
        bool moved;
    } cases[] = {
        {"room for exactly the file", player, 100, true},
        {"one byte short", player, 99, false},
        {"nothing measurable", player, -1, false},
        {"empty root", "", std::int64_t{1} << 40, false},
        {"relative root", "relative/player/", std::int64_t{1} << 40, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        settings->PlayerRootPathSetting.SetAsString(c.root);
        freeBytes = c.free;
        MoverFileOps ops;
        // The hook from Ops is not used here because it asserts the tmp player root, which the
        // other cases do not have.
        ops.freeSpace = [this](const std::string&) { return freeBytes.load(); };
        TMoverDM mover(*data, ops);
        const std::string file = Download("Show/ep.mp3", std::string(100, 'x'));
        std::string target = "unchanged";
        // On refusal the source stays, and target keeps the value it had before the call.
        EXPECT_EQ(c.moved, mover.MoveToPlayer(file, target, false));
        EXPECT_EQ(!c.moved, FileExists(file));
        EXPECT_EQ(c.moved ? Player("Show/ep.mp3") : "unchanged", target);
        EXPECT_FALSE(mover.IsBusy());
        if (c.moved)
            ::unlink(target.c_str());
    }
    // The relative root was never created relative to the working folder.
    EXPECT_FALSE(FolderExists("relative"));
}

TEST_F(MoverTest, APlayerThatIsNotPluggedInTakesNoFile) {
    // An unplugged player leaves no folder at its mount point: the file must
    // not be moved into a new folder of that name on the local disk.
    ASSERT_TRUE(ForceFolders(tmp / "media"));
    // The mount point's parent exists but the mount point does not.
    settings->PlayerRootPathSetting.SetAsString(tmp / "media/PLAYER/Podcasts/");
    MoverFileOps ops;
    ops.freeSpace = [](const std::string&) { return std::int64_t{1} << 40; };
    TMoverDM mover(*data, ops);
    const std::string file = Download("Show/ep.mp3");
    // Also queued as a pending row, to check that a pass refuses the file too.
    data->AddPendingMove(file);

    std::string target;
    EXPECT_FALSE(mover.MoveToPlayer(file, target, false));
    mover.ProcessPendingMoves();
    EXPECT_TRUE(FileExists(file));
    // The refused pass keeps the row for a later try.
    EXPECT_EQ((std::vector<std::string>{file}), PendingFiles());
    EXPECT_FALSE(FolderExists(tmp / "media/PLAYER"));
    EXPECT_TRUE(TakeQueue().empty());
    EXPECT_FALSE(mover.IsBusy());

    // Plugged in again (its root folder not made yet): the next pass moves it
    // and creates the root.
    ASSERT_TRUE(ForceFolders(tmp / "media/PLAYER"));
    // Now that the mount point exists, the pass creates Podcasts below it and moves the file.
    mover.ProcessPendingMoves();
    EXPECT_EQ(0, PendingRows());
    EXPECT_EQ("audio", tmp.ReadFile("media/PLAYER/Podcasts/Show/ep.mp3"));
}

TEST_F(MoverTest, AMissingFileIsNotMoved) {
    TMoverDM mover(*data, Ops());
    std::string target;
    EXPECT_FALSE(mover.MoveToPlayer(tmp / "downloads/Show/gone.mp3", target, false));
    EXPECT_FALSE(mover.IsBusy());
    EXPECT_TRUE(tmp.List("player/Show").empty());
}

// The first row names a file that is gone; the two files after it exist.
TEST_F(MoverTest, APassOnlyDeletesTheRowOfAMissingFirstFile) {
    data->AddPendingMove(tmp / "downloads/Daily News/gone.mp3");
    const std::string a = Download("Daily News/a.mp3", "A");
    const std::string b = Download("Other/b.mp3", "B");
    data->AddPendingMove(a);
    data->AddPendingMove(b);
    TMoverDM mover(*data, Ops());

    // This pass only deletes the stale row: a is still present and still pending, and nothing is
    // announced.
    mover.ProcessPendingMoves();
    // PendingMoveFiles returns rows in the order they were added.
    EXPECT_EQ((std::vector<std::string>{a, b}), PendingFiles());
    EXPECT_TRUE(FileExists(a));
    EXPECT_TRUE(TakeQueue().empty());

    // Each following pass moves one file, a first and then b.
    mover.ProcessPendingMoves();
    EXPECT_EQ((std::vector<std::string>{b}), PendingFiles());
    EXPECT_FALSE(FileExists(a));
    EXPECT_EQ("A", tmp.ReadFile("player/Daily News/a.mp3"));
    // The entry names where the file lay: the list replaces that entry.
    EXPECT_EQ((std::vector<HandOffEntry>{{"Daily News", Player("Daily News/a.mp3"), a}}), TakeQueue());

    mover.ProcessPendingMoves();
    EXPECT_EQ(0, PendingRows());
    EXPECT_EQ("B", tmp.ReadFile("player/Other/b.mp3"));
    EXPECT_EQ((std::vector<HandOffEntry>{{"Other", Player("Other/b.mp3"), b}}), TakeQueue());
    EXPECT_FALSE(mover.IsBusy());
}

// 5000 bytes do not fit in 1000 free bytes; 100 bytes do.
TEST_F(MoverTest, AFileTooLargeForThePlayerDoesNotHoldBackSmallerOnes) {
    const std::string big = Download("Show/big.mp3", std::string(5000, 'b'));
    const std::string small = Download("Show/small.mp3", std::string(100, 's'));
    data->AddPendingMove(big);
    data->AddPendingMove(small);
    freeBytes = 1000;
    TMoverDM mover(*data, Ops());

    // The big file is skipped but keeps its row, and the small one after it is still moved.
    mover.ProcessPendingMoves();
    EXPECT_EQ((std::vector<std::string>{big}), PendingFiles());
    EXPECT_TRUE(FileExists(Player("Show/small.mp3")));

    mover.ProcessPendingMoves(); // retried every pass, still no room
    EXPECT_EQ((std::vector<std::string>{big}), PendingFiles());
    EXPECT_TRUE(FileExists(big));

    // Now exactly the file's size is free, which the refusal test showed is enough.
    freeBytes = 5000;
    mover.ProcessPendingMoves();
    EXPECT_EQ(0, PendingRows());
    EXPECT_TRUE(FileExists(Player("Show/big.mp3")));
    EXPECT_EQ(2u, TakeQueue().size());
}

// Both threads try a direct move at once; the copy of the one that wins is held open.
TEST_F(MoverTest, OnlyOneOfTwoRacingMovesRuns) {
    HeldCopy held;
    TMoverDM mover(*data, HeldOps(held));
    const std::string files[] = {Download("A/one.mp3"), Download("B/two.mp3")};
    std::atomic<bool> go{false};
    std::atomic<int> finished{0};
    bool results[2] = {false, false};
    std::vector<std::thread> threads;
    for (int i = 0; i < 2; ++i)
        threads.emplace_back([&, i] {
            // Both threads spin until go is set, so their calls start as close together as
            // possible.
            while (!go.load())
                std::this_thread::yield();
            std::string target;
            results[i] = mover.MoveToPlayer(files[i], target, false);
            finished++;
        });
    go = true;
    // The one that got in waits inside the copy; the other is turned away.
    ASSERT_TRUE(test::WaitUntil([&] { return finished.load() == 1 && held.Entered() == 1; }, 30s));
    EXPECT_TRUE(mover.IsBusy());
    EXPECT_TRUE(mover.Moving());
    held.Release();
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(1, held.Entered());
    // Exactly one call succeeded, and exactly one source file was moved.
    EXPECT_NE(results[0], results[1]);
    EXPECT_NE(FileExists(files[0]), FileExists(files[1]));
    EXPECT_FALSE(mover.IsBusy());
}

// A pass is held inside its copy while the test checks what stays available.
TEST_F(MoverTest, APassCopiesWithoutTheDatabaseLockAndKeepsTheMoverTaken) {
    const std::string queued = Download("Show/queued.mp3");
    data->AddPendingMove(queued);
    HeldCopy held;
    TMoverDM mover(*data, HeldOps(held));
    std::thread pass([&] { mover.ProcessPendingMoves(); });
    // Waits until the pass is inside the held copy, so the mover is taken from here on.
    ASSERT_TRUE(held.WaitEntered());

    EXPECT_TRUE(mover.IsBusy());
    EXPECT_TRUE(mover.Moving());
    // During the copy, CurrentFile already shows the target on the player.
    EXPECT_EQ(Player("Show/queued.mp3"), mover.CurrentFile());
    // The 5 comes from the size that HeldCopy reported.
    EXPECT_EQ(5, mover.TotalBytes());
    // A download that finishes meanwhile is not moved but recorded.
    const std::string finished = Download("Show/finished.mp3");
    std::string target;
    // While the mover is taken, a direct move is turned away and the file stays where it is.
    EXPECT_FALSE(mover.MoveToPlayer(finished, target, false));
    // Kept until the copy ends, so a held lock fails the test instead of hanging it.
    auto probe = std::async(std::launch::async, [this, &finished] { data->AddPendingMove(finished); });
    EXPECT_EQ(std::future_status::ready, probe.wait_for(30s));
    // A second pass does not start while one runs.
    mover.ProcessPendingMoves();
    EXPECT_TRUE(mover.IsBusy());

    held.Release();
    pass.join();
    EXPECT_FALSE(mover.IsBusy());
    // Only the row added during the copy remains; the queued file reached the player.
    EXPECT_EQ((std::vector<std::string>{finished}), PendingFiles());
    EXPECT_TRUE(FileExists(Player("Show/queued.mp3")));
    EXPECT_TRUE(FileExists(finished));
}

// The copy runs for real but stops after its first chunk of three.
TEST_F(MoverTest, ACopyFailingPartWayLeavesTheSourceTheRowAndNoPartialTarget) {
    const std::string content(3 * kFileMoveChunk, 'm');
    const std::string file = Download("Daily News/ep1.mp3", content);
    data->AddPendingMove(file);
    MoverFileOps ops = Ops();
    // A real copy that breaks off after its first piece.
    ops.moveFile = [](const std::string& from, const std::string& wanted, const FileMoveProgress& progress) {
        FileMoveOptions options;
        // Renaming is off, so the move has to copy byte by byte and can be stopped by progress.
        options.allowRename = false;
        options.progress = [&progress](std::int64_t copied, std::int64_t total) {
            progress(copied, total);
            // Returns true while less than one chunk is done, so the move stops on the report that
            // reaches one chunk.
            return copied < static_cast<std::int64_t>(kFileMoveChunk);
        };
        int error = 0;
        return MoveFileToUniqueName(from, wanted, options, error);
    };
    TMoverDM mover(*data, ops);
    // The pass gets a failed copy: the source stays, nothing remains on the player, the row is
    // kept and nothing is announced.
    mover.ProcessPendingMoves();

    EXPECT_EQ(content, tmp.ReadFile("downloads/Daily News/ep1.mp3"));
    EXPECT_TRUE(tmp.List("player/Daily News").empty());
    EXPECT_EQ((std::vector<std::string>{file}), PendingFiles());
    EXPECT_TRUE(TakeQueue().empty());
    // The progress counters keep the last report: one chunk copied out of three chunks in total.
    EXPECT_EQ(static_cast<std::int64_t>(kFileMoveChunk), mover.BytesCopied());
    EXPECT_EQ(static_cast<std::int64_t>(content.size()), mover.TotalBytes());
    EXPECT_FALSE(mover.IsBusy());
    EXPECT_FALSE(mover.Moving());
}

// ---- a crash during a move to the player, then the next pass

// The file operations of a player on another drive (no rename across), with a
// named point in the middle of the copy where the test may end the process.
MoverFileOps CopyingOps(MoverFileOps ops) {
    ops.moveFile = [](const std::string& from, const std::string& wanted, const FileMoveProgress& progress) {
        FileMoveOptions options;
        options.allowRename = false;
        options.progress = [&progress](std::int64_t copied, std::int64_t total) {
            // Fires only on the report at exactly one chunk, which is the first of three.
            if (copied == static_cast<std::int64_t>(kFileMoveChunk))
                CrashPoint("test: halfway through the copy");
            return progress(copied, total);
        };
        int error = 0;
        return MoveFileToUniqueName(from, wanted, options, error);
    };
    return ops;
}

TEST_F(MoverTest, AKillAtAnyPointOfACopyLeavesOneWholeCopyAfterTheNextPass) {
    settings->MoverMakePlaylistSetting.SetAsBoolean(true);
    const std::string content(3 * kFileMoveChunk, 'm');
    // The kill comes at two points: part way through the copy, and at the mover's "move-copied"
    // point after the copy.
    for (const char* point : {"test: halfway through the copy", "move-copied"}) {
        SCOPED_TRACE(point);
        std::filesystem::remove_all(tmp / "player");
        ASSERT_TRUE(ForceFolders(tmp / "player"));
        const std::string file = Download("Daily News/ep1.mp3", content);
        data->AddPendingMove(file);
        ASSERT_TRUE(test::KilledAtCrashPoint(point, [&] {
            // The killed run opens its own database connection through Open instead of using the
            // fixture's.
            auto own = Open();
            TMoverDM mover(*own, CopyingOps(Ops()));
            mover.ProcessPendingMoves();
        }));
        // The episode's name on the player holds the whole episode or nothing.
        for (const std::string& name : tmp.List("player/Daily News"))
            if (name == "ep1.mp3")
                EXPECT_TRUE(tmp.ReadFile("player/Daily News/ep1.mp3") == content);
            else
                EXPECT_TRUE(IsTempFileName(name)) << name;

        // A pass in the test process then finishes the move that the killed run left pending.
        TMoverDM mover(*data, CopyingOps(Ops()));
        mover.ProcessPendingMoves();
        EXPECT_EQ(0, PendingRows());
        EXPECT_FALSE(FileExists(file));
        EXPECT_EQ((std::vector<HandOffEntry>{{"Daily News", Player("Daily News/ep1.mp3"), file}}),
                  TakeQueue());
        // The playlist is named after the root's last folder, player, and lists only ep1, not any
        // temp file the kill left behind.
        EXPECT_EQ("#EXTM3U\r\n#EXTINF:74,Daily News\\ep1\r\nDaily News\\ep1.mp3\r\n",
                  tmp.ReadFile("player/player.m3u"));
        // The next start removes what the kill left.
        RemoveTempFiles(tmp / "player");
        EXPECT_EQ((std::vector<std::string>{"ep1.mp3"}), tmp.List("player/Daily News"));
        EXPECT_TRUE(tmp.ReadFile("player/Daily News/ep1.mp3") == content);
    }
}

// Checks which moves rewrite the playlist: a pass does, a direct move does not.
TEST_F(MoverTest, ThePlaylistIsRewrittenAfterAPassMoveAndNeverAfterADirectMove) {
    settings->MoverMakePlaylistSetting.SetAsBoolean(true);
    TMoverDM mover(*data, Ops());
    std::string target;
    ASSERT_TRUE(mover.MoveToPlayer(Download("Other/direct.mp3"), target, false));
    // The direct move wrote no playlist even though making the playlist is turned on.
    EXPECT_FALSE(tmp.Exists("player/player.m3u"));
    ::unlink(target.c_str());

    data->AddPendingMove(Download("Daily News/ep1.mp3"));
    mover.ProcessPendingMoves();
    const std::string expected = "#EXTM3U\r\n#EXTINF:74,Daily News\\ep1\r\nDaily News\\ep1.mp3\r\n";
    EXPECT_EQ(expected, tmp.ReadFile("player/player.m3u"));

    // The second direct move leaves the playlist from the pass unchanged, without direct2.
    ASSERT_TRUE(mover.MoveToPlayer(Download("Other/direct2.mp3"), target, false));
    EXPECT_EQ(expected, tmp.ReadFile("player/player.m3u"));
}

// An existing ep1.mp3 on the player forces the new file onto another name.
TEST_F(MoverTest, ATakenNameReachesTheQueueAndThePlaylist) {
    settings->MoverMakePlaylistSetting.SetAsBoolean(true);
    tmp.WriteFile("player/Daily News/ep1.mp3", "old");
    const std::string file = Download("Daily News/ep1.mp3", "new");
    data->AddPendingMove(file);
    TMoverDM mover(*data, Ops());
    mover.ProcessPendingMoves();

    // The new file went to "ep1(1).mp3", and the old file keeps the original name.
    EXPECT_EQ("new", tmp.ReadFile("player/Daily News/ep1(1).mp3"));
    EXPECT_EQ((std::vector<HandOffEntry>{{"Daily News", Player("Daily News/ep1(1).mp3"), file}}),
              TakeQueue());
    const std::string first = "#EXTINF:74,Daily News\\ep1\r\nDaily News\\ep1.mp3\r\n";
    const std::string second = "#EXTINF:74,Daily News\\ep1(1)\r\nDaily News\\ep1(1).mp3\r\n";
    const std::string playlist = tmp.ReadFile("player/player.m3u");
    // Both files are listed, in an order that is not fixed.
    EXPECT_TRUE(playlist == "#EXTM3U\r\n" + first + second || playlist == "#EXTM3U\r\n" + second + first)
        << playlist;
    // The renamed target is in the mover's duration cache under its full path.
    EXPECT_EQ(74, mover.Durations().at(Player("Daily News/ep1(1).mp3")));
}

// With the playlist option off, a pass leaves an existing playlist alone.
TEST_F(MoverTest, WithoutMakePlaylistPassesLeaveThePlaylistAlone) {
    tmp.WriteFile("player/player.m3u", "mine");
    data->AddPendingMove(Download("Show/ep.mp3"));
    TMoverDM mover(*data, Ops());
    mover.ProcessPendingMoves();
    EXPECT_EQ(0, PendingRows());
    // The file "mine" is unchanged, so the pass neither rewrote nor deleted it.
    EXPECT_EQ("mine", tmp.ReadFile("player/player.m3u"));
}

// Two failures inside a pass: a playlist save that raises, and a closed database.
TEST_F(MoverTest, AnErrorInAPassIsLoggedAndFreesTheMover) {
    const struct {
        const char* name;
        bool closeDatabase;
    } cases[] = {{"playlist cannot be written", false}, {"database statement fails", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        settings->MoverMakePlaylistSetting.SetAsBoolean(true);
        // A folder in the playlist's place makes the playlist save raise.
        ASSERT_TRUE(ForceFolders(tmp / "player/player.m3u"));
        data->AddPendingMove(Download("Show/ep.mp3"));
        if (c.closeDatabase)
            data->CloseAndBackup();
        TMoverDM mover(*data, Ops());
        test::CapturedLog log;
        mover.ProcessPendingMoves();
        const auto lines = log.Lines();
        ASSERT_EQ(1u, lines.size());
        ASSERT_EQ(1u, lines[0].size());
        // The single log line starts with "Mover: ".
        EXPECT_EQ(0u, lines[0][0].rfind("Mover: ", 0)) << lines[0][0];
        EXPECT_FALSE(mover.IsBusy());
        EXPECT_FALSE(mover.Moving());
        // A failed pass still releases the mover and the database lock.
        EXPECT_TRUE(DatabaseLockIsFree());
        // The next pass runs again.
        mover.ProcessPendingMoves();
        // The closed database makes the next pass fail again, so its line count rises to two.
        EXPECT_EQ(c.closeDatabase ? 2u : 1u, log.Lines().size());
    }
}

// Runs passes in the background and installs its mover for the length of the run.
TEST_F(MoverTest, TheThreadMovesPendingFilesWhileItIsInstalled) {
    const std::string file = Download("Show/ep.mp3");
    data->AddPendingMove(file);
    {
        TMoverThread thread(*data, Ops());
        thread.Start();
        // While it runs, GetMover returns the thread's shared mover.
        EXPECT_EQ(thread.SharedMoverDM(), GetMover());
        EXPECT_TRUE(test::WaitUntil([&] { return PendingRows() == 0; }, 30s));
        EXPECT_TRUE(FileExists(Player("Show/ep.mp3")));
        thread.Stop();
        EXPECT_EQ(nullptr, GetMover());
        // Stop can be called again; Start after a Stop starts nothing and installs no mover.
        thread.Stop();  // again: nothing happens
        thread.Start(); // a stopped thread does not run again
        EXPECT_EQ(nullptr, GetMover());
    }
    EXPECT_EQ(nullptr, GetMover());
}

// A copy that checks progress until it is told to stop.
TEST_F(MoverTest, AStopDuringAPassCancelsTheCopyAndReturns) {
    const std::string file = Download("Show/ep.mp3");
    data->AddPendingMove(file);
    std::atomic<bool> copying{false};
    MoverFileOps ops = Ops();
    // A copy that would not end unless told to stop (within a bound that
    // keeps a broken stop from hanging the run).
    ops.moveFile = [&copying](const std::string&, const std::string&, const FileMoveProgress& progress) {
        copying = true;
        // A false result from progress is the stop request; the copy keeps asking until it gets
        // one.
        if (!test::WaitUntil([&] { return !progress(1, 100); }, 60s))
            ADD_FAILURE() << "the copy was never told to stop";
        // An empty result marks the move as failed, so the source and its row stay.
        return std::string();
    };
    TMoverThread thread(*data, ops);
    thread.Start();
    ASSERT_TRUE(test::WaitUntil([&] { return copying.load(); }, 30s));
    thread.Stop();

    EXPECT_EQ(nullptr, GetMover());
    EXPECT_TRUE(FileExists(file));
    EXPECT_EQ((std::vector<std::string>{file}), PendingFiles());
    // The stopped pass released the mover.
    EXPECT_FALSE(thread.MoverDM().IsBusy());
    // After the stop no move starts any more.
    std::string target;
    // A stopped mover refuses every later move.
    EXPECT_FALSE(thread.MoverDM().MoveToPlayer(file, target, false));
}

// A copy held without checking progress ignores the stop.
TEST_F(MoverTest, ABoundedStopLeavesACopyThatIgnoresItRunningAndReturns) {
    const std::string file = Download("Show/ep.mp3");
    data->AddPendingMove(file);
    HeldCopy held;
    test::CapturedLog log;
    TMoverThread thread(*data, HeldOps(held));
    thread.Start();
    ASSERT_TRUE(held.WaitEntered());

    // A bounded Stop returns false once the time runs out, while the thread goes on.
    EXPECT_FALSE(thread.Stop(50ms));
    EXPECT_TRUE(thread.Running());
    EXPECT_EQ(nullptr, GetMover());
    ASSERT_EQ(log.Lines().size(), 1u);
    // One log line, containing "did not end", reports the stop that ran out of time.
    EXPECT_NE(log.JoinedLines()[0].find("did not end"), std::string::npos);

    // The copy goes on to its end; the thread then ends on its own.
    held.Release();
    EXPECT_TRUE(test::WaitUntil([&] { return !thread.Running(); }, 30s));
    // The thread has ended, so a second bounded Stop succeeds.
    EXPECT_TRUE(thread.Stop(50ms));
}

TEST_F(MoverTest, AStopDuringThePauseEndsItAtOnce) {
    TMoverThread thread(*data, Ops());
    thread.Start();
    // The first pass finds nothing; the thread then sleeps until it is stopped.
    thread.Stop();
    // The stop uninstalled the mover.
    EXPECT_EQ(nullptr, GetMover());
}

} // namespace
} // namespace lumen
