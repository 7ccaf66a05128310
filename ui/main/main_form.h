#pragma once
// The program's one main window: three trees (downloads, subscriptions and
// the selected subscription's episodes), the player and directory pages, the
// log, the menu toolbar and the tool bars. It owns the user-interface side of
// the engine: its creation starts the engine's parts in a fixed order
// (StartupSteps), and its one shutdown request stops them and saves
// everything (ShutdownSteps).
//
// The program makes it with all its parts in one place, ProgramWindow
// (ui/main/program_window.h):
//
//   ProgramWindow window(options);        // TMainForm(parts) and its parts
//   window.Form().FormCreate();
//   mini ? window.Form().StartInTray() : window.Form().show();
//   ... RequestShutdown() from every road that ends the program
//
// A window-manager close never ends the program: the window hides in the
// notification area, or minimises where there is none. Main thread only.
#include <QMainWindow>
#include <functional>
#include <memory>
#include <string>

#include "core/step_sequence.h"
#include "core/text_container.h"
#include "ui/main/action_enabler.h"
#include "ui/main/main_form_parts.h"
#include "ui/main/torrent_watch.h"

class QAction;
class QActionGroup;
class QMenu;
class QMenuBar;
class QPlainTextEdit;
class QTabWidget;
class QToolBar;

namespace Ui {
class TMainForm;
}

namespace lumen {

class QtFormTranslator;
class TMenuBar;
class TNWFormStateSaver;
class TMainPump;
class TNWSplitter;
class TTrayPopup;
class TRSSWatcher;
class TMainActions;
class MainFormActionsHost;
class MainFormTrees;
class MainFormPump;
class TreeView;

class TMainForm : public QMainWindow {
    Q_OBJECT

public:
    explicit TMainForm(MainFormParts parts, QWidget* parent = nullptr);
    ~TMainForm() override;

    // ---- creation
    // The creation steps, in order (see StartupSteps).
    void FormCreate();
    StepSequence StartupSteps();
    // "/mini": not shown; in the notification area, or minimised without one.
    void StartInTray();

    bool UseBasicMenus() const;
    void BuildLanguageMenu();
    void SelectLanguage(QAction* item);
    // At creation, and again after the settings dialog's OK.
    void SetupTorrentWatch();

    // ---- the notification area
    void HideToTray();
    // Restores the window from the notification area (or from minimised).
    void OpenActionExecute();

    // The update check's callback: with found, the update dialog runs; its
    // Yes ends the program.
    void UpdateFound(bool found);

    // ---- shutdown
    // The one road out of the program: Exit, check-and-quit, the single
    // instance's close request, the update dialog, session end and the
    // termination signals all end here. The first call stops every timer and
    // the folder watch, refuses further main-thread work, rejects open modal
    // dialogs and posts the shutdown sequence; later calls do nothing.
    void RequestShutdown();
    bool IsShutdownRequested() const { return m_shutdownRequested; }
    bool ShutdownDone() const { return m_shutdownDone; }
    StepSequence ShutdownSteps();
    // The event-loop depth at which the program's main loop runs (1: inside
    // exec()); the sequence waits while a deeper loop runs. Tests that pump
    // without exec() set 0.
    static void SetTopLoopLevel(int level);

    // ---- state
    bool InTray = false;
    bool FirstShowDone = false;
    bool CheckAndQuitMode = false;
    std::string StartURL;

    // ---- components (named as the translation file addresses them)
    TNWFormStateSaver* Saver = nullptr;
    // The notification-area icon's menu.
    TTrayPopup* TrayPopup = nullptr;
    QTabWidget* PC() const;
    TMenuBar* MB() const;
    QMenuBar* MainMenu1() const;
    QMenu* LangMenu() const;
    QWidget* MenuTB() const;
    TreeView* FeedsVT() const;
    TreeView* EpisodesVT() const;
    TreeView* DownloadsVT() const;
    TorrentWatch& TorrentScanner() { return *m_torrentWatch; }
    // The status-bar formats ("Checking: %d" ...).
    TNWTextContainer Texts;
    // The status pump's timers, status bar, log and episodes refresh; made at
    // the timers step when no TimerHost part was given.
    TMainPump* Pump() const { return m_pump.get(); }
    // The watcher of FeedsVT's first selected row, or null.
    std::shared_ptr<TRSSWatcher> SelectedWatcher() const;
    // A selected Downloads row has a live task or failed.
    bool CanCancelDownloads() const;
    // What the Enabler timer's table reads (ui/main/action_enabler.h).
    EnablerInput EnablerState() const;
    // The player page's action states for "the Player sheet shows", and the
    // directory page's "can subscribe"; set by whoever creates the pages.
    std::function<PlayerActionStates(bool playerSheetShows)> PlayerAnswer;
    std::function<bool()> DirectoryAnswer;
    // The commands (ActionList1), and the window's own host of them, which
    // hands out the trees' and the status pump's sides (the actions run on
    // MainFormParts::actionsHost instead when one is given).
    TMainActions* Actions() const { return m_actions; }
    MainFormActionsHost& ActionsHost() { return *m_actionsHost; }

signals:
    // The shutdown sequence has run; the loop quits next.
    void shutdownFinished();

protected:
    void closeEvent(QCloseEvent* event) override;
    // Minimising with a notification area hides the window there.
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void FirstShow();
    void StartWebServer();
    void RejectModalDialogs();
    void PostShutdownSequence();
    void RunShutdownWhenClear();
    void SaveTreeStates();
    void SetUpPump();

    std::unique_ptr<Ui::TMainForm> ui;
    MainFormParts m_parts;
    std::unique_ptr<QtFormTranslator> m_translator;
    std::unique_ptr<MainFormTrees> m_treesAccess;
    std::unique_ptr<MainFormPump> m_pumpAccess;
    std::unique_ptr<MainFormActionsHost> m_actionsHost;
    TMainActions* m_actions = nullptr;
    QActionGroup* m_langGroup = nullptr;
    TorrentWatch* m_torrentWatch = nullptr;
    std::unique_ptr<TMainPump> m_pump;
    bool m_shutdownRequested = false;
    bool m_shutdownStarted = false;
    bool m_shutdownDone = false;
};

} // namespace lumen
