// The main window as the program makes it (ProgramWindow), every part a
// recording fake: its creation and shutdown steps, the tray, the close that
// hides, the menus and bars its actions fill, its placement over several
// starts, and the language menu, help and tip of the day.
#include "ui/main/main_form.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFontMetrics>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "controls/caption_edits.h"
#include "controls/menu_bar.h"
#include "core/file_move.h"
#include "core/gui/guarded.h"
#include "core/gui/help_viewer.h"
#include "core/gui/nw_splitter.h"
#include "core/program_files.h"
#include "core/shutdown_flag.h"
#include "core/stream.h"
#include "engine/common_helpers.h"
#include "engine/flooder.h"
#include "engine/lang.h"
#include "engine/removable_drive.h"
#include "engine/rss_watcher.h"
#include "engine/settings_dm.h"
#include "tests/core/gui/qt_app.h"
#include "tests/core/gui/tick_counter.h"
#include "tests/support/captured_log.h"
#include "tests/support/lang_fixture.h"
#include "tests/support/scripted_dialog_runner.h"
#include "tests/support/temp_dir.h"
#include "tests/ui/widget_lookup.h"
#include "ui/dialogs/feed_properties_form.h"
#include "ui/icons/app_icons.h"
#include "ui/main/language_list.h"
#include "ui/main/main_actions.h"
#include "ui/main/main_form_actions_host.h"
#include "ui/main/main_pump.h"
#include "ui/main/program_window.h"
#include "ui/main/status_view.h"
#include "ui/main/tray_host.h"
#include "ui/main/tray_popup.h"
#include "ui/trees/feeds_model.h"
#include "ui/trees/main_trees.h"
#include "ui/trees/tree_view.h"

namespace lumen {
namespace {

namespace fs = std::filesystem;
using Calls = std::vector<std::string>;

// A single ordered log that every fake appends to, so one vector shows how engine, web server,
// parts and tray calls interleave; tests compare it with a literal Calls list, and Create clears
// it after creation.
struct Recorder {
    Calls calls;
    void Add(std::string c) { calls.push_back(std::move(c)); }
};

// Records Start, RequestStop and Stop in the shared log; with throwOnStop set, Stop still records
// "engine stop" before throwing, so the shutdown test sees both the call in order and the logged
// failure.
class FakeEngine : public EngineControl {
public:
    explicit FakeEngine(Recorder& r) : m_r(r) {}
    bool throwOnStop = false;
    void Start() override { m_r.Add("engine start"); }
    void RequestStop() override { m_r.Add("engine stop request"); }
    void Stop() override {
        m_r.Add("engine stop");
        if (throwOnStop)
            throw std::runtime_error("database close failed");
    }

private:
    Recorder& m_r;
};

// Records each port and active-state change; Port always answers 8080, which is why creation logs
// "port 8080", and GetActive always answers false.
class FakeWebServer : public WebServerControl {
public:
    explicit FakeWebServer(Recorder& r) : m_r(r) {}
    bool portInUse = false;
    void SetPort(int port) override { m_r.Add("port " + std::to_string(port)); }
    // With portInUse set, turning on records "active on" and then throws a bind error; turning off
    // never throws, so the window's following "active off" still lands in the log: port 8080,
    // active on, active off.
    void SetActive(bool active) override {
        m_r.Add(std::string("active ") + (active ? "on" : "off"));
        if (active && portInUse)
            throw std::runtime_error("Could not bind socket: address already in use");
    }
    bool GetActive() const override { return false; }
    int Port() const override { return 8080; }

private:
    Recorder& m_r;
};

// One object stands in for the update check, tree loader, page host and timer host, so all four
// write to the same Recorder; the page calls record the sheet's objectName, giving entries like
// "player page PlayerSheet".
class FakeParts : public UpdateCheckControl, public TreeLoader, public PageHost, public TimerHost {
public:
    explicit FakeParts(Recorder& r) : m_r(r) {}
    void SetUpdateFound(std::function<void(bool)>) override { m_r.Add("update callback"); }
    void Stop() override { m_r.Add("update check stop"); }
    void SetUpTrees() override { m_r.Add("trees"); }
    void LoadDownloads() override { m_r.Add("load downloads"); }
    void LoadFeeds() override { m_r.Add("load feeds"); }
    void CreatePlayerPage(QWidget* sheet) override {
        m_r.Add("player page " + sheet->objectName().toStdString());
    }
    void CreateDirectoryPage(QWidget* sheet) override {
        m_r.Add("directory page " + sheet->objectName().toStdString());
    }
    void StopPlayer() override { m_r.Add("player stop"); }
    void ShutDownDirectory() override { m_r.Add("directory shut down"); }
    void StartTimers() override { m_r.Add("timers start"); }
    void StopTimers() override { m_r.Add("timers stop"); }

private:
    Recorder& m_r;
};

// Availability is fixed at construction, and icon, tip, menu and shown state are kept in public
// fields for the tests to read; only Remove goes to the log, because it belongs to the shutdown
// order.
class FakeTray : public TrayHost {
public:
    explicit FakeTray(Recorder& r, bool available) : m_r(r), m_available(available) {}
    bool Available() const override { return m_available; }
    void SetIcon(const QIcon& i) override { icon = i; }
    void SetToolTip(const QString& tip) override { toolTip = tip; }
    void SetMenu(QMenu* m) override { menu = m; }
    void Show() override { shown = true; }
    void Remove() override { m_r.Add("tray remove"); }
    bool shown = false;
    QString toolTip;
    QIcon icon;
    QMenu* menu = nullptr;

private:
    Recorder& m_r;
    bool m_available;
};

// The notification area's icon as Qt makes it where the tray embeds plain X
// windows (trayer, for one): a window of its own, outside the main window,
// whose right click pops the tray's menu up at the pointer.
class TrayIconWindow : public QWidget {
public:
    // A frameless 24 by 24 top-level window, so the click RightClick sends at (12, 12) lands in
    // its middle.
    explicit TrayIconWindow(FakeTray& tray) : m_tray(tray) {
        setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
        resize(24, 24);
    }

    // A right click on the icon, delivered as the window system delivers it.
    void RightClick() { QTest::mouseClick(windowHandle(), Qt::RightButton, {}, QPoint(12, 12)); }

protected:
    // The menu pops up at the pointer's global position only if the window has handed the tray a
    // menu; without one, a right click does nothing.
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() == Qt::RightButton && m_tray.menu)
            m_tray.menu->popup(event->globalPosition().toPoint());
    }

private:
    FakeTray& m_tray;
};

// A click on a menu's entry, delivered to the menu's window.
void ClickMenuEntry(QMenu& menu, QAction* entry) {
    // actionGeometry gives the entry's rectangle in the menu's own coordinates; clicking its
    // centre on the menu's window handle goes through real mouse delivery rather than calling
    // trigger() directly.
    QTest::mouseClick(menu.windowHandle(), Qt::LeftButton, {}, menu.actionGeometry(entry).center());
}

// Two fixed languages, index 0 English and index 1 Deutsch (English name German); Select stores
// the index and then calls onSelect, so a test can stand in for the retranslation that follows a
// pick.
class FakeLanguages : public LanguageList {
public:
    std::function<void(int)> onSelect;
    int Count() const override { return 2; }
    std::string LocalizedName(int i) const override { return i == 0 ? "English" : "Deutsch"; }
    std::string EnglishName(int i) const override { return i == 0 ? "English" : "German"; }
    int Current() const override { return m_current; }
    // The index is stored before onSelect runs, so the callback and any later Current() call
    // already see the new choice.
    void Select(int index) override {
        m_current = index;
        if (onSelect)
            onSelect(index);
    }

private:
    int m_current = 0;
};

