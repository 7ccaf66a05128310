// The settings dialog on the real widgets (offscreen), never shown modally,
// with a temporary data folder and XDG folders.
#include "ui/settings/settings_form.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTest>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "controls/check_group_box.h"
#include "controls/form_bindings.h"
#include "controls/settings_caption_edits.h"
#include "controls/settings_edits.h"
#include "controls/settings_radio_group.h"
#include "core/babel_server.h"
#include "core/gui/help_viewer.h"
#include "core/nw_utils.h"
#include "core/program_files.h"
#include "core/web_link.h"
#include "engine/itunes.h"
#include "engine/settings_dm.h"
#include "engine/startup.h"
#include "platform/autostart.h"
#include "platform/url_schemes.h"
#include "tests/core/gui/pressed_key.h"
#include "tests/core/gui/qt_app.h"
#include "tests/support/desktop_exec.h"
#include "tests/support/recording_web_opener.h"
#include "tests/support/scripted_dialog_runner.h"
#include "tests/support/scripted_prompt.h"
#include "tests/support/temp_dir.h"
#include "tests/support/translation_fixture.h"
#include "tests/ui/widget_lookup.h"

namespace lumen {
namespace {

using Events = std::vector<std::string>;

// A web server control whose whole state is two public fields. Tests set `active` and `port`
// directly to decide whether the open-in-browser button opens a page and whether a typed port
// counts as the running server's own. The defaults, running on 8080, match the first case of
// OpenInWebBrowserOnlyForTheRunningServersPort.
class FakeWebServer : public WebServerControl {
public:
    void SetPort(int value) override { port = value; }
    void SetActive(bool value) override { active = value; }
    bool GetActive() const override { return active; }
    int Port() const override { return port; }
    bool active = true;
    int port = 8080;
};

// Records "rebuild" in the shared event list, so the order checks can place the media list rebuild
// after the save and before any protocol registration.
class RecordingMediaList : public MediaListOwner {
public:
    explicit RecordingMediaList(Events& events) : m_events(events) {}
    void RebuildMediaList() override { m_events.push_back("rebuild"); }

private:
    Events& m_events;
};

// The settings module's store, noting its saves.
class RecordingStore : public SettingsStore {
public:
    // Wraps a SettingsModuleStore over the same TSettingsDM the form edits, so a save writes the
    // fixture's `settings` to the data folder that Reread() reads back.
    RecordingStore(TSettingsDM& settings, Events& events) : m_store(settings), m_events(events) {}
    void LoadConnectors() override { m_store.LoadConnectors(); }
    // "save" is recorded before the wrapped save runs. The event therefore appears even when the
    // write fails, which AFailedSaveWarnsAndTheLaterStepsStillRun relies on.
    void Save() override {
        m_events.push_back("save");
        m_store.Save();
    }

private:
    SettingsModuleStore m_store;
    Events& m_events;
};

// The desktop's associations, noting the registrations.
class RecordingProtocols : public DesktopProtocolRegistry {
public:
    explicit RecordingProtocols(Events& events) : m_events(events) {}
    // Records "register " plus the scheme, then lets the base class write the real association.
    // That is why IsProtocolOwner can check the result afterwards. The base result is returned
    // unchanged to the form.
    bool RegisterProtocol(const std::string& scheme, const std::string& command,
                          const std::string& description) override {
        m_events.push_back("register " + scheme);
        return DesktopProtocolRegistry::RegisterProtocol(scheme, command, description);
    }

private:
    Events& m_events;
};

// The XDG entry, noting its changes.
class RecordingAutostart : public XdgAutostart {
public:
    explicit RecordingAutostart(Events& events) : m_events(events) {}
    // Records "enable" before the real entry is written, so a failed write still leaves the event
    // in the list, as AFailedAutostartWriteWarnsAndTheOtherStepsStillRun expects.
    void enable(const std::vector<std::string>& command) override {
        m_events.push_back("enable");
        XdgAutostart::enable(command);
    }
    // Only a real change of state reaches here; the autostart test counts "disable" events to
    // prove that an unchecked box with no entry calls nothing.
    void disable() override {
        m_events.push_back("disable");
        XdgAutostart::disable();
    }

private:
    Events& m_events;
};

// The music library, answering or not, and why.
class FakeMusicLibrary : public MediaLibraryBridge {
public:
    // Adding and releasing do nothing; only Availability() matters to the form. It answers with
    // `state`, which tests set before each Open().
    void AddFile(const std::string&, const std::string&) override {}
    void Release() override {}
    MediaLibraryState Availability() override { return state; }
    // The default NotInstalled keeps combo item 2 disabled in every test that does not set another
    // state.
    MediaLibraryState state = MediaLibraryState::NotInstalled;
};

// The form's widgets by their names.
struct Controls {
    // Each member below looks up its widget by object name when a Controls is built, so a Controls
    // made before a form change sees the same widget pointers. `form` must stay declared first:
    // default member initializers run in declaration order and all of them read it.
    explicit Controls(const QWidget& form) : form(form) {}
    const QWidget& form;
    QTabWidget* PC = test::Child<QTabWidget>(form, "PC");
    QPushButton* OKBtn = test::Child<QPushButton>(form, "OKBtn");
    QPushButton* AvbrytBtn = test::Child<QPushButton>(form, "AvbrytBtn");
    QPushButton* HelpBtn = test::Child<QPushButton>(form, "HelpBtn");
    QPushButton* OpenWebBtn = test::Child<QPushButton>(form, "OpenWebBtn");
    QCheckBox* AutoStartCheck = test::Child<QCheckBox>(form, "AutoStartCheck");
    QCheckBox* ProtoPcastCheck = test::Child<QCheckBox>(form, "ProtoPcastCheck");
    QCheckBox* ProtoPodcastCheck = test::Child<QCheckBox>(form, "ProtoPodcastCheck");
    QCheckBox* WebServerCheck = test::Child<QCheckBox>(form, "WebServerCheck");
    QCheckBox* MassageMP3sCheck = test::Child<QCheckBox>(form, "MassageMP3sCheck");
    QCheckBox* BackupHistoryCheck = test::Child<QCheckBox>(form, "BackupHistoryCheck");
    QCheckBox* TorrentsActiveCheck = test::Child<QCheckBox>(form, "TorrentsActiveCheck");
    QCheckBox* AddFilenamesToHistoryCheck = test::Child<QCheckBox>(form, "AddFilenamesToHistoryCheck");
    QCheckBox* ChangeGenreCheck = test::Child<QCheckBox>(form, "ChangeGenreCheck");
    TNWCheckGroupBox* GroupBox3 = test::Child<TNWCheckGroupBox>(form, "GroupBox3");
    TNWCheckGroupBox* NWCheckGroupBox1 = test::Child<TNWCheckGroupBox>(form, "NWCheckGroupBox1");
    TNWCheckGroupBox* TorrentsGroup = test::Child<TNWCheckGroupBox>(form, "TorrentsGroup");
    QGroupBox* ProxyGrp = test::Child<QGroupBox>(form, "ProxyGrp");
    TNWSettingsCaptionEdit* ProxyPassEdit = test::Child<TNWSettingsCaptionEdit>(form, "ProxyPassEdit");
    TNWSettingsCaptionSpinEdit* ProxyPortEdit =
        test::Child<TNWSettingsCaptionSpinEdit>(form, "ProxyPortEdit");
    TNWSettingsCaptionPathEdit* BackupPathEdit =
        test::Child<TNWSettingsCaptionPathEdit>(form, "BackupPathEdit");
    TNWSettingsCaptionPathEdit* TorrentsDoneFolderEdit =
        test::Child<TNWSettingsCaptionPathEdit>(form, "TorrentsDoneFolderEdit");
    TNWSettingsCaptionPathEdit* DLPathEdit = test::Child<TNWSettingsCaptionPathEdit>(form, "DLPathEdit");
    QLineEdit* MoverGenreEdit = test::Child<QLineEdit>(form, "MoverGenreEdit");
    TNWSpinEdit* DefRefreshEdit = test::Child<TNWSpinEdit>(form, "DefRefreshEdit");
    TNWSpinEdit* FloodLimitEdit = test::Child<TNWSpinEdit>(form, "FloodLimitEdit");
    TNWSpinEdit* AutoDeleteDaysEdit = test::Child<TNWSpinEdit>(form, "AutoDeleteDaysEdit");
    TNWSpinEdit* MaxAgeEdit = test::Child<TNWSpinEdit>(form, "MaxAgeEdit");
    TNWSpinEdit* LimitDownloadsEdit = test::Child<TNWSpinEdit>(form, "LimitDownloadsEdit");
    TNWSpinEdit* LimitHistoryEdit = test::Child<TNWSpinEdit>(form, "LimitHistoryEdit");
    TNWSpinEdit* CheckersEdit = test::Child<TNWSpinEdit>(form, "CheckersEdit");
    TNWSpinEdit* DownloadersEdit = test::Child<TNWSpinEdit>(form, "DownloadersEdit");
    TNWSettingsRadioGroup* MP3PlayerRadio = test::Child<TNWSettingsRadioGroup>(form, "MP3PlayerRadio");
    TNWSettingsRadioGroup* OtherPlayerRadio = test::Child<TNWSettingsRadioGroup>(form, "OtherPlayerRadio");
    QComboBox* AfterDownloadCombo = test::Child<QComboBox>(form, "AfterDownloadCombo");
    QWidget* WMPPanel = test::Child<QWidget>(form, "WMPPanel");
    QWidget* iTunesPanel = test::Child<QWidget>(form, "iTunesPanel");
    QWidget* MoverPanel = test::Child<QWidget>(form, "MoverPanel");
    QRadioButton* WMPSinglePlaylistRadio = test::Child<QRadioButton>(form, "WMPSinglePlaylistRadio");
    QRadioButton* WMPMultiPlaylistRadio = test::Child<QRadioButton>(form, "WMPMultiPlaylistRadio");
    QRadioButton* iTunesSinglePlaylistRadio = test::Child<QRadioButton>(form, "iTunesSinglePlaylistRadio");
    QRadioButton* iTunesMultiPlaylistRadio = test::Child<QRadioButton>(form, "iTunesMultiPlaylistRadio");
    QLineEdit* WMPPlayListEdit = test::Child<QLineEdit>(form, "WMPPlayListEdit");
    QLineEdit* iTunesPlayListEdit = test::Child<QLineEdit>(form, "iTunesPlayListEdit");
    QLineEdit* WebServerPortEdit = test::Child<QLineEdit>(form, "WebServerPortEdit");
};

// The space, quotes, `$HOME` and percent sign make the autostart Exec line need quoting and
// escaping. The autostart test splits the Exec value back and expects this exact path as its first
// word.
const std::string kProgram = "/opt/my apps/\"odd\" $HOME 100%/lumenvale";

// The base class is built first, so `tmp` already exists when the member initializers below run.
// DataFolder() can therefore create the data folder while `settings` is being constructed, before
// SetUp().
class SettingsFormTest : public test::TempDirTest {
protected:
    void SetUp() override {
        test::TestApp();
        // The autostart entry and mimeapps.list are then expected under tmp's "home/.config", so
        // this has to run before a test opens its first form.
        IsolateEnvironment();
    }

