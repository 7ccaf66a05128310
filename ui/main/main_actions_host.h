#pragma once
// What the main window's commands (TMainActions, ui/main/main_actions.h) need
// of the rest of the program: the host hands out the window's three trees
// (MainTreesAccess) and its status pump (MainPumpAccess) as they are, and
// itself answers for the engine, the window and the other windows. The
// program's host is the window's own (MainFormActionsHost); a test gives a
// host of its own through MainFormParts::actionsHost.
//
//   for (const auto& watcher : host.Trees().SelectedFeeds()) ...
//   if (host.Pump().EngineBusy()) ...
//   host.Subs().Delete(feedID);
//
// Main thread only.
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/rss.h"

class QWidget;

namespace lumen {

class Subscriptions;
class TData;
class TRSSItem;
class TRSSWatcher;
class TRSSWatcherList;

// One row of the Downloads tree as the actions read it.
struct DownloadNodeInfo {
    std::uint64_t downloadId = 0; // the live task's id; 0 once finished and for rows from the database
    int feedID = 0;
    std::string guid; // the item key
    std::string url;
};

// The player page's commands (the player actions forward to it).
enum class PlayerCommand { Play, MoveToLibrary, MoveToPortable, Delete };

// What the actions need of the three trees (the tree models' side).
class MainTreesAccess {
public:
    virtual ~MainTreesAccess() = default;
    // The selections, in selection order.
    // The watchers of the selected FeedsVT rows.
    virtual std::vector<std::shared_ptr<TRSSWatcher>> SelectedFeeds() const = 0;
    // The items of the selected EpisodesVT rows.
    virtual std::vector<std::shared_ptr<const TRSSItem>> SelectedEpisodes() const = 0;
    // FeedsVT without a selection or a current row.
    virtual void ClearFeedSelection() = 0;
    // The selected DownloadsVT rows as ids that stay valid while the rows are
    // re-sorted (any value unique among the tree's rows while they live).
    virtual std::vector<std::uint64_t> SelectedDownloadRows() const = 0;
    // A Downloads row by its id; nullopt when it has gone.
    virtual std::optional<DownloadNodeInfo> DownloadNode(std::uint64_t rowId) const = 0;
    // Editing the Downloads tree: BeginUpdate ... EndUpdate (which re-sorts
    // by the header's column and direction).
    virtual void BeginDownloadsUpdate() = 0;
    virtual void EndDownloadsUpdate() = 0;
    // The row forgets its task (download id 0): the pump no longer updates it.
    virtual void ForgetDownload(std::uint64_t rowId) = 0;
    virtual void DeleteDownloadRow(std::uint64_t rowId) = 0;
    // The rows of this subscription's live tasks end as cancelled (their tasks
    // were cancelled with the subscription).
    virtual void FinishFeedDownloads(int feedID) = 0;
};

// What the actions need of the status pump (the window's timers' side).
class MainPumpAccess {
public:
    virtual ~MainPumpAccess() = default;
    // A check or a download runs (the pump's EngineBusy).
    virtual bool EngineBusy() const = 0;
    // Ends a running task of this download id; false when no live task has it.
    // offerAgain: the episode stays unseen, so the next check fetches it again.
    virtual bool CancelDownload(std::uint64_t downloadId, bool offerAgain) = 0;
    // The pump's tick runs (a nested wait inside it lets events in).
    virtual bool PumpBusy() const = 0;
    // Starts or stops the UpdateStatus timer.
    virtual void SetPumpTimerActive(bool active) = 0;
};

// What the actions need of the main window.
class MainActionsHost {
public:
    virtual ~MainActionsHost() = default;

    // ---- the window's parts, for as long as the window lives: before the
    // lists have their models nothing is selected, and before the pump runs
    // the engine counts as idle.
    virtual MainTreesAccess& Trees() = 0;
    virtual MainPumpAccess& Pump() = 0;

    // ---- the engine
    virtual Subscriptions& Subs() = 0;
    virtual TRSSWatcherList& Watchers() = 0;
    virtual TData& Database() = 0;

    // ---- the window
    // The one shutdown request (ReallyClose, then close); run from the top of
    // the event loop.
    virtual void RequestShutdown() = 0;
    virtual bool ShutdownRequested() const = 0;
    virtual int CurrentSheet() const = 0;
    virtual void SetCurrentSheet(int sheet) = 0;
    virtual bool InTray() const = 0;
    // OpenAction: the window back from the notification area.
    virtual void RestoreFromTray() = 0;
    // The menu toolbar re-binds its buttons after menus were shown or hidden.
    virtual void UpdateMenuButtons() {}

    // ---- dialogs and pages of other parts of the program
    virtual int AskCancelDownloads(QWidget* parent); // TCancelDownloadsForm's choice
    virtual void ShowSettings() = 0;
    virtual void ShowStatistics() = 0;
    virtual void RunImportWizard() = 0;
    virtual void ShowAbout() = 0;
    virtual void ShowTipOfTheDay() = 0;
    virtual void ShowHelpContents() = 0;
    virtual void SubscribeFromDirectory() = 0;
    virtual void RunPlayerCommand(PlayerCommand command) = 0;
    // Loads the feed to see whether it has episodes; true with its channel
    // title (and the feed read in loaded, when given), else why not. The
    // default runs the one feed probe (ProbeFeedOutcome) on a thread of its
    // own while the window's events run (RunWhilePumping), so the window keeps
    // painting; a shutdown requested meanwhile, or cancel turning true, ends
    // its transfer.
    virtual ProbeOutcome ProbeFeed(const std::string& url, std::string& title,
                                   std::shared_ptr<TRSSFeed>* loaded = nullptr,
                                   const std::atomic<bool>* cancel = nullptr);
};

} // namespace lumen
