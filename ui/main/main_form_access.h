#pragma once
// The window's trees and status pump as the actions see them
// (MainTreesAccess, MainPumpAccess), made with the window and handed out by
// its actions' host. The trees' models are found behind the views' sort
// proxies on every call, so a model set later is seen; the pump is asked for
// on every call, so the engine counts as idle until the window has one.
#include <functional>

#include "ui/main/main_actions_host.h"

namespace lumen {

class TMainPump;
class TreeView;

class MainFormTrees : public MainTreesAccess {
public:
    MainFormTrees(TreeView& feeds, TreeView& episodes, TreeView& downloads);

    std::vector<std::shared_ptr<TRSSWatcher>> SelectedFeeds() const override;
    std::vector<std::shared_ptr<const TRSSItem>> SelectedEpisodes() const override;
    void ClearFeedSelection() override;
    // The rows' RowID (DownloadsModel).
    std::vector<std::uint64_t> SelectedDownloadRows() const override;
    std::optional<DownloadNodeInfo> DownloadNode(std::uint64_t rowId) const override;
    void BeginDownloadsUpdate() override;
    void EndDownloadsUpdate() override;
    void ForgetDownload(std::uint64_t rowId) override;
    void DeleteDownloadRow(std::uint64_t rowId) override;
    void FinishFeedDownloads(int feedID) override;

private:
    TreeView& m_feeds;
    TreeView& m_episodes;
    TreeView& m_downloads;
    int m_updateDepth = 0;
};

class MainFormPump : public MainPumpAccess {
public:
    // pump: the window's pump, or null while it has none.
    explicit MainFormPump(std::function<TMainPump*()> pump);

    bool EngineBusy() const override;
    // Looks for the live task among the running engine's watchers' downloads.
    bool CancelDownload(std::uint64_t downloadId, bool offerAgain) override;
    bool PumpBusy() const override;
    void SetPumpTimerActive(bool active) override;

private:
    std::function<TMainPump*()> m_pump;
};

} // namespace lumen