    // Every dependency is a fixture member passed by pointer. The fixture outlives each form,
    // because forms are locals of the test body and are destroyed before the fixture.
    SettingsFormDeps Deps() {
        SettingsFormDeps deps;
        deps.settings = &settings;
        deps.store = &store;
        deps.protocols = &protocols;
        deps.autostart = &autostart;
        deps.webServer = &web;
        deps.mediaList = &media;
        deps.mediaLibrary = &library;
        deps.programFile = kProgram;
        return deps;
    }
    // A new form on each call reloads every control from the current state of `settings`. Tests
    // change stored values first and open afterwards. Without a server the form keeps its English
    // texts.
    std::unique_ptr<TSettingsForm> Open(TNWBabelServer* server = nullptr) {
        return std::make_unique<TSettingsForm>(Deps(), server);
    }

    // Creates tmp/data before returning it, because the TSettingsDM built from it at member
    // initialization needs the folder to exist.
    std::string DataFolder() {
        ForceFolders(tmp / "data");
        return tmp / "data";
    }
    // An absent file reads as the empty string, so before/after comparisons also work when nothing
    // has been saved yet.
    std::string FileText() const {
        return tmp.Exists("data/settings.xml") ? tmp.ReadFile("data/settings.xml") : std::string();
    }
    // What the file holds, read by a module of its own.
    std::unique_ptr<TSettingsDM> Reread() const { return std::make_unique<TSettingsDM>(tmp / "data"); }
    // Relative to `tmp`, for use with tmp.Exists, ReadFile and WriteFile.
    std::string AutostartEntry() const { return "home/.config/autostart/lumenvale.desktop"; }

    // The dialog is never run modally, so a click only sets result() and hides the form. Tests
    // read result() afterwards to tell accept from reject.
    static void OK(TSettingsForm& form) { Controls(form).OKBtn->click(); }
    static void Cancel(TSettingsForm& form) { Controls(form).AvbrytBtn->click(); }
    // As the user chooses: the index changes, then "activated".
    static void Choose(TSettingsForm& form, int item) {
        Controls(form).AfterDownloadCombo->setCurrentIndex(item);
        emit Controls(form).AfterDownloadCombo->activated(item);
    }
    // isHidden() is used because the form itself is never shown, so isVisible() would be false for
    // every panel whatever the form decided.
    static bool Shown(const QWidget* panel) { return !panel->isHidden(); }
    // The dialog closed as confirmed after one warning: WarningTexts line
    // textIndex with the reason, which names what failed.
    void ExpectOneWarning(TSettingsForm& form, int textIndex, const std::string& named) {
        EXPECT_EQ(form.result(), QDialog::Accepted);
        const auto asked = prompt.AskedSoFar();
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0].flags, 0x30);
        // rfind from position 0 only matches at the start, so this is a prefix check: the reason
        // is appended after the fixed text.
        EXPECT_EQ(asked[0].text.rfind(form.WarningTexts.GetText(textIndex), 0), 0u) << asked[0].text;
        EXPECT_NE(asked[0].text.find(named), std::string::npos) << asked[0].text;
        EXPECT_EQ(asked[0].caption, form.WarningTexts.GetText(2));
    }

    // Keep this order: `store` reads `settings` as it is built, and each recorder keeps a
    // reference to `events`.
    TSettingsDM settings{DataFolder()};
    Events events;
    RecordingStore store{settings, events};
    RecordingProtocols protocols{events};
    RecordingAutostart autostart{events};
    FakeWebServer web;
    RecordingMediaList media{events};
    FakeMusicLibrary library;
    test::ScriptedPrompt prompt;
    test::RecordingWebOpener webOpener;
    // A reference into the web opener, so tests read and clear the URLs the form asked to open.
    std::vector<std::string>& opened = webOpener.opened;
};

} // namespace

