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

class PageMediaList final : public MediaListOwner {
public:
    explicit PageMediaList(const std::function<void()>& rebuild) : m_rebuild(rebuild) {}
    void RebuildMediaList() override { m_rebuild(); }

private:
    const std::function<void()>& m_rebuild;
};

} // namespace

MainFormActionsHost::MainFormActionsHost(TMainForm& form, WebServerControl* webServer)
    : m_form(form), m_webServer(webServer) {}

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

// ---- the status pump

bool MainFormActionsHost::EngineBusy() const {
    return m_pump && m_pump->EngineBusy();
}
bool MainFormActionsHost::CancelDownload(std::uint64_t downloadId, bool offerAgain) {
    return m_pump && m_pump->CancelDownload(downloadId, offerAgain);
}
bool MainFormActionsHost::PumpBusy() const {
    return m_pump && m_pump->PumpBusy();
}
void MainFormActionsHost::SetPumpTimerActive(bool active) {
    if (m_pump)
        m_pump->SetPumpTimerActive(active);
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

// ---- the trees

std::vector<std::shared_ptr<TRSSWatcher>> MainFormActionsHost::SelectedFeeds() const {
    return m_trees ? m_trees->SelectedFeeds() : std::vector<std::shared_ptr<TRSSWatcher>>{};
}
std::vector<std::shared_ptr<const TRSSItem>> MainFormActionsHost::SelectedEpisodes() const {
    return m_trees ? m_trees->SelectedEpisodes() : std::vector<std::shared_ptr<const TRSSItem>>{};
}
void MainFormActionsHost::ClearFeedSelection() {
    if (m_trees)
        m_trees->ClearFeedSelection();
}
std::vector<std::uint64_t> MainFormActionsHost::SelectedDownloadRows() const {
    return m_trees ? m_trees->SelectedDownloadRows() : std::vector<std::uint64_t>{};
}
std::optional<DownloadNodeInfo> MainFormActionsHost::DownloadNode(std::uint64_t rowId) const {
    return m_trees ? m_trees->DownloadNode(rowId) : std::nullopt;
}
void MainFormActionsHost::BeginDownloadsUpdate() {
    if (m_trees)
        m_trees->BeginDownloadsUpdate();
}
void MainFormActionsHost::EndDownloadsUpdate() {
    if (m_trees)
        m_trees->EndDownloadsUpdate();
}
void MainFormActionsHost::ForgetDownload(std::uint64_t rowId) {
    if (m_trees)
        m_trees->ForgetDownload(rowId);
}
void MainFormActionsHost::DeleteDownloadRow(std::uint64_t rowId) {
    if (m_trees)
        m_trees->DeleteDownloadRow(rowId);
}
void MainFormActionsHost::FinishFeedDownloads(int feedID) {
    if (m_trees)
        m_trees->FinishFeedDownloads(feedID);
}

// ---- the other windows

void MainFormActionsHost::ShowSettings() {
    SettingsFormDeps deps;
    deps.webServer = m_webServer;
    std::optional<PageMediaList> media;
    if (rebuildMediaList)
        deps.mediaList = &media.emplace(rebuildMediaList);
    if (!lumen::ShowSettings(&m_form, deps))
        return;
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
    if (playerCommand)
        playerCommand(command);
}

} // namespace lumen