// Writes the given bytes into a memory stream and hands it to the binary setting, letting a test
// plant a stored state without a running window.
void SetBytes(TNWSettingBinary& setting, const std::string& bytes) {
    TMemoryStream s;
    s.Write(bytes.data(), bytes.size());
    setting.SetAsStream(&s);
}

// Copies the setting's stream contents into a string so the stored bytes can be compared exactly
// with what was planted.
std::string Bytes(TNWSettingBinary& setting) {
    const auto& d = setting.AsStream().Data();
    return std::string(d.begin(), d.end());
}

class MainFormTest : public test::TempDirTest {
protected:
    // TestApp comes first so widgets can exist; the shutdown flag is reset because
    // ShutdownRequested() is process-wide and a request from an earlier test would otherwise carry
    // over; settings open over a fresh data folder inside the temporary directory.
    void SetUp() override {
        test::TestApp();
        IsolateEnvironment();
        ResetShutdownRequestedForTests();
        TMainForm::SetTopLoopLevel(0); // the tests pump without exec()
        dataFolder = tmp / "data";
        fs::create_directories(dataFolder);
        settings = std::make_unique<TSettingsDM>(dataFolder);
    }
    // The window is dropped before the settings because MainFormParts holds only a raw pointer to
    // them; the shutdown flag is reset and the top loop level restored to 1 for whatever runs
    // next.
    void TearDown() override {
        Drop();
        settings.reset();
        ResetShutdownRequestedForTests();
        TMainForm::SetTopLoopLevel(1);
    }

