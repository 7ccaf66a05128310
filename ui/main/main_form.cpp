// The main window: its widgets and bars, its creation steps (engine parts
// started in order), its status pump, tray and language menu, the close that
// hides, and the one shutdown request with its steps.
#include "ui/main/main_form.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QMenu>
#include <QMetaObject>
#include <QSessionManager>
#include <QSortFilterProxyModel>
#include <QStatusBar>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cctype>

#include "controls/menu_bar.h"
#include "core/clock.h"
#include "core/gui/form_state_saver.h"
#include "core/gui/guarded.h"
#include "core/gui/qt_babel.h"
#include "core/log_sink.h"
#include "core/main_thread.h"
#include "core/nw_utils.h"
#include "core/program_files.h"
#include "core/shutdown_flag.h"
#include "engine/common_helpers.h"
#include "engine/engine.h"
#include "engine/settings_dm.h"
#include "ui/dialogs/handle_flood_form.h"
#include "ui/dialogs/tips_form.h"
#include "ui/feed_url_drop.h"
#include "ui/form_settings.h"
#include "ui/icons/app_icons.h"
#include "ui/main/action_enabler.h"
#include "ui/main/language_list.h"
#include "ui/main/main_actions.h"
#include "ui/main/main_form_access.h"
#include "ui/main/main_form_actions_host.h"
#include "ui/main/main_pump.h"
#include "ui/main/removable_drive_move_form.h"
#include "ui/main/tray_host.h"
#include "ui/main/tray_popup.h"
#include "ui/trees/downloads_model.h"
#include "ui/trees/episodes_model.h"
#include "ui/trees/feeds_model.h"
#include "ui/trees/tree_view.h"
#include "ui/wizard/import_form.h"
#include "ui_main_form.h"

namespace lumen {

namespace {

int g_topLoopLevel = 1;

// Our dialogs never nest deeper; a widget that refuses to close must not
// keep the shutdown looping.
constexpr int kMaxModalRejects = 32;

// The modal window on top, as Qt counts it, else any modal window that
// shows: Qt forgets the modality of a window that it makes again (as when
// the embedded browser joins a dialog), whose loop runs on all the same.
QWidget* OpenModalWindow() {
    if (QWidget* modal = QApplication::activeModalWidget())
        return modal;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->isModal())
            return w;
    return nullptr;
}

std::string Lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

void SaveTreeState(TreeView* tree, TNWSettingBinary& setting) {
    // A tree without columns (no model yet) keeps the stored state.
    if (tree->model() && tree->header()->count() > 0)
        tree->SaveTreeState(setting);
}

} // namespace

void TMainForm::SetTopLoopLevel(int level) {
    g_topLoopLevel = level;
}

