#pragma once
// The settings dialog: seven pages of options, most of them controls bound to
// their settings (shown at creation, written at OK), and a few with code of
// their own: autostart at log-in (platform/autostart.h), the default check
// interval, the two playlist choices, the after-download choice that sets three
// exclusive options, and the pcast:/podcast: associations.
//
// OK first checks that every value can work: each number lies within its
// field's range (shown in its tool tip), the download folder is named and can
// be created and written to, a backup that is on has such a folder too, and a
// web server that is on can listen on its port. The first value that cannot
// work keeps the dialog open on its page and field with a message that names
// it (InputTexts); nothing is saved.
//
// Then, in order: the autostart entry (only when the box and the entry differ),
// the interval, the playlist choices, the after-download choice (when the user
// made one), the controls into their settings and "settings.xml", the media
// list rebuilt, the checked protocols registered. A step that fails is shown
// (autostart, saving) or logged (the rest) and the later steps still run; the
// dialog then closes as confirmed.
//
// The main window's settings action (web: its web server's WebServerControl,
// whose GetActive and Port "Open in web browser" asks; media: its player
// page's MediaListOwner):
//   if (ShowSettings(this, {.webServer = &web, .mediaList = &media})) {
//       webServer.SetPort(SettingsDM().WebServerPortSetting.AsInteger());
//       webServer.SetActive(SettingsDM().WebServerActiveSetting.AsBoolean());
//       SetupTorrentWatch();   // as at the window's creation
//   }
// Main thread only.
#include <QDialog>
#include <memory>
#include <string>

#include "core/gui/qt_babel.h"
#include "core/text_container.h"
#include "engine/itunes.h"
#include "ui/web_server_control.h"

class QAbstractButton;
class QComboBox;
class QKeyEvent;
class QLineEdit;
class QRadioButton;

namespace Ui {
class TSettingsForm;
}

namespace lumen {

class Autostart;
class TNWBabelServer;
class TNWSpinEdit;
class TNWSettingsCaptionPathEdit;
class TSettingsDM;

// ---- What the dialog reaches outside itself

// The settings store: its bound controls take their values (LoadConnectors)
// and the file is written (Save).
class SettingsStore {
public:
    virtual ~SettingsStore() = default;
    virtual void LoadConnectors() = 0;
    virtual void Save() = 0;
};

// The store of a settings module.
class SettingsModuleStore : public SettingsStore {
public:
    explicit SettingsModuleStore(TSettingsDM& settings) : m_settings(settings) {}
    void LoadConnectors() override;
    void Save() override;

private:
    TSettingsDM& m_settings;
};

// The URL scheme associations (platform/url_schemes.h).
class ProtocolRegistry {
public:
    virtual ~ProtocolRegistry() = default;
    virtual bool IsProtocolOwner(const std::string& scheme, const std::string& command) = 0;
    virtual bool RegisterProtocol(const std::string& scheme, const std::string& command,
                                  const std::string& description) = 0;
};

// The desktop's associations of this user.
class DesktopProtocolRegistry : public ProtocolRegistry {
public:
    bool IsProtocolOwner(const std::string& scheme, const std::string& command) override;
    bool RegisterProtocol(const std::string& scheme, const std::string& command,
                          const std::string& description) override;
};

// The player page's media list, rebuilt after OK (auto-delete and the folders
// may have changed).
class MediaListOwner {
public:
    virtual ~MediaListOwner() = default;
    virtual void RebuildMediaList() = 0;
};

// Every member may stay unset: nullptr settings is SettingsDM(), store the
// settings module's, protocols the desktop's, autostart the XDG entry of this
// user, the music library the installed bridge (GetMediaLibraryBridge(): the
// hand-off to it is offered when it answers; otherwise its item says why, and
// when it is the stored choice a note below it says where finished files go
// instead; the stored choice is kept); without a web server "Open in
// web browser" warns, without a media list nothing is rebuilt. programFile:
// the program the autostart entry starts ("" is this program).
struct SettingsFormDeps {
    TSettingsDM* settings = nullptr;
    SettingsStore* store = nullptr;
    ProtocolRegistry* protocols = nullptr;
    Autostart* autostart = nullptr;
    const WebServerControl* webServer = nullptr;
    MediaListOwner* mediaList = nullptr;
    MediaLibraryBridge* mediaLibrary = nullptr;
    std::string programFile;
};

class TSettingsForm : public QDialog {
    Q_OBJECT

public:
    // server: the language module's (nullptr: English).
    TSettingsForm(const SettingsFormDeps& deps, TNWBabelServer* server, QWidget* parent = nullptr);
    ~TSettingsForm() override;

