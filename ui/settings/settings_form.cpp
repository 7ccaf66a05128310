// The settings dialog: its pages of bound controls, and the options with code
// of their own.
#include "ui/settings/settings_form.h"

#include "ui_settings_form.h"

#include <QKeyEvent>
#include <QLabel>
#include <QStandardItemModel>
#include <QValidator>
#include <exception>
#include <iterator>

#include "controls/settings_caption_edits.h"
#include "controls/settings_radio_group.h"
#include "controls/spin_edit.h"
#include "core/gui/dialog_runner.h"
#include "core/gui/help_key.h"
#include "core/gui/help_viewer.h"
#include "core/log_sink.h"
#include "core/nw_utils.h"
#include "core/user_prompt.h"
#include "core/web_link.h"
#include "engine/itunes.h"
#include "engine/lang.h"
#include "engine/settings_dm.h"
#include "engine/startup.h"
#include "platform/autostart.h"
#include "platform/port_probe.h"
#include "platform/url_schemes.h"
#include "ui/dialogs/dl_unwriteable_form.h"
#include "ui/form_settings.h"
#include "ui/guarded.h"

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

constexpr int kLowestPort = 1;
constexpr int kHighestPort = 65535;

// The port of the web server: digits only, 1 to 65535. A number outside the
// range stays as typed (no digit is cut) and is refused at OK.
class PortValidator : public QValidator {
public:
    using QValidator::QValidator;
    State validate(QString& input, int&) const override {
        if (input.isEmpty())
            return Intermediate;
        if (input.size() > 9)
            return Invalid;
        for (const QChar c : input)
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return Invalid;
        const int port = input.toInt();
        return port >= kLowestPort && port <= kHighestPort ? Acceptable : Intermediate;
    }
};

// A label or check box text as a field's name: no access key, no colon.
QString NameOf(const QWidget* widget) {
    QString text;
    if (const auto* label = qobject_cast<const QLabel*>(widget))
        text = label->text();
    else if (const auto* button = qobject_cast<const QAbstractButton*>(widget))
        text = button->text();
    QString name = WithoutAccessKeys(text).trimmed();
    if (name.endsWith(QLatin1Char(':')))
        name.chop(1);
    return name.trimmed();
}

// The name of a field between its leading and trailing texts ("Protect
// against podcast floods of more than … episodes").
QString FieldName(const QWidget* before, const QWidget* after) {
    QStringList parts;
    for (const QWidget* widget : {before, after})
        if (widget && !NameOf(widget).isEmpty())
            parts << NameOf(widget);
    if (!before && !parts.isEmpty())
        parts.prepend(QString());
    return parts.join(QString::fromUtf8(" \u2026 ")).trimmed();
}