TMainForm::TMainForm(MainFormParts parts, QWidget* parent)
    : QMainWindow(parent), Texts("Texts", MainFormTextsDefaults()), ui(std::make_unique<Ui::TMainForm>()),
      m_parts(std::move(parts)) {
    if (!m_parts.settings)
        throw std::logic_error("TMainForm needs the settings module");
    ui->setupUi(this);
    MarkNotTranslated(this); // the title is the product's
    ui->MainMenu1->setNativeMenuBar(false);
    ui->MainMenu1->hide();
    statusBar()->setSizeGripEnabled(true);
    BindSettings(this, *m_parts.settings);
    Saver = new TNWFormStateSaver(this, &m_parts.settings->FormStateSetting, false, false);
    Saver->setObjectName(QStringLiteral("Saver"));
    m_torrentWatch = new TorrentWatch(this);
    m_torrentWatch->setObjectName(QStringLiteral("TorrentScanner"));
    connect(m_torrentWatch, &TorrentWatch::scanDue, this, guarded([this] {
                if (m_shutdownRequested || !m_parts.settings->TorrentsActiveSetting.AsBoolean())
                    return;
                if (m_parts.scanTorrentFolder)
                    m_parts.scanTorrentFolder();
            }));
    connect(ui->LogClearBtn, &QPushButton::clicked, ui->LogMemo, &QPlainTextEdit::clear);
    if (m_parts.tray)
        connect(m_parts.tray, &TrayHost::activated, this, guarded([this] { OpenActionExecute(); }));
    // Session end: the session manager gets its answer at once and is never
    // asked to cancel; the sequence runs from the main loop.
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        connect(app, &QGuiApplication::commitDataRequest, this,
                guarded([this](QSessionManager&) { RequestShutdown(); }));
    // The actions' sides of the trees and the pump read them on every call:
    // nothing is selected before the lists have models, the engine is idle
    // before the pump runs.
    m_treesAccess = std::make_unique<MainFormTrees>(*ui->FeedsVT, *ui->EpisodesVT, *ui->DownloadsVT);
    m_pumpAccess = std::make_unique<MainFormPump>([this] { return m_pump.get(); });
    m_actionsHost =
        std::make_unique<MainFormActionsHost>(*this, *m_treesAccess, *m_pumpAccess, m_parts.webServer);
    m_actionsHost->importWizard = [this] { ShowImportWizard(this, RunningEngine().Subs()); };
    // An address dropped on the subscriptions list opens the add-feed dialog.
    auto* urlDrop = new TURLDropTarget(this);
    urlDrop->setObjectName(QStringLiteral("URLDrop"));
    ConnectFeedURLDrop(*urlDrop, [this](const std::string& url) {
        if (m_actions)
            m_actions->AddFeedWithURL(url);
    });
    urlDrop->SetTarget(ui->FeedsVT);
    // Before the actions, which fill it.
    TrayPopup = new TTrayPopup(QString::fromStdString(GetProductName()), this);
    m_actions = new TMainActions(*this, m_parts.actionsHost ? *m_parts.actionsHost : *m_actionsHost);
    connect(ui->PC, &QTabWidget::currentChanged, m_actions,
            [this] { RunGuarded([this] { m_actions->PCChange(); }); });
    m_translator = std::make_unique<QtFormTranslator>(this, "TMainForm", m_parts.babelServer);
    m_translator->Owner().Targets.AddTextContainer(Texts);
    m_translator->Loaded();
}

TMainForm::~TMainForm() {
    // Before the host goes: the sheets' removal below still signals.
    delete m_actions;
}

QTabWidget* TMainForm::PC() const {
    return ui->PC;
}
TMenuBar* TMainForm::MB() const {
    return ui->MB;
}
QMenuBar* TMainForm::MainMenu1() const {
    return ui->MainMenu1;
}
QMenu* TMainForm::LangMenu() const {
    return ui->LangMenu;
}
QWidget* TMainForm::MenuTB() const {
    return ui->MenuTB;
}
TreeView* TMainForm::FeedsVT() const {
    return ui->FeedsVT;
}
TreeView* TMainForm::EpisodesVT() const {
    return ui->EpisodesVT;
}
TreeView* TMainForm::DownloadsVT() const {
    return ui->DownloadsVT;
}

// ---- creation

bool TMainForm::UseBasicMenus() const {
    return m_parts.settings->BasicMenusSetting.AsBoolean() || (m_parts.hasSwitch && m_parts.hasSwitch("/bm"));
}