    // The handlers.
    void FormCreate();
    void OKBtnClick();
    // True when every value can work (see above); otherwise shows the first
    // that cannot and keeps the dialog open on it.
    bool CheckInput();
    void HelpBtnClick();
    // byUser: the user chose the item (the combo's "activated"); otherwise
    // only the panels follow.
    void AfterDownloadComboChange(bool byUser);
    void WMPSinglePlaylistRadioClick();
    void WMPMultiPlaylistRadioClick();
    void iTunesSinglePlaylistRadioClick();
    void iTunesMultiPlaylistRadioClick();
    // True when the key is discarded: a typed character other than a digit.
    // Editing keys (backspace, delete, arrows, selection, clipboard) pass; the
    // edit's validator keeps the number within 1 to 65535.
    bool WebServerPortEditKeyPress(const QKeyEvent& key) const;
    void OpenWebBtnClick();
    bool IsAutoStartOn();

    // The command of the URL scheme associations (ProtocolCommand()).
    const std::string& ProtocolCommandText() const { return m_protocolCommand; }

    // 0 the web server warning, 1 its caption.
    TNWTextContainer Texts;
    // 0 a failed autostart change, 1 a failed save (the reason is appended to
    // each), 2 their caption.
    TNWTextContainer WarningTexts;
    // The values OK refuses: 0 a number outside its range ("%1" the field,
    // "%2" to "%3" the range), 1 the range as a number field's tool tip, 2 no
    // download folder, 3 a backup without a folder, 4 a folder that cannot be
    // created, 5 one that cannot be written to ("%1" the folder), 6 a port the
    // web server cannot listen on ("%1" the port, "%2" the reason), 7 their
    // caption.
    TNWTextContainer InputTexts;
    // Why the music library cannot take files (the tool tip of its item): 0 no
    // session bus, 1 Rhythmbox not installed; 2 where finished files go
    // instead, shown below the choice when it is the stored one.
    TNWTextContainer LibraryTexts;

    // The widgets, named as the translation file addresses them.
    std::unique_ptr<Ui::TSettingsForm> ui;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void MarkUnavailableItems();
    void ShowMusicLibraryNote();
    void ShowRanges();
    // Shows the field's page, focuses it and says what is wrong; false.
    bool Refuse(QWidget* field, const QString& message);
    bool CheckFolder(TNWSettingsCaptionPathEdit* edit, int emptyText);
    QString InputText(int index) const;
    void ApplyAfterDownloadChoice();
    void PlaylistRadioClick(QRadioButton* single, QRadioButton* perPodcast, QWidget* nameEdit,
                            bool singleChosen);
    void ShowWarning(int textIndex, const std::string& reason);

    TSettingsDM& m_settings;
    std::unique_ptr<SettingsStore> m_ownStore;
    std::unique_ptr<ProtocolRegistry> m_ownProtocols;
    std::unique_ptr<Autostart> m_ownAutostart;
    SettingsStore& m_store;
    ProtocolRegistry& m_protocols;
    Autostart& m_autostart;
    const WebServerControl* m_webServer;
    MediaListOwner* m_mediaList;
    std::string m_programFile;
    std::string m_protocolCommand;
    bool m_afterDownloadChosen = false;
    // What the music library answered when the dialog opened.
    MediaLibraryState m_libraryState = MediaLibraryState::NotInstalled;
    QtFormTranslator m_babel;
};

// The settings action: the dialog over parent, run modally through the dialog
// runner with the language module's translation, and released. True when it
// closed with OK; the caller then applies the web server and torrent settings
// (above).
bool ShowSettings(QWidget* parent, const SettingsFormDeps& deps = {});

} // namespace lumen