    // A new FakeTray is made on every call, so each window can get its own availability. hasSwitch
    // reads `switches` only when it is called, so a test sets switches before Create. The
    // torrent-folder scan counts into `scans` instead of writing to the log.
    MainFormParts Parts(bool withTray = true) {
        tray = std::make_unique<FakeTray>(rec, withTray);
        MainFormParts p;
        p.settings = settings.get();
        p.languages = &languages;
        p.tray = tray.get();
        p.engine = &engine;
        p.webServer = &web;
        p.updater = &parts;
        p.trees = &parts;
        p.pages = &parts;
        p.timers = &parts;
        p.hasSwitch = [this](const std::string& s) { return switches.count(s) > 0; };
        p.setHelpFile = [this](const std::string&) { rec.Add("help file"); };
        p.checkProtocolOwnership = [this] { rec.Add("protocol ownership"); };
        p.cleanTempFiles = [this] { rec.Add("temp files"); };
        p.scanTorrentFolder = [this] { ++scans; };
        p.releaseITunes = [this] { rec.Add("iTunes release"); };
        p.endRemovableDriveMode = [this](RemovableDriveMoveProgress&) { rec.Add("removable-drive end"); };
        p.quit = [this] { rec.Add("quit"); };
        p.productTitle = "Lumenvale 2.1";
        return p;
    }
    // The window as the program makes it (ProgramWindow), every part one of
    // the test's; not created yet.
    TMainForm& Make(MainFormParts parts) {
        Drop();
        ProgramWindowOptions options;
        options.parts = std::move(parts);
        options.installMusicLibrary = false;
        program = std::make_unique<ProgramWindow>(std::move(options));
        form = &program->Form();
        return *form;
    }
    void Drop() {
        program.reset();
        form = nullptr;
    }
    // The log is cleared after FormCreate, so a test that uses Create sees only the calls that
    // come after creation.
    TMainForm& Create(bool withTray = true) {
        Make(Parts(withTray));
        form->FormCreate();
        rec.calls.clear();
        return *form;
    }
    // The window with its own status pump and timers (no TimerHost part).
    TMainForm& CreateWithOwnPump() {
        MainFormParts p = Parts();
        p.timers = nullptr;
        Make(std::move(p));
        form->FormCreate();
        return *form;
    }
    // Pumps until the shutdown ran (or a few seconds passed).
    void PumpUntilShutDown() {
        QElapsedTimer t;
        t.start();
        while (!form->ShutdownDone() && t.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    // Returns an empty string when the file is absent, so a later find() gives npos and a
    // "settings were saved" check fails.
    std::string SettingsFile() const {
        const std::string f = dataFolder + "/settings.xml";
        return fs::exists(f) ? tmp.ReadFile("data/settings.xml") : std::string();
    }

    std::string dataFolder;
    std::unique_ptr<TSettingsDM> settings;
    Recorder rec;
    FakeEngine engine{rec};
    FakeWebServer web{rec};
    FakeParts parts{rec};
    FakeLanguages languages;
    std::unique_ptr<FakeTray> tray;
    std::set<std::string> switches;
    int scans = 0;
    std::unique_ptr<ProgramWindow> program;
    // Not owned; it points into `program` and is reset to null by Drop.
    TMainForm* form = nullptr;
};

// The step names are checked after Make but before FormCreate, so they come from the window's plan
// rather than from anything run; only 13 of the 18 steps reach a fake, because steps such as the
// caption or the menus call nothing recorded.
TEST_F(MainFormTest, CreationRunsItsEighteenStepsInOrder) {
    Make(Parts());
    EXPECT_EQ(form->StartupSteps().Names(),
              (Calls{"help file", "caption", "check-and-quit mode", "basic menus", "language menu",
                     "web server", "update check", "tray icon and menu toolbar", "trees", "downloads",
                     "engine and subscriptions", "translation", "player page", "directory page",
                     "protocol ownership", "temporary files", "timers", "torrent watch"}));
    form->FormCreate();
    // The port before the active state; the downloads, then the engine with
    // its watchers and mover, then the subscriptions list over those watchers.
    EXPECT_EQ(rec.calls,
              (Calls{"help file", "port 8080", "active off", "update callback", "trees", "load downloads",
                     "engine start", "load feeds", "player page PlayerSheet", "directory page DirSheet",
                     "protocol ownership", "temp files", "timers start"}));
    // 830 by 552 is the size the window is created at when no placement is stored.
    EXPECT_EQ(form->windowTitle(), "Lumenvale 2.1");
    EXPECT_EQ(form->size(), QSize(830, 552));
    EXPECT_TRUE(tray->shown);
    EXPECT_FALSE(tray->icon.isNull()); // else the entry would be invisible
    // Seven buttons on the window's own menu bar.
    EXPECT_EQ(form->MB()->Buttons().size(), 7);
    EXPECT_FALSE(form->CheckAndQuitMode);
    // Sheet order matters to later tests: index 1 is the feeds sheet and index 2 the player sheet,
    // which they select by number.
    const QStringList sheets{"DownloadsSheet", "FeedsSheet", "PlayerSheet", "DirSheet", "LogSheet"};
    for (int i = 0; i < sheets.size(); ++i)
        EXPECT_EQ(form->PC()->widget(i)->objectName(), sheets[i]);
    // Each of these named children must be found under the window without an exception; the name
    // is streamed so a failure says which one is missing.
    for (const char* name : {"MoverPanel", "MoverLbl", "MoverPB", "LogMemo", "LogClearBtn", "AllaCB",
                             "GeneralTB", "FeedsTB", "DirectoryTB", "DownloadsTB", "SB", "EpisodesSplitter",
                             "FeedsMenu", "DownloadsMenu", "DirectoryMenu", "LangMenu"})
        EXPECT_NO_THROW(test::Child<QObject>(*form, name)) << name;
}

// The menu the window itself makes for the notification area, with the
// window's own actions, so each entry runs the command.
TEST_F(MainFormTest, TheTrayIconGetsTheWindowsTrayPopupWithItsFiveEntries) {
    // The window must hand the tray its own TrayPopup, parented to the window, rather than a menu
    // of its own.
    Create();
    ASSERT_NE(tray->menu, nullptr);
    EXPECT_EQ(tray->menu, form->TrayPopup);
    EXPECT_EQ(tray->menu->objectName(), "TrayPopup");
    EXPECT_EQ(tray->menu->parent(), form);
    // Separators are written as "-", so five commands with one separator between each pair give
    // nine items.
    std::vector<std::string> items;
    for (QAction* a : tray->menu->actions())
        items.push_back(a->isSeparator() ? "-" : a->objectName().toStdString());
    EXPECT_EQ(items, (std::vector<std::string>{"CheckAllAction", "-", "OpenAction", "-", "AddFeedAction", "-",
                                               "SettingsAction", "-", "ExitAction"}));
    // The entries must be the window's own action objects, not copies, so triggering one from the
    // tray runs the same command as the menus.
    TMainActions& a = *form->Actions();
    for (QAction* action : {a.CheckAllAction, a.OpenAction, a.AddFeedAction, a.SettingsAction, a.ExitAction})
        EXPECT_TRUE(tray->menu->actions().contains(action)) << action->objectName().toStdString();
    EXPECT_EQ(form->TrayPopup->SideBarCaption(), "Lumenvale");
    // The side bar's caption is never cut.
    EXPECT_GE(form->TrayPopup->sizeHint().height(),
              QFontMetrics(form->TrayPopup->SideBarFont()).horizontalAdvance("Lumenvale"));

    // The Open entry brings the window back from the notification area.
    form->HideToTray();
    ASSERT_TRUE(form->InTray);
    a.OpenAction->trigger();
    EXPECT_FALSE(form->InTray);
    EXPECT_TRUE(form->isVisible());
}

TEST_F(MainFormTest, ProtocolOwnershipOnlyWhenTheSettingAsks) {
    settings->MaintainProtocolOwnershipSetting.SetAsBoolean(false);
    switches = {"/caq"};
    Create();
    Drop();
    Make(Parts());
    form->FormCreate();
    EXPECT_EQ(std::count(rec.calls.begin(), rec.calls.end(), "protocol ownership"), 0);
    EXPECT_TRUE(form->CheckAndQuitMode);
}

// The captured log must hold exactly one line and creation must go on: the feeds still load and
// the timers still start last.
TEST_F(MainFormTest, APortInUseGivesOneLogLineAndTheRestOfTheWindow) {
    settings->WebServerActiveSetting.SetAsBoolean(true);
    web.portInUse = true;
    test::CapturedLog log;
    Make(Parts());
    form->FormCreate();
    EXPECT_EQ(log.Lines().size(), 1u);
    // One text, the reason after a separator: a log view shows the TAB
    // between two values as a narrow gap that may vanish.
    ASSERT_EQ(log.Lines()[0].size(), 1u);
    EXPECT_EQ(log.Lines()[0][0], "Web server could not start: Could not bind socket: address already in use");
    // Entry 0 is "help file", so entries 1 to 3 are the web server's: the port, the attempt to
    // turn on that throws, then the turn-off that follows the failure.
    EXPECT_EQ((Calls{rec.calls.begin() + 1, rec.calls.begin() + 4}),
              (Calls{"port 8080", "active on", "active off"}));
    EXPECT_NE(std::find(rec.calls.begin(), rec.calls.end(), "load feeds"), rec.calls.end());
    EXPECT_EQ(rec.calls.back(), "timers start");
}

// By default the tool-bar menu (MenuTB) shows and MainMenu1 is hidden; either the /bm switch or
// BasicMenusSetting swaps them, and with /bm MainMenu1 becomes the window's menuBar. Each case is
// a fresh window, and the settings object is kept between them.
TEST_F(MainFormTest, BasicMenusPutTheMenusIntoTheWindowsMenuBar) {
    Create();
    EXPECT_FALSE(form->MenuTB()->isHidden());
    EXPECT_TRUE(form->MainMenu1()->isHidden());
    Drop();
    switches = {"/bm"};
    Create();
    EXPECT_TRUE(form->MenuTB()->isHidden());
    EXPECT_FALSE(form->MainMenu1()->isHidden());
    EXPECT_EQ(form->menuBar(), form->MainMenu1());
    Drop();
    switches.clear();
    settings->BasicMenusSetting.SetAsBoolean(true);
    Create();
    EXPECT_TRUE(form->MenuTB()->isHidden());
}

TEST_F(MainFormTest, PickingASecondLanguageRenamesTheMenusAndWritesTheSetting) {
    Create();
    // Stands in for the retranslation: when index 1 is picked, the File menu's title changes, and
    // the test then checks that the menu bar's first button follows that title.
    languages.onSelect = [this](int) { test::Child<QMenu>(*form, "FileMenu")->setTitle("&Datei"); };
    const QList<QAction*> items = form->LangMenu()->actions();
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[0]->text(), "English");
    EXPECT_TRUE(items[0]->isChecked());
    items[1]->trigger();
    EXPECT_TRUE(items[1]->isChecked());
    EXPECT_FALSE(items[0]->isChecked());
    EXPECT_EQ(languages.Current(), 1);
    EXPECT_EQ(form->MB()->Buttons()[0]->text(), "&Datei");
    // After index 1 (English name "German") is picked, the setting reads "german" and the settings
    // file on disk already contains it.
    EXPECT_EQ(settings->LanguageSetting.AsString(), "german");
    EXPECT_NE(SettingsFile().find("german"), std::string::npos);
}

// close() returning false means the close was refused: the window hides into the tray and no
// shutdown is requested; the tray's activated signal brings it back.
TEST_F(MainFormTest, ACloseHidesIntoTheTray) {
    Create(true);
    form->show();
    EXPECT_FALSE(form->close());
    EXPECT_TRUE(form->isHidden());
    EXPECT_TRUE(form->InTray);
    EXPECT_FALSE(form->IsShutdownRequested());
    emit tray->activated();
    EXPECT_TRUE(form->isVisible());
    EXPECT_FALSE(form->InTray);
}

TEST_F(MainFormTest, MinimisingHidesIntoTheTrayAndTheHintFollows) {
    Create(true);
    form->show();
    form->setWindowState(form->windowState() | Qt::WindowMinimized);
    // qWaitFor processes events while it polls, so the hide that follows the state change gets up
    // to 2 s to happen.
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->InTray; }, 2000));
    EXPECT_TRUE(form->isHidden());
    emit tray->activated();
    EXPECT_TRUE(form->isVisible());
    EXPECT_FALSE(form->InTray);
    // Coming back from the tray also clears the minimised state, not just the hidden one.
    EXPECT_FALSE(form->windowState() & Qt::WindowMinimized);
}

// With no tray available a close cannot hide the window, so it minimises instead and InTray stays
// false.
TEST_F(MainFormTest, ACloseMinimisesWithoutATray) {
    Create(false);
    form->show();
    EXPECT_FALSE(form->close());
    EXPECT_FALSE(form->isHidden());
    EXPECT_TRUE(form->windowState() & Qt::WindowMinimized);
    EXPECT_FALSE(form->InTray);
}

