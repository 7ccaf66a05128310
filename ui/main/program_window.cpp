// The program's main window put together (program_window.h), with the two
// adapters only this wiring needs: the update check as the window starts and
// stops it, and the window as the web server reads it.
#include "ui/main/program_window.h"

#include <QAbstractItemModel>
#include <QTimer>
#include <stdexcept>
#include <utility>
#include <vector>

#include "core/gui/guarded.h"
#include "core/program_files.h"
#include "engine/common_helpers.h"
#include "engine/data.h"
#include "engine/engine.h"
#include "engine/itunes.h"
#include "engine/protocol_ownership.h"
#include "engine/removable_drive.h"
#include "engine/startup.h"
#include "engine/torrent_scanner.h"
#include "engine/updater.h"
#include "engine/watcher_list.h"
#include "engine/web/web_host.h"
#include "engine/web/web_server.h"
#include "ui/main/engine_owner_control.h"
#include "ui/main/language_list.h"
#include "ui/main/main_actions.h"
#include "ui/main/main_form.h"
#include "ui/main/main_pages.h"
#include "ui/main/main_tree_loader.h"
#include "ui/main/tray_host.h"
#include "ui/main/web_server_switch.h"
#include "ui/music_library/rhythmbox_library.h"
#include "ui/trees/downloads_model.h"
#include "ui/trees/tree_view.h"

