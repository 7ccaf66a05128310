#include "ui/trees/downloads_model.h"

#include <algorithm>
#include <functional>

#include "core/gui/shown_text.h"
#include "engine/common_helpers.h"
#include "engine/data_texts.h"
#include "engine/episode_row.h"
#include "engine/startup.h"
#include "engine/status_pump.h"
#include "ui/trees/tree_sort_proxy.h"

namespace lumen {

namespace {

QString Q(const std::string& text) {
    return QString::fromStdString(text);
}

// The date and time as the trees show them (empty for no date).
QString DateTimeText(DateTime when) {
    return Q(EpisodePublishedText(when));
}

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

void DownloadsModel::Change::Columns(int a, int b, bool sorts) {
    first = std::min(first, a);
    last = std::max(last, b);
    sortValues = sortValues || sorts;
}

DownloadsModel::DownloadsModel(QObject* parent)
    : TreeTableModel({"Title", "Status", "Activity", "Progress", "Date", "Podcast", "URL"}, parent),
      m_debug(lumen::DebugMode) {}

std::vector<int> DownloadsModel::DefaultWidths() {
    return {200, 100, 150, 80, 80, 150, 150};
}

void DownloadsModel::SetTexts(const DataTexts* texts) {
    m_texts = texts;
    if (!m_rows.empty())
        emit dataChanged(index(0, ColumnStatus), index(RowCount() - 1, ColumnStatus));
}

void DownloadsModel::SetDebugMode(bool on) {
    if (m_debug == on)
        return;
    m_debug = on;
    if (!m_rows.empty())
        emit dataChanged(index(0, 0), index(RowCount() - 1, ColumnCount - 1));
}

QString DownloadsModel::Text(DataTextId id, const char* fallback) const {
    try {
        return Q(m_texts ? m_texts->GetText(id) : DataTexts::Defaults().at(static_cast<std::size_t>(id)));
    } catch (...) {
        return QString::fromUtf8(fallback);
    }
}

QString DownloadsModel::StatusText(const DownloadNode& node) const {
    if (node.DownloadID != 0) {
        if (!node.Live.Completed)
            return node.Status;
        return node.Live.Success ? Text(DataTextId::Downloaded, "Downloaded")
                                 : Text(DataTextId::PartiallyDownloaded, "Partially downloaded");
    }
    return node.Failed ? Text(DataTextId::PartiallyDownloaded, "Partially downloaded")
                       : Text(DataTextId::Downloaded, "Downloaded");
}

QStringList DownloadsModel::UsualStatusTexts() const {
    constexpr std::int64_t kWidestSpeed = 1024 * 1024 - 1; // "1024.00KiB"
    return {Text(DataTextId::StartingDownload, "Starting download"),
            Text(DataTextId::DownloadingAt, "Downloading at") + ' ' + Q(FormatSize(2, kWidestSpeed)) + "/s",
            Text(DataTextId::PartiallyDownloaded, "Partially downloaded"),
            Text(DataTextId::Downloaded, "Downloaded"),
            Text(DataTextId::AwaitingDownload, "Awaiting download"),
            Text(DataTextId::MovingToPlayer, "Moving to player"),
            Text(DataTextId::DownloadCancelled, "Download cancelled")};
}

QString DownloadsModel::DebugFlags(const DownloadNode& node) const {
    if (node.DownloadID == 0)
        return QStringLiteral("------");
    const DownloadLiveState& s = node.Live;
    QString flags;
    flags += s.Running ? 'A' : ' ';
    flags += s.CancelRequested ? 'C' : ' ';
    flags += s.Done ? 'K' : ' ';
    flags += s.Success ? 'S' : ' ';
    flags += s.Completed ? 'D' : ' ';
    flags += s.MovingToPlayer ? 'M' : ' ';
    return flags;
}

QString DownloadsModel::CellText(const DownloadNode& node, int column) const {
    switch (column) {
    case ColumnTitle:
        return m_debug ? node.Title + (node.DownloadID != 0 ? QStringLiteral(" Y") : QStringLiteral(" N"))
                       : node.Title;
    case ColumnStatus:
        return StatusText(node);
    case ColumnActivity:
        return node.DownloadID != 0 ? node.Activity : QString();
    case ColumnDate:
        return m_debug ? DebugFlags(node) + ' ' + DateTimeText(node.LastSeen) : DateTimeText(node.Date);
    case ColumnPodcast:
        return node.Podcast;
    case ColumnURL:
        return node.URL;
    default:
        return {};
    }
}

int DownloadsModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : RowCount();
}

QVariant DownloadsModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= RowCount() || index.column() >= ColumnCount)
        return {};
    const DownloadNode& node = Row(index.row());
    switch (role) {
    case Qt::DisplayRole:
        // Titles, podcasts and addresses come from feeds.
        return ShownText(CellText(node, index.column()));
    case kTreeSortRole:
        switch (index.column()) {
        case ColumnTitle:
            return node.Title;
        case ColumnProgress:
            return {};
        case ColumnDate:
            if (const std::optional<double> date = NumberSortValue(index.row(), ColumnDate))
                return *date;
            return {};
        default:
            return CellText(node, index.column());
        }
    case kDownloadPercentRole:
        if (index.column() == ColumnProgress && node.DownloadID != 0 && node.Live.Running)
            return std::clamp(node.Live.Percent, 0, 100);
        return {};
    default:
        return {};
    }
}