// Without a tray, a start in the tray shows the window minimised so it can still be reached; with
// a tray it hides the window and sets InTray.
TEST_F(MainFormTest, MiniWithoutATrayStaysReachable) {
    Create(false);
    form->StartInTray();
    EXPECT_TRUE(form->isVisible());
    EXPECT_TRUE(form->windowState() & Qt::WindowMinimized);
    Drop();
    Create(true);
    form->StartInTray();
    EXPECT_TRUE(form->isHidden());
    EXPECT_TRUE(form->InTray);
}

// Two requests in a row must start only one sequence, and a third after it has finished must add
// nothing. The engine's Stop throws, yet every later step still runs.
TEST_F(MainFormTest, ShutdownRunsOnceInOrderAndAFailingStepDoesNotStopIt) {
    Create();
    form->show();
    engine.throwOnStop = true;
    test::CapturedLog log;
    form->RequestShutdown();
    form->RequestShutdown();
    EXPECT_TRUE(ShutdownRequested());
    // Timers stop at once; the sequence waits for the loop.
    EXPECT_EQ(rec.calls, (Calls{"timers stop"}));
    PumpUntilShutDown();
    form->RequestShutdown();
    QCoreApplication::processEvents();
    EXPECT_EQ(rec.calls, (Calls{"timers stop", "active off", "update check stop", "engine stop request",
                                "tray remove", "player stop", "directory shut down", "iTunes release",
                                "engine stop", "temp files", "removable-drive end", "quit"}));
    EXPECT_TRUE(form->isHidden());
    // The failure gives a single log line of three fields: the word Exception, the exception's
    // text, and the name of the step that threw.
    ASSERT_EQ(log.Lines().size(), 1u);
    EXPECT_EQ(log.Lines()[0],
              (std::vector<std::string>{"Exception", "database close failed", "Shutdown: engine"}));
    // The settings were saved after the failure.
    EXPECT_NE(SettingsFile().find("MainFormState"), std::string::npos);
}

TEST_F(MainFormTest, TheMoveOntoTheStickAtShutdownShowsItsProgress) {
    // The download folder lies on the fake stick under the temporary directory, so starting
    // removable-drive mode downloads into a temporary folder and moves the files onto this path at
    // the end.
    settings->DLPathSetting.SetAsString(tmp / "stick/Podcasts/");
    // While each file moves: the dialog's file line and progress, when it shows.
    std::vector<std::pair<QString, int>> shown;
    // Finds the move dialog only while it is visible, so a sample is taken only when the dialog
    // shows.
    const auto visibleDialog = [] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == "RemovableDriveMoveForm" && w->isVisible())
                return w;
        return static_cast<QWidget*>(nullptr);
    };
    RemovableDriveEnvironment env;
    env.dataFolder = dataFolder + "/";
    // Runs once per file before that file moves: it samples the dialog's file line and progress
    // value, then does the actual move.
    env.moveFile = [&](const std::string& from, const std::string& wanted, const FileMoveOptions& options,
                       int& error) {
        if (QWidget* dialog = visibleDialog())
            shown.emplace_back(test::Child<QLabel>(*dialog, "FileLabel")->text(),
                               test::Child<QProgressBar>(*dialog, "MoveProgressBar")->value());
        FileMoveOptions copy = options; // as onto a stick: copied, not renamed
        copy.allowRename = false;
        return MoveFileToUniqueName(from, wanted, copy, error);
    };
    RemovableDriveMode mode(settings.get(), env);
    ASSERT_TRUE(mode.StartRemovableDriveMode());
    // Strips the temporary directory and its separator so WriteFile gets a relative path; for
    // example, a directory of /t and a folder of /t/a/ give a/.
    const std::string temp = mode.TempDownloadFolder().substr(tmp.Path().size() + 1);
    // Three files, with a.mp3 two chunks long and the others one chunk each, so the progress has
    // more than one step to climb between samples.
    tmp.WriteFile(temp + "Show/a.mp3", std::string(2 * kFileMoveChunk, 'a'));
    tmp.WriteFile(temp + "Show/b.mp3", std::string(kFileMoveChunk, 'b'));
    tmp.WriteFile(temp + "c.mp3", std::string(kFileMoveChunk, 'c'));
    MainFormParts p = Parts();
    // The window's last shutdown step ends the mode and hands it the window's progress object,
    // which is what drives the dialog.
    p.endRemovableDriveMode = [&](RemovableDriveMoveProgress& progress) { mode.EndIfActive(&progress); };
    Make(std::move(p));
    form->FormCreate();
    form->show();

    form->RequestShutdown();
    PumpUntilShutDown();
    ASSERT_TRUE(form->ShutdownDone());
    ASSERT_EQ(shown.size(), 3u);
    std::set<QString> files;
    for (std::size_t i = 0; i < shown.size(); ++i) {
        // Each label starts with its position out of three, so sample 0 reads "1/3: ".
        EXPECT_TRUE(shown[i].first.startsWith(QString("%1/3: ").arg(i + 1))) << shown[i].first.toStdString();
        // mid(5) drops the five characters of a prefix such as "1/3: ", leaving the file's path
        // relative to the temporary folder.
        files.insert(shown[i].first.mid(5));
        if (i > 0) {
            // The progress rises strictly from file to file and starts at 0 for the first file.
            EXPECT_GT(shown[i].second, shown[i - 1].second);
        }
    }
    EXPECT_EQ(shown[0].second, 0);
    EXPECT_EQ(files, (std::set<QString>{"Show/a.mp3", "Show/b.mp3", "c.mp3"}));
    EXPECT_EQ(visibleDialog(), nullptr); // gone with the move
    EXPECT_EQ(tmp.ReadFile("stick/Podcasts/Show/b.mp3"), std::string(kFileMoveChunk, 'b'));
    EXPECT_FALSE(mode.RemovableDriveModeActive());
}

// The application-modal dialog must be rejected and hidden within RequestShutdown itself, before
// any pumping, and the sequence must still complete afterwards.
TEST_F(MainFormTest, AnOpenModalDialogIsRejectedAndTheSequenceCompletes) {
    Create();
    QDialog dialog(form);
    dialog.setWindowModality(Qt::ApplicationModal);
    dialog.show();
    ASSERT_EQ(QApplication::activeModalWidget(), &dialog);
    form->RequestShutdown();
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_TRUE(dialog.isHidden());
    PumpUntilShutDown();
    EXPECT_TRUE(form->ShutdownDone());
}

TEST_F(MainFormTest, TheSequenceWaitsForANestedLoopAndARunningHandler) {
    Create();
    bool ranInsideLoop = true;
    bool ranInsideHandler = true;
    // Each waits as long as the sequence needs to come round a few times: it
    // tries again every 10 ms while it may not run.
    constexpr int kRetryMs = 10;
    constexpr int kRounds = 5;
    // The zero-delay callback starts a nested event loop from inside a handler and requests the
    // shutdown there; the probe lets the loop turn five times, records whether the sequence has
    // run, and quits.
    QTimer::singleShot(0, form, [&] {
        QEventLoop nested;
        form->RequestShutdown();
        QTimer probe;
        probe.setInterval(kRetryMs);
        int ticks = 0;
        QObject::connect(&probe, &QTimer::timeout, &nested, [&] {
            if (++ticks < kRounds)
                return;
            ranInsideLoop = form->ShutdownDone();
            nested.quit();
        });
        probe.start();
        nested.exec();
    });
    // This runs the single-shot callback, which blocks in nested.exec() until the probe quits.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // A guarded handler that blocks for five retry periods; the sequence must not run while it is
    // active.
    RunGuarded([&] {
        EXPECT_TRUE(test::WaitTicksOf(kRetryMs, kRounds));
        ranInsideHandler = form->ShutdownDone();
    });
    PumpUntilShutDown();
    // Neither waiter may see the shutdown done; only the plain pumping afterwards lets it
    // complete.
    EXPECT_FALSE(ranInsideLoop);
    EXPECT_FALSE(ranInsideHandler);
    EXPECT_TRUE(form->ShutdownDone());
}

