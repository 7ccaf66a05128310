// The main window as the host of its actions: the running engine, the
// window's sheets, tray and shutdown, and the dialogs of the other windows
// (settings, statistics, import, about, tips, help) and pages (directory,
// player).
#include "ui/main/main_form_actions_host.h"

#include <QTabWidget>
#include <optional>

#include "controls/menu_bar.h"
#include "core/gui/help_viewer.h"
#include "engine/engine.h"
#include "engine/settings_dm.h"
#include "ui/dialogs/about_form.h"
#include "ui/dialogs/tips_form.h"
#include "ui/main/main_form.h"
#include "ui/settings/settings_form.h"
#include "ui/stats/stats_form.h"
#include "ui/web_server_control.h"

namespace lumen {

namespace {

// Adapts the rebuildMediaList callback to the MediaListOwner interface the settings dialog takes.
class PageMediaList final : public MediaListOwner {
public:
    explicit PageMediaList(const std::function<void()>& rebuild) : m_rebuild(rebuild) {}
    void RebuildMediaList() override { m_rebuild(); }

private:
    // Holds a reference to the caller's std::function, not a copy, so it must not outlive it. In
    // ShowSettings it lives in a local optional and is used only while the dialog runs.
    const std::function<void()>& m_rebuild;
};

} // namespace

MainFormActionsHost::MainFormActionsHost(TMainForm& form, MainTreesAccess& trees, MainPumpAccess& pump,
                                         WebServerControl* webServer)
    : m_form(form), m_trees(trees), m_pump(pump), m_webServer(webServer) {}

// ---- the engine (std::logic_error without a running one: the action logs it)

Subscriptions& MainFormActionsHost::Subs() {
    return RunningEngine().Subs();
}
TRSSWatcherList& MainFormActionsHost::Watchers() {
    return RunningEngine().Watchers();
}
TData& MainFormActionsHost::Database() {
    return RunningEngine().Data();
}

// ---- the window

void MainFormActionsHost::RequestShutdown() {
    m_form.RequestShutdown();
}
bool MainFormActionsHost::ShutdownRequested() const {
    return m_form.IsShutdownRequested();
}
int MainFormActionsHost::CurrentSheet() const {
    return m_form.PC()->currentIndex();
}
void MainFormActionsHost::SetCurrentSheet(int sheet) {
    m_form.PC()->setCurrentIndex(sheet);
}
bool MainFormActionsHost::InTray() const {
    return m_form.InTray;
}
void MainFormActionsHost::RestoreFromTray() {
    m_form.OpenActionExecute();
}
void MainFormActionsHost::UpdateMenuButtons() {
    m_form.MB()->UpdateButtons();
}

// ---- the other windows

void MainFormActionsHost::ShowSettings() {
    SettingsFormDeps deps;
    deps.webServer = m_webServer;
    // The adapter is made only when rebuildMediaList is set; otherwise deps.mediaList is left
    // unset and the dialog gets no media list.
    std::optional<PageMediaList> media;
    if (rebuildMediaList)
        deps.mediaList = &media.emplace(rebuildMediaList);
    // A false result from the dialog leaves the web server and the torrent watch as they were.
    if (!lumen::ShowSettings(&m_form, deps))
        return;
    // The settings are read after the dialog returns, so the web server gets the port and the
    // active flag just saved. Without a web server, only the torrent watch is set up again.
    TSettingsDM& settings = SettingsDM();
    if (m_webServer) {
        m_webServer->SetPort(settings.WebServerPortSetting.AsInteger());
        m_webServer->SetActive(settings.WebServerActiveSetting.AsBoolean());
    }
    m_form.SetupTorrentWatch();
}
void MainFormActionsHost::ShowStatistics() {
    lumen::ShowStatistics(&m_form);
}
void MainFormActionsHost::RunImportWizard() {
    // Each page command runs only when its callback was set. Before the page exists, the action
    // does nothing.
    if (importWizard)
        importWizard();
}
void MainFormActionsHost::ShowAbout() {
    lumen::ShowAbout(&m_form);
}
void MainFormActionsHost::ShowTipOfTheDay() {
    ShowTips(&m_form);
}
void MainFormActionsHost::ShowHelpContents() {
    lumen::ShowHelpContents();
}
void MainFormActionsHost::SubscribeFromDirectory() {
    if (directorySubscribe)
        directorySubscribe();
}
void MainFormActionsHost::RunPlayerCommand(PlayerCommand command) {
    // The command is passed to the player page unchanged; with no playerCommand set, nothing
    // happens.
    if (playerCommand)
        playerCommand(command);
}

} // namespace lumen