StepSequence TMainForm::StartupSteps() {
    StepSequence s;
    // The language module named the folder after the start language; the
    // pages of every language lie in help/ itself.
    s.Add("help file", [this] {
        if (m_parts.setHelpFile)
            m_parts.setHelpFile(ProgramFilePath("help/"));
    });
    s.Add("caption", [this] { setWindowTitle(QString::fromStdString(m_parts.productTitle)); });
    s.Add("check-and-quit mode", [this] {
        CheckAndQuitMode =
            m_parts.hasSwitch && (m_parts.hasSwitch("/checkandquit") || m_parts.hasSwitch("/caq"));
    });
    s.Add("basic menus", [this] {
        const bool basic = UseBasicMenus();
        ui->MenuTB->setVisible(!basic);
        ui->MainMenu1->setVisible(basic);
    });
    s.Add("language menu", [this] { BuildLanguageMenu(); });
    s.Add("web server", [this] { StartWebServer(); });
    s.Add("update check", [this] {
        if (m_parts.updater)
            m_parts.updater->SetUpdateFound([this](bool found) { RunGuarded([&] { UpdateFound(found); }); });
    });
    s.Add("tray icon and menu toolbar", [this] {
        if (m_parts.tray) {
            // An icon the notification area can show: without one the tray
            // entry stays invisible and a hidden window out of reach.
            if (windowIcon().isNull())
                setWindowIcon(ProgramIcon());
            m_parts.tray->SetIcon(windowIcon());
            m_parts.tray->SetToolTip(windowTitle());
            m_parts.tray->SetMenu(TrayPopup);
            if (m_parts.tray->Available())
                m_parts.tray->Show();
        }
        ui->MB->SetMenu(ui->MainMenu1);
    });
    s.Add("trees", [this] {
        if (m_parts.trees)
            m_parts.trees->SetUpTrees();
    });
    s.Add("downloads", [this] {
        if (m_parts.trees)
            m_parts.trees->LoadDownloads();
    });
    // The engine loads one watcher per subscription and starts the mover; the
    // subscriptions list then takes those watchers (a list filled before would
    // make a second watcher for every subscription).
    s.Add("engine and subscriptions", [this] {
        if (m_parts.engine)
            m_parts.engine->Start();
        if (m_parts.trees)
            m_parts.trees->LoadFeeds();
    });
    // The lists got their models and captions after the window was
    // translated: they take the language now.
    s.Add("translation", [this] { m_translator->Loaded(); });
    s.Add("player page", [this] {
        if (m_parts.pages)
            m_parts.pages->CreatePlayerPage(ui->PlayerSheet);
    });
    s.Add("directory page", [this] {
        if (m_parts.pages)
            m_parts.pages->CreateDirectoryPage(ui->DirSheet);
    });
    s.Add("protocol ownership", [this] {
        if (m_parts.settings->MaintainProtocolOwnershipSetting.AsBoolean() && m_parts.checkProtocolOwnership)
            m_parts.checkProtocolOwnership();
    });
    s.Add("temporary files", [this] {
        if (m_parts.cleanTempFiles)
            m_parts.cleanTempFiles();
    });
    s.Add("timers", [this] {
        if (!m_parts.timers)
            SetUpPump();
        if (m_parts.timers)
            m_parts.timers->StartTimers();
    });
    s.Add("torrent watch", [this] { SetupTorrentWatch(); });
    return s;
}

std::shared_ptr<TRSSWatcher> TMainForm::SelectedWatcher() const {
    FeedsModel* feeds = SourceModelOf<FeedsModel>(*ui->FeedsVT);
    if (!feeds)
        return nullptr;
    const std::vector<int> rows = ui->FeedsVT->SelectedSourceRows();
    if (rows.empty() || rows.front() < 0 || rows.front() >= feeds->RowCount())
        return nullptr;
    return feeds->Watcher(rows.front());
}

bool TMainForm::CanCancelDownloads() const {
    DownloadsModel* downloads = SourceModelOf<DownloadsModel>(*ui->DownloadsVT);
    if (!downloads)
        return false;
    for (int row : ui->DownloadsVT->SelectedSourceRows()) {
        // A row that cannot be read is passed over.
        if (row < 0 || row >= downloads->RowCount())
            continue;
        const DownloadNode& node = downloads->Row(row);
        if (node.DownloadID != 0 || node.Failed)
            return true;
    }
    return false;
}