// The dialog runs only when UpdateFound is given true; an answer of 7 leaves the program running
// and 6 requests the shutdown, as the test checks case by case.
TEST_F(MainFormTest, TheUpdateDialogsYesEndsTheProgram) {
    int dialogs = 0;
    int answer = 7;
    MainFormParts p = Parts();
    p.runUpdateDialog = [&] {
        ++dialogs;
        return answer;
    };
    Make(std::move(p));
    form->FormCreate();
    form->UpdateFound(false);
    EXPECT_EQ(dialogs, 0);
    form->UpdateFound(true);
    EXPECT_EQ(dialogs, 1);
    EXPECT_FALSE(form->IsShutdownRequested());
    answer = 6;
    form->UpdateFound(true);
    EXPECT_TRUE(form->IsShutdownRequested());
    PumpUntilShutDown();
    EXPECT_TRUE(form->ShutdownDone());
}

// A stored splitter size alone does not count as a placement, so the first show still maximises
// the window.
TEST_F(MainFormTest, FirstShowMaximisesWithoutAStoredPlacement) {
    settings->EpisodesSplitterSetting.SetAsInteger(123);
    Create();
    form->show();
    EXPECT_TRUE(form->FirstShowDone);
    EXPECT_TRUE(form->windowState() & Qt::WindowMaximized);
}

// The window is started in the tray and never shown, then shut down. The stored placement, header
// state and splitter size must come back byte for byte from a fresh read of the file.
TEST_F(MainFormTest, AMiniRunKeepsPlacementHeaderStatesAndSplitter) {
    const std::string placement = "\x01\x02placement";
    const std::string header = "\x03header";
    SetBytes(settings->FormStateSetting, placement);
    SetBytes(settings->EpisodesVTStateSetting, header);
    settings->EpisodesSplitterSetting.SetAsInteger(123);
    Create(true);
    form->StartInTray();
    form->RequestShutdown();
    PumpUntilShutDown();
    TSettingsDM reread(dataFolder);
    EXPECT_EQ(Bytes(reread.FormStateSetting), placement);
    EXPECT_EQ(Bytes(reread.EpisodesVTStateSetting), header);
    EXPECT_EQ(reread.EpisodesSplitterSetting.AsInteger(), 123);
}

// Starts of the program in a row, each shown and shut down, with the settings
// read back from the file: a sheet never opened stores no size of its own, and
// a size the user chose comes back unchanged at every later start.
TEST_F(MainFormTest, TheEpisodesSplitterKeepsItsSizeOverThreeStarts) {
    // Each start reads the settings from the file, as a new run of the program would. If
    // onPodcasts is given, the feeds sheet (index 1) opens and gets two rounds of events before
    // the callback runs and the splitter's sizes are read. Otherwise the empty list is returned.
    const auto start = [&](const std::function<void(TMainForm&)>& onPodcasts) {
        settings = std::make_unique<TSettingsDM>(dataFolder);
        Create();
        form->show();
        QCoreApplication::processEvents();
        QList<int> sizes;
        if (onPodcasts) {
            form->PC()->setCurrentIndex(1);
            QCoreApplication::processEvents();
            QCoreApplication::processEvents();
            onPodcasts(*form);
            sizes = test::Child<TNWSplitter>(*form, "EpisodesSplitter")->sizes();
        }
        form->RequestShutdown();
        PumpUntilShutDown();
        Drop();
        return sizes;
    };
    for (int i = 0; i < 3; ++i) {
        // Three starts that never open the feeds sheet must leave the stored size at -1.
        start({});
        EXPECT_EQ(TSettingsDM(dataFolder).EpisodesSplitterSetting.AsInteger(), -1) << "start " << i;
    }
    QList<int> chosen;
    start([&](TMainForm& f) {
        auto* splitter = test::Child<TNWSplitter>(f, "EpisodesSplitter");
        const QList<int> now = splitter->sizes();
        ASSERT_GT(now[0] + now[1], 200);
        // Keeps the total and gives the first pane 150; for a total of 400 this sets {150, 250}.
        // The assertion above ensures the total is over 200, so the second pane keeps at least 51.
        splitter->setSizes({150, now[0] + now[1] - 150});
        chosen = splitter->sizes();
    });
    ASSERT_EQ(TSettingsDM(dataFolder).EpisodesSplitterSetting.AsInteger(), 150);
    for (int i = 0; i < 3; ++i) {
        // A start that opens the sheet gets exactly the chosen sizes back, and a start that does
        // not open it leaves 150 stored.
        EXPECT_EQ(start([](TMainForm&) {}), chosen) << "start " << i;
        start({});
        EXPECT_EQ(TSettingsDM(dataFolder).EpisodesSplitterSetting.AsInteger(), 150) << "start " << i;
    }
}

TEST_F(MainFormTest, AThrowingGuardedSlotLogsOneLineAndTheLoopRunsOn) {
    test::CapturedLog log;
    bool later = false;
    // The guarded slot throws, yet the second zero-delay callback still runs. Its exception is
    // logged as one line, and the guard's depth is back to 0 afterwards.
    QTimer::singleShot(0, guarded([] { throw std::runtime_error("boom"); }));
    QTimer::singleShot(0, [&] { later = true; });
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_TRUE(later);
    ASSERT_EQ(log.Lines().size(), 1u);
    EXPECT_EQ(log.Lines()[0], (std::vector<std::string>{"Exception", "boom"}));
    EXPECT_EQ(GuardedDepth(), 0);
}

TEST_F(MainFormTest, TorrentWatchFollowsTheSettings) {
    fs::create_directories(tmp / "done");
    Create();
    // The torrent watch is off by default; it is active only when the setting is on and a done
    // folder is set; SetupTorrentWatch applies each change.
    EXPECT_FALSE(form->TorrentScanner().Active()); // off
    settings->TorrentsActiveSetting.SetAsBoolean(true);
    form->SetupTorrentWatch();
    EXPECT_FALSE(form->TorrentScanner().Active()); // on without a folder
    settings->TorrentsDoneFolderSetting.SetAsString(tmp / "done");
    form->SetupTorrentWatch();
    EXPECT_TRUE(form->TorrentScanner().Active());

    // A file finished in a new nested folder: one scan, a second after the burst.
    fs::create_directories(tmp / "done/show/season");
    tmp.WriteFile("done/show/season/ep.mp3", "data");
    tmp.WriteFile("done/show/season/ep2.mp3", "data");
    ASSERT_TRUE(QTest::qWaitFor([&] { return scans > 0; }, 10000));
    // As long as the watch's quiet time once more: no second scan follows.
    ASSERT_TRUE(test::WaitTicksOf(1000, 1));
    EXPECT_EQ(scans, 1);

    // The request stops the watch at once.
    form->RequestShutdown();
    EXPECT_FALSE(form->TorrentScanner().Active());
    PumpUntilShutDown();
}

