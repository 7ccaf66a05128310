#pragma once
// The program's one main window: three trees (downloads, subscriptions and
// the selected subscription's episodes), the player and directory pages, the
// log, the menu toolbar and the tool bars. It owns the user-interface side of
// the engine: its creation starts the engine's parts in a fixed order
// (StartupSteps), and its one shutdown request stops them and saves
// everything (ShutdownSteps).
//
//   TMainForm form(parts);
//   form.FormCreate();
//   mini ? form.StartInTray() : form.show();
//   ... RequestShutdown() from every road that ends the program
//
// A window-manager close never ends the program: the window hides in the
// notification area, or minimises where there is none. Main thread only.
#include <QMainWindow>
#include <memory>
#include <string>

#include "core/step_sequence.h"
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
class TNWSplitter;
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
    // Step 17, and again after the settings dialog's OK.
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
    QTabWidget* PC() const;
    TMenuBar* MB() const;
    QMenuBar* MainMenu1() const;
    QMenu* LangMenu() const;
    QWidget* MenuTB() const;
    TreeView* FeedsVT() const;
    TreeView* EpisodesVT() const;
    TreeView* DownloadsVT() const;
    TorrentWatch& TorrentScanner() { return *m_torrentWatch; }

signals:
    // The shutdown sequence has run; the loop quits next.
    void shutdownFinished();

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void FirstShow();
    void StartWebServer();
    void RejectModalDialogs();
    void PostShutdownSequence();
    void RunShutdownWhenClear();
    void SaveTreeStates();

    std::unique_ptr<Ui::TMainForm> ui;
    MainFormParts m_parts;
    std::unique_ptr<QtFormTranslator> m_translator;
    QActionGroup* m_langGroup = nullptr;
    TorrentWatch* m_torrentWatch = nullptr;
    bool m_shutdownRequested = false;
    bool m_shutdownStarted = false;
    bool m_shutdownDone = false;
};

} // namespace lumen
