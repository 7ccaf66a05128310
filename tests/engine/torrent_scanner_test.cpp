/*
 * Tests the handling of finished torrent files found in the torrents-done folder. A file is
 * handled when a TorrentDownloads row matches its name and size and a watcher of that feed has a
 * title. The file then moves into the downloads folder under a folder named from the title, is
 * counted in Stats, and is passed on to the player through the mover, to the Windows Media Player
 * or iTunes queue, or only to the new-files list. Fake hosts stand in for watchers and a fake
 * mover records what it was asked to move. The fixture installs the settings and database, and
 * TearDown clears the global queues, mover, watcher list and data so that tests do not leak into
 * each other.
 */
#include "engine/torrent_scanner.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "core/nw_utils.h"
#include "engine/data.h"
#include "engine/hand_off.h"
#include "engine/mover_api.h"
#include "engine/queues.h"
#include "engine/settings_dm.h"
#include "engine/stat_counters.h"
#include "engine/watcher_list.h"
#include "tests/engine/data_test_support.h"

namespace lumen {
namespace {

// A watcher reduced to a feed ID and a title. It never claims a download key and ignores download
// requests, so only the title lookup matters.
class FakeHost : public IDownloadHost {
public:
    FakeHost(int feedID, std::string title) : m_feedID(feedID), m_title(std::move(title)) {}
    int HostFeedID() const override { return m_feedID; }
    std::string HostTitle() const override { return m_title; }
    bool HasDownloadKey(const std::string&) override { return false; }
    void StartDownload(const TDownloadRequest&) override {}

private:
    int m_feedID;
    std::string m_title;
};

class FakeHosts : public IDownloadHostList {
public:
    void ForEachHost(const std::function<bool(IDownloadHost&)>& visit) override {
        // Stops as soon as the visitor returns false, in list order, so the first matching host
        // wins.
        for (FakeHost& h : hosts)
            if (!visit(h))
                return;
    }
    std::vector<FakeHost> hosts;
};

// Records each file it is asked to move. It either fails, or "moves" to /player/ plus the file
// name without touching disk. IsBusy reports the busy flag.
class FakeMover : public IMover {
public:
    bool IsBusy() const override { return busy; }
    bool MoveToPlayer(const std::string& fileName, std::string& target, bool force) override {
        // The scanner must never force a move past a busy player.
        EXPECT_FALSE(force);
        asked.push_back(fileName);
        if (!moves)
            return false;
        target = "/player/" + ExtractFileName(fileName);
        return true;
    }
    bool busy = false;
    bool moves = true;
    std::vector<std::string> asked;
};

// Drains the queue, so each check sees only entries added since the last Take.
std::vector<HandOffEntry> Take(THandOffQueue& queue) {
    const auto all = queue.TakeAll();
    return {all.begin(), all.end()};
}

class TorrentScannerTest : public test::DataTestBase {
protected:
    // Constructing TSettingsDM installs it as the settings that SettingsDM() returns, which the
    // assert checks. The mover is off by default so that finished files go only to the media list.
    void SetUp() override {
        DataTestBase::SetUp();
        settings = std::make_unique<TSettingsDM>(tmp / "settings");
        ASSERT_EQ(settings.get(), &SettingsDM());
        settings->DLPathSetting.SetAsString(tmp / "downloads/");
        settings->TorrentsDoneFolderSetting.SetAsString(tmp / "done");
        settings->MoverDoMoveSetting.SetAsBoolean(false);
        data = Open();
        ClearQueues();
        // Hosts 0 and 1; the table test below trims the list back to these two.
        watchers.hosts.emplace_back(3, "Another Show");
        watchers.hosts.emplace_back(7, "Daily: News");
    }
    // Clears in reverse of SetUp: queues, then the global mover, watchers and data.
    void TearDown() override {
        ClearQueues();
        SetMover(nullptr);
        WatcherList().Clear();
        SetData(nullptr);
    }
    static void ClearQueues() {
        NewFilesQueue().TakeAll();
        WMPQueue().TakeAll();
        ITunesQueue().TakeAll();
    }
    // Writes a file of `size` bytes of 'x' under the done folder and returns its full path.
    std::string Finished(const std::string& relative, std::size_t size) {
        return tmp.WriteFile("done/" + relative, std::string(size, 'x'));
    }
    std::vector<std::string> PendingFiles() { return PendingMoveFiles(*data); }
    // Scans with the fixture's own database and fake watchers rather than the program-wide ones.
    void Scan() { ScanTorrentDoneFolder(*data, watchers); }