// The text of a port edit as a port, 0 when it is none.
int PortOf(const QLineEdit* edit) {
    return edit->hasAcceptableInput() ? edit->text().toInt() : 0;
}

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
      InputTexts(
          "InputTexts",
          {"\"%1\" takes a whole number from %2 to %3.", "From %1 to %2",
           "Choose the folder where downloaded episodes are stored.",
           "The backup of the history is on: choose the folder for it, or turn the backup off.",
           "This folder cannot be created:\\n%1", "Lumenvale cannot write to this folder:\\n%1",
           "The web server cannot listen on port %1 (%2).\\nChoose another port, or turn the server off.",
           "Settings"}),
      LibraryTexts("LibraryTexts",
                   {"The music library cannot be reached: this desktop session has no session bus.",
                    "The music library cannot be used: Rhythmbox is not installed.",
                    "Finished files stay in the downloads folder and are listed on the Player page only."}),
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
    m_libraryState = library.Availability();
    ui->setupUi(this);
    m_babel.Owner().Targets.AddTextContainer(Texts);
    m_babel.Owner().Targets.AddTextContainer(WarningTexts);
    m_babel.Owner().Targets.AddTextContainer(InputTexts);
    m_babel.Owner().Targets.AddTextContainer(LibraryTexts);
    // A translation may give the items anew; the unavailable ones stay unavailable.
    m_babel.Babel().OnAfterTranslation = [this](TNWBabel&) {
        MarkUnavailableItems();
        ShowMusicLibraryNote();
        ShowRanges();
    };
    m_babel.Loaded();
    MarkUnavailableItems();
    ShowRanges();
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
    // A number outside the range shows in the error colour, as in the number fields.
    connect(ui->WebServerPortEdit, &QLineEdit::textChanged, this, [edit = ui->WebServerPortEdit] {
        QPalette shown = edit->parentWidget()->palette();
        if (!edit->text().isEmpty() && !edit->hasAcceptableInput())
            shown.setColor(QPalette::Text, QColor(kInvalidNumberColor));
        edit->setPalette(shown);
    });

    // A value that cannot work keeps the dialog open on it; past that check
    // the dialog closes as confirmed whatever a step of OK met.
    connect(ui->OKBtn, &QPushButton::clicked, this, [this] {
        bool valid = false;
        RunGuarded([&] { valid = CheckInput(); });
        if (!valid)
            return;
        RunGuarded([this] { OKBtnClick(); });
        accept();
    });
    connect(ui->AvbrytBtn, &QPushButton::clicked, this, &TSettingsForm::reject);
    connect(ui->HelpBtn, &QPushButton::clicked, this, [this] { RunGuarded([this] { HelpBtnClick(); }); });
    BindHelpKey(*this, *ui->HelpBtn);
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
    if (m_libraryState != MediaLibraryState::Available) {
        DisableComboItem(ui->AfterDownloadCombo, kAddToITunes);
        const int reason = m_libraryState == MediaLibraryState::NoSessionBus ? 0 : 1;
        ui->AfterDownloadCombo->setItemData(
            kAddToITunes, QString::fromStdString(LibraryTexts.GetText(reason)), Qt::ToolTipRole);
    }
    for (TNWSettingsRadioGroup* group : {ui->MP3PlayerRadio, ui->OtherPlayerRadio})
        if (QAbstractButton* winamp = group->Button(kWinampPlayer))
            winamp->setEnabled(false);
}

// A stored hand-off to a music library that cannot take files is kept, and
// shown with the reason and where the files go instead.
void TSettingsForm::ShowMusicLibraryNote() {
    QLabel* note = ui->MusicLibraryNoteLabel;
    const bool cannotWork = m_libraryState != MediaLibraryState::Available &&
                            ui->AfterDownloadCombo->currentIndex() == kAddToITunes;
    if (cannotWork)
        note->setText(ui->AfterDownloadCombo->itemData(kAddToITunes, Qt::ToolTipRole).toString() +
                      QLatin1Char('\n') + QString::fromStdString(LibraryTexts.GetText(2)));
    note->setVisible(cannotWork);
}

QString TSettingsForm::InputText(int index) const {
    return QString::fromStdString(InputTexts.GetText(index));
}

// Every number field says its range in its tool tip.
void TSettingsForm::ShowRanges() {
    for (TNWSpinEdit* edit : findChildren<TNWSpinEdit*>())
        if (edit->Bounded())
            edit->setToolTip(
                InputText(1).arg(QString::number(edit->MinValue()), QString::number(edit->MaxValue())));
    ui->WebServerPortEdit->setToolTip(
        InputText(1).arg(QString::number(kLowestPort), QString::number(kHighestPort)));
}

bool TSettingsForm::Refuse(QWidget* field, const QString& message) {
    for (int page = 0; page < ui->PC->count(); ++page)
        if (ui->PC->widget(page)->isAncestorOf(field))
            ui->PC->setCurrentIndex(page);
    field->setFocus(Qt::OtherFocusReason);
    if (auto* spin = qobject_cast<QAbstractSpinBox*>(field))
        spin->selectAll();
    else if (auto* line = qobject_cast<QLineEdit*>(field))
        line->selectAll();
    GetUserPrompt().MessageBox(message.toStdString(), InputTexts.GetText(7), MB_ICONWARNING);
    return false;
}

