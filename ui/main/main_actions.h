#pragma once
// The main window's commands: one QAction per command (object name = the
// action's name), the main menu, the four tool bars, the tree pop-ups and the
// tray menu that show them, the sheet switching (PCChange) and the handlers.
// Menus, bars and pop-ups only point at the actions; the Enabler sets their
// enabled states.
//
// The handlers reach the window, the trees and the engine through
// MainActionsHost (ui/main/main_actions_host.h), so they run (and are tested)
// with a host of the test's own. The main window makes one TMainActions after
// its widgets and its tray menu exist, with its own host unless its parts
// name another:
//
//   m_actions = new TMainActions(*this, host);   // fills MainMenu1, the bars, TrayPopup, the pop-ups
//   connect(ui->PC, &QTabWidget::currentChanged, m_actions,
//           [this] { RunGuarded([this] { m_actions->PCChange(); }); });
//   m_actions->AddSubscription(...);             // web server, import wizard
//
// The handlers are kept by concern: the table, menus, bars and sheets in
// main_actions.cpp, subscribing and the subscriptions' commands in
// main_actions_subscriptions.cpp, the episodes' and downloads' commands in
// main_actions_episodes.cpp.
//
// Every handler runs guarded: a failure is logged ("Exception", message) and
// the event loop goes on. Main thread only.
#include <QObject>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/data_texts.h"
#include "engine/episode_notes.h"
#include "engine/rss.h"
#include "ui/main/main_actions_host.h"

class QAction;
class QMainWindow;
class QMenu;
class QWidget;

namespace lumen {

class TRSSWatcher;

// The sheets of the page control PC, by index.
enum MainSheet { DownloadsSheet = 0, FeedsSheet = 1, PlayerSheet = 2, DirSheet = 3, LogSheet = 4 };

// One row of the action table.
struct MainActionSpec {
    const char* name;
    const char* category;
    const char* caption;
    const char* shortcut; // QKeySequence portable text; "" for none
    const char* hint;     // "tool tip|status tip"; nullptr for none
    int sheet;            // the sheet whose commands it serves; -1 for every sheet
};
const std::vector<MainActionSpec>& MainActionTable();

// How a caller that may stop waiting for a subscription calls it off:
// the probe ends once cancel turns true and nothing is stored after
// that; claim (when given) runs right before the subscription is stored
// and refuses it with false (the web page's request that was answered
// meanwhile).
struct SubscribeControl {
    const std::atomic<bool>* cancel = nullptr;
    std::function<bool()> claim;
};

class TMainActions : public QObject {
    Q_OBJECT

public:
    // Makes the actions (children of window, added to it, so their shortcuts
    // work with their bars hidden), and fills window's menus (FileMenu,
    // ViewMenu, DownloadsMenu, FeedsMenu, DirectoryMenu, ToolsMenu, HelpMenu),
    // tool bars (GeneralTB, FeedsTB, DirectoryTB, DownloadsTB) and tray menu
    // (TrayPopup), found by object name (what is missing is skipped). The
    // tree pop-ups DownloadsPopup, FeedsPopup and EpisodesPopup are made when
    // the window has none and shown on DownloadsVT, FeedsVT and EpisodesVT.
    TMainActions(QMainWindow& window, MainActionsHost& host);
    ~TMainActions() override;

    // The action of this name, or nullptr.
    QAction* Action(const QString& name) const;
    const std::vector<QAction*>& Actions() const { return m_actions; }

