#include "ui/settings/settings_form.h"

#include "ui_settings_form.h"

#include <QKeyEvent>
#include <QStandardItemModel>
#include <QValidator>
#include <exception>

#include "controls/settings_radio_group.h"
#include "core/gui/dialog_runner.h"
#include "core/gui/help_viewer.h"
#include "core/log_sink.h"
#include "core/nw_utils.h"
#include "core/user_prompt.h"
#include "core/web_link.h"
#include "engine/itunes.h"
#include "engine/lang.h"
#include "engine/settings_dm.h"
#include "engine/startup.h"
#include "engine/web/web_server.h"
#include "platform/autostart.h"
#include "platform/url_schemes.h"
#include "ui/form_settings.h"
#include "ui/guarded.h"
#include "ui/player/player_frame.h"

namespace lumen {

namespace {

// The after-download choices of AfterDownloadCombo.
constexpr int kKeepInFolder = 0;
constexpr int kAddToPlaylist = 1;
constexpr int kAddToITunes = 2;
constexpr int kMoveToPlayer = 3;

// Items that exist for the stored values of other systems but do nothing
// here: shown, and selected when stored, but not offered.
constexpr int kWinampPlayer = 2;

constexpr const char* kProtocolDescription = "podcast feeds";

// The port of the web server: digits only, 1 to 65535; an empty or zero text
// is left to be typed on.
class PortValidator : public QValidator {
public:
    using QValidator::QValidator;
    State validate(QString& input, int&) const override {
        if (input.isEmpty())
            return Intermediate;
        if (input.size() > 5)
            return Invalid;
        for (const QChar c : input)
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return Invalid;
        const int port = input.toInt();
        if (port > 65535)
            return Invalid;
        return port == 0 ? Intermediate : Acceptable;
    }
};

void DisableComboItem(QComboBox* combo, int index) {
    if (auto* model = qobject_cast<QStandardItemModel*>(combo->model()))
        if (QStandardItem* item = model->item(index))
            item->setEnabled(false);
}

} // namespace

// ---- the outside pieces

void SettingsModuleStore::LoadConnectors() {
    m_settings.Settings.LoadConnectors();
}

void SettingsModuleStore::Save() {
    m_settings.Settings.Save();
}

bool DesktopProtocolRegistry::IsProtocolOwner(const std::string& scheme, const std::string& command) {
    return ::lumen::IsProtocolOwner(scheme, command);
}

bool DesktopProtocolRegistry::RegisterProtocol(const std::string& scheme, const std::string& command,
                                               const std::string& description) {
    return ::lumen::RegisterProtocol(scheme, command, description);
}

bool TWebServerStatus::GetActive() const {
    return m_server.GetActive();
}

int TWebServerStatus::Port() const {
    return m_server.Port();
}

void PlayerFrameMediaList::RebuildMediaList() {
    m_frame.RebuildMediaList();
}

// ---- the dialog

TSettingsForm::TSettingsForm(const SettingsFormDeps& deps, TNWBabelServer* server, QWidget* parent)
    : QDialog(parent),
      Texts("Texts",
            {"Either the web server isn't on at the moment, or you've changed the port setting.\\nEnsure "
             "that you've enabled the server, close the settings window, reopen it and\\nclick this button "
             "again to open the web server!",
             "Error"}),
      WarningTexts("WarningTexts", {"Lumenvale could not change whether it starts when you log in:\\n",
                                    "The settings could not be saved:\\n", "Settings"}),
      ui(std::make_unique<Ui::TSettingsForm>()), m_settings(deps.settings ? *deps.settings : SettingsDM()),
      m_ownStore(deps.store ? nullptr : std::make_unique<SettingsModuleStore>(m_settings)),
      m_ownProtocols(deps.protocols ? nullptr : std::make_unique<DesktopProtocolRegistry>()),
      m_ownAutostart(deps.autostart ? nullptr : std::make_unique<XdgAutostart>()),
      m_store(deps.store ? *deps.store : *m_ownStore),
      m_protocols(deps.protocols ? *deps.protocols : *m_ownProtocols),
      m_autostart(deps.autostart ? *deps.autostart : *m_ownAutostart), m_webServer(deps.webServer),
      m_mediaList(deps.mediaList),
      m_programFile(deps.programFile.empty() ? GetProgramFileName() : deps.programFile),
      m_babel(this, "TSettingsForm", server) {
    MediaLibraryBridge& library = deps.mediaLibrary ? *deps.mediaLibrary : GetMediaLibraryBridge();
    m_libraryAvailable = library.IsAvailable();
    ui->setupUi(this);
    m_babel.Owner().Targets.AddTextContainer(Texts);
    m_babel.Owner().Targets.AddTextContainer(WarningTexts);
    // A translation may give the items anew; the unavailable ones stay unavailable.
    m_babel.Babel().OnAfterTranslation = [this](TNWBabel&) { MarkUnavailableItems(); };
    m_babel.Loaded();
    MarkUnavailableItems();
    BindSettings(this, m_settings);

    // A dialog border with the system menu only.
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    // The panels share one place; the tallest keeps it, so the page does not
    // jump when the choice changes.
    for (QWidget* panel : {ui->WMPPanel, ui->iTunesPanel, ui->MoverPanel}) {
        QSizePolicy policy = panel->sizePolicy();
        policy.setRetainSizeWhenHidden(true);
        panel->setSizePolicy(policy);
    }
    ui->WebServerPortEdit->setValidator(new PortValidator(ui->WebServerPortEdit));
    ui->WebServerPortEdit->installEventFilter(this);

    // The dialog closes as confirmed whatever a step of OK met.
    connect(ui->OKBtn, &QPushButton::clicked, this, [this] {
        RunGuarded([this] { OKBtnClick(); });
        accept();
    });
    connect(ui->AvbrytBtn, &QPushButton::clicked, this, &TSettingsForm::reject);
    connect(ui->HelpBtn, &QPushButton::clicked, this, [this] { RunGuarded([this] { HelpBtnClick(); }); });
    // The user's choice only: the setting-driven changes at creation come
    // through currentIndex.
    connect(ui->AfterDownloadCombo, &QComboBox::activated, this, [this] { AfterDownloadComboChange(true); });
    connect(ui->WMPSinglePlaylistRadio, &QRadioButton::clicked, this,
            &TSettingsForm::WMPSinglePlaylistRadioClick);
    connect(ui->WMPMultiPlaylistRadio, &QRadioButton::clicked, this,
            &TSettingsForm::WMPMultiPlaylistRadioClick);
    connect(ui->iTunesSinglePlaylistRadio, &QRadioButton::clicked, this,
            &TSettingsForm::iTunesSinglePlaylistRadioClick);
    connect(ui->iTunesMultiPlaylistRadio, &QRadioButton::clicked, this,
            &TSettingsForm::iTunesMultiPlaylistRadioClick);
    connect(ui->OpenWebBtn, &QPushButton::clicked, this,
            [this] { RunGuarded([this] { OpenWebBtnClick(); }); });

    FormCreate();
}

TSettingsForm::~TSettingsForm() = default;

void TSettingsForm::MarkUnavailableItems() {
    if (!m_libraryAvailable)
        DisableComboItem(ui->AfterDownloadCombo, kAddToITunes);
    for (TNWSettingsRadioGroup* group : {ui->MP3PlayerRadio, ui->OtherPlayerRadio})
        if (QAbstractButton* winamp = group->Button(kWinampPlayer))
            winamp->setEnabled(false);
}

void TSettingsForm::FormCreate() {
    ui->PC->setCurrentIndex(0);
    ui->AutoStartCheck->setChecked(IsAutoStartOn());
    m_store.LoadConnectors();
    ui->DefRefreshEdit->SetValue(m_settings.DefaultRefreshIntervalHoursSetting.AsInteger());

    const bool wmpSingle = m_settings.WMPSinglePlaylistSetting.AsBoolean();
    ui->WMPSinglePlaylistRadio->setChecked(wmpSingle);
    ui->WMPMultiPlaylistRadio->setChecked(!wmpSingle);
    const bool iTunesSingle = m_settings.iTunesSinglePlaylistSetting.AsBoolean();
    ui->iTunesSinglePlaylistRadio->setChecked(iTunesSingle);
    ui->iTunesMultiPlaylistRadio->setChecked(!iTunesSingle);

    int choice = kKeepInFolder;
    if (m_settings.WMPAddToWindowsMediaPlayerSetting.AsBoolean())
        choice = kAddToPlaylist;
    else if (m_settings.iTunesAddToiTunesSetting.AsBoolean())
        choice = kAddToITunes;
    else if (m_settings.MoverDoMoveSetting.AsBoolean())
        choice = kMoveToPlayer;
    ui->AfterDownloadCombo->setCurrentIndex(choice);
    AfterDownloadComboChange(false);

    m_protocolCommand = ProtocolCommand();
    ui->ProtoPcastCheck->setChecked(m_protocols.IsProtocolOwner("pcast", m_protocolCommand));
    ui->ProtoPodcastCheck->setChecked(m_protocols.IsProtocolOwner("podcast", m_protocolCommand));
}

void TSettingsForm::AfterDownloadComboChange(bool byUser) {
    const int choice = ui->AfterDownloadCombo->currentIndex();
    ui->WMPPanel->setVisible(choice == kAddToPlaylist);
    ui->iTunesPanel->setVisible(choice == kAddToITunes);
    ui->MoverPanel->setVisible(choice == kMoveToPlayer);
    // Taken over at OK, so Cancel leaves the three options as they were.
    if (byUser)
        m_afterDownloadChosen = true;
}

void TSettingsForm::ApplyAfterDownloadChoice() {
    m_settings.iTunesAddToiTunesSetting.SetAsBoolean(!ui->iTunesPanel->isHidden());
    m_settings.WMPAddToWindowsMediaPlayerSetting.SetAsBoolean(!ui->WMPPanel->isHidden());
    m_settings.MoverDoMoveSetting.SetAsBoolean(!ui->MoverPanel->isHidden());
}

// The radios of a playlist panel: one playlist by name, or one per podcast.
void TSettingsForm::PlaylistRadioClick(QRadioButton* single, QRadioButton* perPodcast, QWidget* nameEdit,
                                       bool singleChosen) {
    single->setChecked(singleChosen);
    perPodcast->setChecked(!singleChosen);
    nameEdit->setEnabled(singleChosen);
}

void TSettingsForm::WMPSinglePlaylistRadioClick() {
    PlaylistRadioClick(ui->WMPSinglePlaylistRadio, ui->WMPMultiPlaylistRadio, ui->WMPPlayListEdit, true);
}

void TSettingsForm::WMPMultiPlaylistRadioClick() {
    PlaylistRadioClick(ui->WMPSinglePlaylistRadio, ui->WMPMultiPlaylistRadio, ui->WMPPlayListEdit, false);
}

void TSettingsForm::iTunesSinglePlaylistRadioClick() {
    PlaylistRadioClick(ui->iTunesSinglePlaylistRadio, ui->iTunesMultiPlaylistRadio, ui->iTunesPlayListEdit,
                       true);
}

void TSettingsForm::iTunesMultiPlaylistRadioClick() {
    PlaylistRadioClick(ui->iTunesSinglePlaylistRadio, ui->iTunesMultiPlaylistRadio, ui->iTunesPlayListEdit,
                       false);
}

bool TSettingsForm::WebServerPortEditKeyPress(const QKeyEvent& key) const {
    const QString text = key.text();
    if (text.isEmpty() || (key.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)))
        return false;
    for (const QChar c : text)
        if (!c.isPrint())
            return false; // backspace, delete, return, tab ...
    for (const QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return true;
    return false;
}

bool TSettingsForm::eventFilter(QObject* watched, QEvent* event) {
    if (watched == ui->WebServerPortEdit && event->type() == QEvent::KeyPress &&
        WebServerPortEditKeyPress(static_cast<const QKeyEvent&>(*event)))
        return true;
    return QDialog::eventFilter(watched, event);
}

void TSettingsForm::OpenWebBtnClick() {
    const bool listening = m_webServer && m_webServer->GetActive();
    if (listening && ui->WebServerCheck->isChecked() &&
        ui->WebServerPortEdit->text() == QString::number(m_webServer->Port())) {
        OpenWebAddress("http://localhost:" + std::to_string(m_webServer->Port()) + "/");
        return;
    }
    Texts.MessageBoxByIndex(0, 1, MB_ICONWARNING);
}

void TSettingsForm::HelpBtnClick() {
    ShowHelpTopic("HTML\\settings.html");
}

bool TSettingsForm::IsAutoStartOn() {
    try {
        return m_autostart.isOn();
    } catch (...) {
        return false;
    }
}

void TSettingsForm::ShowWarning(int textIndex, const std::string& reason) {
    LogValues({"Exception", reason});
    WarningTexts.MessageBox(WarningTexts.GetText(textIndex) + reason, WarningTexts.GetText(2),
                            MB_ICONWARNING);
}

void TSettingsForm::OKBtnClick() {
    // 1. Autostart: touched only when the box and the entry differ. A failure
    // is shown and the other steps still run.
    try {
        const bool wanted = ui->AutoStartCheck->isChecked();
        const bool on = IsAutoStartOn();
        if (wanted && !on)
            m_autostart.enable({m_programFile, "/mini"});
        else if (!wanted && on)
            m_autostart.disable();
    } catch (const std::exception& e) {
        ShowWarning(0, e.what());
    }

    // 2. and 3.
    m_settings.DefaultRefreshIntervalHoursSetting.SetAsInteger(ui->DefRefreshEdit->Value());
    m_settings.WMPSinglePlaylistSetting.SetAsBoolean(ui->WMPSinglePlaylistRadio->isChecked());
    m_settings.iTunesSinglePlaylistSetting.SetAsBoolean(ui->iTunesSinglePlaylistRadio->isChecked());
    if (m_afterDownloadChosen)
        ApplyAfterDownloadChoice();

    // 4. The controls into their settings, then the file. A port edit left
    // empty or at 0 keeps the stored port. The values stay in memory when the
    // file cannot be written; the next save takes them.
    if (!ui->WebServerPortEdit->hasAcceptableInput())
        ui->WebServerPortEdit->setText(QString::number(m_settings.WebServerPortSetting.AsInteger()));
    SaveFormSettings(this);
    try {
        m_store.Save();
    } catch (const std::exception& e) {
        ShowWarning(1, e.what());
    }

    // 5.
    if (m_mediaList)
        RunGuarded([this] { m_mediaList->RebuildMediaList(); });

    // 6. An unchecked box leaves the association as it is.
    RunGuarded([this] {
        if (ui->ProtoPcastCheck->isChecked() &&
            !m_protocols.RegisterProtocol("pcast", m_protocolCommand, kProtocolDescription))
            LogValues({"Cannot register the protocol", "pcast"});
        if (ui->ProtoPodcastCheck->isChecked() &&
            !m_protocols.RegisterProtocol("podcast", m_protocolCommand, kProtocolDescription))
            LogValues({"Cannot register the protocol", "podcast"});
    });
}

bool ShowSettings(QWidget* parent, const SettingsFormDeps& deps) {
    TSettingsForm form(deps, HasLang() ? &Lang().BabelSrv : nullptr, parent);
    return GetDialogRunner().RunModal(form) == QDialog::Accepted;
}

} // namespace lumen