EnablerInput TMainForm::EnablerState() const {
    EnablerInput in;
    in.sheet = ui->PC->currentIndex();
    in.feedsSelected = static_cast<int>(ui->FeedsVT->SelectedSourceRows().size());
    in.episodesSelected = static_cast<int>(ui->EpisodesVT->SelectedSourceRows().size());
    in.downloadsSelected = static_cast<int>(ui->DownloadsVT->SelectedSourceRows().size());
    in.canCancelDownloads = in.sheet == 0 && CanCancelDownloads();
    // The player and directory pages answer through PlayerAnswer and
    // DirectoryAnswer once the window holds them; without them their
    // actions stay disabled.
    if (PlayerAnswer)
        in.player = PlayerAnswer(in.sheet == 2);
    if (DirectoryAnswer)
        in.directoryCanSubscribe = DirectoryAnswer();
    return in;
}

void TMainForm::SetUpPump() {
    m_pump = std::make_unique<TMainPump>(*this, &Texts, SourceModelOf<EpisodesModel>(*ui->EpisodesVT),
                                         [this] { return SelectedWatcher(); });
    m_pump->SetCheckAndQuitMode([this] { return CheckAndQuitMode; });
    m_pump->Status().SetTrayHint([this](const QString& hint) {
        if (m_parts.tray)
            m_parts.tray->SetToolTip(hint);
    });
    MainTimerHooks& hooks = m_pump->Timers().hooks;
    if (RunningEngineIfAny())
        InstallEngineHooks(hooks, this);
    hooks.requestShutdown = [this] { RequestShutdown(); };
    hooks.shutdownRequested = [this] { return m_shutdownRequested; };
    hooks.restoreFromTray = [this] {
        if (InTray)
            OpenActionExecute();
    };
    // The first sheet, and its bars and menus even when it already shows.
    hooks.initPC = [this] {
        ui->PC->setCurrentIndex(0);
        if (m_actions)
            m_actions->PCChange();
    };
    hooks.applyDownloadRows = [this](const PumpReport& report) {
        if (DownloadsModel* downloads = SourceModelOf<DownloadsModel>(*ui->DownloadsVT))
            downloads->ApplyPumpReport(report, AppClock().Now());
    };
    hooks.enableActions = [this] { ApplyEnabledStates(*this, EnabledActions(EnablerState())); };
    hooks.addFeedWithURL = [this](const std::string& url) { m_actions->AddFeedWithURL(url); };
    hooks.showTip = [this] {
        if (m_parts.settings->ShowTipOfDaySetting.AsBoolean())
            ShowTips(this);
    };
    // The episodes follow the selected subscription, and only a selection
    // makes it due: the focus alone gives the list a current row (the first
    // one, when the sheet opens), which the user never chose.
    if (QItemSelectionModel* selection = ui->FeedsVT->selectionModel())
        connect(selection, &QItemSelectionModel::selectionChanged, this,
                guarded([this] { m_pump->Episodes().FeedsVTFocusChanged(SelectedWatcher()); }));
    m_parts.timers = &m_pump->Timers();
    if (!StartURL.empty())
        m_pump->Timers().StartExternalFeedAdder(StartURL);
}

void TMainForm::FormCreate() {
    StartupSteps().RunAll();
}

void TMainForm::StartWebServer() {
    if (!m_parts.webServer)
        return;
    // The port first: setting it restarts a running server.
    try {
        m_parts.webServer->SetPort(m_parts.settings->WebServerPortSetting.AsInteger());
        m_parts.webServer->SetActive(m_parts.settings->WebServerActiveSetting.AsBoolean());
    } catch (const std::exception& e) {
        // A port in use must not cost the subscriptions: the server stays off.
        LogValues({std::string("Web server could not start: ") + e.what()});
        RunGuarded([this] { m_parts.webServer->SetActive(false); });
    }
}

