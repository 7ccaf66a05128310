// Lumenvale: the program's entry point and start-up sequence.
#include <QApplication>
#include <QGuiApplication>
#include <QMetaObject>
#include <QString>
#include <QThread>
#include <QTimer>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <stdexcept>
#include <unistd.h>

#include <curl/curl.h>
#include <libxml/parser.h>

#include "core/gui/guarded.h"
#include "core/gui/help_viewer.h"
#include "core/gui/qt_main_thread.h"
#include "core/gui/qt_user_prompt.h"
#include "core/gui/termination_signals.h"
#include "core/log_sink.h"
#include "core/message_pump.h"
#include "core/step_sequence.h"
#include "engine/common_helpers.h"
#include "engine/data.h"
#include "engine/engine.h"
#include "engine/lang.h"
#include "engine/log.h"
#include "engine/removable_drive.h"
#include "engine/security.h"
#include "engine/settings_dm.h"
#include "engine/startup.h"
#include "platform/open_file_limit.h"
#include "platform/process_launcher.h"
#include "platform/session_bus.h"
#include "platform/url_schemes.h"
#include "ui/dialogs/dl_unwriteable_form.h"
#include "ui/icons/app_icons.h"
#include "ui/main/database_wait_form.h"
#include "ui/main/main_form.h"
#include "ui/main/program_window.h"

using namespace lumen;

#if defined(__SANITIZE_ADDRESS__)
// The embedded browser's engine frees one of its own objects through a base
// of another size when a page closes; the sanitizer would end the program
// there. Every other check stays on.
extern "C" const char* __asan_default_options() {
    return "new_delete_type_mismatch=0";
}
#endif

namespace {

// Without a display the program still runs every road: Qt then draws nowhere.
void UseOffscreenWithoutDisplay() {
    const auto set = [](const char* name) {
        const char* v = std::getenv(name);
        return v && *v;
    };
    if (!set("DISPLAY") && !set("WAYLAND_DISPLAY") && !set("QT_QPA_PLATFORM"))
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
}

bool CanShowWindows() {
    const QString platform = QGuiApplication::platformName();
    return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
}

// "End the process at once": everything that must be kept was saved by the
// shutdown routine before the loop ended; no module is released.
[[noreturn]] void EndProcessAtOnce() {
    std::fflush(stdout);
    std::fflush(stderr);
    ::_exit(0);
}

// The shutdown of a start that ends before the main window exists: the
// engine first (no new work, running downloads keep their partial files,
// threads joined within the bound, then the statistics, the log and the
// database with its backup), then our temporary files and the settings.
void ShutDownModules() {
    StepSequence s;
    s.Add("engine", [] {
        if (Engine* engine = RunningEngineIfAny()) {
            engine->RequestStop();
            engine->Stop();
        }
    });
    s.Add("temporary files", [] { DeleteProgramTempFiles(); });
    s.Add("removable-drive mode", [] { EndRemovableDriveModeIfActive(); });
    s.Add("settings", [] {
        if (HasSettingsDM())
            SettingsDM().Settings.Save();
    });
    s.RunEach("Shutdown");
}

// The one shutdown request (termination signals, a close request): run once,
// from the top of the main loop. On the short roads of a later start there is
// no loop to return to, so a termination signal ends such a start as it would
// without a handler; on the normal road a request made before the loop runs
// waits for it.
class ShutdownRequest {
public:
    void Request() {
        if (m_mainForm) {
            m_mainForm->RequestShutdown();
            return;
        }
        if (m_requested)
            return;
        m_requested = true;
        if (m_loopRunning)
            Queue();
    }
    void Terminate(int signalNumber) {
        if (!m_normalRoad) {
            std::signal(signalNumber, SIG_DFL);
            std::raise(signalNumber);
        }
        Request();
    }
    void EnterNormalRoad() { m_normalRoad = true; }
    // From here on the main window's shutdown serves every request.
    void SetMainForm(TMainForm* form) {
        m_mainForm = form;
        if (m_requested)
            form->RequestShutdown();
    }
    // Runs the main loop until the shutdown ended it.
    void RunLoop() {
        m_loopRunning = true;
        if (m_requested)
            Queue();
        QApplication::exec();
    }

private:
    void Queue() {
        QMetaObject::invokeMethod(
            qApp, [this] { RunAtTopOfLoop(); }, Qt::QueuedConnection);
    }
    // Never inside a dialog's own loop: the dialog's caller would go on with
    // modules already shut down.
    void RunAtTopOfLoop() {
        if (m_mainForm)
            return; // the window's own sequence runs instead
        if (QThread::currentThread()->loopLevel() > 1) {
            QTimer::singleShot(100, qApp, [this] { RunAtTopOfLoop(); });
            return;
        }
        ShutDownModules();
        QCoreApplication::quit();
    }
    bool m_requested = false;
    bool m_loopRunning = false;
    bool m_normalRoad = false;
    TMainForm* m_mainForm = nullptr;
};

int RunProgramBlock(ShutdownRequest& shutdown) {
    // Step 2: the settings module, the language module, the security module.
    TSettingsDM settings;
    std::unique_ptr<TLang> langModule = OpenLang(settings, GetUserPrompt());
    if (!langModule)
        return 1;
    TLang& lang = *langModule;
    // The help viewer's message speaks the chosen language.
    std::unique_ptr<TNWBabel> helpBabel;
    if (HelpViewer* help = GetHelpViewer()) {
        helpBabel = std::make_unique<TNWBabel>(help->Owner, &lang.BabelSrv);
        helpBabel->Loaded();
    }
    TSecurity security;

    const std::vector<std::string>& params = CommandLineParameters();
    const StartDecision decision = DecideStartRoad(params, [&] { return security.Loner.IsFirstInstance(); });
    switch (decision.road) {
    case StartRoad::HandOff:
        security.AddFeedByURL(decision.feedAddress);
        return 0;
    case StartRoad::Uninstall:
        RunUninstallCleanup(params, lang.UninstallTexts);
        return 0;
    case StartRoad::Popup:
        security.Loner.PopupFirstInstance();
        return 0;
    case StartRoad::Normal:
        shutdown.EnterNormalRoad();
        break;
    }

    // What a crash left of our own writes goes first: the restore of step 6
    // must never take such a file for a backup.
    RemoveLeftoverTempFiles(settings, GetDataFolder());
    // Step 6. Without its database the program cannot run. The engine lives
    // to the end of the process.
    EngineOptions engineOptions;
    engineOptions.data = DataOptionsFromSettings(settings);
    // While another program holds the database, the start says so in a note.
    TDatabaseWaitForm databaseWait(&lang.BabelSrv);
    engineOptions.data.onOpenWait = [&databaseWait](const DatabaseWait& wait) {
        return databaseWait.Tell(wait);
    };
    std::unique_ptr<Engine> engine = OpenEngine(settings, engineOptions, GetUserPrompt());
    if (!engine)
        return 1;
    // Step 7.
    if (HasSwitch("/cleanflagged")) {
        RunCleanFlagged(engine->Data(), GetUserPrompt());
        EndProcessAtOnce();
    }
    // Step 8.
    EnterRemovableDriveModeIfAsked();
    // Step 9: the download folder must be writable; the user may give up.
    if (!CheckDownloadFolder(CanShowWindows()))
        EndProcessAtOnce();

    // Step 10: with "/mini" the main window is not shown at start.
    const bool showMainForm = !HasSwitch("/mini");
    // Step 11.
    if (HasSwitch("/debug"))
        DebugMode = true;
    // The links entry an earlier version wrote hides the installed one.
    ReplaceEarlierSchemeHandlerEntry(ProtocolCommand());

    // Steps 12 and 13: the web server (TWebServer), the updater (TUpdater) and
    // the main window with every part it is made of; the window opens
    // decision.feedAddress once it exists.
    ProgramWindowOptions windowOptions;
    windowOptions.parts.settings = &settings;
    windowOptions.parts.babelServer = &lang.BabelSrv;
    windowOptions.startURL = decision.feedAddress;
    ProgramWindow window(std::move(windowOptions));
    TMainForm& mainForm = window.Form();
    mainForm.FormCreate();
    shutdown.SetMainForm(&mainForm);
    if (showMainForm)
        mainForm.show();
    else
        mainForm.StartInTray();

    // The update check starts 15 seconds after the start, when it is due.
    window.StartUpdateCheck(std::chrono::seconds(15));

    security.ShowMainWindow = [&] {
        LogValues({"Single instance: show request from a later start"});
        mainForm.OpenActionExecute();
    };
    security.ShutDownAndQuit = [&] { mainForm.RequestShutdown(); };

    // Step 14.
    shutdown.RunLoop();
    EndProcessAtOnce();
}

} // namespace