std::optional<double> DownloadsModel::NumberSortValue(int row, int column) const {
    if (column != ColumnDate || row < 0 || row >= RowCount())
        return std::nullopt;
    const DateTime date = m_rows[static_cast<std::size_t>(row)].Date;
    return date > 0 ? std::optional<double>(date) : std::nullopt;
}

int DownloadsModel::RowOfDownload(std::uint64_t downloadID) const {
    const auto it = m_live.find(downloadID);
    return it == m_live.end() ? -1 : it->second;
}

void DownloadsModel::AppendRows(std::vector<DownloadNode> rows) {
    const int first = RowCount();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        rows[i].RowID = m_nextRowID++;
        if (rows[i].DownloadID != 0)
            m_live[rows[i].DownloadID] = first + static_cast<int>(i);
    }
    AppendTo(m_rows, std::move(rows));
}

int DownloadsModel::RowOfRowID(std::uint64_t rowID) const {
    // A user's action asks, so one walk is fine.
    for (std::size_t i = 0; i < m_rows.size(); ++i)
        if (m_rows[i].RowID == rowID && rowID != 0)
            return static_cast<int>(i);
    return -1;
}

void DownloadsModel::ForgetTask(int row) {
    if (row < 0 || row >= RowCount())
        return;
    DownloadNode& node = m_rows[static_cast<std::size_t>(row)];
    if (node.DownloadID == 0)
        return;
    m_live.erase(node.DownloadID);
    m_retired.insert(node.DownloadID);
    node.DownloadID = 0;
    node.Active = false;
    node.Live.Running = false;
    emit dataChanged(index(row, 0), index(row, ColumnCount - 1));
}

void DownloadsModel::FinishFeedRows(int feedID) {
    for (std::size_t i = 0; i < m_rows.size(); ++i) {
        DownloadNode& node = m_rows[i];
        if (node.DownloadID == 0 || node.FeedID != feedID)
            continue;
        node.Failed = true;
        node.Activity.clear();
        node.Live.Done = true;
        node.Live.Success = false;
        ForgetTask(static_cast<int>(i));
    }
}

void DownloadsModel::Clear() {
    beginResetModel();
    m_rows.clear();
    for (const auto& [id, row] : m_live)
        m_retired.insert(id);
    m_live.clear();
    endResetModel();
}

void DownloadsModel::RemoveRows(std::vector<int> rows) {
    std::sort(rows.begin(), rows.end(), std::greater<>());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    for (int row : rows) {
        if (row < 0 || row >= RowCount())
            continue;
        if (m_rows[static_cast<std::size_t>(row)].DownloadID != 0)
            m_retired.insert(m_rows[static_cast<std::size_t>(row)].DownloadID);
        beginRemoveRows({}, row, row);
        m_rows.erase(m_rows.begin() + row);
        endRemoveRows();
    }
    // The rows below moved up; a removal is a user's action, so one walk is fine.
    m_live.clear();
    for (std::size_t i = 0; i < m_rows.size(); ++i)
        if (m_rows[i].DownloadID != 0)
            m_live[m_rows[i].DownloadID] = static_cast<int>(i);
}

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

void DownloadsModel::EmitChange(int row, const Change& change) {
    if (!change.Any())
        return;
    QList<int> roles{Qt::DisplayRole, kDownloadPercentRole};
    if (change.sortValues)
        roles.append(kTreeSortRole);
    emit dataChanged(index(row, change.first), index(row, change.last), roles);
}

void DownloadsModel::ApplyPumpReport(const PumpReport& report, DateTime now) {
    // Tasks not seen before (normally the added ones; a changed or finished
    // task the model missed is taken in the same way) go in as one insertion.
    std::vector<DownloadNode> fresh;
    const int first = RowCount();
    auto takeIn = [&](const DownloadRow& r) {
        if (r.id == 0 || m_live.count(r.id) || m_retired.count(r.id))
            return;
        DownloadNode node;
        node.Title = Q(r.title);
        node.Status = Q(r.status);
        node.Activity = Q(r.activity);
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
        fresh.push_back(std::move(node));
    };
    for (const auto* rows : {&report.added, &report.changed, &report.finished})
        for (const DownloadRow& r : *rows)
            takeIn(r);
    AppendTo(m_rows, std::move(fresh));

    for (const DownloadRow& r : report.changed) {
        const int row = RowOfDownload(r.id);
        if (row >= 0)
            EmitChange(row, Update(m_rows[static_cast<std::size_t>(row)], r));
    }
    for (const DownloadRow& r : report.finished) {
        const int row = RowOfDownload(r.id);
        if (row < 0)
            continue;
        DownloadNode& node = m_rows[static_cast<std::size_t>(row)];
        Change change = Update(node, r);
        node.LastSeen = now;
        Finish(node, r, change);
        EmitChange(row, change);
    }
    // The pump saw every task that is still live.
    for (const auto& [id, row] : m_live) {
        m_rows[static_cast<std::size_t>(row)].LastSeen = now;
        if (m_debug)
            emit dataChanged(index(row, ColumnDate), index(row, ColumnDate), {Qt::DisplayRole});
    }
}

} // namespace lumen