TEST_F(SettingsFormTest, TheFormCarriesItsPagesAndControls) {
    auto form = Open();
    const Controls ui(*form);
    // With no translation server the form shows its English texts.
    EXPECT_EQ(form->windowTitle(), "Settings");
    const std::vector<std::pair<const char*, const char*>> pages = {
        {"GeneralSheet", "General"},   {"DownloadsSheet", "Downloads"}, {"PlayerSheet", "Player"},
        {"LimitsSheet", "Limits"},     {"ProtoSheet", "Protocols"},     {"WebServerSheet", "Web server"},
        {"TorrentsSheet", "Torrents"},
    };
    // The page order matters elsewhere: RefusedValuesKeepTheDialogOpenOnTheirField and
    // AWebServerPortInUseIsRefused expect index 0 General, 1 Downloads, 3 Limits and 5 Web server.
    ASSERT_EQ(ui.PC->count(), 7);
    EXPECT_EQ(ui.PC->currentIndex(), 0);
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(ui.PC->widget(i)->objectName(), pages[i].first);
        EXPECT_EQ(ui.PC->tabText(i), pages[i].second);
    }
    EXPECT_EQ(ui.OKBtn->text(), "OK");
    EXPECT_TRUE(ui.OKBtn->isDefault());
    EXPECT_EQ(ui.AvbrytBtn->text(), "Cancel");
    EXPECT_EQ(ui.HelpBtn->text(), "&Help");
    EXPECT_EQ(form->Texts.Count(), 2);
    EXPECT_EQ(form->Texts.GetText(1), "Error");

    // Each bound control names its setting.
    const std::vector<std::pair<const char*, const char*>> bindings = {
        {"BackupHistoryCheck", "BackupHistorySetting"},
        {"BackupPathEdit", "BackupHistoryPathSetting"},
        {"ProxyServerEdit", "ProxyServerSetting"},
        {"ProxyPortEdit", "ProxyPortSetting"},
        {"ProxyUserEdit", "ProxyUserSetting"},
        {"ProxyPassEdit", "ProxyPassSetting"},
        {"MassageMP3sCheck", "MassageMP3sSetting"},
        {"ChangeGenreCheck", "ChangeGenreSetting"},
        {"MoverGenreEdit", "ChangeGenreToSetting"},
        {"AutoDeleteActiveCheck", "AutoDeleteActiveSetting"},
        {"AutoDeleteDaysEdit", "AutoDeleteDaysSetting"},
        {"DLPathEdit", "DLPathSetting"},
        {"MaxAgeEdit", "MaxAgeSetting"},
        {"WMPPlayListEdit", "WMPPlayListNameSetting"},
        {"iTunesPlayListEdit", "iTunesPlayListNameSetting"},
        {"PlayerRootPathEdit", "PlayerRootPathSetting"},
        {"MoverMoveToSingleFolderCheck", "MoverMoveToSingleFolderSetting"},
        {"MoverMakePlaylistCheck", "MoverMakePlaylistSetting"},
        {"AddFilenamesToHistoryCheck", "AddFilenamesToHistorySetting"},
        {"DownloadsInOneFolderCheck", "DownloadsInOneFolderSetting"},
        {"FloodProtectionCheck", "FloodProtectionSetting"},
        {"FloodLimitEdit", "FloodLimitSetting"},
        {"MP3PlayerRadio", "MP3PlayerSetting"},
        {"OtherPlayerRadio", "OtherPlayerSetting"},
        {"LimitDownloadsEdit", "LimitDownloadsSetting"},
        {"LimitHistoryEdit", "LimitHistorySetting"},
        {"CheckersEdit", "LimitCheckersSetting"},
        {"DownloadersEdit", "LimitDownloadersSetting"},
        {"MaintainProtocolsCheck", "MaintainProtocolOwnershipSetting"},
        {"MaintainProtocolsSilentlyCheck", "MaintainProtocolOwnershipSilentlySetting"},
        {"WebServerCheck", "WebServerActiveSetting"},
        {"WebServerPortEdit", "WebServerPortSetting"},
        {"TorrentsActiveCheck", "TorrentsActiveSetting"},
        {"TorrentsDoneFolderEdit", "TorrentsDoneFolderSetting"},
    };
    // The binding's setting is compared by address, so it must be the very member of the fixture's
    // `settings`. IsLoaded() shows the control already took its value when the form opened.
    for (const auto& [name, setting] : bindings) {
        SettingBinding* binding = BindingOf(test::Child<QWidget>(*form, name));
        ASSERT_NE(binding, nullptr) << name;
        EXPECT_EQ(binding->Setting(), settings.FindSetting(setting)) << name;
        EXPECT_TRUE(binding->IsLoaded()) << name;
    }
    // The controls with code of their own are not bound.
    for (const char* name : {"AutoStartCheck", "DefRefreshEdit", "WMPSinglePlaylistRadio",
                             "WMPMultiPlaylistRadio", "iTunesSinglePlaylistRadio", "iTunesMultiPlaylistRadio",
                             "ProtoPcastCheck", "ProtoPodcastCheck", "AfterDownloadCombo"})
        EXPECT_EQ(BindingOf(test::Child<QWidget>(*form, name)), nullptr) << name;

    // Bounds: every number field has the range of values that can work (no
    // checker at all would check nothing).
    const struct {
        TNWSpinEdit* edit;
        int min, max;
    } bounds[] = {
        {ui.DefRefreshEdit, 1, 23},
        {ui.FloodLimitEdit, 1, 23},
        {ui.AutoDeleteDaysEdit, 1, 365},
        {ui.MaxAgeEdit, 0, 36500},
        {ui.LimitDownloadsEdit, 0, 99999999},
        {ui.LimitHistoryEdit, 0, 99999999},
        {ui.CheckersEdit, 1, 50},
        {ui.DownloadersEdit, 1, 50},
        {static_cast<TNWSpinEdit*>(ui.ProxyPortEdit->Edit()), 1, 65535},
    };
    // The proxy port is reached through its caption edit's inner Edit(), which this test expects
    // to be a TNWSpinEdit.
    for (const auto& b : bounds) {
        EXPECT_EQ(b.edit->MinValue(), b.min) << b.edit->objectName().toStdString();
        EXPECT_EQ(b.edit->MaxValue(), b.max) << b.edit->objectName().toStdString();
    }

    // The check group boxes and what they head.
    EXPECT_EQ(ui.GroupBox3->CheckComponent(), ui.BackupHistoryCheck);
    EXPECT_EQ(ui.NWCheckGroupBox1->CheckComponent(), ui.MassageMP3sCheck);
    EXPECT_EQ(ui.TorrentsGroup->CheckComponent(), ui.TorrentsActiveCheck);
    EXPECT_EQ(ui.BackupPathEdit->parentWidget(), ui.GroupBox3);
    EXPECT_EQ(ui.TorrentsDoneFolderEdit->parentWidget(), ui.TorrentsGroup);
    EXPECT_EQ(ui.ChangeGenreCheck->parentWidget(), ui.NWCheckGroupBox1);
    EXPECT_EQ(ui.MoverGenreEdit->parentWidget(), ui.NWCheckGroupBox1);

    // The proxy group is stored only: hidden, with its password masked.
    EXPECT_TRUE(ui.ProxyGrp->isHidden());
    EXPECT_EQ(ui.ProxyPassEdit->Edit()->echoMode(), QLineEdit::Password);

    // Linux texts; every item at its index, the unavailable ones disabled.
    EXPECT_EQ(ui.AutoStartCheck->text(), " &Start Lumenvale automatically when I log in");
    EXPECT_EQ(ui.AddFilenamesToHistoryCheck->text(), " Add &filenames to history");
    // Both player groups offer the same four items. Index 2 is disabled, while a stored index of 2
    // is still shown, as the translation test checks.
    const QStringList players = {"Built-in player", "VLC media player", "Winamp (not available)",
                                 "Default application of the desktop"};
    for (TNWSettingsRadioGroup* group : {ui.MP3PlayerRadio, ui.OtherPlayerRadio}) {
        EXPECT_EQ(group->Items(), players);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(group->Button(i)->isEnabled(), i != 2) << i;
    }
    ASSERT_EQ(ui.AfterDownloadCombo->count(), 4);
    EXPECT_EQ(ui.AfterDownloadCombo->itemText(0), "Remain in the downloads folder - no further action taken");
    EXPECT_EQ(ui.AfterDownloadCombo->itemText(1), "Remain in the downloads folder - add to a playlist file");
    EXPECT_EQ(ui.AfterDownloadCombo->itemText(2),
              "Remain in the downloads folder - add to the music library (Rhythmbox)");
    EXPECT_EQ(ui.AfterDownloadCombo->itemText(3), "Should be moved to my portable MP3 player");
    // Per-item enabling needs the combo's model to be a QStandardItemModel; the cast fails, and
    // the check stops, if another model is used.
    auto* model = qobject_cast<QStandardItemModel*>(ui.AfterDownloadCombo->model());
    ASSERT_NE(model, nullptr);
    // Item 2 is disabled here because the fixture's library answers NotInstalled.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(model->item(i)->isEnabled(), i != 2) << i;
}

TEST_F(SettingsFormTest, CheckGroupBoxesFollowTheirStoredCheck) {
    // Both states are stored before each open, so the form takes the enabled state from the stored
    // check and not from a default.
    for (const bool on : {false, true}) {
        settings.BackupHistorySetting.SetAsBoolean(on);
        settings.MassageMP3sSetting.SetAsBoolean(on);
        settings.TorrentsActiveSetting.SetAsBoolean(on);
        auto form = Open();
        const Controls ui(*form);
        EXPECT_EQ(ui.GroupBox3->isEnabled(), on);
        EXPECT_EQ(ui.BackupPathEdit->isEnabled(), on);
        EXPECT_EQ(ui.NWCheckGroupBox1->isEnabled(), on);
        EXPECT_EQ(ui.ChangeGenreCheck->isEnabled(), on);
        EXPECT_EQ(ui.TorrentsGroup->isEnabled(), on);
        EXPECT_EQ(ui.TorrentsDoneFolderEdit->isEnabled(), on);
        // The heading check stays usable.
        EXPECT_TRUE(ui.BackupHistoryCheck->isEnabled());
        // Clicking the heading flips the group at once, before OK. On a pass with `on` true,
        // GroupBox3 goes from enabled to disabled.
        ui.BackupHistoryCheck->click();
        EXPECT_EQ(ui.GroupBox3->isEnabled(), !on);
    }
}