    // The actions, by their names.
    QAction* ExitAction;
    QAction* ExportOPMLAction;
    QAction* ViewDownloadsAction;
    QAction* ViewSubscriptionsAction;
    QAction* ViewPlayerAction;
    QAction* ViewDirectoryAction;
    QAction* CheckAllAction;
    QAction* CheckSelectedAction;
    QAction* AddFeedAction;
    QAction* DeleteFeedAction;
    QAction* FeedPropertiesAction;
    QAction* ImportFeedsAction;
    QAction* ViewShownotesAction;
    QAction* DownloadNowAction;
    QAction* CopyEpisodeURLAction;
    QAction* OpenEpisodeAction;
    QAction* CancelDownloadsAction;
    QAction* CopyDownloadURLAction;
    QAction* OpenDownloadEpisodeAction;
    QAction* DownloadsViewShownotesAction;
    QAction* AddFeedFromDirectoryAction;
    QAction* PlayAction;
    QAction* PlayerMoveToLibraryAction;
    QAction* PlayerMoveToPortableAction;
    QAction* PlayerDeleteAction;
    QAction* SettingsAction;
    QAction* StatisticsAction;
    QAction* HelpContentsAction;
    QAction* HelpAboutAction;
    QAction* ShowTipAction;
    QAction* OpenAction;

    QMenu* DownloadsPopup;
    QMenu* FeedsPopup;
    QMenu* EpisodesPopup;

    // The one road of every subscription (add dialog, URL drop, import
    // wizard, web server, directory). True when the address is subscribed now
    // or already was. downloadChoice: 0 all, 1 the latest, 2 none; interval
    // in days, used unless useDefaultInterval.
    bool AddSubscription(const std::string& url, const std::string& title, bool verify, bool showErrors,
                         int downloadChoice, bool useDefaultInterval, double interval,
                         bool onlyNewlyPublished, const SubscribeControl& control = {});
    // The add-feed dialog prefilled with url (the window first comes back
    // from the notification area). While the address is probed a busy window
    // offers Cancel. When the address is no feed the dialog opens again,
    // holding what was typed and saying why; after a Cancel it opens again as
    // the user left it.
    void AddFeedWithURL(const std::string& url);

    // The sheet switching: the checked View action, the bars and menus of the
    // active sheet, the focus.
    void PCChange();

    // ---- the handlers
    void ExitActionExecute();
    void ExportOPMLActionExecute();
    void CheckAllActionExecute();
    void CheckSelectedActionExecute();
    void AddFeedActionExecute();
    void DeleteFeedActionExecute();
    void FeedPropertiesActionExecute();
    void ViewShownotesActionExecute();
    void DownloadNowActionExecute();
    void CopyEpisodeURLActionExecute();
    void OpenEpisodeActionExecute();
    void CancelDownloadsActionExecute();
    void CopyDownloadURLActionExecute();
    void OpenDownloadEpisodeActionExecute();
    void DownloadsViewShownotesActionExecute();

private:
    // The notes of the episode with key in watcher's feed, read from the feed
    // (while the window goes on) and shown; text 27 when they cannot be had.
    void ShowNotesOf(const std::shared_ptr<TRSSWatcher>& watcher, const std::string& key);
    QAction* MakeAction(const MainActionSpec& spec);
    void Connect(QAction* action, void (TMainActions::*handler)());
    void Connect(QAction* action, std::function<void()> handler);
    void FillMenus();
    void FillToolBars();
    void FillPopups();
    QMenu* FindOrMakePopup(const char* name);
    void ShowPopupOn(const char* treeName, QMenu* popup);
    std::string Text(DataTextId id) const;
    // AddSubscription; probed tells what the probe found (Feed also when
    // nothing was probed).
    bool Subscribe(const std::string& url, const std::string& title, bool verify, bool showErrors,
                   int downloadChoice, bool useDefaultInterval, double interval, bool onlyNewlyPublished,
                   ProbeOutcome& probed, const SubscribeControl& control = {});
    std::optional<DownloadNodeInfo> FirstSelectedDownload() const;
    // The cancel's edit of the Downloads tree for the chosen rows (choice 0 or 1).
    void CancelDownloadRows(std::vector<std::uint64_t> rows, int choice);

    QMainWindow& m_window;
    MainActionsHost& m_host;
    std::vector<QAction*> m_actions;
    TEpisodeNotes m_notes;
};

} // namespace lumen