TEST_F(MainFormTest, TheWindowsMenusBarsAndSheetsServeItsActions) {
    TMainForm& f = Create();
    ASSERT_NE(f.Actions(), nullptr);
    const QList<QAction*> file = f.findChild<QMenu*>("FileMenu")->actions();
    // The File menu has three entries, and the last is the window's Exit action; the count for
    // FeedsTB includes its separators.
    ASSERT_EQ(file.size(), 3);
    EXPECT_EQ(file[2], f.Actions()->ExitAction);
    EXPECT_EQ(f.findChild<QToolBar*>("FeedsTB")->actions().size(), 10);
    f.PC()->setCurrentIndex(1); // Podcasts
    // Selecting the feeds sheet checks its view action and shows only the feeds tool bar; the view
    // action for downloads goes back to index 0.
    EXPECT_TRUE(f.Actions()->ViewSubscriptionsAction->isChecked());
    EXPECT_FALSE(f.findChild<QToolBar*>("FeedsTB")->isHidden());
    EXPECT_TRUE(f.findChild<QToolBar*>("DownloadsTB")->isHidden());
    f.Actions()->ViewDownloadsAction->trigger();
    EXPECT_EQ(f.PC()->currentIndex(), 0);
}

// Where the desktop's theme has no image for a command, our own stands in:
// every button of every tool bar shows an image, never a bare text, and the
// menus show the same images.
TEST_F(MainFormTest, ToolBarsAndMenusShowAnImageForEveryCommand) {
    const QString theme = QIcon::themeName();
    // A theme name that matches nothing, so every image must come from the program's own icons;
    // the previous theme is restored at the end.
    QIcon::setThemeName("lumenvale-test-no-such-theme");
    TMainForm& f = Create();
    f.show();
    for (const char* name : {"GeneralTB", "FeedsTB", "DirectoryTB", "DownloadsTB"}) {
        auto* bar = f.findChild<QToolBar*>(name);
        ASSERT_NE(bar, nullptr) << name;
        bar->show();
        EXPECT_EQ(bar->iconSize(), QSize(24, 24)) << name;
        for (QAction* action : bar->actions()) {
            if (action->isSeparator())
                continue;
            auto* button = qobject_cast<QToolButton*>(bar->widgetForAction(action));
            ASSERT_NE(button, nullptr) << name;
            EXPECT_FALSE(button->icon().isNull()) << name << " " << action->objectName().toStdString();
            // Besides a non-null icon, the button must render a non-null 24 by 24 pixmap, so an
            // icon with no usable image fails too.
            EXPECT_FALSE(button->icon().pixmap(24, 24).isNull()) << action->objectName().toStdString();
            EXPECT_EQ(button->toolButtonStyle(), Qt::ToolButtonIconOnly) << name;
        }
    }
    // Icons in menus must not be switched off application-wide, and each action must also show its
    // icon in menus.
    EXPECT_FALSE(QCoreApplication::testAttribute(Qt::AA_DontShowIconsInMenus));
    for (QAction* action : f.Actions()->Actions()) {
        EXPECT_FALSE(action->icon().isNull()) << action->objectName().toStdString();
        EXPECT_TRUE(action->isIconVisibleInMenu()) << action->objectName().toStdString();
    }
    QIcon::setThemeName(theme);
}

// The window and the notification area show the program's own icon.
TEST_F(MainFormTest, TheTrayShowsTheProgramsIcon) {
    Create();
    // The reference is the program icon at 32 by 32; the tray's icon and the window's icon must
    // give the same image at that size.
    const QImage expected = ProgramIcon().pixmap(32, 32).toImage();
    ASSERT_FALSE(expected.isNull());
    EXPECT_EQ(tray->icon.pixmap(32, 32).toImage(), expected);
    EXPECT_EQ(form->windowIcon().pixmap(32, 32).toImage(), expected);
}

// A second start handed an address over: its add-feed dialog runs modally
// through the program's dialog runner. Meanwhile the tray's menu opens: Open
// brings the window back, Exit closes the dialog as Cancel would and ends the
// program from the top of the event loop, saving the settings.
TEST_F(MainFormTest, WhileAHandedOverAddressWaitsTheTrayMenuOpensTheWindowAndExits) {
    // The window runs its own pump here, because addFeedWithURL is reached through the pump's
    // timer hooks.
    CreateWithOwnPump();
    ASSERT_NE(form->Pump(), nullptr);
    // A tray icon window of its own outside the main window, which must be exposed before clicks
    // can reach it.
    TrayIconWindow icon(*tray);
    icon.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&icon));
    TMainActions& a = *form->Actions();

    // The user's steps, run inside the dialog's loop; a step that returns
    // false has not taken effect yet and is tried again.
    bool windowBackWithTheDialog = false;
    // Returns false while the popup is not yet visible, so the driver tries the same step again on
    // its next tick.
    const auto choose = [&](QAction* entry) {
        if (!form->TrayPopup->isVisible())
            return false;
        ClickMenuEntry(*form->TrayPopup, entry);
        return true;
    };
    // The steps run inside the dialog's modal loop: hide the window and open the tray menu, pick
    // Open, record that the window is back while the dialog is still up and reopen the menu, then
    // pick Exit.
    const std::vector<std::function<bool(QDialog&)>> steps = {
        [&](QDialog&) {
            form->HideToTray(); // the window put away while the dialog waits
            icon.RightClick();
            return true;
        },
        [&](QDialog&) { return choose(a.OpenAction); },
        [&](QDialog& modal) {
            windowBackWithTheDialog = form->isVisible() && !form->InTray && modal.isVisible();
            icon.RightClick();
            return true;
        },
        [&](QDialog&) { return choose(a.ExitAction); },
    };
    std::size_t done = 0;
    QPointer<TFeedPropertiesForm> dialog;
    int dialogResult = -1;
    QElapsedTimer elapsed;
    elapsed.start();
    QTimer driver;
    driver.setInterval(10);
    // Every 10 ms the driver finds the active modal dialog and runs the current step on it; after
    // 3 s it rejects the dialog instead, so addFeedWithURL returns and the assertions report the
    // failure.
    QObject::connect(&driver, &QTimer::timeout, [&] {
        auto* modal = qobject_cast<TFeedPropertiesForm*>(QApplication::activeModalWidget());
        if (elapsed.elapsed() > 3000) { // a step that never takes effect fails, it does not hang
            if (modal)
                modal->reject();
            return;
        }
        if (!modal || done == steps.size())
            return;
        // The QPointer becomes null if the dialog is destroyed; the finished signal is connected
        // once per new dialog and records its result code.
        if (dialog != modal) {
            dialog = modal;
            QObject::connect(modal, &QDialog::finished, [&](int result) { dialogResult = result; });
        }
        if (steps[done](*modal))
            ++done;
    });
    driver.start();
    // As the pick-up of a ".sub" file does; returns when the dialog has ended.
    form->Pump()->Timers().hooks.addFeedWithURL("http://feeds.example/show.xml");
    driver.stop();

    EXPECT_EQ(done, steps.size()) << "the tray's menu did not open while the dialog waited";
    EXPECT_TRUE(windowBackWithTheDialog);
    EXPECT_EQ(dialogResult, QDialog::Rejected);
    EXPECT_TRUE(form->IsShutdownRequested());
    // Exit had to end the dialog as a cancel and only request the shutdown; the sequence itself
    // runs later from the top-level pumping.
    EXPECT_FALSE(form->ShutdownDone()) << "the shutdown ran inside the dialog's loop";
    // The settings file is removed first, so finding one afterwards shows that the shutdown saved
    // the settings.
    fs::remove(dataFolder + "/settings.xml");
    PumpUntilShutDown();
    EXPECT_TRUE(form->ShutdownDone());
    EXPECT_NE(std::find(rec.calls.begin(), rec.calls.end(), "quit"), rec.calls.end());
    EXPECT_NE(SettingsFile().find("<"), std::string::npos) << "the settings were not saved";
}