TEST_F(SettingsFormTest, TheComboShowsTheStoredChoiceAndItsPanel) {
    struct Case {
        bool wmp, iTunes, mover;
        int item;
    };
    // The index comes from the three stored options in a fixed order. The Windows Media Player
    // option wins and gives 1 even with all three set (last case); otherwise iTunes gives 2, even
    // with the mover on (third case); otherwise the mover gives 3; none gives 0. Item 2 is shown
    // as current even though the library leaves it disabled.
    const Case cases[] = {
        {true, false, true, 1},  {false, true, false, 2},  {false, true, true, 2},
        {false, false, true, 3}, {false, false, false, 0}, {true, true, true, 1},
    };
    for (const Case& c : cases) {
        settings.WMPAddToWindowsMediaPlayerSetting.SetAsBoolean(c.wmp);
        settings.iTunesAddToiTunesSetting.SetAsBoolean(c.iTunes);
        settings.MoverDoMoveSetting.SetAsBoolean(c.mover);
        auto form = Open();
        SCOPED_TRACE(c.item);
        EXPECT_EQ(Controls(*form).AfterDownloadCombo->currentIndex(), c.item);
        // Exactly one panel shows for items 1 to 3, and none for item 0.
        EXPECT_EQ(Shown(Controls(*form).WMPPanel), c.item == 1);
        EXPECT_EQ(Shown(Controls(*form).iTunesPanel), c.item == 2);
        EXPECT_EQ(Shown(Controls(*form).MoverPanel), c.item == 3);
    }
}