void TMainForm::BuildLanguageMenu() {
    QMenu* menu = ui->LangMenu;
    menu->clear();
    delete m_langGroup;
    m_langGroup = new QActionGroup(menu);
    m_langGroup->setExclusive(true);
    LanguageList* languages = m_parts.languages;
    const int count = languages ? languages->Count() : 0;
    for (int i = 0; i < count; ++i) {
        QAction* item = menu->addAction(QString::fromStdString(languages->LocalizedName(i)));
        item->setCheckable(true);
        item->setData(i);
        item->setActionGroup(m_langGroup);
        item->setChecked(i == languages->Current());
        connect(item, &QAction::triggered, this, guarded([this, item] { SelectLanguage(item); }));
    }
    menu->setEnabled(count > 0);
}

void TMainForm::SelectLanguage(QAction* item) {
    LanguageList* languages = m_parts.languages;
    if (!languages || !item)
        return;
    item->setChecked(true);
    languages->Select(item->data().toInt());
    ui->MB->UpdateButtons();
    const int current = languages->Current();
    if (current >= 0)
        m_parts.settings->LanguageSetting.SetAsString(Lower(languages->EnglishName(current)));
    m_parts.settings->Settings.Save();
}

void TMainForm::SetupTorrentWatch() {
    if (m_shutdownRequested)
        return;
    m_torrentWatch->Setup(m_parts.settings->TorrentsActiveSetting.AsBoolean(),
                          m_parts.settings->TorrentsDoneFolderSetting.AsString());
}

// ---- showing and hiding

void TMainForm::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (!FirstShowDone)
        FirstShow();
}

void TMainForm::FirstShow() {
    FirstShowDone = true;
    if (!Saver->LoadState())
        setWindowState(windowState() | Qt::WindowMaximized);
    // Every setting-bound control, the splitter among them.
    m_parts.settings->Settings.LoadConnectors();
    ui->DownloadsVT->LoadTreeState(m_parts.settings->DownloadVTStateSetting);
    ui->FeedsVT->LoadTreeState(m_parts.settings->SubscriptionsVTStateSetting);
    ui->EpisodesVT->LoadTreeState(m_parts.settings->EpisodesVTStateSetting);
}

void TMainForm::StartInTray() {
    if (m_parts.tray && m_parts.tray->Available()) {
        InTray = true;
        return;
    }
    // Without a notification area a hidden window could never come back.
    show();
    setWindowState(windowState() | Qt::WindowMinimized);
}

void TMainForm::HideToTray() {
    if (m_parts.tray && m_parts.tray->Available()) {
        m_parts.tray->Show();
        hide();
        InTray = true;
        return;
    }
    setWindowState(windowState() | Qt::WindowMinimized);
}

void TMainForm::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    if (event->type() != QEvent::WindowStateChange || !isMinimized() || InTray || m_shutdownRequested)
        return;
    if (m_parts.tray && m_parts.tray->Available())
        QTimer::singleShot(0, this, [this] {
            if (isMinimized() && !m_shutdownRequested)
                HideToTray();
        });
}

void TMainForm::OpenActionExecute() {
    if (m_shutdownRequested)
        return;
    InTray = false;
    setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
}

void TMainForm::closeEvent(QCloseEvent* event) {
    // The close box only puts the window away; Exit and the other roads out
    // go through RequestShutdown.
    event->ignore();
    if (!m_shutdownRequested)
        HideToTray();
}

void TMainForm::UpdateFound(bool found) {
    if (!found || m_shutdownRequested || !m_parts.runUpdateDialog)
        return;
    if (m_parts.runUpdateDialog() == 6 && !ShutdownRequested())
        RequestShutdown();
}

// ---- shutdown