TEST_F(MainFormTest, ExitEndsTheProgramThroughTheOneShutdown) {
    TMainForm& f = Create();
    f.Actions()->ExitAction->trigger(); // nothing runs: no question
    EXPECT_TRUE(f.IsShutdownRequested());
    PumpUntilShutDown();
    EXPECT_TRUE(f.ShutdownDone());
}

} // namespace
} // namespace lumen

namespace lumen {
namespace {

// Without a TimerHost part the window runs its own status pump.
TEST_F(MainFormTest, WithoutATimerPartTheWindowsOwnPumpFillsTheStatusBarAndTheTrayHint) {
    // With no timers part, the window's own pump takes over: its tick hook is replaced by one that
    // reports one feed checking and one log line, and the interval shrinks to 10 ms so a tick
    // comes quickly.
    MainFormParts p = Parts();
    p.timers = nullptr;
    Make(std::move(p));
    form->FormCreate();
    TMainPump* pump = form->Pump();
    ASSERT_NE(pump, nullptr);
    TMainTimers& timers = pump->Timers();
    EXPECT_TRUE(timers.UpdateStatus.isActive());
    int ticks = 0;
    timers.hooks.tick = [&](const PumpInput&) {
        ++ticks;
        PumpReport r;
        r.checking = 1;
        r.logLines = {"Checked"};
        return r;
    };
    timers.UpdateStatus.setInterval(10);
    ASSERT_TRUE(QTest::qWaitFor([&] { return ticks > 0; }, 3000));
    // With one feed checking and no totals reported, panel 1 reads "Checking: 1/0"; the tray tip
    // is the product name, a newline, then the three counters.
    EXPECT_EQ(pump->Status().Panel(1)->text(), "Checking: 1/0");
    EXPECT_EQ(test::Child<QPlainTextEdit>(*form, "LogMemo")->toPlainText(), "Checked");
    EXPECT_EQ(tray->toolTip.toStdString(),
              GetProductName() + "\nChecking: 1/0  Downloading: 0/0  Moving: No");

    form->RequestShutdown();
    EXPECT_TRUE(timers.Stopped());
    EXPECT_FALSE(timers.UpdateStatus.isActive());
    const int before = ticks;
    // Waits five intervals (50 ms at 10 ms each); the tick count must not move once the request
    // has stopped the timers.
    ASSERT_TRUE(test::WaitTicksOf(timers.UpdateStatus.interval(), 5)) << "as long as five pump ticks";
    EXPECT_EQ(ticks, before);
    PumpUntilShutDown();
}

TEST_F(MainFormTest, TheWindowsEnablerGovernsItsActionsByName) {
    MainFormParts p = Parts();
    p.timers = nullptr;
    Make(std::move(p));
    QAction* playerDelete = form->Actions()->PlayerDeleteAction;
    QAction* addFeed = form->Actions()->AddFeedAction;
    // Disabled before creation so only the window's enabler can turn it back on; the player's
    // delete action stays off while no real player page exists.
    addFeed->setEnabled(false);
    form->FormCreate();
    form->PC()->setCurrentIndex(0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return addFeed->isEnabled(); }, 2000));
    EXPECT_FALSE(playerDelete->isEnabled()) << "no player page: its actions stay off";

    // Makes the player report all four states equal to whether its sheet shows, so selecting sheet
    // 2 must enable the delete action and sheet 1 must disable it again.
    form->PlayerAnswer = [](bool shows) { return PlayerActionStates{shows, shows, shows, shows}; };
    form->PC()->setCurrentIndex(2);
    EXPECT_TRUE(QTest::qWaitFor([&] { return playerDelete->isEnabled(); }, 2000));
    form->PC()->setCurrentIndex(1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !playerDelete->isEnabled(); }, 2000));
    form->RequestShutdown();
    PumpUntilShutDown();
}

TEST_F(MainFormTest, TheWindowsActionsSeeTheSelectedFeedsRow) {
    TMainForm& f = Create();
    FeedsModel feeds;
    SetUpFeedsVT(*f.FeedsVT(), feeds);
    // A single feed row, so selecting model row 0 selects exactly this watcher.
    auto watcher = TRSSWatcher::Create("http://f/1", 1, 0, 1.0 / 24, false, "Alpha", false);
    feeds.AppendRows({FeedNodeOf(watcher)});
    // Before any selection the list of selected feeds is empty; afterwards it holds the same
    // shared watcher that was appended.
    EXPECT_TRUE(f.ActionsHost().Trees().SelectedFeeds().empty());
    f.FeedsVT()->selectionModel()->select(f.FeedsVT()->model()->index(0, 0),
                                          QItemSelectionModel::Select | QItemSelectionModel::Rows);
    EXPECT_EQ(f.ActionsHost().Trees().SelectedFeeds(), std::vector<std::shared_ptr<TRSSWatcher>>{watcher});
}

TEST_F(MainFormTest, AHandedOverAddressOpensTheAddFeedDialog) {
    CreateWithOwnPump();
    ASSERT_NE(form->Pump(), nullptr);
    test::ScriptedDialogRunner dialogs;
    QString shown;
    // The scripted runner intercepts the modal add-feed dialog, reads the address it shows, and
    // cancels it, so addFeedWithURL returns without user input.
    dialogs.OnModal([&](QDialog& d) {
        auto& feed = dynamic_cast<TFeedPropertiesForm&>(d);
        shown = feed.FeedURL()->text();
        feed.CancelBtn()->click();
    });
    form->Pump()->Timers().hooks.addFeedWithURL("http://feeds.example/show.xml");
    EXPECT_EQ(shown.toStdString(), "http://feeds.example/show.xml");

    // The actions' pause of the pump reaches its timer, and never outlives the shutdown.
    QTimer& updateStatus = form->Pump()->Timers().UpdateStatus;
    // The actions' pause and resume of the pump reach the UpdateStatus timer directly; after
    // RequestShutdown, a resume must leave it stopped.
    form->ActionsHost().Pump().SetPumpTimerActive(false);
    EXPECT_FALSE(updateStatus.isActive());
    form->ActionsHost().Pump().SetPumpTimerActive(true);
    EXPECT_TRUE(updateStatus.isActive());
    form->RequestShutdown();
    form->ActionsHost().Pump().SetPumpTimerActive(true);
    EXPECT_FALSE(updateStatus.isActive());
    PumpUntilShutDown();
}

// ---- the language module, help and the tip of the day in the window

