#pragma once
// The main window as the host of its actions (ui/main/main_actions.h): the
// window's own state (sheets, tray, shutdown, menu toolbar) from TMainForm,
// the engine from the running Engine, the dialogs of the other windows, and
// the trees' and the status pump's sides from the parts that own them,
// plugged in when they are made. Until then nothing is selected and the
// engine counts as idle.
//
//   m_actionsHost = std::make_unique<MainFormActionsHost>(*this, m_parts.webServer);
//   Actions = new TMainActions(*this, *m_actionsHost);
//   m_actionsHost->SetTrees(&treesModels);     // the tree models
//   m_actionsHost->SetPump(&statusTimers);     // the status pump's timers
#include <functional>

#include "ui/main/main_actions.h"

namespace lumen {

class TMainForm;
class WebServerControl;

class MainFormActionsHost : public MainActionsHost {
public:
    MainFormActionsHost(TMainForm& form, WebServerControl* webServer);

    void SetTrees(MainTreesAccess* trees) { m_trees = trees; }
    void SetPump(MainPumpAccess* pump) { m_pump = pump; }
    // The pages made after the window: the import wizard, the directory's
    // subscribe, the player's commands.
    std::function<void()> importWizard;
    std::function<void()> directorySubscribe;
    std::function<void(PlayerCommand)> playerCommand;
    // The player page's media list read again from its folders (after the
    // settings dialog's OK: the download folder may have changed).
    std::function<void()> rebuildMediaList;

    Subscriptions& Subs() override;
    TRSSWatcherList& Watchers() override;
    TData& Database() override;

    bool EngineBusy() const override;
    bool CancelDownload(std::uint64_t downloadId, bool offerAgain) override;
    bool PumpBusy() const override;
    void SetPumpTimerActive(bool active) override;

    void RequestShutdown() override;
    bool ShutdownRequested() const override;
    int CurrentSheet() const override;
    void SetCurrentSheet(int sheet) override;
    bool InTray() const override;
    void RestoreFromTray() override;
    void UpdateMenuButtons() override;

    std::vector<std::shared_ptr<TRSSWatcher>> SelectedFeeds() const override;
    std::vector<std::shared_ptr<const TRSSItem>> SelectedEpisodes() const override;
    void ClearFeedSelection() override;
    std::vector<std::uint64_t> SelectedDownloadRows() const override;
    std::optional<DownloadNodeInfo> DownloadNode(std::uint64_t rowId) const override;
    void BeginDownloadsUpdate() override;
    void EndDownloadsUpdate() override;
    void ForgetDownload(std::uint64_t rowId) override;
    void DeleteDownloadRow(std::uint64_t rowId) override;
    void FinishFeedDownloads(int feedID) override;

    void ShowSettings() override;
    void ShowStatistics() override;
    void RunImportWizard() override;
    void ShowAbout() override;
    void ShowTipOfTheDay() override;
    void ShowHelpContents() override;
    void SubscribeFromDirectory() override;
    void RunPlayerCommand(PlayerCommand command) override;

private:
    TMainForm& m_form;
    WebServerControl* m_webServer;
    MainTreesAccess* m_trees = nullptr;
    MainPumpAccess* m_pump = nullptr;
};

} // namespace lumen
