// The main window's commands on episodes and downloads: Download now, the
// episode's address copied or opened, the show notes (of an episode of the
// selected subscription, or of a Downloads row, read from its feed), and the
// cancel of downloads, which edits the Downloads tree only while no pump tick
// runs.
#include "ui/main/main_actions.h"

#include <QApplication>
#include <QClipboard>
#include <QMainWindow>
#include <QTimer>
#include <exception>

#include "core/log_sink.h"
#include "core/user_prompt.h"
#include "core/web_link.h"
#include "engine/data.h"
#include "engine/rss.h"
#include "engine/rss_watcher.h"
#include "engine/startup.h"
#include "engine/watcher_list.h"
#include "ui/dialogs/cancel_downloads_form.h"
#include "ui/dialogs/view_shownotes_form.h"
#include "ui/guarded.h"

namespace lumen {

namespace {

// How long a cancel waits before it looks again at a pump tick that runs.
constexpr int kPumpBusyRetryMs = 50;

// The flag an item gets needs its subscription and its key: rows loaded from
// the database carry neither.
bool HasItem(int feedID, const std::string& key) {
    return feedID != 0 && !key.empty();
}

// The UpdateStatus timer stays off while the Downloads tree is edited.
class PumpTimerPause {
public:
    explicit PumpTimerPause(MainPumpAccess& pump) : m_pump(pump) { m_pump.SetPumpTimerActive(false); }
    ~PumpTimerPause() { m_pump.SetPumpTimerActive(true); }
    PumpTimerPause(const PumpTimerPause&) = delete;
    PumpTimerPause& operator=(const PumpTimerPause&) = delete;

private:
    MainPumpAccess& m_pump;
};

class DownloadsUpdate {
public:
    explicit DownloadsUpdate(MainTreesAccess& trees) : m_trees(trees) { m_trees.BeginDownloadsUpdate(); }
    ~DownloadsUpdate() { m_trees.EndDownloadsUpdate(); }
    DownloadsUpdate(const DownloadsUpdate&) = delete;
    DownloadsUpdate& operator=(const DownloadsUpdate&) = delete;

private:
    MainTreesAccess& m_trees;
};

} // namespace

int MainActionsHost::AskCancelDownloads(QWidget* parent) {
    return ShowCancelDownloadsDialog(parent);
}

std::optional<DownloadNodeInfo> TMainActions::FirstSelectedDownload() const {
    const auto rows = m_host.Trees().SelectedDownloadRows();
    if (rows.empty())
        return std::nullopt;
    return m_host.Trees().DownloadNode(rows.front());
}

// ---- the episodes

void TMainActions::ViewShownotesActionExecute() {
    const auto episodes = m_host.Trees().SelectedEpisodes();
    if (episodes.empty())
        return;
    // The episodes shown are those of the selected subscription.
    const auto feeds = m_host.Trees().SelectedFeeds();
    ShowNotesOf(feeds.empty() ? nullptr : feeds.front(), episodes.front()->ItemKey());
}

void TMainActions::ShowNotesOf(const std::shared_ptr<TRSSWatcher>& watcher, const std::string& key) {
    try {
        if (watcher) {
            const std::optional<TRSSItem> item = m_notes.Find(*watcher, key);
            // Events ran while the feed was read: the program may be ending.
            if (m_host.ShutdownRequested())
                return;
            if (item) {
                ShowShownotes(&m_window, *item);
                return;
            }
        }
    } catch (const std::exception& e) {
        LogValues({"Exception", e.what()});
    }
    GetUserPrompt().MessageBox(Text(DataTextId::ShownotesUnavailable), Text(DataTextId::Error),
                               MB_ICONWARNING);
}

void TMainActions::DownloadNowActionExecute() {
    const auto feeds = m_host.Trees().SelectedFeeds();
    const auto episodes = m_host.Trees().SelectedEpisodes();
    if (feeds.empty() || episodes.empty())
        return;
    const std::shared_ptr<TRSSWatcher> watcher = feeds.front();
    TData& data = m_host.Database();
    try {
        for (const auto& item : episodes) {
            const std::string& key = item->ItemKey();
            data.SetFlag(watcher->FeedID, key, true);
            // A task of the watcher already fetches it: a second one would
            // fetch the same file again.
            if (watcher->InDownloads(item->EnclosureURL, key))
                continue;
            watcher->QueueDownload(*item);
        }
    } catch (const std::exception& e) {
        if (DebugMode)
            LogValues({"Download now", e.what()});
    }
}

void TMainActions::CopyEpisodeURLActionExecute() {
    const auto episodes = m_host.Trees().SelectedEpisodes();
    if (!episodes.empty())
        QApplication::clipboard()->setText(QString::fromStdString(episodes.front()->EnclosureURL));
}

void TMainActions::OpenEpisodeActionExecute() {
    const auto episodes = m_host.Trees().SelectedEpisodes();
    if (!episodes.empty())
        OpenWebAddress(episodes.front()->EnclosureURL);
}

// ---- the downloads

void TMainActions::CopyDownloadURLActionExecute() {
    if (const auto node = FirstSelectedDownload())
        QApplication::clipboard()->setText(QString::fromStdString(node->url));
}

void TMainActions::OpenDownloadEpisodeActionExecute() {
    if (const auto node = FirstSelectedDownload())
        OpenWebAddress(node->url);
}

void TMainActions::DownloadsViewShownotesActionExecute() {
    const auto node = FirstSelectedDownload();
    if (!node)
        return;
    ShowNotesOf(m_host.Watchers().FindByFeedID(node->feedID), node->guid);
}

void TMainActions::CancelDownloadsActionExecute() {
    // Ids, not positions: the pump re-sorts the rows while the dialog shows.
    std::vector<std::uint64_t> rows = m_host.Trees().SelectedDownloadRows();
    if (rows.empty())
        return;
    const int choice = m_host.AskCancelDownloads(&m_window);
    if (choice != TCancelDownloadsForm::NeverDownload && choice != TCancelDownloadsForm::DownloadOnNextCheck)
        return;
    CancelDownloadRows(std::move(rows), choice);
}

void TMainActions::CancelDownloadRows(std::vector<std::uint64_t> rows, int choice) {
    if (m_host.ShutdownRequested())
        return;
    // The pump's tick runs on this thread, below us on the stack (a dialog it
    // shows lets events in): waiting for it here could never end, so the edit
    // is tried again from the event loop once the tick has returned.
    if (m_host.Pump().PumpBusy()) {
        QTimer::singleShot(kPumpBusyRetryMs, this, [this, rows = std::move(rows), choice]() mutable {
            RunGuarded([&] { CancelDownloadRows(std::move(rows), choice); });
        });
        return;
    }
    PumpTimerPause pause(m_host.Pump());
    DownloadsUpdate update(m_host.Trees());
    TData& data = m_host.Database();
    const bool never = choice == TCancelDownloadsForm::NeverDownload;
    for (const std::uint64_t row : rows) {
        const auto node = m_host.Trees().DownloadNode(row);
        if (!node)
            continue;
        bool live = false;
        if (node->downloadId != 0) {
            try {
                live = m_host.Pump().CancelDownload(node->downloadId, !never);
                if (live && never && HasItem(node->feedID, node->guid)) {
                    data.Unflag(node->feedID, node->guid);
                    data.AddHistory(node->feedID, node->guid);
                    data.SetFlag(node->feedID, node->guid, false);
                }
            } catch (const std::exception& e) {
                live = true; // the failure ends this row's steps
                LogValues({"Exception", e.what()});
            }
            // The row lets go of its task before it goes, so no pump update
            // reaches a deleted row.
            m_host.Trees().ForgetDownload(row);
        }
        if (!live && never && HasItem(node->feedID, node->guid))
            data.SetFlag(node->feedID, node->guid, false);
        m_host.Trees().DeleteDownloadRow(row);
    }
}

} // namespace lumen
