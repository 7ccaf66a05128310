// The rows of the live download tasks in the Downloads list: each pump
// tick's added, changed and finished tasks taken in, their rows updated and
// let go of their tasks at the end.
#include "ui/trees/downloads_model.h"

#include <algorithm>

#include "engine/status_pump.h"
#include "ui/trees/tree_sort_proxy.h"

namespace lumen {

namespace {

// Converts the pump's std::string texts to QString, decoding them as UTF-8.
QString Q(const std::string& text) {
    return QString::fromStdString(text);
}

// Copies a pump row's flags and percent into the row's own live state; the pump's cancelled flag
// becomes CancelRequested.
DownloadLiveState LiveStateOf(const DownloadRow& row) {
    DownloadLiveState live;
    live.Percent = row.percent;
    live.Running = row.running;
    live.CancelRequested = row.cancelled;
    live.Done = row.done;
    live.Success = row.success;
    live.Completed = row.completed;
    live.MovingToPlayer = row.movingToPlayer;
    return live;
}

} // namespace

// Widens the changed range to cover a..b and keeps any earlier request for sort values. From the
// empty start (first 7, last -1), Columns(1,1) and then Columns(3,3) give 1..3, so column 2 is
// reported too.
void DownloadsModel::Change::Columns(int a, int b, bool sorts) {
    first = std::min(first, a);
    last = std::max(last, b);
    sortValues = sortValues || sorts;
}

// A hash lookup, so the cost does not grow with the list. Rows without a live task are not in the
// map and give -1.
int DownloadsModel::RowOfDownload(std::uint64_t downloadID) const {
    const auto it = m_live.find(downloadID);
    return it == m_live.end() ? -1 : it->second;
}

// Does nothing for a row out of range, one not yet read, or one without a task (a database row or
// a finished one). Retiring the id keeps a later report from bringing the row back.
void DownloadsModel::ForgetTask(int row) {
    if (row < 0 || row >= RowCount())
        return;
    const Slot& slot = m_rows[static_cast<std::size_t>(row)];
    if (!slot.Node || slot.Node->DownloadID == 0)
        return;
    DownloadNode& node = *slot.Node;
    m_live.erase(node.DownloadID);
    m_retired.insert(node.DownloadID);
    node.DownloadID = 0;
    node.Active = false;
    node.Live.Running = false;
    emit dataChanged(index(row, 0), index(row, ColumnCount - 1));
}

// The rows are collected first because ForgetTask erases from m_live, which would break the walk.
// They are sorted so they end in row order.
void DownloadsModel::FinishFeedRows(int feedID) {
    // Only a live task's row can end; ForgetTask changes the live rows.
    std::vector<int> rows;
    for (const auto& [id, row] : m_live)
        if (m_rows[static_cast<std::size_t>(row)].Node->FeedID == feedID)
            rows.push_back(row);
    std::sort(rows.begin(), rows.end());
    for (int row : rows) {
        DownloadNode& node = Node(row);
        node.Failed = true;
        node.Activity.clear();
        node.Live.Done = true;
        node.Live.Success = false;
        ForgetTask(row);
    }
}

// Each changed text marks its own column along with its sort value. The progress column has no
// sort value, so its change asks for no re-sort. Active is set while running and is not cleared
// here.
DownloadsModel::Change DownloadsModel::Update(DownloadNode& node, const DownloadRow& row) const {
    Change change;
    auto text = [&](QString& field, const std::string& value, int column) {
        const QString v = Q(value);
        if (field != v) {
            field = v;
            change.Columns(column, column, true);
        }
    };
    text(node.Title, row.title, ColumnTitle);
    text(node.Status, row.status, ColumnStatus);
    text(node.Activity, row.activity, ColumnActivity);
    text(node.Podcast, row.podcast, ColumnPodcast);
    text(node.URL, row.url, ColumnURL);
    node.FeedID = row.feedID;
    node.GUID = row.key;
    const DownloadLiveState live = LiveStateOf(row);
    const DownloadLiveState& old = node.Live;
    if (live.Completed != old.Completed || live.Success != old.Success)
        change.Columns(ColumnStatus, ColumnStatus, true);
    if (live.Running != old.Running || live.Percent != old.Percent)
        change.Columns(ColumnProgress, ColumnProgress, false);
    if (m_debug && (live.Running != old.Running || live.CancelRequested != old.CancelRequested ||
                    live.Done != old.Done || live.Success != old.Success || live.Completed != old.Completed ||
                    live.MovingToPlayer != old.MovingToPlayer))
        change.Columns(ColumnDate, ColumnDate, false);
    node.Live = live;
    if (live.Running)
        node.Active = true;
    return change;
}

// Every finished row becomes one without a task: the id is dropped from the map, retired and
// cleared. Failed follows the final success flag.
void DownloadsModel::Finish(DownloadNode& node, const DownloadRow& row, Change& change) {
    m_live.erase(node.DownloadID);
    m_retired.insert(node.DownloadID);
    node.DownloadID = 0;
    node.Active = false;
    node.Failed = !row.success;
    node.Live = LiveStateOf(row);
    // The status column now reads Failed, the activity and the bar go, and the
    // debug texts lose the task.
    change.Columns(m_debug ? ColumnTitle : ColumnStatus, m_debug ? ColumnDate : ColumnProgress, true);
}

// The sort role is added only when a sort value changed, so a percent-only tick leaves the proxy's
// order alone.
void DownloadsModel::EmitChange(int row, const Change& change) {
    if (!change.Any())
        return;
    QList<int> roles{Qt::DisplayRole, kDownloadPercentRole};
    if (change.sortValues)
        roles.append(kTreeSortRole);
    emit dataChanged(index(row, change.first), index(row, change.last), roles);
}

// New rows get their index as first plus their place in fresh, because fresh is appended after the
// rows already there. NoteOrder sees them before AppendTo adds them.
void DownloadsModel::ApplyPumpReport(const PumpReport& report, DateTime now) {
    // Tasks not seen before (normally the added ones; a changed or finished
    // task the model missed is taken in the same way) go in as one insertion.
    std::vector<Slot> fresh;
    const int first = RowCount();
    auto takeIn = [&](const DownloadRow& r) {
        // Id 0, a task already live, or a retired one is not taken in. This keeps one row per task
        // and keeps removed or finished rows from coming back.
        if (r.id == 0 || m_live.count(r.id) || m_retired.count(r.id))
            return;
        DownloadNode node;
        node.Title = Q(r.title);
        node.Status = Q(r.status);
        node.Activity = Q(r.activity);
        // A task reported without a date is dated by this tick.
        node.Date = r.date > 0 ? r.date : now;
        node.Podcast = Q(r.podcast);
        node.URL = Q(r.url);
        node.DownloadID = r.id;
        node.RowID = m_nextRowID++;
        node.FeedID = r.feedID;
        node.GUID = r.key;
        node.Active = true;
        node.LastSeen = now;
        node.Live = LiveStateOf(r);
        m_live[r.id] = first + static_cast<int>(fresh.size());
        fresh.push_back(SlotOf(std::move(node)));
    };
    // A task seen first in changed or finished gets its row here, then the loops below update it
    // or finish it.
    for (const auto* rows : {&report.added, &report.changed, &report.finished})
        for (const DownloadRow& r : *rows)
            takeIn(r);
    NoteOrder(fresh);
    AppendTo(m_rows, std::move(fresh));

    for (const DownloadRow& r : report.changed) {
        const int row = RowOfDownload(r.id);
        if (row >= 0)
            EmitChange(row, Update(Node(row), r));
    }
    for (const DownloadRow& r : report.finished) {
        const int row = RowOfDownload(r.id);
        if (row < 0)
            continue;
        DownloadNode& node = Node(row);
        Change change = Update(node, r);
        node.LastSeen = now;
        Finish(node, r, change);
        EmitChange(row, change);
    }
    // The pump saw every task that is still live.
    for (const auto& [id, row] : m_live) {
        // In debug mode the date cell shows LastSeen, so every live row's date column is repainted
        // each tick.
        Node(row).LastSeen = now;
        if (m_debug)
            emit dataChanged(index(row, ColumnDate), index(row, ColumnDate), {Qt::DisplayRole});
    }
}

} // namespace lumen