namespace lumen {

namespace {

// How long the end of the run waits for the music library to take the files
// handed to it and to quit the Rhythmbox it started.
constexpr std::chrono::seconds kMusicLibraryShutDownBound{5};

// The update check as the main window starts and stops it.
class UpdateCheckSwitch final : public UpdateCheckControl {
public:
    explicit UpdateCheckSwitch(TUpdater& updater) : m_updater(updater) {}
    void SetUpdateFound(std::function<void(bool found)> callback) override {
        m_updater.OnUpdateFound = [callback = std::move(callback)](void*, bool found) { callback(found); };
    }
    void Stop() override { m_updater.Shutdown(); }

private:
    TUpdater& m_updater;
};

// What the web server shows of the main window: the Downloads tree's rows in
// their shown order, and the player page's media list (none without the
// program's pages).
class MainFormWebHost final : public WebHost {
public:
    MainFormWebHost(TMainForm& form, MainPages* pages) : m_form(form), m_pages(pages) {}
    std::vector<WebDownloadRow> downloadRows() override {
        std::vector<WebDownloadRow> rows;
        TreeView* view = m_form.DownloadsVT();
        QAbstractItemModel* shown = view ? view->model() : nullptr;
        if (!shown)
            return rows;
        const auto text = [&](int row, int column) {
            return shown->index(row, column).data(Qt::DisplayRole).toString().toStdString();
        };
        for (int r = 0; r < shown->rowCount(); ++r)
            rows.push_back({text(r, DownloadsModel::ColumnPodcast), text(r, DownloadsModel::ColumnTitle),
                            text(r, DownloadsModel::ColumnDate), text(r, DownloadsModel::ColumnURL)});
        return rows;
    }
    std::vector<WebMediaItem> mediaItems() override {
        return m_pages ? m_pages->MediaItems() : std::vector<WebMediaItem>{};
    }

private:
    TMainForm& m_form;
    MainPages* m_pages;
};

} // namespace

ProgramWindow::ProgramWindow(ProgramWindowOptions options) {
    MainFormParts& parts = options.parts;
    if (!parts.settings)
        throw std::logic_error("ProgramWindow needs the settings module");
    TSettingsDM& settings = *parts.settings;

    if (!parts.engine) {
        if (Engine* engine = RunningEngineIfAny()) {
            m_engineControl = std::make_unique<EngineOwnerControl>(*engine);
            parts.engine = m_engineControl.get();
        }
    }
    if (!parts.webServer) {
        m_webServer = std::make_unique<TWebServer>(&settings);
        m_webServerSwitch = std::make_unique<WebServerSwitch>(*m_webServer);
        parts.webServer = m_webServerSwitch.get();
    }
    if (!parts.tray) {
        m_tray = std::make_unique<QtTrayHost>();
        parts.tray = m_tray.get();
    }
    // The language menu lists the translation file's languages; a switch
    // translates every open window.
    if (!parts.languages && parts.babelServer) {
        m_languages = std::make_unique<BabelLanguageList>(*parts.babelServer);
        parts.languages = m_languages.get();
    }
    if (!parts.pages) {
        m_pages = std::make_unique<MainPages>();
        parts.pages = m_pages.get();
    }
    if (!parts.updater) {
        m_updater = std::make_unique<TUpdater>(settings);
        m_updateCheck = std::make_unique<UpdateCheckSwitch>(*m_updater);
        parts.updater = m_updateCheck.get();
    }
    if (!parts.hasSwitch)
        parts.hasSwitch = [](const std::string& sw) { return HasSwitch(sw); };
    if (!parts.setHelpFile)
        parts.setHelpFile = [](const std::string& folder) { SetApplicationHelpFolder(folder); };
    if (!parts.checkProtocolOwnership)
        parts.checkProtocolOwnership = [] { CheckProtocolOwnership(); };
    if (!parts.cleanTempFiles)
        parts.cleanTempFiles = [] { DeleteProgramTempFiles(); };
    if (!parts.scanTorrentFolder)
        parts.scanTorrentFolder = [] { ScanTorrentDoneFolder(); };
    if (!parts.endRemovableDriveMode)
        parts.endRemovableDriveMode = [](RemovableDriveMoveProgress& progress) {
            EndRemovableDriveModeIfActive(&progress);
        };
    // The music library takes the files the settings hand to it; at shutdown
    // it adds what it was given and quits Rhythmbox if this run started it.
    if (options.installMusicLibrary) {
        m_musicLibrary = std::make_unique<RhythmboxLibrary>();
        SetMediaLibraryBridge(m_musicLibrary.get());
        if (!parts.releaseITunes)
            parts.releaseITunes = [library = m_musicLibrary.get()] {
                library->ShutDown(kMusicLibraryShutDownBound);
            };
    }
    if (parts.productTitle.empty())
        parts.productTitle = GetProductTitle();
    if (!parts.trees) {
        m_trees = std::make_unique<MainTreeLoader>([]() -> TData& { return Data(); },
                                                   []() -> TRSSWatcherList& { return WatcherList(); });
        parts.trees = m_trees.get();
    }

    m_form = std::make_unique<TMainForm>(std::move(parts));
    m_form->setObjectName(QStringLiteral("MainForm"));
    if (m_pages)
        m_pages->Attach(*m_form);
    if (m_webServer) {
        m_webHost = std::make_unique<MainFormWebHost>(*m_form, m_pages.get());
        m_webServer->SetHost(m_webHost.get());
        TMainForm* form = m_form.get();
        m_webServer->SetSubscriber([form](const WebSubscription& w) {
            // A request answered meanwhile stops the probe and stores nothing.
            SubscribeControl control;
            control.cancel = w.givenUp;
            control.claim = w.claim;
            return form->Actions()->AddSubscription(w.url, w.title, w.verify, w.showErrors, w.downloadChoice,
                                                    w.useDefaultInterval, w.interval, w.onlyNewlyPublished,
                                                    control);
        });
    }
    if (m_trees)
        m_trees->Attach(*m_form->FeedsVT(), *m_form->EpisodesVT(), *m_form->DownloadsVT());
    m_form->StartURL = options.startURL;
}

ProgramWindow::~ProgramWindow() {
    // The server's connections read the window and subscribe through it: they
    // end before it goes.
    if (m_webServer) {
        m_webServer->SetActive(false);
        m_webServer->SetSubscriber({});
        m_webServer->SetHost(nullptr);
    }
    m_webHost.reset();
    m_form.reset();
    if (m_musicLibrary && &GetMediaLibraryBridge() == m_musicLibrary.get())
        SetMediaLibraryBridge(nullptr);
}

void ProgramWindow::StartUpdateCheck(std::chrono::milliseconds delay) {
    if (!m_updater)
        return;
    TMainForm* form = m_form.get();
    TUpdater* updater = m_updater.get();
    QTimer::singleShot(delay, form, [form, updater] {
        if (!form->IsShutdownRequested())
            RunGuarded([updater] { updater->StarterTimer(); });
    });
}

} // namespace lumen