class MainFormLanguageTest : public MainFormTest {
protected:
    // The base teardown drops the window before the language module goes, and the help-folder and
    // program-folder overrides are cleared because they are set through process-wide functions.
    void TearDown() override {
        MainFormTest::TearDown();
        lang.reset();
        SetApplicationHelpFolder({});
        OverrideProgramFolder({});
    }
    // English and Swedish: the language module's texts, the File menu and
    // the status bar's first text.
    void MakeLang() {
        // Writes a language file holding English and Swedish: the module's own Swedish texts, a
        // File menu caption whose third value is the Swedish one, and a text list whose first
        // entry is translated while the second keeps its default.
        const std::string file = tmp.WriteFile(
            "bin/Lumenvale.BTF", test::EnglishSwedishFile([](TNWFormTranslations& forms) {
                test::AddSwedishLangTexts(forms);
                auto& mainForm = forms.Add("TMainForm");
                mainForm.Add("FileMenu\001Caption", TNWOneTranslation({"&File", "", "&Arkiv"}, true));
                mainForm.Add("Texts\001Texts",
                             test::ListTranslation({MainFormTextsDefaults(), {"\r"}, {"Kontrollerar: %d"}}));
            }));
        // The language module over the shared settings and that file; the list over its server is
        // what the window's language menu shows.
        lang = std::make_unique<TLang>(*settings, LangOptions{file, [] { return std::uint16_t{0x0409}; }});
        babelLanguages = std::make_unique<BabelLanguageList>(lang->BabelSrv);
    }
    // The ordinary parts, with the real language server and language list in place of the fakes.
    MainFormParts LangParts() {
        MainFormParts p = Parts();
        p.babelServer = &lang->BabelSrv;
        p.languages = babelLanguages.get();
        return p;
    }
    std::unique_ptr<TLang> lang;
    std::unique_ptr<BabelLanguageList> babelLanguages;
};

TEST_F(MainFormLanguageTest, TheMenuListsTheFilesLanguagesAndSwedishTranslatesWhileAWorkerReads) {
    MakeLang();
    Make(LangParts());
    form->FormCreate();
    const QList<QAction*> items = form->LangMenu()->actions();
    ASSERT_EQ(items.size(), 2);
    EXPECT_TRUE(form->LangMenu()->isEnabled());
    // Entries carry the region as well as the language, and the first is checked at the start.
    EXPECT_EQ(items[0]->text(), "English (United States)");
    EXPECT_EQ(items[1]->text(), "svenska (Sverige)");
    EXPECT_TRUE(items[0]->isChecked());
    EXPECT_EQ(form->MB()->Buttons()[0]->text(), "&File");

    // A checker thread reads the status words while the user switches.
    std::atomic<bool> stop{false};
    std::set<std::string> seen;
    // A second thread keeps reading a status word while the switch happens on the main thread;
    // every value it sees must be either the old word or the new one.
    std::thread checker([&] {
        while (!stop.load())
            seen.insert(StatusTexts().GetText(kStatusDownloading));
    });
    items[1]->trigger();
    stop = true;
    checker.join();

    EXPECT_TRUE(items[1]->isChecked());
    EXPECT_EQ(lang->BabelSrv.Language(), 1);
    EXPECT_EQ(test::Child<QMenu>(*form, "FileMenu")->title(), "&Arkiv");
    EXPECT_EQ(form->MB()->Buttons()[0]->text(), "&Arkiv");
    // Entry 0 of the window's texts comes from the file's Swedish list, while entry 1 keeps the
    // default from MainFormTextsDefaults.
    EXPECT_EQ(form->Texts.GetText(0), "Kontrollerar: %d");
    EXPECT_EQ(form->Texts.GetText(1), MainFormTextsDefaults()[1]);
    EXPECT_EQ(StatusTexts().GetText(kStatusDownloading), "Laddar ned");
    for (const std::string& text : seen)
        EXPECT_TRUE(text == "Downloading" || text == "Laddar ned") << text;
    EXPECT_EQ(settings->LanguageSetting.AsString(), "swedish");
    // The setting is saved to the file as the element text "swedish".
    EXPECT_NE(SettingsFile().find(">swedish<"), std::string::npos);

    // A window opened now comes up in Swedish.
    Drop();
    // A window made after the switch comes up in Swedish from Make alone, before FormCreate runs.
    Make(LangParts());
    EXPECT_EQ(test::Child<QMenu>(*form, "FileMenu")->title(), "&Arkiv");
}

TEST_F(MainFormLanguageTest, WithoutATranslationFileTheMenuIsGreyed) {
    // The file path does not exist, so the language menu is left with no entries and disabled, and
    // the File menu keeps its English caption.
    lang = std::make_unique<TLang>(*settings, LangOptions{tmp / "nowhere/Lumenvale.BTF", {}});
    babelLanguages = std::make_unique<BabelLanguageList>(lang->BabelSrv);
    Make(LangParts());
    form->FormCreate();
    EXPECT_TRUE(form->LangMenu()->actions().isEmpty());
    EXPECT_FALSE(form->LangMenu()->isEnabled());
    EXPECT_EQ(test::Child<QMenu>(*form, "FileMenu")->title(), "&File");
}

TEST_F(MainFormLanguageTest, HelpContentsOpensTheIndexOfTheHelpFolderBesideTheProgram) {
    OverrideProgramFolder(tmp / "bin");
    tmp.WriteFile("bin/help/index.html", "<html></html>");
    MakeLang();
    // Before the window exists, the help folder is the language module's one, under the temporary
    // directory's share path.
    EXPECT_EQ(ApplicationHelpFolder(), tmp / "share/lumenvale/help/ENU/"); // the language module's
    MainFormParts p = LangParts();
    // The callback installs the folder it is given, so after creation the help folder is the help
    // folder beside the overridden program folder.
    p.setHelpFile = [](const std::string& folder) { SetApplicationHelpFolder(folder); };
    Make(std::move(p));
    form->FormCreate();
    EXPECT_EQ(ApplicationHelpFolder(), tmp / "bin/help/");

    std::vector<std::string> opened;
    // Records the pages it is asked to open; it is unregistered before the checks run, so no
    // pointer to this local viewer stays registered.
    HelpViewer viewer([&](const std::string& page) { opened.push_back(page); });
    SetHelpViewer(&viewer);
    form->Actions()->HelpContentsAction->setEnabled(true);
    form->Actions()->HelpContentsAction->trigger();
    SetHelpViewer(nullptr);
    EXPECT_EQ(opened, std::vector<std::string>{tmp / "bin/help/index.html"});
}

TEST_F(MainFormLanguageTest, TheTipOfTheDayShowsOnceAfterTheStartWhenAsked) {
    // Both cases run in one test, each with a fresh window and dialog runner; the window is
    // dropped and the shutdown flag reset at the end of each round, so the next window starts
    // clean.
    for (const bool asked : {true, false}) {
        SCOPED_TRACE(asked);
        settings->ShowTipOfDaySetting.SetAsBoolean(asked);
        test::ScriptedDialogRunner dialogs;
        MainFormParts p = Parts();
        p.timers = nullptr;
        Make(std::move(p));
        form->FormCreate();
        ASSERT_NE(form->Pump(), nullptr);
        test::TickCounter tipTicks(form->Pump()->Timers().TipTimer);
        test::TickCounter enablerTicks(form->Pump()->Timers().Enabler);
        // Counts the dialogs of type TTipsForm that the scripted runner has seen.
        const auto tips = [&] {
            return std::count_if(dialogs.Calls().begin(), dialogs.Calls().end(),
                                 [](const auto& c) { return c.dialog == "TTipsForm"; });
        };
        if (asked) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return tips() > 0; }, 3000));
        }
        // The tip timer's tick, and a few ticks of the other timers after it.
        ASSERT_TRUE(tipTicks.WaitForCount(1));
        ASSERT_TRUE(enablerTicks.WaitFor(3));
        EXPECT_EQ(tips(), asked ? 1 : 0);
        form->RequestShutdown();
        PumpUntilShutDown();
        Drop();
        ResetShutdownRequestedForTests();
    }
}

} // namespace
} // namespace lumen
