// The Player sheet over temporary roots, a fake clock and fake player engines.
#include "ui/player/player_frame.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QMetaObject>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "controls/nw_sorted_list_view.h"
#include "core/datetime.h"
#include "core/nw_streams.h"
#include "core/nw_utils.h"
#include "engine/lang.h"
#include "engine/settings_dm.h"
#include "platform/process_launcher.h"
#include "tests/core/gui/qt_app.h"
#include "tests/support/captured_log.h"
#include "tests/support/fake_clock.h"
#include "tests/support/scripted_prompt.h"
#include "tests/support/temp_dir.h"
#include "tests/support/translation_fixture.h"
#include "tests/ui/player/fake_media_backend.h"
#include "ui/player/playback_frame.h"
#include "ui/player/vlc_frame.h"

namespace lumen {
namespace {

namespace fs = std::filesystem;
using State = test::FakeMediaBackend::State;

// Stands in for the desktop opener. It records each path it is asked to open and always reports
// success, so tests check what the frame handed over without starting any program.
class RecordingLauncher : public FileLauncher {
public:
    bool OpenFile(const std::string& fileName, std::string&) override {
        opened.push_back(fileName);
        return true;
    }
    std::vector<std::string> opened;
};

// Opens files with a real command and tells when the opens have ended: an
// end counts once the frame has handled it on the main thread.
class EndCountingLauncher : public FileLauncher {
public:
    explicit EndCountingLauncher(std::vector<std::string> command) : m_command(std::move(command)) {}
    // A plain open takes the same path as OpenFileThen with no end callback, so it still counts as
    // started and is waited for.
    bool OpenFile(const std::string& fileName, std::string& error) override {
        return OpenFileThen(fileName, error, {});
    }
    bool OpenFileThen(const std::string& fileName, std::string& error,
                      std::function<void(int exitCode)> ended) override {
        opened.push_back(fileName);
        // The queued increment holds its own reference to the counter rather than to this
        // launcher.
        const std::shared_ptr<int> ends = m_ends;
        const bool started = m_command.OpenFileThen(fileName, error, [ended, ends](int exitCode) {
            if (ended)
                ended(exitCode);
            // Posted from the same thread after whatever ended posted, so it
            // runs after the frame's handling of the end.
            QMetaObject::invokeMethod(
                qApp, [ends] { ++*ends; }, Qt::QueuedConnection);
        });
        // Only opens that started are counted. A start that failed has no end to wait for, and
        // counting it would keep WaitForEnds waiting until its bound.
        if (started)
            ++m_started;
        return started;
    }
    // Every open that started has ended and its end has been handled.
    bool WaitForEnds() {
        // Pumps events for up to ten seconds until the handled ends equal the started opens. It
        // returns false if the bound passes first.
        return QTest::qWaitFor([this] { return *m_ends == m_started; }, 10000);
    }
    std::vector<std::string> opened;

private:
    CommandFileLauncher m_command;
    // Opens that started; compared with the shared end counter.
    int m_started = 0;
    std::shared_ptr<int> m_ends = std::make_shared<int>(0);
};

// Sets both the access and the modification time of path to when, in whole seconds, so the
// auto-delete tests can place files exactly at a day boundary. A failing call fails the test and
// names the path.
void SetModified(const std::string& path, DateTime when) {
    const std::time_t t = TimeTFromDateTime(when);
    const timespec times[2] = {{t, 0}, {t, 0}};
    // Flags 0 follow a symlink, so a link's target is what gets the time.
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

class PlayerFrameTest : public test::TempDirTest {
protected:
    // The Qt application and an isolated environment come first, and the settings exist before the
    // frame that reads them. Both roots are stored with a trailing slash, so the frame's test of
    // which root holds a file must cope with it.
    void SetUp() override {
        test::TestApp();
        IsolateEnvironment();
        fs::create_directories(tmp / "data");
        settings = std::make_unique<TSettingsDM>(tmp / "data");
        lib = tmp / "Podcasts";
        player = tmp / "Podcasts2"; // shares its first characters with the library
        fs::create_directories(lib);
        fs::create_directories(player);
        settings->DLPathSetting.SetAsString(lib + "/");
        settings->PlayerRootPathSetting.SetAsString(player + "/");
        // The frame starts with both fake engines and the recording launcher; single tests replace
        // either.
        frame = std::make_unique<TPlayerFrame>();
        frame->SetPlayerEngines(Engines(true));
        frame->SetFileLauncher(&launcher);
    }
    // Ends the frame while the settings and temporary folders it uses still exist.
    void TearDown() override { frame.reset(); }

    // Each factory call builds a new fake over the same shared state, so the test reads everything
    // any engine made from it was told. Without VLC the factory returns null, standing for an
    // engine that cannot be created.
    PlayerEngines Engines(bool withVlc) {
        PlayerEngines engines;
        engines.builtIn = [this] { return std::make_unique<test::FakeMediaBackend>(builtIn); };
        if (withVlc)
            engines.vlc = [this] { return std::make_unique<test::FakeMediaBackend>(vlc); };
        else
            engines.vlc = [] { return nullptr; };
        return engines;
    }

    TNWSortedListView& List() { return *frame->MediaLV(); }
    // "podcast|file|location" per row, as shown.
    std::vector<std::string> Rows() {
        std::vector<std::string> out;
        for (const MediaRow& r : frame->MediaRows())
            out.push_back(r.podcast + "|" + r.fileName + "|" + r.locationName);
        return out;
    }
    // Finds a row by its column 1 text, the file name. The first match wins, and null means there
    // is no such row.
    TNWListItem* Item(const std::string& fileName) {
        for (TNWListItem* item : List().Items())
            if (item->Text(1).toStdString() == fileName)
                return item;
        return nullptr;
    }
    // Replaces the whole selection with the named rows. A name that is not listed fails the test
    // at once.
    void Select(const std::vector<std::string>& fileNames) {
        List().clearSelection();
        for (const std::string& name : fileNames) {
            TNWListItem* item = Item(name);
            ASSERT_NE(item, nullptr) << name;
            List().SetSelected(item, true);
        }
    }
    // Precondition: the row exists and its Data holds a TFile.
    const TFile& File(const std::string& fileName) { return *std::any_cast<TFile>(&Item(fileName)->Data); }
    // Runs MoveMediaFiles and waits for its end; the result it reported.
    bool Move(bool toPortable) {
        // The spy is made before the call so that a finish signalled during it is not missed.
        QSignalSpy finished(frame.get(), &TPlayerFrame::MovesFinished);
        frame->MoveMediaFiles(toPortable);
        EXPECT_TRUE(frame->IsMoving());
        EXPECT_TRUE(finished.wait(60000));
        EXPECT_FALSE(frame->IsMoving());
        // True only when exactly one finish came and its first argument, the overall result, was
        // true.
        return finished.count() == 1 && finished.at(0).at(0).toBool();
    }
    template <typename T> T* Child(const char* name) { return frame->findChild<T*>(name); }
    // The panel the stack shows tells which player the sheet has switched to.
    QWidget* ShownPanel() { return frame->findChild<QStackedWidget*>("PlayerPanels")->currentWidget(); }

    // A fake clock is in force for each test, so the auto-delete cut-off follows clock.Advance
    // rather than the real time.
    test::ScopedFakeClock clock;
    test::ScriptedPrompt prompt;
    RecordingLauncher launcher;
    std::unique_ptr<TSettingsDM> settings;
    std::string lib, player;
    std::shared_ptr<State> builtIn = std::make_shared<State>();
    std::shared_ptr<State> vlc = std::make_shared<State>();
    std::unique_ptr<TPlayerFrame> frame;
};

// ---- the list

TEST_F(PlayerFrameTest, ScanNamesPodcastsByTheirFolders) {
    tmp.WriteFile("Podcasts/Show/2006/ep1.mp3", "12345");
    tmp.WriteFile("Podcasts/root.mp3", "1");
    tmp.WriteFile("Podcasts/Other/b.ogg", "1");
    tmp.WriteFile("Podcasts2/Show/x.mp3", "1");
    frame->Init();
    // Rows are sorted by podcast, then by file name. The podcast is the folder path below the
    // root, empty for a file at the root. The location names the root the file was found in.
    EXPECT_EQ(Rows(), (std::vector<std::string>{"|root.mp3|Library", "Other|b.ogg|Library",
                                                "Show|x.mp3|Portable player", "Show/2006|ep1.mp3|Library"}));
    // Size is the length in bytes: five for the five characters written.
    EXPECT_EQ(File("ep1.mp3").Size, 5);
    EXPECT_EQ(File("ep1.mp3").Path, lib + "/Show/2006/ep1.mp3");
    // "/t/Podcasts2" is not below "/t/Podcasts".
    EXPECT_EQ(File("x.mp3").Location, 1);
    // Nothing has played yet, so no player kind is current and the empty panel shows.
    EXPECT_EQ(frame->CurrentPlayer(), TPlayerFrame::KindNone);
    EXPECT_EQ(ShownPanel(), Child<QWidget>("EmptyPanel"));
}

TEST_F(PlayerFrameTest, RebuildAddsAllRowsInOneUpdate) {
    for (int i = 0; i < 30; ++i)
        tmp.WriteFile("Podcasts/S/" + std::to_string(i) + ".mp3", "1");
    // A rebuild that adds thirty rows sorts once, not once per row.
    QSignalSpy sorts(&List(), &TNWSortedListView::Sorted);
    frame->RebuildMediaList();
    EXPECT_EQ(sorts.count(), 1);
    EXPECT_EQ(List().ItemCount(), 30);
}

TEST_F(PlayerFrameTest, EmptyRootsAreNotScanned) {
    tmp.WriteFile("Podcasts/a.mp3", "1");
    // With the player root empty only the library is listed; with both roots empty nothing is.
    settings->PlayerRootPathSetting.SetAsString({});
    frame->RebuildMediaList();
    EXPECT_EQ(Rows(), std::vector<std::string>{"|a.mp3|Library"});
    settings->DLPathSetting.SetAsString({});
    frame->RebuildMediaList();
    EXPECT_TRUE(Rows().empty());
}

TEST_F(PlayerFrameTest, AutoDeleteAtTheDayBoundaryInBothRoots) {
    settings->AutoDeleteActiveSetting.SetAsBoolean(true);
    settings->AutoDeleteDaysSetting.SetAsInteger(30);
    // DateTime counts days, so flooring drops the time of day and a minute is 1/1440 of a day.
    const DateTime today = std::floor(clock.Now());
    const DateTime minute = 1.0 / 1440.0;
    for (const std::string& root : {lib, player}) {
        const std::string kept = tmp.WriteFile(fs::path(root).filename().string() + "/S/kept.mp3", "1");
        const std::string gone = tmp.WriteFile(fs::path(root).filename().string() + "/S/gone.mp3", "1");
        SetModified(kept, today - 30);          // + 30 days is today, not before it
        SetModified(gone, today - 30 - minute); // + 30 days is yesterday's last minute
    }
    // A link to a folder outside: neither followed nor emptied.
    const std::string outside = tmp.WriteFile("outside/old.mp3", "1");
    SetModified(outside, today - 400);
    fs::create_directory_symlink(tmp / "outside", lib + "/link");
    // A link to an old file: only regular files are removed.
    fs::create_symlink(outside, lib + "/old-link.mp3");

    // Old files are removed during the rebuild itself, so they never appear as rows.
    frame->RebuildMediaList();
    // The link to the file is still listed. The linked folder is not walked, so outside/old.mp3 is
    // not listed.
    EXPECT_EQ(Rows(), (std::vector<std::string>{"|old-link.mp3|Library", "S|kept.mp3|Library",
                                                "S|kept.mp3|Portable player"}));
    EXPECT_FALSE(FileExists(lib + "/S/gone.mp3"));
    EXPECT_FALSE(FileExists(player + "/S/gone.mp3"));
    EXPECT_TRUE(FileExists(outside));
    EXPECT_TRUE(fs::is_symlink(lib + "/old-link.mp3"));

    clock.Advance(std::chrono::hours(24)); // a day later the kept files go too
    frame->RebuildMediaList();
    EXPECT_EQ(Rows(), std::vector<std::string>{"|old-link.mp3|Library"});
}

// The add reads the size on the spot and decides the location from the path.
TEST_F(PlayerFrameTest, AddMediaFileTellsTheLocationByWholeComponents) {
    const std::string inLib = tmp.WriteFile("Podcasts/S/a.mp3", "abc");
    frame->AddMediaFile("S", inLib);
    frame->AddMediaFile("T", player + "/T/b.mp3"); // missing: size -1
    // Location 0 is the library and 1 the player. b.mp3 lies below Podcasts2 by whole components
    // even though that name begins with Podcasts.
    EXPECT_EQ(File("a.mp3").Location, 0);
    EXPECT_EQ(File("a.mp3").Size, 3);
    EXPECT_EQ(File("b.mp3").Location, 1);
    EXPECT_EQ(File("b.mp3").Size, -1);
}

TEST_F(PlayerFrameTest, SortsByPodcastThenNameAndBySize) {
    const std::string big = tmp / "Podcasts/big.mp3";
    {
        std::ofstream(big).put('x');
        // A sparse 3 GiB file checks sizes past 32 bits without writing that much data.
        fs::resize_file(big, 3LL * 1024 * 1024 * 1024); // sparse
    }
    frame->AddMediaFile("beta", tmp.WriteFile("Podcasts/b/Zed.mp3", "12"));
    frame->AddMediaFile("Alpha", tmp.WriteFile("Podcasts/a/y.mp3", "1234"));
    frame->AddMediaFile("alpha", tmp.WriteFile("Podcasts/a/X.mp3", "123"));
    frame->AddMediaFile("beta", big);
    frame->AddMediaFile("beta", lib + "/missing.mp3");
    auto names = [&] {
        std::vector<std::string> out;
        for (const MediaRow& r : frame->MediaRows())
            out.push_back(r.fileName);
        return out;
    };
    // By default podcasts compare without case, so Alpha and alpha group together; then names
    // compare without case, so missing.mp3 comes before Zed.mp3.
    EXPECT_EQ(names(), (std::vector<std::string>{"X.mp3", "y.mp3", "big.mp3", "missing.mp3", "Zed.mp3"}));
    List().SetSortColumn(2);
    // Column 2 sorts by size: the missing file's -1 first, then 2, 3 and 4 bytes, and the 3 GiB
    // file last.
    EXPECT_EQ(names(), (std::vector<std::string>{"missing.mp3", "Zed.mp3", "X.mp3", "y.mp3", "big.mp3"}));
    EXPECT_EQ(File("big.mp3").Size, 3LL * 1024 * 1024 * 1024);
    List().SetAscending(false);
    EXPECT_EQ(names().front(), "big.mp3");
    List().SetSortColumn(1); // alphabetic
    List().SetAscending(true);
    EXPECT_EQ(names(), (std::vector<std::string>{"big.mp3", "missing.mp3", "X.mp3", "y.mp3", "Zed.mp3"}));
}

TEST_F(PlayerFrameTest, InitAppliesTheStoredListState) {
    // A separate list view saves a state with a wider column 1 and a descending sort on column 2;
    // Init must restore all three from the setting.
    TNWSortedListView sample;
    sample.SetColumns({{"a", 10}, {"b", 10}, {"c", 10}, {"d", 10}});
    sample.SetColumnWidth(1, 333);
    sample.SetSortColumn(2);
    sample.SetAscending(false);
    TMemoryStream bytes;
    sample.SaveStateToStream(bytes);
    // Rewound before it is stored, so the saved bytes are read from their start.
    bytes.SetPosition(0);
    settings->MediaListViewStateSetting.SetAsStream(&bytes);
    frame->Init();
    EXPECT_EQ(List().SortColumn(), 2);
    EXPECT_FALSE(List().Ascending());
    EXPECT_EQ(List().ColumnWidth(1), 333);
}

// ---- actions

TEST_F(PlayerFrameTest, UpdateActionsTable) {
    tmp.WriteFile("Podcasts/a.mp3", "1");
    tmp.WriteFile("Podcasts/b.mp3", "1");
    tmp.WriteFile("Podcasts2/c.mp3", "1");
    frame->RebuildMediaList();
    struct Case {
        std::vector<std::string> selected;
        bool active;
        PlayerActionStates expected; // play, toLibrary, toPortable, delete
    };
    // Play needs one selected row and an active sheet. Each move needs every selected row to be in
    // the other root. Delete needs any selection. An inactive sheet turns everything off.
    const std::vector<Case> cases = {
        {{}, true, {false, false, false, false}},
        {{"a.mp3"}, true, {true, false, true, true}},
        {{"a.mp3"}, false, {false, false, false, false}},
        {{"c.mp3"}, true, {true, true, false, true}},
        {{"a.mp3", "b.mp3"}, true, {false, false, true, true}},
        {{"a.mp3", "c.mp3"}, true, {false, false, false, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.selected.size());
        Select(c.selected);
        EXPECT_EQ(frame->UpdateActions(c.active), c.expected);
    }

    QAction play, toLibrary, toPortable, del;
    Select({"c.mp3"});
    // The QAction overload applies the same states to the actions' enabled flags.
    frame->UpdateActions(&play, &toLibrary, &toPortable, &del, true);
    EXPECT_TRUE(play.isEnabled());
    EXPECT_TRUE(toLibrary.isEnabled());
    EXPECT_FALSE(toPortable.isEnabled());
    EXPECT_TRUE(del.isEnabled());

    // Without a player folder nothing moves to the player (never into "/").
    settings->PlayerRootPathSetting.SetAsString({});
    Select({"a.mp3"});
    EXPECT_FALSE(frame->UpdateActions(true).moveToPortable);
    QSignalSpy finished(frame.get(), &TPlayerFrame::MovesFinished);
    // With no player root the move does nothing: no job starts, the file stays and its row keeps
    // location 0.
    frame->MoveMediaFiles(true);
    EXPECT_FALSE(frame->IsMoving());
    EXPECT_TRUE(FileExists(lib + "/a.mp3"));
    EXPECT_EQ(File("a.mp3").Location, 0);
}

TEST_F(PlayerFrameTest, PopupCarriesTheActionsWithTheirShortcuts) {
    QAction play("Play"), toPortable("Move to portable player"), toLibrary("Move to library"), del("Delete");
    frame->FillMediaPopup(&play, &toPortable, &toLibrary, &del);
    const QList<QAction*> items = frame->MediaPopup()->actions();
    // Six entries: play, a separator, the two moves, a separator and delete. Filling the menu also
    // gives each action its shortcut.
    ASSERT_EQ(items.size(), 6);
    EXPECT_EQ(items[0], &play);
    EXPECT_TRUE(items[1]->isSeparator());
    EXPECT_EQ(items[2], &toPortable);
    EXPECT_EQ(items[3], &toLibrary);
    EXPECT_TRUE(items[4]->isSeparator());
    EXPECT_EQ(items[5], &del);
    EXPECT_EQ(play.shortcut(), QKeySequence(Qt::Key_Space));
    EXPECT_EQ(toPortable.shortcut(), QKeySequence("Ctrl+P"));
    EXPECT_EQ(toLibrary.shortcut(), QKeySequence("Ctrl+L"));
    EXPECT_EQ(del.shortcut(), QKeySequence("Ctrl+D"));
}

// ---- moves

TEST_F(PlayerFrameTest, MovesThereAndBackWithNestedFolders) {
    tmp.WriteFile("Podcasts/Show/2006/ep.mp3", "episode");
    tmp.WriteFile("Podcasts/Show/other.mp3", "other");
    frame->RebuildMediaList();
    Select({"ep.mp3", "other.mp3"});

    // A move keeps the path below the root, so Show/2006 is created in the player root.
    EXPECT_TRUE(Move(true));
    EXPECT_EQ(tmp.ReadFile("Podcasts2/Show/2006/ep.mp3"), "episode");
    EXPECT_EQ(tmp.ReadFile("Podcasts2/Show/other.mp3"), "other");
    EXPECT_FALSE(FileExists(lib + "/Show/2006/ep.mp3"));
    EXPECT_EQ(File("ep.mp3").Path, player + "/Show/2006/ep.mp3");
    EXPECT_EQ(File("ep.mp3").Location, 1);
    EXPECT_EQ(Item("ep.mp3")->Text(3), QString("Portable player"));
    // A finished move updates the moved rows in place (path, location and location text) and
    // clears the selection.
    EXPECT_EQ(List().SelectedCount(), 0);
    Select({"ep.mp3"});
    EXPECT_TRUE(frame->UpdateActions(true).moveToLibrary);
    EXPECT_FALSE(frame->UpdateActions(true).moveToPortable);

    EXPECT_TRUE(Move(false));
    EXPECT_EQ(tmp.ReadFile("Podcasts/Show/2006/ep.mp3"), "episode");
    EXPECT_EQ(File("ep.mp3").Path, lib + "/Show/2006/ep.mp3");
    EXPECT_EQ(Item("ep.mp3")->Text(3), QString("Library"));
    Select({"ep.mp3"});
    EXPECT_TRUE(frame->UpdateActions(true).moveToPortable);
    // The list agrees with the folders.
    const auto shown = Rows();
    frame->RebuildMediaList();
    EXPECT_EQ(Rows(), shown);
}

TEST_F(PlayerFrameTest, AnExistingTargetIsNeverReplaced) {
    tmp.WriteFile("Podcasts/Show/ep.mp3", "new");
    tmp.WriteFile("Podcasts/Show/free.mp3", "free");
    tmp.WriteFile("Podcasts2/Show/ep.mp3", "old");
    frame->RebuildMediaList();
    Select({"ep.mp3", "free.mp3"}); // the library's ep.mp3 is listed first
    ASSERT_EQ(File("ep.mp3").Location, 0);
    test::CapturedLog log;
    // The move reports false because ep.mp3's target already exists, yet free.mp3 is still moved.
    EXPECT_FALSE(Move(true));
    EXPECT_EQ(tmp.ReadFile("Podcasts2/Show/ep.mp3"), "old");
    EXPECT_EQ(tmp.ReadFile("Podcasts/Show/ep.mp3"), "new");
    EXPECT_EQ(tmp.ReadFile("Podcasts2/Show/free.mp3"), "free");
    // Rebuilt from the folders.
    EXPECT_EQ(Rows(), (std::vector<std::string>{"Show|ep.mp3|Library", "Show|ep.mp3|Portable player",
                                                "Show|free.mp3|Portable player"}));
    // The refused file leaves at least one log line.
    EXPECT_FALSE(log.Lines().empty());
}

TEST_F(PlayerFrameTest, AnItemOutsideItsRootIsRefused) {
    const std::string elsewhere = tmp.WriteFile("elsewhere/x.mp3", "x");
    // A file below neither root counts as the player's, so moving it to the library is offered.
    frame->AddMediaFile("X", elsewhere);
    ASSERT_EQ(File("x.mp3").Location, 1);
    Select({"x.mp3"});
    EXPECT_TRUE(frame->UpdateActions(true).moveToLibrary);
    test::CapturedLog log;
    // The refusal comes before any job starts: nothing moves, the row keeps its path and one log
    // line says the file is not below its root.
    frame->MoveMediaFiles(false);
    EXPECT_FALSE(frame->IsMoving());
    EXPECT_TRUE(FileExists(elsewhere));
    EXPECT_EQ(File("x.mp3").Path, elsewhere);
    ASSERT_EQ(log.Lines().size(), 1u);
    EXPECT_NE(log.JoinedLines()[0].find("not below"), std::string::npos);
}

// ---- playing

TEST_F(PlayerFrameTest, PlayerChoiceByExtensionAndFallbacks) {
    // In these tests player 1 plays with VLC, 0 with the built-in engine, 2 and 3 open through the
    // desktop, and any other number plays nothing.
    settings->MP3PlayerSetting.SetAsInteger(1);
    settings->OtherPlayerSetting.SetAsInteger(0);
    const std::string mp3 = tmp.WriteFile("Podcasts/A.MP3", "1");
    const std::string ogg = tmp.WriteFile("Podcasts/b.ogg", "1");
    frame->Init();

    Select({"A.MP3"}); // any case
    frame->MediaLVDblClick();
    EXPECT_EQ(frame->CurrentPlayer(), TPlayerFrame::KindVLC);
    EXPECT_EQ(ShownPanel(), Child<QWidget>("VLCPanel"));
    EXPECT_EQ(vlc->calls.back(), "play " + mp3);

    Select({"b.ogg"});
    frame->MediaLVDblClick();
    EXPECT_EQ(frame->CurrentPlayer(), TPlayerFrame::KindBuiltIn);
    EXPECT_EQ(ShownPanel(), Child<QWidget>("WMPPanel"));
    EXPECT_EQ(vlc->calls.back(), "stop"); // the last player stops first
    EXPECT_EQ(builtIn->calls.back(), "play " + ogg);

    settings->OtherPlayerSetting.SetAsInteger(2); // the Winamp page: its default, the desktop
    frame->MediaLVDblClick();
    EXPECT_EQ(frame->CurrentPlayer(), TPlayerFrame::KindBrowser);
    EXPECT_EQ(ShownPanel(), Child<QWidget>("BrowserPanel"));
    EXPECT_EQ(builtIn->calls.back(), "stop");
    EXPECT_EQ(launcher.opened, std::vector<std::string>{ogg});
    EXPECT_EQ(Child<QLabel>("BrowserLbl")->text(), QString("b.ogg"));

    settings->OtherPlayerSetting.SetAsInteger(7); // no such player: nothing shows
    frame->MediaLVDblClick();
    // The unknown number becomes the current player, the label is cleared and the launcher is not
    // called again.
    EXPECT_EQ(frame->CurrentPlayer(), 7);
    EXPECT_TRUE(Child<QLabel>("BrowserLbl")->text().isEmpty());
    EXPECT_EQ(launcher.opened.size(), 1u);
}

// VLC starts with the first file it plays, not with the frame: a run that
// never plays with it never loads it.
TEST_F(PlayerFrameTest, VLCStartsWithItsFirstFile) {
    int started = 0;
    PlayerEngines engines = Engines(true);
    engines.vlc = [this, &started] {
        ++started;
        return std::make_unique<test::FakeMediaBackend>(vlc);
    };
    frame->SetPlayerEngines(std::move(engines));
    settings->MP3PlayerSetting.SetAsInteger(1);
    settings->OtherPlayerSetting.SetAsInteger(0);
    tmp.WriteFile("Podcasts/a.mp3", "1");
    tmp.WriteFile("Podcasts/b.ogg", "1");
    frame->Init();
    // Stopping before any play must not create the VLC engine, and neither must playing a file
    // meant for the built-in one.
    frame->StopPlayback();
    EXPECT_EQ(started, 0);
    Select({"b.ogg"});
    frame->MediaLVDblClick();
    EXPECT_EQ(started, 0);
    Select({"a.mp3"});
    frame->MediaLVDblClick();
    frame->MediaLVDblClick();
    // Two plays with VLC create its engine once.
    EXPECT_EQ(started, 1);
    EXPECT_EQ(frame->CurrentPlayer(), TPlayerFrame::KindVLC);
}

TEST_F(PlayerFrameTest, WithoutVLCItsFilesPlayWithTheDefault) {
    frame->SetPlayerEngines(Engines(false));
    settings->MP3PlayerSetting.SetAsInteger(1);
    settings->OtherPlayerSetting.SetAsInteger(1);
    const std::string mp3 = tmp.WriteFile("Podcasts/a.mp3", "1");
    const std::string ogg = tmp.WriteFile("Podcasts/b.ogg", "1");
    frame->Init();
    // With no VLC engine there is no VLC frame. Setting 1 then sends an MP3 to the built-in engine
    // but another file to the desktop opener.
    EXPECT_EQ(frame->GetVLCFrame(), nullptr);
    Select({"b.ogg"});
    frame->MediaLVDblClick();
    EXPECT_EQ(frame->CurrentPlayer(), TPlayerFrame::KindBrowser);
    EXPECT_EQ(launcher.opened, std::vector<std::string>{ogg});
    Select({"a.mp3"});
    frame->MediaLVDblClick();
    EXPECT_EQ(frame->CurrentPlayer(), TPlayerFrame::KindBuiltIn);
    EXPECT_EQ(builtIn->calls.back(), "play " + mp3);
    EXPECT_TRUE(vlc->calls.empty());
}

// The desktop's opener ends with a failure when no program takes the file:
// the Player sheet says so instead of showing nothing.
TEST_F(PlayerFrameTest, AFileNoProgramOpensIsReported) {
    // Player 3 opens files through the desktop launcher.
    settings->OtherPlayerSetting.SetAsInteger(3);
    const std::string ogg = tmp.WriteFile("Podcasts/b.ogg", "1");
    frame->RebuildMediaList();
    EndCountingLauncher failing({"false"}); // as the opener ends when nothing knows the file
    frame->SetFileLauncher(&failing);
    test::CapturedLog log;
    Select({"b.ogg"});
    frame->MediaLVDblClick();
    EXPECT_EQ(ShownPanel(), Child<QWidget>("BrowserPanel"));
    // The opener's end is handled later on the main thread, so the test waits for it before
    // reading the panel's text.
    ASSERT_TRUE(failing.WaitForEnds());
    EXPECT_EQ(frame->BrowserText(), QString("No program on this computer could open b.ogg."));
    ASSERT_FALSE(log.Lines().empty());
    // The log line's second field is the file's full path.
    EXPECT_EQ(log.Lines().at(0).at(1), ogg);

    EndCountingLauncher opening({"true"});
    frame->SetFileLauncher(&opening);
    // With an opener that succeeds, the panel shows the plain file name again.
    frame->MediaLVDblClick();
    ASSERT_TRUE(opening.WaitForEnds());
    EXPECT_EQ(opening.opened, std::vector<std::string>{ogg});
    EXPECT_EQ(frame->BrowserText(), QString("b.ogg"));
}

// A feed's file that the desktop would run as a program is never handed to it.
TEST_F(PlayerFrameTest, TheDesktopOpensOnlyMediaFiles) {
    settings->OtherPlayerSetting.SetAsInteger(3);
    const std::string owned = tmp / "owned";
    // A desktop entry whose Exec line would create the owned file if any launcher ran it.
    tmp.WriteFile("Podcasts/x.desktop", "[Desktop Entry]\nType=Application\nExec=touch '" + owned + "'\n");
    tmp.WriteFile("Podcasts/notes.txt", "hello");
    // An opener that runs what a desktop entry says, as the desktop's does.
    EndCountingLauncher desktop({"sh", "-c", "sed -n 's/^Exec=//p' \"$1\" | sh", "opener"});
    frame->SetFileLauncher(&desktop);
    frame->RebuildMediaList();
    for (const char* name : {"x.desktop", "notes.txt"}) {
        SCOPED_TRACE(name);
        Select({name});
        frame->MediaLVDblClick();
        EXPECT_EQ(ShownPanel(), Child<QWidget>("BrowserPanel"));
        // Both files are refused before the launcher is called, and the panel says they were not
        // opened.
        EXPECT_TRUE(Child<QLabel>("BrowserLbl")->text().contains("not opened"));
    }
    // With no open started the wait returns at once; the checks below then see that nothing was
    // handed over or run.
    ASSERT_TRUE(desktop.WaitForEnds());
    EXPECT_TRUE(desktop.opened.empty());
    EXPECT_FALSE(fs::exists(owned));
}

TEST_F(PlayerFrameTest, EnterPlaysAndIsSwallowed) {
    const std::string ogg = tmp.WriteFile("Podcasts/b.ogg", "1");
    settings->OtherPlayerSetting.SetAsInteger(0);
    frame->RebuildMediaList();
    Select({"b.ogg"});
    // Return on the list plays the selection, as a double click does.
    QTest::keyClick(&List(), Qt::Key_Return);
    EXPECT_EQ(builtIn->calls.back(), "play " + ogg);
}

// A player's error is about the file it played: it goes when the list
// changes under it, and comes back only with a play that fails again.
TEST_F(PlayerFrameTest, APlayersErrorGoesWhenTheListChanges) {
    settings->OtherPlayerSetting.SetAsInteger(0);
    const std::string a = tmp.WriteFile("Podcasts/a.ogg", "1");
    // Each change must clear the built-in frame's error. b.ogg is put back in the library before
    // each change, so every change has a file to act on.
    const std::vector<std::pair<std::string, std::function<void()>>> changes = {
        {"listed anew", [&] { frame->RebuildMediaList(); }},
        {"a file deleted",
         [&] {
             Select({"b.ogg"});
             prompt.Answer(IDYES);
             frame->DeleteMediaFiles();
         }},
        {"a file moved to the player",
         [&] {
             Select({"b.ogg"});
             EXPECT_TRUE(Move(true));
         }},
        {"a file taken out of the list", [&] { frame->RemoveMediaFile(lib + "/b.ogg"); }},
    };
    for (const auto& [name, change] : changes) {
        SCOPED_TRACE(name);
        fs::remove(player + "/b.ogg");
        tmp.WriteFile("Podcasts/b.ogg", "1");
        frame->RebuildMediaList();
        // The fake reports this error for whatever plays next, so playing a.ogg shows it at once.
        builtIn->error = "The file cannot be played: no decoder";
        Select({"a.ogg"});
        frame->MediaLVDblClick();
        PlaybackFrame* shown = frame->GetWMPFrame();
        ASSERT_NE(shown, nullptr);
        EXPECT_EQ(shown->ErrorText(), QString("The file cannot be played: no decoder"));

        change();
        shown->CheckerTimer(); // the engine still holds the failed file
        EXPECT_TRUE(shown->ErrorText().isEmpty()) << shown->ErrorText().toStdString();

        // A new play of a.ogg brings the error back, since the fake still reports it.
        Select({"a.ogg"});
        frame->MediaLVDblClick();
        EXPECT_EQ(shown->ErrorText(), QString("The file cannot be played: no decoder"));
    }
    EXPECT_EQ(builtIn->calls.back(), "play " + a);
}

TEST_F(PlayerFrameTest, StopPlaybackStopsThePlayers) {
    frame->Init();
    // Init made the VLC frame because the engines include VLC; this Play gives it a file to stop.
    frame->GetVLCFrame()->Play("/m/a.mp3");
    frame->StopPlayback();
    EXPECT_EQ(vlc->calls.back(), "stop");
}

// ---- deletes

TEST_F(PlayerFrameTest, DeletesAskFirst) {
    // MP3 files play with VLC here, so a delete of the playing file has something to stop.
    settings->MP3PlayerSetting.SetAsInteger(1);
    tmp.WriteFile("Podcasts/a.mp3", "1");
    tmp.WriteFile("Podcasts/b.mp3", "1");
    tmp.WriteFile("Podcasts/c.mp3", "1");
    frame->Init();
    Select({"a.mp3"});
    frame->MediaLVDblClick(); // VLC plays a.mp3

    Select({"a.mp3", "b.mp3"});
    // Answering no leaves the rows, the files and the playback as they were.
    prompt.Answer(IDNO);
    frame->DeleteMediaFiles();
    ASSERT_EQ(prompt.AskedSoFar().size(), 1u);
    EXPECT_EQ(prompt.AskedSoFar()[0].text,
              "Are you sure that you want to delete the selected media file(s)?");
    EXPECT_EQ(prompt.AskedSoFar()[0].caption, "Confirm");
    EXPECT_EQ(prompt.AskedSoFar()[0].flags, 292);
    EXPECT_EQ(List().ItemCount(), 3);
    EXPECT_TRUE(FileExists(lib + "/a.mp3"));
    EXPECT_EQ(vlc->calls.back(), "play " + lib + "/a.mp3");

    prompt.Answer(IDYES);
    frame->DeleteMediaFiles();
    EXPECT_EQ(vlc->calls.back(), "stop"); // stopped before the delete
    EXPECT_EQ(Rows(), std::vector<std::string>{"|c.mp3|Library"});
    EXPECT_FALSE(FileExists(lib + "/a.mp3"));
    EXPECT_FALSE(FileExists(lib + "/b.mp3"));
}

TEST_F(PlayerFrameTest, AFileThatStaysKeepsItsItem) {
    // The folder keeps the name of a media file but cannot be removed as one.
    fs::create_directories(lib + "/stuck.mp3"); // a folder cannot be unlinked
    frame->AddMediaFile("", lib + "/stuck.mp3");
    frame->AddMediaFile("", lib + "/gone.mp3"); // missing already: counts as deleted
    frame->AddMediaFile("", tmp.WriteFile("Podcasts/ok.mp3", "1"));
    Select({"stuck.mp3", "gone.mp3", "ok.mp3"});
    test::CapturedLog log;
    prompt.Answer(IDYES);
    frame->DeleteMediaFiles();
    // Only the item that could not be removed keeps its row and gets a log line. The already
    // missing file is dropped without one.
    EXPECT_EQ(Rows(), std::vector<std::string>{"|stuck.mp3|Library"});
    ASSERT_EQ(log.Lines().size(), 1u);
    EXPECT_NE(log.JoinedLines()[0].find("stuck.mp3"), std::string::npos);
}

// ---- languages

TEST_F(PlayerFrameTest, TheListAndThePlayerFollowTheLanguage) {
    // A translation file with English and Swedish texts for the location names, one column caption
    // and the VLC frame's stop hint.
    const std::string file = tmp.WriteFile(
        "bin/Lumenvale.BTF", test::EnglishSwedishFile([](TNWFormTranslations& forms) {
            auto& playerForm = forms.Add("TPlayerFrame");
            playerForm.Add(
                "LocationNames\001Texts",
                test::ListTranslation({{"Library", "Portable player"}, {}, {"Bibliotek", "Spelare"}}));
            playerForm.Add("MediaLV\001Columns@Caption.1",
                           TNWOneTranslation({"Filename", "", "Filnamn"}, true));
            forms.Add("TVLCFrame").Add("StopBtn\001Hint", TNWOneTranslation({"Stop", "", "Stoppa"}, true));
        }));
    TLang lang(*settings, LangOptions{file, [] { return std::uint16_t{0x0409}; }});
    // The frame is made anew after the language service exists; rows start in English until the
    // language is switched.
    frame = std::make_unique<TPlayerFrame>();
    frame->SetPlayerEngines(Engines(true));
    tmp.WriteFile("Podcasts/Show/ep.mp3", "1");
    frame->Init();
    EXPECT_EQ(Rows(), (std::vector<std::string>{"Show|ep.mp3|Library"}));

    lang.BabelSrv.SetLanguage(1);
    EXPECT_EQ(frame->LocationNames.GetText(0), "Bibliotek");
    EXPECT_EQ(List().model()->headerData(1, Qt::Horizontal).toString(), "Filnamn");
    // The location names and the header change at once, but the rows take the new names only when
    // the list is built again.
    frame->Init();
    EXPECT_EQ(Rows(), (std::vector<std::string>{"Show|ep.mp3|Bibliotek"}));
    // A player made now comes up in the language.
    Select({"ep.mp3"});
    // A player created after the switch shows its hint in Swedish.
    frame->MediaLVDblClick();
    auto* stop = frame->findChild<QWidget*>("StopBtn");
    ASSERT_NE(stop, nullptr);
    EXPECT_EQ(stop->toolTip(), "Stoppa");
    // Dropped while the language service still exists.
    frame.reset();
}

} // namespace
} // namespace lumen