    std::unique_ptr<TSettingsDM> settings;
    std::unique_ptr<TData> data;
    FakeHosts watchers;
};

TEST_F(TorrentScannerTest, AnExpectedFileMovesToItsPodcastFolderAndIsCounted) {
    Finished("Some Torrent/ep1.mp3", 100);
    // The row promises feed 7 and exactly 100 bytes, matching the file.
    data->AddTorrentDownload(7, "ep1.mp3", 100);
    const std::int64_t bytesBefore = Stats().GetCounter("Bytes.Feed.7");
    const std::int64_t countBefore = Stats().GetCounter("Feed.7");

    Scan();

    // The folder name comes from the watcher title "Daily: News", with the colon turned into an
    // underscore.
    const std::string target = tmp / "downloads/Daily_ News/ep1.mp3";
    EXPECT_EQ(std::string(100, 'x'), ReadFileToString(target));
    EXPECT_FALSE(tmp.Exists("done/Some Torrent/ep1.mp3"));
    EXPECT_EQ(bytesBefore + 100, Stats().GetCounter("Bytes.Feed.7"));
    EXPECT_EQ(countBefore + 1, Stats().GetCounter("Feed.7"));
    EXPECT_EQ((std::vector<HandOffEntry>{MakeHandOffEntry("Daily: News", target)}), Take(NewFilesQueue()));
    // The row is not deleted after a move.
    EXPECT_EQ(1, Count(*data, "TorrentDownloads")); // a later file of that name is taken again

    Scan(); // handled once: nothing is left to find
    EXPECT_TRUE(Take(NewFilesQueue()).empty());
}

TEST_F(TorrentScannerTest, FilesThatAreNotReadyOrNotOursStay) {
    const struct {
        const char* name;
        std::int64_t rowFeedID; // 0: no row
        std::int64_t rowSize;
        const char* extraTitle; // a watcher of feed 9 with this title, or none
    } cases[] = {
        {"unknown file", 0, 100, nullptr},        {"subscription without a watcher", 9, 100, nullptr},
        {"watcher without a title", 9, 100, ""},  {"client still writing", 7, 250, nullptr},
        {"larger than promised", 7, 40, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        {
            DataLock lock(*data);
            // Rows are cleared under DataLock so that each case starts with only its own row.
            data->DB().ExecSQL("DELETE FROM TorrentDownloads");
        }
        if (c.rowFeedID)
            data->AddTorrentDownload(c.rowFeedID, "ep.mp3", c.rowSize);
        // Removes any watcher left by the previous case, keeping the fixture's feeds 3 and 7.
        watchers.hosts.erase(watchers.hosts.begin() + 2, watchers.hosts.end());
        if (c.extraTitle)
            watchers.hosts.emplace_back(9, c.extraTitle);
        Finished("ep.mp3", 100);
        const std::int64_t before = Stats().GetCounter("Downloads");

        Scan();

        // In every case the file stays in place, nothing reaches downloads, no download is
        // counted, and nothing is queued. A size that differs in either direction is not taken,
        // and neither is a watcher with an empty title.
        EXPECT_TRUE(tmp.Exists("done/ep.mp3"));
        EXPECT_TRUE(tmp.List("downloads").empty());
        EXPECT_EQ(before, Stats().GetCounter("Downloads"));
        EXPECT_TRUE(Take(NewFilesQueue()).empty());
    }
}

TEST_F(TorrentScannerTest, AnExistingFileIsNeverReplaced) {
    // An older file already holds the target name.
    tmp.WriteFile("downloads/Daily_ News/ep1.mp3", "old");
    Finished("a/ep1.mp3", 10);
    Finished("b/ep1.mp3", 10);
    data->AddTorrentDownload(7, "ep1.mp3", 10);

    Scan();

    EXPECT_EQ("old", tmp.ReadFile("downloads/Daily_ News/ep1.mp3"));
    // A clash appends "(1)" before the extension.
    EXPECT_EQ(std::string(10, 'x'), tmp.ReadFile("downloads/Daily_ News/ep1(1).mp3"));
    // The second clash appends another "(1)" to the already renamed name, not "(2)". One row
    // serves both files.
    EXPECT_EQ(std::string(10, 'x'), tmp.ReadFile("downloads/Daily_ News/ep1(1)(1).mp3"));
    EXPECT_TRUE(tmp.List("done/a").empty());
    EXPECT_TRUE(tmp.List("done/b").empty());
    EXPECT_EQ(2u, Take(NewFilesQueue()).size());
}

TEST_F(TorrentScannerTest, TheTitleOfTheFirstWatcherNamesTheFolder) {
    // Feed 7 now has two watchers; the one listed first, "Daily: News", names the folder.
    watchers.hosts.emplace_back(7, "Second Watcher");
    Finished("ep1.mp3", 10);
    data->AddTorrentDownload(7, "ep1.mp3", 10);
    Scan();
    EXPECT_TRUE(tmp.Exists("downloads/Daily_ News/ep1.mp3"));
    EXPECT_EQ(std::vector<std::string>{"Daily_ News"}, tmp.List("downloads"));
}

TEST_F(TorrentScannerTest, WithDownloadsInOneFolderTheFileGoesStraightIntoIt) {
    // With this setting the file lands directly in downloads, with no title folder and none of the
    // torrent's own subfolders.
    settings->DownloadsInOneFolderSetting.SetAsBoolean(true);
    Finished("deep/er/ep1.mp3", 10);
    data->AddTorrentDownload(7, "ep1.mp3", 10);
    Scan();
    EXPECT_EQ(std::vector<std::string>{"ep1.mp3"}, tmp.List("downloads"));
}

TEST_F(TorrentScannerTest, TheFileIsHandedOnByTheFirstOpenRoad) {
    enum class MoverState { None, Free, Busy, Failing };
    const struct {
        const char* name;
        bool doMove;
        bool wmp;
        bool iTunes;
        MoverState mover;
        bool toPlayer; // the media list gets the player's path
        bool pending;  // a pending move is recorded instead
        bool toMediaList;
        bool toWMP;
        bool toITunes;
    } cases[] = {
        {"player, mover free", true, true, true, MoverState::Free, true, false, true, false, false},
        // A file waiting for the player is listed where it lies.
        {"player, mover busy", true, false, false, MoverState::Busy, false, true, true, false, false},
        {"player, move fails", true, false, false, MoverState::Failing, false, true, true, false, false},
        {"player, no mover", true, false, false, MoverState::None, false, true, true, false, false},
        {"media player", false, true, true, MoverState::Free, false, false, true, true, false},
        {"iTunes", false, false, true, MoverState::Free, false, false, true, false, true},
        {"media list only", false, false, false, MoverState::Free, false, false, true, false, false},
    };
    // Order of choice: a free mover that succeeds sends the file to the player, and the media list
    // gets the player's path. Otherwise, when moving is on, a pending move is recorded. With
    // moving off, WMP wins over iTunes, and the media list always gets one entry.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        settings->MoverDoMoveSetting.SetAsBoolean(c.doMove);
        settings->WMPAddToWindowsMediaPlayerSetting.SetAsBoolean(c.wmp);
        settings->iTunesAddToiTunesSetting.SetAsBoolean(c.iTunes);
        auto mover = std::make_shared<FakeMover>();
        mover->busy = c.mover == MoverState::Busy;
        mover->moves = c.mover != MoverState::Failing;
        // A null mover stands for no mover at all; the fake is still inspected afterwards and must
        // then have been asked nothing.
        SetMover(c.mover == MoverState::None ? nullptr : mover);
        {
            DataLock lock(*data);
            data->DB().ExecSQL("DELETE FROM PendingMoves");
        }
        // Emptying downloads keeps the target name free, so no "(1)" renaming changes the expected
        // path.
        DeleteFolder(tmp / "downloads", true);

        // Handles a single file directly for feed 7, with 10 bytes, without scanning.
        HandleFinishedTorrentFile(*data, watchers, Finished("ep1.mp3", 10), 7, 10);

        const std::string target = tmp / "downloads/Daily_ News/ep1.mp3";
        ASSERT_TRUE(FileExists(target));
        const HandOffEntry entry = MakeHandOffEntry("Daily: News", target);
        std::vector<HandOffEntry> mediaList;
        if (c.toPlayer)
            mediaList.push_back(MakeHandOffEntry("Daily: News", "/player/ep1.mp3"));
        else if (c.toMediaList)
            mediaList.push_back(entry);
        EXPECT_EQ(mediaList, Take(NewFilesQueue()));
        EXPECT_EQ(c.toWMP ? std::vector<HandOffEntry>{entry} : std::vector<HandOffEntry>{}, Take(WMPQueue()));
        EXPECT_EQ(c.toITunes ? std::vector<HandOffEntry>{entry} : std::vector<HandOffEntry>{},
                  Take(ITunesQueue()));
        EXPECT_EQ(c.pending ? std::vector<std::string>{target} : std::vector<std::string>{}, PendingFiles());
        // A busy mover is never asked, and one that fails is asked once.
        const bool asked = c.doMove && (c.mover == MoverState::Free || c.mover == MoverState::Failing);
        EXPECT_EQ(asked ? std::vector<std::string>{target} : std::vector<std::string>{}, mover->asked);
    }
}

TEST_F(TorrentScannerTest, ALinkLoopInTheDoneFolderDoesNotHangTheScan) {
    Finished("sub/ep1.mp3", 10);
    // The first link points back at the done folder and the second at the parent of sub, so
    // following links would loop.
    ASSERT_EQ(0, ::symlink((tmp / "done").c_str(), (tmp / "done/sub/loop").c_str()));
    ASSERT_EQ(0, ::symlink("..", (tmp / "done/sub/up").c_str()));
    data->AddTorrentDownload(7, "ep1.mp3", 10);

    std::vector<std::string> files;
    // Collects only the one real file; neither link gives an entry.
    CollectFiles(tmp / "done", files);
    EXPECT_EQ(std::vector<std::string>{tmp / "done/sub/ep1.mp3"}, files);

    Scan();
    EXPECT_EQ(std::vector<std::string>{"ep1.mp3"}, tmp.List("downloads/Daily_ News"));
    EXPECT_EQ(1u, Take(NewFilesQueue()).size());
}

TEST_F(TorrentScannerTest, AMissingOrUnsetDoneFolderGivesNoWork) {
    // An unset folder and one that does not exist are both treated as having nothing to scan.
    for (const std::string& folder : {std::string(), tmp / "no such folder"}) {
        settings->TorrentsDoneFolderSetting.SetAsString(folder);
        EXPECT_NO_THROW(Scan());
    }
    EXPECT_FALSE(tmp.Exists("downloads"));
}

TEST_F(TorrentScannerTest, TheProgramsScanUsesItsDatabaseAndWatcherList) {
    Finished("ep1.mp3", 10);
    data->AddTorrentDownload(7, "ep1.mp3", 10);
    // Hands the database to the program, leaving the fixture's `data` empty from here on.
    SetData(std::move(data));
    WatcherList().Clear();
    // The no-argument overload uses the program's database and global watcher list.
    ScanTorrentDoneFolder(); // no watcher yet: the file stays
    EXPECT_TRUE(tmp.Exists("done/ep1.mp3"));

    // A watcher for feed 7 with a plain title, so the folder name keeps the title unchanged.
    WatcherList().Add(TRSSWatcher::Create("http://127.0.0.1/feed", 7, 0, 1, false, "Listed Show", false));
    ScanTorrentDoneFolder();
    EXPECT_TRUE(tmp.Exists("downloads/Listed Show/ep1.mp3"));
    EXPECT_FALSE(tmp.Exists("done/ep1.mp3"));
}

} // namespace
} // namespace lumen
