#pragma once
// The main window as the host of its actions (ui/main/main_actions_host.h):
// the window's own state (sheets, tray, shutdown, menu toolbar) from
// TMainForm, the engine from the running Engine, the dialogs of the other
// windows, and the window's trees and status pump as they are: their sides
// read the views and the pump on every call, so until the lists have their
// models nothing is selected, and until the pump runs the engine counts as
// idle.
//
//   m_treesAccess = std::make_unique<MainFormTrees>(*ui->FeedsVT, *ui->EpisodesVT, *ui->DownloadsVT);
//   m_pumpAccess = std::make_unique<MainFormPump>([this] { return m_pump.get(); });
//   m_actionsHost = std::make_unique<MainFormActionsHost>(*this, *m_treesAccess, *m_pumpAccess,
//                                                         m_parts.webServer);
//   m_actions = new TMainActions(*this, *m_actionsHost);
#include <functional>

#include "ui/main/main_actions_host.h"

namespace lumen {

class TMainForm;
class WebServerControl;

class MainFormActionsHost : public MainActionsHost {
public:
    MainFormActionsHost(TMainForm& form, MainTreesAccess& trees, MainPumpAccess& pump,
                        WebServerControl* webServer);

    // The pages made after the window: the import wizard, the directory's
    // subscribe, the player's commands.
    std::function<void()> importWizard;
    std::function<void()> directorySubscribe;
    std::function<void(PlayerCommand)> playerCommand;
    // The player page's media list read again from its folders (after the
    // settings dialog's OK: the download folder may have changed).
    std::function<void()> rebuildMediaList;

    MainTreesAccess& Trees() override { return m_trees; }
    MainPumpAccess& Pump() override { return m_pump; }

    Subscriptions& Subs() override;
    TRSSWatcherList& Watchers() override;
    TData& Database() override;

    void RequestShutdown() override;
    bool ShutdownRequested() const override;
    int CurrentSheet() const override;
    void SetCurrentSheet(int sheet) override;
    bool InTray() const override;
    void RestoreFromTray() override;
    void UpdateMenuButtons() override;

    // The settings dialog knows the window's web server ("Open in web
    // browser") and player page (its media list is read again after OK).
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
    MainTreesAccess& m_trees;
    MainPumpAccess& m_pump;
    WebServerControl* m_webServer;
};

} // namespace lumen