TEST_F(SettingsFormTest, AChosenItemSetsTheThreeOptionsAtOK) {
    struct Case {
        int item;
        bool wmp, iTunes, mover;
    };
    // Each item turns on at most one option and clears the others. For example, item 1 leaves
    // Windows Media Player on, iTunes off and the mover off.
    const Case cases[] = {
        {3, false, false, true}, {0, false, false, false}, {1, true, false, false}, {2, false, true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        // Reset on each pass, because OK on the previous pass changed these settings in memory.
        settings.WMPAddToWindowsMediaPlayerSetting.SetAsBoolean(true);
        settings.iTunesAddToiTunesSetting.SetAsBoolean(false);
        settings.MoverDoMoveSetting.SetAsBoolean(true);
        auto form = Open();
        Choose(*form, c.item);
        EXPECT_EQ(Shown(Controls(*form).MoverPanel), c.item == 3);
        // Nothing changes before OK.
        EXPECT_TRUE(settings.WMPAddToWindowsMediaPlayerSetting.AsBoolean());
        EXPECT_TRUE(settings.MoverDoMoveSetting.AsBoolean());
        OK(*form);
        EXPECT_EQ(form->result(), QDialog::Accepted);
        EXPECT_EQ(settings.WMPAddToWindowsMediaPlayerSetting.AsBoolean(), c.wmp);
        EXPECT_EQ(settings.iTunesAddToiTunesSetting.AsBoolean(), c.iTunes);
        EXPECT_EQ(settings.MoverDoMoveSetting.AsBoolean(), c.mover);
        // Read back from the file, not from memory, to show that OK saved the choice.
        const auto file = Reread();
        EXPECT_EQ(file->WMPAddToWindowsMediaPlayerSetting.AsBoolean(), c.wmp);
        EXPECT_EQ(file->iTunesAddToiTunesSetting.AsBoolean(), c.iTunes);
        EXPECT_EQ(file->MoverDoMoveSetting.AsBoolean(), c.mover);
    }
}

TEST_F(SettingsFormTest, AMusicLibraryThatCannotTakeFilesSaysWhyAndAStoredChoiceOfItStaysShownAsSuch) {
    // Appended after the reason in the note that goes with a stored choice the library cannot
    // take.
    const std::string instead =
        "Finished files stay in the downloads folder and are listed on the Player page only.";
    const struct {
        MediaLibraryState state;
        std::string reason;
    } cases[] = {
        {MediaLibraryState::NoSessionBus,
         "The music library cannot be reached: this desktop session has no session bus."},
        {MediaLibraryState::NotInstalled, "The music library cannot be used: Rhythmbox is not installed."},
    };
    for (const auto& c : cases) {
        // A stored iTunes choice with the mover off shows as index 2 with the note. Otherwise the
        // stored mover choice shows index 3 and no note.
        for (const bool stored : {false, true}) {
            SCOPED_TRACE(c.reason + (stored ? " (stored)" : ""));
            library.state = c.state;
            settings.WMPAddToWindowsMediaPlayerSetting.SetAsBoolean(false);
            settings.MoverDoMoveSetting.SetAsBoolean(!stored);
            settings.iTunesAddToiTunesSetting.SetAsBoolean(stored);
            auto form = Open();
            const Controls ui(*form);
            auto* model = qobject_cast<QStandardItemModel*>(ui.AfterDownloadCombo->model());
            EXPECT_FALSE(model->item(2)->isEnabled());
            // The disabled item carries the reason for the library's state as its tooltip.
            EXPECT_EQ(ui.AfterDownloadCombo->itemData(2, Qt::ToolTipRole).toString().toStdString(), c.reason);
            // A stored choice that cannot work stays shown, with why and where
            // the files go instead.
            auto* note = test::Child<QLabel>(*form, "MusicLibraryNoteLabel");
            EXPECT_EQ(ui.AfterDownloadCombo->currentIndex(), stored ? 2 : 3);
            EXPECT_EQ(Shown(note), stored);
            if (stored) {
                EXPECT_EQ(note->text().toStdString(), c.reason + "\n" + instead);
                EXPECT_TRUE(note->wordWrap());
            }
            // OK keeps the stored choice.
            OK(*form);
            EXPECT_EQ(settings.iTunesAddToiTunesSetting.AsBoolean(), stored);
            EXPECT_EQ(Reread()->iTunesAddToiTunesSetting.AsBoolean(), stored);
            EXPECT_EQ(Reread()->MoverDoMoveSetting.AsBoolean(), !stored);
        }
    }
    // Another choice takes the note away.
    settings.iTunesAddToiTunesSetting.SetAsBoolean(true);
    auto form = Open();
    // A user choice replaces the stored one, and the note leaves with it.
    Choose(*form, 0);
    EXPECT_FALSE(Shown(test::Child<QLabel>(*form, "MusicLibraryNoteLabel")));
    OK(*form);
    EXPECT_FALSE(settings.iTunesAddToiTunesSetting.AsBoolean());

    // A library that answers: offered, no reason, no note.
    library.state = MediaLibraryState::Available;
    settings.iTunesAddToiTunesSetting.SetAsBoolean(true);
    auto offered = Open();
    const Controls ui(*offered);
    EXPECT_TRUE(qobject_cast<QStandardItemModel*>(ui.AfterDownloadCombo->model())->item(2)->isEnabled());
    // No tooltip is set at all, so the item data is an invalid variant rather than an empty
    // string.
    EXPECT_FALSE(ui.AfterDownloadCombo->itemData(2, Qt::ToolTipRole).isValid());
    EXPECT_EQ(ui.AfterDownloadCombo->currentIndex(), 2);
    EXPECT_FALSE(Shown(test::Child<QLabel>(*offered, "MusicLibraryNoteLabel")));
}

TEST_F(SettingsFormTest, AChoiceThenCancelLeavesMemoryAndFileAsTheyWere) {
    settings.WMPAddToWindowsMediaPlayerSetting.SetAsBoolean(true);
    settings.MoverDoMoveSetting.SetAsBoolean(true);
    // Saved straight through the settings module, not through the recording store, so a baseline
    // file exists and `events` stays empty.
    settings.Settings.Save();
    const std::string before = FileText();
    auto form = Open();
    Choose(*form, 0);
    Cancel(*form);
    EXPECT_EQ(form->result(), QDialog::Rejected);
    EXPECT_TRUE(settings.WMPAddToWindowsMediaPlayerSetting.AsBoolean());
    EXPECT_TRUE(settings.MoverDoMoveSetting.AsBoolean());
    EXPECT_FALSE(settings.iTunesAddToiTunesSetting.AsBoolean());
    EXPECT_EQ(FileText(), before);
    // gtest builds the streamed message only when the check fails, so front() is reached only when
    // the list is not empty.
    EXPECT_TRUE(events.empty()) << events.front();
}

TEST_F(SettingsFormTest, OnlyTheUsersChoiceCounts) {
    // An unchanged choice sets nothing, also when the stored options disagree;
    // an index set by code is no choice.
    settings.WMPAddToWindowsMediaPlayerSetting.SetAsBoolean(true);
    settings.MoverDoMoveSetting.SetAsBoolean(true);
    auto form = Open();
    // Setting the index without `activated` counts as no choice. The stored options, both on,
    // survive OK although item 0 would clear them.
    Controls(*form).AfterDownloadCombo->setCurrentIndex(0);
    OK(*form);
    EXPECT_TRUE(settings.WMPAddToWindowsMediaPlayerSetting.AsBoolean());
    EXPECT_TRUE(settings.MoverDoMoveSetting.AsBoolean());

    // The keyboard chooses, passing the unavailable item by.
    auto second = Open();
    // The stored options give index 1, Windows Media Player. Down skips the disabled item 2 and
    // lands on 3, and keyboard navigation emits `activated` itself. OK then clears Windows Media
    // Player and keeps the mover on.
    QTest::keyClick(Controls(*second).AfterDownloadCombo, Qt::Key_Down);
    EXPECT_EQ(Controls(*second).AfterDownloadCombo->currentIndex(), 3);
    EXPECT_TRUE(Shown(Controls(*second).MoverPanel));
    OK(*second);
    EXPECT_FALSE(settings.WMPAddToWindowsMediaPlayerSetting.AsBoolean());
    EXPECT_TRUE(settings.MoverDoMoveSetting.AsBoolean());
}

TEST_F(SettingsFormTest, AutostartEntryFollowsTheBoxAndRunsTheProgramMinimised) {
    {
        auto form = Open();
        // No entry exists in the fresh home folder, so the box opens unchecked.
        EXPECT_FALSE(Controls(*form).AutoStartCheck->isChecked());
        Controls(*form).AutoStartCheck->setChecked(true);
        OK(*form);
    }
    ASSERT_TRUE(tmp.Exists(AutostartEntry()));
    const std::string entry = tmp.ReadFile(AutostartEntry());
    // Splitting the Exec value with desktop-entry quoting must give back the program path exactly,
    // followed by the "/mini" argument.
    EXPECT_EQ(test::SplitDesktopExecValue(test::DesktopEntryExec(entry)),
              (std::vector<std::string>{kProgram, "/mini"}));
    EXPECT_NE(entry.find("[Desktop Entry]\n"), std::string::npos);
    EXPECT_NE(entry.find("\nType=Application\n"), std::string::npos);
    EXPECT_NE(entry.find("\nName=Lumenvale\n"), std::string::npos);

    // OK again with the box checked leaves the entry as it is.
    const std::string marked = entry + "# kept\n";
    tmp.WriteFile(AutostartEntry(), marked);
    {
        auto form = Open();
        EXPECT_TRUE(Controls(*form).AutoStartCheck->isChecked());
        OK(*form);
    }
    EXPECT_EQ(tmp.ReadFile(AutostartEntry()), marked);
    // Still one "enable": an already checked box with an entry in place calls nothing.
    EXPECT_EQ(std::count(events.begin(), events.end(), "enable"), 1);

    {
        auto form = Open();
        Controls(*form).AutoStartCheck->setChecked(false);
        OK(*form);
    }
    // Unchecking and OK removes the entry file.
    EXPECT_FALSE(tmp.Exists(AutostartEntry()));
    EXPECT_EQ(std::count(events.begin(), events.end(), "disable"), 1);
    // Unchecked and no entry: nothing to do.
    {
        auto form = Open();
        OK(*form);
    }
    EXPECT_EQ(std::count(events.begin(), events.end(), "disable"), 1);
    // No warning was raised by any of the four OKs.
    EXPECT_TRUE(prompt.AskedSoFar().empty());
}

TEST_F(SettingsFormTest, IsAutoStartOnReadsTheEntry) {
    struct Case {
        const char* name;
        std::optional<std::string> content;
        bool on;
    };
    // Only the last case counts as on. An empty Exec or `Hidden=true` reads as off even though the
    // file exists.
    const Case cases[] = {
        {"no entry", std::nullopt, false},
        {"empty Exec", "[Desktop Entry]\nType=Application\nName=Lumenvale\nExec=\n", false},
        {"hidden", "[Desktop Entry]\nType=Application\nExec=\"/x/lumenvale\" /mini\nHidden=true\n", false},
        {"good", "[Desktop Entry]\nType=Application\nName=Lumenvale\nExec=\"/x/lumenvale\" /mini\n", true},
    };
    for (const Case& c : cases) {
        // Removing an absent file is no error for std::filesystem::remove, so the first pass and
        // the no-entry case start from no file.
        std::filesystem::remove(tmp / AutostartEntry());
        if (c.content)
            tmp.WriteFile(AutostartEntry(), *c.content);
        auto form = Open();
        EXPECT_EQ(form->IsAutoStartOn(), c.on) << c.name;
        EXPECT_EQ(Controls(*form).AutoStartCheck->isChecked(), c.on) << c.name;
    }
}

TEST_F(SettingsFormTest, AFailedAutostartWriteWarnsAndTheOtherStepsStillRun) {
    // A regular file where the autostart folder belongs, so the entry cannot be written.
    tmp.WriteFile("home/.config/autostart", "a file where the folder belongs");
    auto form = Open();
    Controls(*form).ProtoPodcastCheck->setChecked(true);
    Controls(*form).AutoStartCheck->setChecked(true);
    Controls(*form).MaxAgeEdit->SetValue(42);
    OK(*form);
    ExpectOneWarning(*form, 0, tmp / "home/.config/autostart");
    // The failed enable is still logged first, and the save, rebuild and registration all follow
    // it.
    EXPECT_EQ(events, (Events{"enable", "save", "rebuild", "register podcast"}));
    EXPECT_EQ(Reread()->MaxAgeSetting.AsInteger(), 42);
    EXPECT_TRUE(IsProtocolOwner("podcast", ProtocolCommand()));
}

TEST_F(SettingsFormTest, AFailedSaveWarnsAndTheLaterStepsStillRun) {
    // A folder where the file belongs: the settings file cannot be replaced.
    std::filesystem::create_directories(tmp / "data/settings.xml");
    auto form = Open();
    Controls(*form).ProtoPodcastCheck->setChecked(true);
    Controls(*form).MaxAgeEdit->SetValue(42);
    OK(*form);
    ExpectOneWarning(*form, 1, tmp / "data/settings.xml");
    // The autostart entry did not change, so no "enable" comes first. The save fails, yet the
    // rebuild and registration still run.
    EXPECT_EQ(events, (Events{"save", "rebuild", "register podcast"}));
    // Kept in memory for the next save.
    EXPECT_EQ(settings.MaxAgeSetting.AsInteger(), 42);
}

TEST_F(SettingsFormTest, OKRunsItsStepsInOrderAndCancelNone) {
    {
        auto form = Open();
        Controls(*form).AutoStartCheck->setChecked(true);
        Controls(*form).ProtoPcastCheck->setChecked(true);
        Controls(*form).ProtoPodcastCheck->setChecked(true);
        // The checked boxes must have no effect after Cancel: no event, no settings file, no
        // autostart entry.
        Cancel(*form);
    }
    EXPECT_TRUE(events.empty());
    EXPECT_FALSE(tmp.Exists("data/settings.xml"));
    EXPECT_FALSE(tmp.Exists(AutostartEntry()));

    auto form = Open();
    Controls(*form).AutoStartCheck->setChecked(true);
    Controls(*form).ProtoPcastCheck->setChecked(true);
    Controls(*form).ProtoPodcastCheck->setChecked(true);
    OK(*form);
    // OK order: the autostart entry, then the save, the media list rebuild, and the protocols
    // pcast before podcast.
    EXPECT_EQ(events, (Events{"enable", "save", "rebuild", "register pcast", "register podcast"}));
}

TEST_F(SettingsFormTest, ProtocolBoxesRegisterAndAnUncheckedBoxLeavesTheAssociation) {
    const std::string command = ProtocolCommand();
    {
        auto form = Open();
        // The form shows the same command line that the ownership checks compare against.
        EXPECT_EQ(form->ProtocolCommandText(), command);
        EXPECT_FALSE(Controls(*form).ProtoPcastCheck->isChecked());
        EXPECT_FALSE(Controls(*form).ProtoPodcastCheck->isChecked());
        Controls(*form).ProtoPcastCheck->setChecked(true);
        Controls(*form).ProtoPodcastCheck->setChecked(true);
        OK(*form);
    }
    EXPECT_TRUE(IsProtocolOwner("pcast", command));
    EXPECT_TRUE(IsProtocolOwner("podcast", command));

    // Another program takes podcast:; unchecking pcast: unregisters nothing.
    tmp.WriteFile("home/.config/mimeapps.list", "[Default Applications]\n"
                                                "x-scheme-handler/pcast=lumenvale-local.desktop;\n"
                                                "x-scheme-handler/podcast=other.desktop;\n");
    events.clear();
    {
        auto form = Open();
        // The boxes open from the current ownership, not from a stored setting.
        EXPECT_TRUE(Controls(*form).ProtoPcastCheck->isChecked());
        EXPECT_FALSE(Controls(*form).ProtoPodcastCheck->isChecked());
        Controls(*form).ProtoPcastCheck->setChecked(false);
        OK(*form);
    }
    // An unchecked box registers and unregisters nothing, so only the save and the rebuild are
    // logged.
    EXPECT_EQ(events, (Events{"save", "rebuild"}));
    EXPECT_TRUE(IsProtocolOwner("pcast", command));
    EXPECT_FALSE(IsProtocolOwner("podcast", command));
    // The other program's association line is kept as it was written.
    EXPECT_NE(tmp.ReadFile("home/.config/mimeapps.list").find("x-scheme-handler/podcast=other.desktop;"),
              std::string::npos);
}

TEST_F(SettingsFormTest, ThePortEditTakesDigitsAndEditingKeysWithinTheRange) {
    settings.WebServerPortSetting.SetAsInteger(8080);
    auto form = Open();
    QLineEdit* edit = Controls(*form).WebServerPortEdit;
    EXPECT_EQ(edit->text(), "8080");
    // Moves the cursor to the end without selecting, so the keys below would be appended.
    edit->end(false);
    // Letters, signs and the space are all dropped, leaving the text as it was.
    QTest::keyClicks(edit, "ab-+ ");
    EXPECT_EQ(edit->text(), "8080");
    QTest::keyClick(edit, Qt::Key_Backspace);
    EXPECT_EQ(edit->text(), "808");
    QTest::keyClick(edit, Qt::Key_1);
    EXPECT_EQ(edit->text(), "8081");
    QTest::keyClick(edit, Qt::Key_Home);
    // Delete at the start removes the leading 8, and the leading zero that remains is kept.
    QTest::keyClick(edit, Qt::Key_Delete);
    EXPECT_EQ(edit->text(), "081");
    // A number outside 1 to 65535 stays as typed (no digit is cut) and is
    // refused at OK (RefusedValuesKeepTheDialogOpenOnTheirField).
    edit->selectAll();
    QTest::keyClicks(edit, "70000");
    EXPECT_EQ(edit->text(), "70000");
    // The number is kept but marked unacceptable. Its text color differs from the form's palette
    // until the value is back within range.
    EXPECT_FALSE(edit->hasAcceptableInput());
    const QColor normal = form->palette().color(QPalette::Text);
    EXPECT_NE(edit->palette().color(QPalette::Text), normal); // shown as wrong
    edit->selectAll();
    QTest::keyClicks(edit, "65535");
    EXPECT_EQ(edit->text(), "65535");
    EXPECT_TRUE(edit->hasAcceptableInput());
    EXPECT_EQ(edit->palette().color(QPalette::Text), normal);
    // A pasted text goes through the same rules.
    edit->selectAll();
    // Inserted text containing letters is refused as a whole, so the selected 65535 stays.
    edit->insert("12ab");
    EXPECT_EQ(edit->text(), "65535");

    edit->selectAll();
    QTest::keyClicks(edit, "8090");
    OK(*form);
    EXPECT_EQ(Reread()->WebServerPortSetting.AsInteger(), 8090);
}

TEST_F(SettingsFormTest, OpenInWebBrowserOnlyForTheRunningServersPort) {
    struct Case {
        const char* name;
        bool active;
        bool checked;
        const char* typed;
        bool opens;
    };
    // Only the first case opens a page: the server running, the box checked and the typed port
    // equal to the server's 8080. Each other case breaks exactly one of these and gets a warning.
    const Case cases[] = {
        {"running, checked, its port", true, true, "8080", true},
        {"another port typed", true, true, "8081", false},
        {"server stopped", false, true, "8080", false},
        {"box unchecked", true, false, "8080", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        opened.clear();
        web.active = c.active;
        web.port = 8080;
        auto form = Open();
        Controls(*form).WebServerCheck->setChecked(c.checked);
        Controls(*form).WebServerPortEdit->setText(c.typed);
        // The prompt keeps every message across passes, so each pass counts from its own starting
        // point.
        const std::size_t warnings = prompt.AskedSoFar().size();
        Controls(*form).OpenWebBtn->click();
        if (c.opens) {
            // The page opened is on localhost at the server's port.
            EXPECT_EQ(opened, std::vector<std::string>{"http://localhost:8080/"});
            EXPECT_EQ(prompt.AskedSoFar().size(), warnings);
        } else {
            EXPECT_TRUE(opened.empty());
            const auto asked = prompt.AskedSoFar();
            ASSERT_EQ(asked.size(), warnings + 1);
            EXPECT_EQ(asked.back().text, form->Texts.GetText(0));
            EXPECT_EQ(asked.back().caption, "Error");
            EXPECT_EQ(asked.back().flags, 0x30);
        }
    }
    // Without a web server the button warns too.
    SettingsFormDeps deps = Deps();
    deps.webServer = nullptr;
    TSettingsForm form(deps, nullptr);
    opened.clear();
    Controls(form).OpenWebBtn->click();
    EXPECT_TRUE(opened.empty());
    EXPECT_EQ(prompt.AskedSoFar().back().flags, 0x30);
}

TEST_F(SettingsFormTest, BoundControlsReachTheFileAtOKAndNotAtCancel) {
    settings.Settings.Save();
    const std::string before = FileText();
    // Changes a check, a spin value, a path and a radio index, so each kind of binding is covered.
    auto edit = [this](TSettingsForm& form) {
        Controls(form).MassageMP3sCheck->setChecked(true);
        Controls(form).FloodLimitEdit->SetValue(7);
        Controls(form).DLPathEdit->SetPath(QString::fromStdString(tmp / "srv/podcasts/"));
        Controls(form).MP3PlayerRadio->SetItemIndex(3);
    };
    {
        auto form = Open();
        edit(*form);
        Cancel(*form);
    }
    // Cancel left both the file and memory as they were, and FloodLimit keeps the value 10 that
    // `settings` starts with.
    EXPECT_EQ(FileText(), before);
    EXPECT_FALSE(settings.MassageMP3sSetting.AsBoolean());
    EXPECT_EQ(settings.FloodLimitSetting.AsInteger(), 10);
    {
        auto form = Open();
        // The second form shows the stored value again, not the one edited and cancelled.
        EXPECT_FALSE(Controls(*form).MassageMP3sCheck->isChecked());
        edit(*form);
        OK(*form);
    }
    const auto file = Reread();
    EXPECT_TRUE(file->MassageMP3sSetting.AsBoolean());
    EXPECT_EQ(file->FloodLimitSetting.AsInteger(), 7);
    EXPECT_EQ(file->DLPathSetting.AsString(), tmp / "srv/podcasts/");
    EXPECT_EQ(file->MP3PlayerSetting.AsInteger(), 3);
}

TEST_F(SettingsFormTest, LargeLimitsSurviveOpeningAndOK) {
    // 25000 and 250000 fit the limits' 0 to 99999999 range, and 1080 fits the proxy port's 1 to
    // 65535 range. The values must come back unchanged from a control that is hidden and one that
    // is shown.
    settings.LimitHistorySetting.SetAsInteger(25000);
    settings.LimitDownloadsSetting.SetAsInteger(250000);
    settings.ProxyPortSetting.SetAsInteger(1080);
    auto form = Open();
    EXPECT_EQ(Controls(*form).LimitHistoryEdit->Value(), 25000);
    OK(*form);
    const auto file = Reread();
    EXPECT_EQ(file->LimitHistorySetting.AsInteger(), 25000);
    EXPECT_EQ(file->LimitDownloadsSetting.AsInteger(), 250000);
    EXPECT_EQ(file->ProxyPortSetting.AsInteger(), 1080);
}

TEST_F(SettingsFormTest, IntervalAndPlaylistChoicesFollowTheirControls) {
    // These controls are not bound (see TheFormCarriesItsPagesAndControls), so the form's own code
    // loads them and writes them at OK.
    settings.DefaultRefreshIntervalHoursSetting.SetAsInteger(7);
    settings.WMPSinglePlaylistSetting.SetAsBoolean(true);
    settings.iTunesSinglePlaylistSetting.SetAsBoolean(false);
    auto form = Open();
    const Controls ui(*form);
    EXPECT_EQ(ui.DefRefreshEdit->Value(), 7);
    EXPECT_TRUE(ui.WMPSinglePlaylistRadio->isChecked());
    EXPECT_FALSE(ui.WMPMultiPlaylistRadio->isChecked());
    EXPECT_FALSE(ui.iTunesSinglePlaylistRadio->isChecked());
    EXPECT_TRUE(ui.iTunesMultiPlaylistRadio->isChecked());
    // The name edits are enabled at first, whatever the radios show.
    EXPECT_TRUE(ui.WMPPlayListEdit->isEnabled());
    EXPECT_TRUE(ui.iTunesPlayListEdit->isEnabled());

    struct Step {
        QRadioButton* radio;
        QRadioButton* other;
        QWidget* edit;
        bool enabled;
    };
    // Multi disables its playlist name edit and single enables it again. Each step also checks
    // that the pair stays exclusive.
    const Step steps[] = {
        {ui.WMPMultiPlaylistRadio, ui.WMPSinglePlaylistRadio, ui.WMPPlayListEdit, false},
        {ui.WMPSinglePlaylistRadio, ui.WMPMultiPlaylistRadio, ui.WMPPlayListEdit, true},
        {ui.iTunesMultiPlaylistRadio, ui.iTunesSinglePlaylistRadio, ui.iTunesPlayListEdit, false},
        {ui.iTunesSinglePlaylistRadio, ui.iTunesMultiPlaylistRadio, ui.iTunesPlayListEdit, true},
    };
    for (const Step& s : steps) {
        s.radio->click();
        EXPECT_TRUE(s.radio->isChecked()) << s.radio->objectName().toStdString();
        EXPECT_FALSE(s.other->isChecked()) << s.radio->objectName().toStdString();
        EXPECT_EQ(s.edit->isEnabled(), s.enabled) << s.radio->objectName().toStdString();
    }
    // The last clicks leave Windows Media Player on multi and iTunes on single, so the file must
    // hold false and true.
    ui.WMPMultiPlaylistRadio->click();
    ui.DefRefreshEdit->SetValue(12);
    OK(*form);
    const auto file = Reread();
    EXPECT_EQ(file->DefaultRefreshIntervalHoursSetting.AsInteger(), 12);
    EXPECT_FALSE(file->WMPSinglePlaylistSetting.AsBoolean());
    EXPECT_TRUE(file->iTunesSinglePlaylistSetting.AsBoolean());
}

TEST_F(SettingsFormTest, HelpOpensTheSettingsPage) {
    tmp.WriteFile("help/HTML/settings.html", "<html>settings</html>");
    // Help pages are looked for under this folder's HTML subfolder.
    SetApplicationHelpFolder(tmp / "help/");
    std::vector<std::string> pages;
    // The viewer is a local, so it is unset again before the test ends. Otherwise the global would
    // point at a destroyed object.
    HelpViewer viewer([&](const std::string& file) { pages.push_back(file); });
    SetHelpViewer(&viewer);
    auto form = Open();
    Controls(*form).HelpBtn->click();
    // F1 too, wherever the focus is.
    EXPECT_TRUE(test::PressKeyAt(*Controls(*form).OKBtn, Qt::Key_F1));
    // F1 works from any focused control, so three requests give three page opens.
    EXPECT_TRUE(test::PressKeyAt(*test::Child<QWidget>(*form, "AutoStartCheck"), Qt::Key_F1));
    SetHelpViewer(nullptr);
    SetApplicationHelpFolder({});
    EXPECT_EQ(pages, std::vector<std::string>(3, tmp / "help/HTML/settings.html"));
    // Help neither accepts nor closes the dialog, and runs no OK step.
    EXPECT_EQ(form->result(), 0);
    EXPECT_TRUE(events.empty());
}

TEST_F(SettingsFormTest, TranslatedKeepingTheUnavailableItemsDisabledAndTheMusicLibraryAsItAnswers) {
    TNWBabelServer server;
    // The texts hold one source column and one translated column, and each list translation pairs
    // the source items with their translations.
    server.Languages().Add(0x041D);
    auto& texts = server.Forms().Add("TSettingsForm");
    texts.Add("GeneralSheet\001Caption", TNWOneTranslation({"General", "Allmänt"}));
    texts.Add("Texts\001Texts", test::ListTranslation({{"Warning", "Error"}, {"Varning", "Fel"}}));
    texts.Add("DLPathEdit\001Caption.Caption",
              TNWOneTranslation({"Store received podcasts in this folder", "Spara poddar i denna mapp"}));
    texts.Add(
        "MP3PlayerRadio\001Items",
        test::ListTranslation({{"a", "b", "c", "d"}, {"Inbyggd", "VLC", "Winamp (saknas)", "Skrivbordet"}}));
    texts.Add("AfterDownloadCombo\001Items",
              test::ListTranslation({{"a", "b", "c", "d"}, {"Ingen", "Spellista", "Rhythmbox", "Spelaren"}}));
    auto form = Open(&server);
    const Controls ui(*form);
    EXPECT_EQ(ui.PC->tabText(0), "Allmänt");
    EXPECT_EQ(form->Texts.GetText(1), "Fel");
    EXPECT_EQ(ui.DLPathEdit->Caption(), "Spara poddar i denna mapp");
    EXPECT_EQ(ui.MP3PlayerRadio->Button(2)->text(), "Winamp (saknas)");
    // Translating the items keeps the item at index 2 disabled and index 3 enabled.
    EXPECT_FALSE(ui.MP3PlayerRadio->Button(2)->isEnabled());
    EXPECT_TRUE(ui.MP3PlayerRadio->Button(3)->isEnabled());
    EXPECT_EQ(ui.AfterDownloadCombo->itemText(2), "Rhythmbox");
    auto* model = qobject_cast<QStandardItemModel*>(ui.AfterDownloadCombo->model());
    // The library still answers NotInstalled here, so the translated item stays disabled.
    EXPECT_FALSE(model->item(2)->isEnabled());
    // The music library is offered when it answers, in any language.
    library.state = MediaLibraryState::Available;
    auto offered = Open(&server);
    const Controls offeredUi(*offered);
    EXPECT_EQ(offeredUi.AfterDownloadCombo->itemText(2), "Rhythmbox");
    EXPECT_TRUE(
        qobject_cast<QStandardItemModel*>(offeredUi.AfterDownloadCombo->model())->item(2)->isEnabled());
    // The stored player still shows, also the unavailable one.
    settings.MP3PlayerSetting.SetAsInteger(2);
    auto stored = Open(&server);
    EXPECT_EQ(Controls(*stored).MP3PlayerRadio->ItemIndex(), 2);
}

TEST_F(SettingsFormTest, ShowSettingsRunsTheDialogThroughTheRunner) {
    test::ScriptedDialogRunner dialogs;
    // The runner calls this in place of a modal run, so the callback edits the live dialog and
    // confirms it.
    dialogs.OnModal([](QDialog& d) {
        test::Child<QCheckBox>(d, "MassageMP3sCheck")->setChecked(true);
        test::Child<QPushButton>(d, "OKBtn")->click();
    });
    // ShowSettings returns true for OK, and the edited setting reaches the file.
    EXPECT_TRUE(ShowSettings(nullptr, Deps()));
    EXPECT_TRUE(Reread()->MassageMP3sSetting.AsBoolean());
    dialogs.OnModal([](QDialog& d) { test::Child<QPushButton>(d, "AvbrytBtn")->click(); });
    // Cancel makes ShowSettings return false.
    EXPECT_FALSE(ShowSettings(nullptr, Deps()));
    ASSERT_EQ(dialogs.Calls().size(), 2u);
    // The runner records the name the dialog was run under.
    EXPECT_EQ(dialogs.Calls()[0].dialog, "SettingsForm");
}

// Values that cannot work: OK keeps the dialog open on the field's page, with
// the field focused and a message that names it; nothing is saved.
TEST_F(SettingsFormTest, RefusedValuesKeepTheDialogOpenOnTheirField) {
    // A regular file, so a folder path beneath it cannot be created.
    tmp.WriteFile("a file", "not a folder");
    struct Case {
        const char* name;
        std::function<QWidget*(const Controls&)> enter; // gives the field that is refused
        int page;
        std::vector<std::string> named; // what the message names
    };
    // Focuses the spin edit, clears its inner line edit with select-all and Backspace, then types
    // the text key by key as a user would. It returns the spin edit as the field expected to be
    // focused.
    const auto typed = [](TNWSpinEdit* spin, const char* text) {
        spin->setFocus();
        QLineEdit* line = spin->findChild<QLineEdit*>();
        line->selectAll();
        QTest::keyClick(line, Qt::Key_Backspace);
        QTest::keyClicks(line, text);
        return spin;
    };
    const std::vector<Case> cases = {
        {"flood limit 50",
         [&](const Controls& ui) { return typed(ui.FloodLimitEdit, "50"); },
         1,
         {"Protect against podcast floods of more than \u2026 episodes", "from 1 to 23"}},
        {"no checkers",
         [&](const Controls& ui) { return typed(ui.CheckersEdit, "0"); },
         3,
         {"feeds are checked at the same time", "from 1 to 50"}},
        {"no downloaders",
         [&](const Controls& ui) { return typed(ui.DownloadersEdit, "0"); },
         3,
         {"downloads are initiated at the same time", "from 1 to 50"}},
        {"abc-12 days",
         [&](const Controls& ui) { return typed(ui.MaxAgeEdit, "abc-12"); },
         1,
         {"Maximum age of an episode to be downloaded \u2026 days", "from 0 to 36500"}},
        {"port 70000",
         [&](const Controls& ui) {
             ui.WebServerPortEdit->setText("70000");
             return ui.WebServerPortEdit;
         },
         5,
         {"Run the server on port", "from 1 to 65535"}},
        {"no download folder",
         [&](const Controls& ui) {
             ui.DLPathEdit->SetPath("  ");
             return ui.DLPathEdit->Edit();
         },
         1,
         {"Choose the folder where downloaded episodes are stored."}},
        {"a download folder that cannot be created",
         [&](const Controls& ui) {
             ui.DLPathEdit->SetPath(QString::fromStdString(tmp / "a file/Podcasts/"));
             return ui.DLPathEdit->Edit();
         },
         1,
         {"cannot be created", tmp / "a file/Podcasts/"}},
        {"backup on without a folder",
         [&](const Controls& ui) {
             ui.BackupHistoryCheck->setChecked(true);
             ui.BackupPathEdit->SetPath("");
             return ui.BackupPathEdit->Edit();
         },
         0,
         {"choose the folder for it, or turn the backup off"}},
    };
    settings.Settings.Save();
    const std::string before = FileText();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto form = Open();
        const Controls ui(*form);
        // Shown so that focus and visibility are real. A refused OK must leave the form visible.
        form->show();
        QWidget* field = c.enter(ui);
        // Moving to the last page first proves that OK brings back the page of the refused field.
        ui.PC->setCurrentIndex(ui.PC->count() - 1);
        const std::size_t asked = prompt.AskedSoFar().size();
        OK(*form);
        EXPECT_NE(form->result(), QDialog::Accepted);
        EXPECT_TRUE(form->isVisible());
        EXPECT_EQ(ui.PC->currentIndex(), c.page);
        QWidget* focused = form->focusWidget();
        // Compound edits may focus an inner widget or their own frame, so any focus inside the
        // field, or containing it, counts.
        EXPECT_TRUE(focused == field || field->isAncestorOf(focused) || focused->isAncestorOf(field))
            << (focused ? focused->objectName().toStdString() : "none");
        const auto messages = prompt.AskedSoFar();
        ASSERT_EQ(messages.size(), asked + 1);
        EXPECT_EQ(messages.back().caption, "Settings");
        // Refusal messages use the form's title "Settings" as caption, unlike the save and
        // autostart warnings.
        EXPECT_EQ(messages.back().flags, 0x30);
        for (const std::string& name : c.named)
            EXPECT_NE(messages.back().text.find(name), std::string::npos) << messages.back().text;
        // A refusal stops OK before any step, so no event is logged and the file keeps its saved
        // text.
        EXPECT_TRUE(events.empty());
        EXPECT_EQ(FileText(), before);
        form->hide();
    }
}

TEST_F(SettingsFormTest, EveryNumberFieldGivesItsRange) {
    auto form = Open();
    const Controls ui(*form);
    const struct {
        TNWSpinEdit* edit;
        // The tooltips state the same ranges that TheFormCarriesItsPagesAndControls checks as
        // minimum and maximum.
        const char* tip;
    } fields[] = {
        {ui.AutoDeleteDaysEdit, "From 1 to 365"},
        {ui.MaxAgeEdit, "From 0 to 36500"},
        {ui.DefRefreshEdit, "From 1 to 23"},
        {ui.FloodLimitEdit, "From 1 to 23"},
        {ui.LimitDownloadsEdit, "From 0 to 99999999"},
        {ui.LimitHistoryEdit, "From 0 to 99999999"},
        {ui.CheckersEdit, "From 1 to 50"},
        {ui.DownloadersEdit, "From 1 to 50"},
    };
    for (const auto& f : fields)
        EXPECT_EQ(f.edit->toolTip().toStdString(), f.tip) << f.edit->objectName().toStdString();
    // The port edit is a plain line edit, so its range is checked apart from the spin edits.
    EXPECT_EQ(ui.WebServerPortEdit->toolTip(), "From 1 to 65535");
}

TEST_F(SettingsFormTest, AMissingDownloadFolderIsMadeAtOK) {
    auto form = Open();
    // Neither "new" nor "Podcasts" exists yet, so OK must create both levels.
    Controls(*form).DLPathEdit->SetPath(QString::fromStdString(tmp / "new/Podcasts/"));
    OK(*form);
    EXPECT_EQ(form->result(), QDialog::Accepted);
    EXPECT_TRUE(FolderExists(tmp / "new/Podcasts"));
    // The stored path keeps the trailing slash as it was typed.
    EXPECT_EQ(Reread()->DLPathSetting.AsString(), tmp / "new/Podcasts/");
}

TEST_F(SettingsFormTest, AWebServerPortInUseIsRefused) {
    // Another program listens on a port of this computer.
    const int sock = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(sock, 0);
    // Value-initialized, so sin_port is 0 and bind() gets a free port from the system.
    // getsockname() then reads back which one, converted from network byte order.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(sock, 1), 0);
    socklen_t length = sizeof address;
    ASSERT_EQ(::getsockname(sock, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const int taken = ntohs(address.sin_port);

    // A stopped server cannot own the port, so the form has to probe it.
    web.active = false;
    auto form = Open();
    const Controls ui(*form);
    ui.WebServerCheck->setChecked(true);
    ui.WebServerPortEdit->setText(QString::number(taken));
    OK(*form);
    EXPECT_NE(form->result(), QDialog::Accepted);
    EXPECT_EQ(ui.PC->currentIndex(), 5);
    ASSERT_EQ(prompt.AskedSoFar().size(), 1u);
    EXPECT_NE(prompt.AskedSoFar()[0].text.find("cannot listen on port " + std::to_string(taken)),
              std::string::npos)
        << prompt.AskedSoFar()[0].text;
    // The refused OK saved nothing, so the setting is still off in memory.
    EXPECT_FALSE(settings.WebServerActiveSetting.AsBoolean());

    // The port the running server has is its own; a server turned off is not
    // asked about.
    web.active = true;
    web.port = taken;
    // Same form, OK again: the running server now holds that port, so it counts as its own and is
    // not probed.
    OK(*form);
    EXPECT_EQ(form->result(), QDialog::Accepted);
    ::close(sock);
    auto off = Open();
    // With the box unchecked no port is probed, so the prompt count stays at the one earlier
    // refusal.
    Controls(*off).WebServerCheck->setChecked(false);
    OK(*off);
    EXPECT_EQ(off->result(), QDialog::Accepted);
    EXPECT_EQ(prompt.AskedSoFar().size(), 1u);
}

} // namespace lumen