// A folder that is named, exists or can be made, and takes a new file.
bool TSettingsForm::CheckFolder(TNWSettingsCaptionPathEdit* edit, int emptyText) {
    QWidget* field = edit->Edit();
    const std::string folder = edit->Path().trimmed().toStdString();
    if (folder.empty())
        return Refuse(field, InputText(emptyText));
    if (!ForceFolders(folder))
        return Refuse(field, InputText(4).arg(QString::fromStdString(folder)));
    if (!IsFolderWritable(folder))
        return Refuse(field, InputText(5).arg(QString::fromStdString(folder)));
    return true;
}

bool TSettingsForm::CheckInput() {
    // In the order of the pages, each page's fields from the top.
    const struct {
        TNWSpinEdit* edit;
        QWidget* before;
        QWidget* after;
    } numbers[] = {
        {ui->AutoDeleteDaysEdit, ui->AutoDeleteActiveCheck, ui->AutoDeleteDaysLabel},
        {ui->MaxAgeEdit, ui->MaxAgeLabel, ui->MaxAgeDaysLabel},
        {ui->DefRefreshEdit, ui->DefRefreshLabel, ui->DefRefreshHoursLabel},
        {ui->FloodLimitEdit, ui->FloodProtectionCheck, ui->FloodLimitLabel},
        {ui->LimitDownloadsEdit, ui->LimitDownloadsLabel, ui->LimitDownloadsRecordsLabel},
        {ui->LimitHistoryEdit, ui->LimitHistoryLabel, ui->LimitHistoryRecordsLabel},
        {ui->CheckersEdit, nullptr, ui->CheckersLabel},
        {ui->DownloadersEdit, nullptr, ui->DownloadersLabel},
    };
    const auto numberOK = [&](const auto& n) {
        // A field the user cannot change cannot be mended there.
        if (n.edit->HasValidValue() || !n.edit->isEnabled())
            return true;
        return Refuse(n.edit,
                      InputText(0).arg(FieldName(n.before, n.after), QString::number(n.edit->MinValue()),
                                       QString::number(n.edit->MaxValue())));
    };

    // General.
    if (ui->BackupHistoryCheck->isChecked() && !CheckFolder(ui->BackupPathEdit, 3))
        return false;
    if (!numberOK(numbers[0]))
        return false;
    // Downloads.
    if (!CheckFolder(ui->DLPathEdit, 2))
        return false;
    for (std::size_t i = 1; i < std::size(numbers); ++i)
        if (!numberOK(numbers[i]))
            return false;
    // Web server.
    QLineEdit* portEdit = ui->WebServerPortEdit;
    const int port = PortOf(portEdit);
    if (port == 0)
        return Refuse(portEdit,
                      InputText(0).arg(FieldName(ui->WebServerCheck, nullptr), QString::number(kLowestPort),
                                       QString::number(kHighestPort)));
    if (ui->WebServerCheck->isChecked()) {
        // The running server's own port is taken by itself. Without word of
        // the server, an unchanged port of a server that is on counts as its.
        const bool ours = m_webServer ? m_webServer->GetActive() && m_webServer->Port() == port
                                      : m_settings.WebServerActiveSetting.AsBoolean() &&
                                            m_settings.WebServerPortSetting.AsInteger() == port;
        std::string reason;
        if (!ours && !CanListenOnPort(port, m_settings.WebServerAllInterfacesSetting.AsBoolean(), reason))
            return Refuse(portEdit, InputText(6).arg(QString::number(port), QString::fromStdString(reason)));
    }
    return true;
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
    ShowMusicLibraryNote();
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

    // 4. The controls into their settings, then the file. The values stay in
    // memory when the file cannot be written; the next save takes them.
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
