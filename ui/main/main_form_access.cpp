// The window's trees and status pump as its actions see them: the selections
// and the Downloads rows read behind the views' sort proxies, the pump asked
// for on every call.
#include "ui/main/main_form_access.h"

#include <QItemSelectionModel>
#include <QSortFilterProxyModel>

#include "engine/downloader.h"
#include "engine/engine.h"
#include "engine/rss_watcher.h"
#include "engine/watcher_list.h"
#include "ui/main/main_pump.h"
#include "ui/trees/downloads_model.h"
#include "ui/trees/episodes_model.h"
#include "ui/trees/feeds_model.h"
#include "ui/trees/tree_view.h"

namespace lumen {

namespace {

// The valid source rows of a view's selection.
template <typename Model> std::vector<int> SelectedRows(const TreeView& tree, const Model& model) {
    // Rows from SelectedSourceRows outside 0..RowCount()-1 are dropped, so a negative row or one
    // past a shrunk model never reaches the model; e.g. rows {-1, 2, 7} against 5 rows give {2}.
    std::vector<int> rows;
    for (int row : tree.SelectedSourceRows())
        if (row >= 0 && row < model.RowCount())
            rows.push_back(row);
    return rows;
}

} // namespace

MainFormTrees::MainFormTrees(TreeView& feeds, TreeView& episodes, TreeView& downloads)
    : m_feeds(feeds), m_episodes(episodes), m_downloads(downloads) {}

std::vector<std::shared_ptr<TRSSWatcher>> MainFormTrees::SelectedFeeds() const {
    std::vector<std::shared_ptr<TRSSWatcher>> result;
    // With no FeedsModel behind the view, the result is empty. Rows whose Watcher is null are
    // skipped, so the result can be shorter than the selection.
    if (FeedsModel* model = SourceModelOf<FeedsModel>(m_feeds))
        for (int row : SelectedRows(m_feeds, *model))
            if (auto watcher = model->Watcher(row))
                result.push_back(std::move(watcher));
    return result;
}

std::vector<std::shared_ptr<const TRSSItem>> MainFormTrees::SelectedEpisodes() const {
    std::vector<std::shared_ptr<const TRSSItem>> result;
    // Works like SelectedFeeds: no EpisodesModel gives an empty result, and rows whose Item is
    // null are left out.
    if (EpisodesModel* model = SourceModelOf<EpisodesModel>(m_episodes))
        for (int row : SelectedRows(m_episodes, *model))
            if (auto item = model->Item(row))
                result.push_back(std::move(item));
    return result;
}

void MainFormTrees::ClearFeedSelection() {
    // A view without a selection model leaves nothing to clear.
    if (QItemSelectionModel* selection = m_feeds.selectionModel()) {
        // The current row too: the view selects the row after a removed
        // current one.
        selection->clearCurrentIndex();
        selection->clearSelection();
    }
}

std::vector<std::uint64_t> MainFormTrees::SelectedDownloadRows() const {
    std::vector<std::uint64_t> result;
    // Gives one RowID per valid selected row, in the order SelectedSourceRows gives them; no model
    // gives an empty result.
    if (DownloadsModel* model = SourceModelOf<DownloadsModel>(m_downloads))
        for (int row : SelectedRows(m_downloads, *model))
            result.push_back(model->Row(row).RowID);
    return result;
}

std::optional<DownloadNodeInfo> MainFormTrees::DownloadNode(std::uint64_t rowId) const {
    DownloadsModel* model = SourceModelOf<DownloadsModel>(m_downloads);
    // Both a missing model and an unknown RowID reach nullopt through row -1.
    const int row = model ? model->RowOfRowID(rowId) : -1;
    if (row < 0)
        return std::nullopt;
    const lumen::DownloadNode& node = model->Row(row);
    // Copies out the node's identifying fields, with the URL turned from QString into std::string,
    // so the caller keeps no reference into the model.
    DownloadNodeInfo info;
    info.downloadId = node.DownloadID;
    info.feedID = node.FeedID;
    info.guid = node.GUID;
    info.url = node.URL.toStdString();
    return info;
}

void MainFormTrees::BeginDownloadsUpdate() {
    // Begin and End nest through m_updateDepth. Only the outermost Begin turns painting off, and
    // only the matching outermost End sorts and paints again. For example, Begin, Begin, End
    // leaves depth 1 and painting still off.
    if (m_updateDepth++ == 0)
        m_downloads.setUpdatesEnabled(false);
}

void MainFormTrees::EndDownloadsUpdate() {
    // An End with no open Begin (depth 0) is ignored, so the counter never goes below zero.
    if (m_updateDepth == 0 || --m_updateDepth > 0)
        return;
    // Sorting again by the view's own column and order places the rows that changed while painting
    // was off.
    m_downloads.SortBy(m_downloads.SortColumn(), m_downloads.SortOrder());
    m_downloads.setUpdatesEnabled(true);
}

void MainFormTrees::ForgetDownload(std::uint64_t rowId) {
    // The row is looked up from its RowID at the moment of the call, not from a row index kept
    // earlier.
    if (DownloadsModel* model = SourceModelOf<DownloadsModel>(m_downloads))
        model->ForgetTask(model->RowOfRowID(rowId));
}

void MainFormTrees::DeleteDownloadRow(std::uint64_t rowId) {
    if (DownloadsModel* model = SourceModelOf<DownloadsModel>(m_downloads))
        model->RemoveRows({model->RowOfRowID(rowId)});
}

void MainFormTrees::FinishFeedDownloads(int feedID) {
    if (DownloadsModel* model = SourceModelOf<DownloadsModel>(m_downloads))
        model->FinishFeedRows(feedID);
}

MainFormPump::MainFormPump(std::function<TMainPump*()> pump) : m_pump(std::move(pump)) {}

bool MainFormPump::EngineBusy() const {
    // The pump comes from the callback on each call. Until the window has one, both busy queries
    // answer false.
    TMainPump* pump = m_pump();
    return pump && pump->Timers().EngineBusy();
}

bool MainFormPump::PumpBusy() const {
    TMainPump* pump = m_pump();
    return pump && pump->Timers().PumpBusy();
}

void MainFormPump::SetPumpTimerActive(bool active) {
    TMainPump* pump = m_pump();
    // Without a pump, a request to start or stop the status timer is dropped.
    if (!pump)
        return;
    // A pause that ends after the shutdown stopped the timers leaves them off.
    if (active && !pump->Timers().Stopped())
        pump->Timers().UpdateStatus.start();
    else
        pump->Timers().UpdateStatus.stop();
}

bool MainFormPump::CancelDownload(std::uint64_t downloadId, bool offerAgain) {
    Engine* engine = RunningEngineIfAny();
    // A zero downloadId or no running engine answers false without searching.
    if (!engine || downloadId == 0)
        return false;
    // Searches each watcher's DownloadsSnapshot in turn; the first live download with the id
    // decides the result.
    for (const auto& watcher : engine->Watchers().Items())
        for (const auto& download : watcher->DownloadsSnapshot()) {
            // Null entries, other ids and finished downloads are passed over, so a done download
            // with the same id is never cancelled.
            if (!download || download->DownloadId() != downloadId || download->IsDone())
                continue;
            auto* task = dynamic_cast<TDownloader*>(download.get());
            // A matching live download that is not a TDownloader ends the search with false rather
            // than going on.
            if (!task)
                return false;
            task->Cancel(offerAgain);
            // True only when Cancel was actually called on a task.
            return true;
        }
    return false;
}

} // namespace lumen