int main(int argc, char** argv) {
    // Only a bus the session names, for every library of the process: without
    // one, a first connection would start a bus of its own under X that
    // outlives the program. Before any thread reads the environment.
    PinSessionBusAddress();
    // Library set-up that must happen once, before any thread starts.
    // Descriptors first: the web server's connections, the pools' transfers
    // and the GUI's own must never run the process out of them.
    RaiseOpenFileLimit();
    curl_global_init(CURL_GLOBAL_DEFAULT);
    xmlInitParser();
    // The log exists in every instance; only the shutdown routine writes it.
    AppLog log(DefaultLogFileName());

    SetCommandLineParameters(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc));
    UseOffscreenWithoutDisplay();

    // Step 1: the application object and its title. The embedded browser,
    // loaded when a window first shows an outside page, draws through a
    // shared OpenGL context, which must be asked for before the application
    // object exists.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    // A native window (the video player's) stays one alone: native siblings
    // would keep the embedded browser from drawing into the main window.
    QCoreApplication::setAttribute(Qt::AA_DontCreateNativeWidgetSiblings);
    GuardedApplication app(argc, argv);
    SetUpProgramIdentity();
    // A dialog closed while the main window sits in the notification area
    // must not end the program unsaved.
    QApplication::setQuitOnLastWindowClosed(false);

    QtMainThread mainThread;
    SetMainThread(&mainThread);
    SetMessagePump(ProcessQtEvents);
    QtUserPrompt prompt(CanShowWindows());
    SetUserPrompt(&prompt);
    // Help pages open in the desktop's program for HTML files.
    CommandFileLauncher desktop;
    HelpViewer helpViewer(LauncherHelpOpener(desktop));
    SetHelpViewer(&helpViewer);

    ShutdownRequest shutdown;
    TerminationSignals terminationSignals;
    QObject::connect(&terminationSignals, &TerminationSignals::terminationRequested,
                     [&](int signalNumber) { shutdown.Terminate(signalNumber); });

    int code = 0;
    try {
        code = RunProgramBlock(shutdown);
    } catch (const std::exception& e) {
        LogValues({"Start-up failed", e.what()});
        GetUserPrompt().MessageBox(e.what(), GetProductTitle(), MB_ICONWARNING);
        code = 1;
    }
    SetHelpViewer(nullptr);
    SetUserPrompt(nullptr);
    SetMessagePump({});
    SetMainThread(nullptr);
    return code;
}