void TMainForm::RequestShutdown() {
    if (m_shutdownRequested)
        return;
    m_shutdownRequested = true;
    SetShutdownRequested();
    // Nothing may start new work from here on: no timer, no folder event, no
    // work posted by a worker thread.
    if (m_parts.timers)
        RunGuarded([this] { m_parts.timers->StopTimers(); });
    m_torrentWatch->Stop();
    if (MainThread* mainThread = GetMainThread())
        mainThread->Shutdown();
    // A flood review runs its own loop: it ends first, keeping its queue's lock free.
    RejectFloodDialogsForShutdown();
    RejectModalDialogs();
    PostShutdownSequence();
}

void TMainForm::RejectModalDialogs() {
    for (int i = 0; i < kMaxModalRejects; ++i) {
        QWidget* modal = OpenModalWindow();
        if (!modal)
            return;
        if (auto* dialog = qobject_cast<QDialog*>(modal))
            dialog->reject();
        else
            modal->close();
        if (modal->isVisible())
            modal->hide();
    }
}

void TMainForm::PostShutdownSequence() {
    QMetaObject::invokeMethod(
        this, [this] { RunShutdownWhenClear(); }, Qt::QueuedConnection);
}

void TMainForm::RunShutdownWhenClear() {
    if (m_shutdownStarted)
        return;
    // Never inside a dialog's loop or under a running handler: their code
    // would go on with the modules already taken down.
    if (QThread::currentThread()->loopLevel() > g_topLoopLevel || GuardedDepth() > 0) {
        // A dialog opened after the request is sent away as well.
        RejectModalDialogs();
        QTimer::singleShot(10, this, [this] { RunShutdownWhenClear(); });
        return;
    }
    m_shutdownStarted = true;
    ShutdownSteps().RunEach("Shutdown");
    m_shutdownDone = true;
    emit shutdownFinished();
    if (m_parts.quit)
        m_parts.quit();
    else
        QCoreApplication::quit();
}

void TMainForm::SaveTreeStates() {
    SaveTreeState(ui->DownloadsVT, m_parts.settings->DownloadVTStateSetting);
    SaveTreeState(ui->FeedsVT, m_parts.settings->SubscriptionsVTStateSetting);
    SaveTreeState(ui->EpisodesVT, m_parts.settings->EpisodesVTStateSetting);
}

StepSequence TMainForm::ShutdownSteps() {
    StepSequence s;
    // The engine first: no pool thread may still run when what it uses goes.
    s.Add("web server", [this] {
        if (m_parts.webServer)
            m_parts.webServer->SetActive(false);
    });
    s.Add("update check", [this] {
        if (m_parts.updater)
            m_parts.updater->Stop();
    });
    s.Add("engine stop request", [this] {
        if (m_parts.engine)
            m_parts.engine->RequestStop();
    });
    s.Add("tray icon", [this] {
        if (m_parts.tray)
            m_parts.tray->Remove();
    });
    s.Add("player page", [this] {
        if (m_parts.pages)
            m_parts.pages->StopPlayer();
    });
    s.Add("directory page", [this] {
        if (m_parts.pages)
            m_parts.pages->ShutDownDirectory();
    });
    s.Add("placement", [this] {
        // A window never shown ("/mini") has nothing of its own to keep.
        if (!FirstShowDone)
            return;
        Saver->SaveState();
        SaveTreeStates();
    });
    s.Add("iTunes", [this] {
        if (m_parts.releaseITunes)
            m_parts.releaseITunes();
    });
    s.Add("hide", [this] { hide(); });
    s.Add("engine", [this] {
        if (m_parts.engine)
            m_parts.engine->Stop();
    });
    s.Add("temporary files", [this] {
        if (m_parts.cleanTempFiles)
            m_parts.cleanTempFiles();
    });
    s.Add("removable-drive mode", [this] {
        if (!m_parts.endRemovableDriveMode)
            return;
        TRemovableDriveMoveForm progress(m_parts.babelServer);
        m_parts.endRemovableDriveMode(progress);
    });
    s.Add("settings", [this] { m_parts.settings->Settings.Save(); });
    return s;
}

} // namespace lumen
