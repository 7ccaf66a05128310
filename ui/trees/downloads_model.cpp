#include "ui/trees/downloads_model.h"

#include <QMetaObject>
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

// The rows read at once when one of them is first asked for: a screenful
// and more, so a list scrolled or searched from the top reads in blocks.
constexpr int kReadBlock = 64;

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
    // The date's and the progress column's sort values need no texts.
    if (role == kTreeSortRole && index.column() == ColumnProgress)
        return {};
    if (role == kTreeSortRole && index.column() == ColumnDate) {
        if (const std::optional<double> date = NumberSortValue(index.row(), ColumnDate))
            return *date;
        return {};
    }
    if (role != Qt::DisplayRole && role != kTreeSortRole && role != kDownloadPercentRole)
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

bool DownloadsModel::RowsInOrder(int column, Qt::SortOrder order) const {
    return column == ColumnDate && order == Qt::DescendingOrder && m_newestFirst;
}

void DownloadsModel::NoteOrder(const std::vector<Slot>& more) {
    // Before the rows go in: the proxy asks when they are in. A row without
    // a date goes below the dated ones.
    auto key = [](const Slot& slot) { return slot.Date > 0 ? slot.Date : 0.0; };
    const Slot* previous = m_rows.empty() ? nullptr : &m_rows.back();
    for (const Slot& slot : more) {
        if (!m_newestFirst)
            return;
        m_newestFirst = !previous || key(*previous) >= key(slot);
        previous = &slot;
    }
}

void DownloadsModel::PrepareSort(int column, Qt::SortOrder order) {
    m_sortColumn = column;
    m_sortOrder = order;
    MeetSort();
}

bool DownloadsModel::SortNeedsEveryRow() const {
    return m_sortColumn >= 0 && (m_sortColumn != ColumnDate || m_sortOrder != Qt::DescendingOrder);
}

bool DownloadsModel::SortNeedsTexts() const {
    return m_sortColumn >= 0 && m_sortColumn != ColumnDate && m_sortColumn != ColumnProgress;
}

void DownloadsModel::MeetSort() {
    if (SortNeedsEveryRow())
        FetchAll();
    if (SortNeedsTexts())
        ReadAll();
}

bool DownloadsModel::canFetchMore(const QModelIndex& parent) const {
    return !parent.isValid() && m_moreKeys;
}

void DownloadsModel::fetchMore(const QModelIndex& parent) {
    if (!parent.isValid())
        AppendKeys(ReadKeys(kMoreKeys));
}

void DownloadsModel::FetchAll() {
    // One insertion, whose texts (when the sort needs them) are read in one go.
    std::vector<DownloadRecordKey> all;
    while (m_moreKeys) {
        std::vector<DownloadRecordKey> keys = ReadKeys(kMoreKeys * 4);
        all.insert(all.end(), keys.begin(), keys.end());
    }
    AppendKeys(all);
}

std::vector<DownloadRecordKey> DownloadsModel::ReadKeys(int limit) {
    if (!m_moreKeys || !m_keys)
        return {};
    std::vector<DownloadRecordKey> keys;
    try {
        keys = m_keys(m_lastKey, limit);
    } catch (...) {
        // The database is closed (the program ends) or failed: no more rows.
        m_moreKeys = false;
        return {};
    }
    m_moreKeys = static_cast<int>(keys.size()) >= limit;
    if (!keys.empty())
        m_lastKey = keys.back();
    return keys;
}

void DownloadsModel::SetRecords(DownloadKeySource keys, DownloadRecordReader reader) {
    m_keys = std::move(keys);
    m_reader = std::move(reader);
    m_lastKey.reset();
    m_moreKeys = true;
    if (SortNeedsEveryRow())
        FetchAll();
    else
        AppendKeys(ReadKeys(kFirstKeys));
}

DownloadsModel::Slot DownloadsModel::SlotOf(DownloadNode node) {
    Slot slot;
    slot.Date = node.Date;
    slot.RecordID = node.RecordID;
    slot.RowID = node.RowID;
    slot.Node = std::make_unique<DownloadNode>(std::move(node));
    return slot;
}

const DownloadNode& DownloadsModel::Row(int row) const {
    const Slot& slot = m_rows.at(static_cast<std::size_t>(row));
    if (!slot.Node) {
        // This row and the unread ones after it, as far as a block goes.
        std::vector<int> rows;
        for (int r = row; r < RowCount() && static_cast<int>(rows.size()) < kReadBlock; ++r)
            if (!m_rows[static_cast<std::size_t>(r)].Node)
                rows.push_back(r);
        ReadRows(rows);
    }
    return *slot.Node;
}

DownloadNode& DownloadsModel::Node(int row) {
    (void)Row(row);
    return *m_rows[static_cast<std::size_t>(row)].Node;
}

int DownloadsModel::ReadRowCount() const {
    return static_cast<int>(
        std::count_if(m_rows.begin(), m_rows.end(), [](const Slot& slot) { return slot.Node != nullptr; }));
}

void DownloadsModel::ReadAll() const {
    std::vector<int> rows;
    for (int r = 0; r < RowCount(); ++r)
        if (!m_rows[static_cast<std::size_t>(r)].Node)
            rows.push_back(r);
    if (!rows.empty())
        ReadRows(rows);
}

void DownloadsModel::ReadRows(const std::vector<int>& rows) const {
    std::vector<const Slot*> unread;
    unread.reserve(rows.size());
    for (int r : rows)
        unread.push_back(&m_rows[static_cast<std::size_t>(r)]);
    ReadSlots(unread);
}

void DownloadsModel::ReadSlots(std::vector<Slot>& more) const {
    std::vector<const Slot*> unread;
    unread.reserve(more.size());
    for (const Slot& slot : more)
        unread.push_back(&slot);
    ReadSlots(unread);
}

void DownloadsModel::ReadSlots(const std::vector<const Slot*>& unread) const {
    std::vector<std::int64_t> ids;
    std::unordered_map<std::int64_t, const Slot*> slotOf;
    ids.reserve(unread.size());
    slotOf.reserve(unread.size());
    for (const Slot* slot : unread) {
        ids.push_back(slot->RecordID);
        slotOf.emplace(ids.back(), slot);
    }
    bool readable = static_cast<bool>(m_reader);
    if (readable) {
        try {
            m_reader(ids, [&](std::int64_t id, std::unique_ptr<DownloadNode> node) {
                const auto it = slotOf.find(id);
                if (it == slotOf.end() || !node)
                    return;
                const Slot& slot = *it->second;
                if (slot.Node)
                    return;
                node->RecordID = id;
                node->RowID = slot.RowID;
                node->Date = slot.Date;
                node->DownloadID = 0;
                slot.Node = std::move(node);
            });
        } catch (...) {
            // The database is closed (the program ends) or failed: the rows
            // show without texts and stay.
            readable = false;
        }
    }
    for (const Slot* unreadSlot : unread) {
        const Slot& slot = *unreadSlot;
        if (slot.Node)
            continue;
        auto node = std::make_unique<DownloadNode>();
        node->RecordID = slot.RecordID;
        node->RowID = slot.RowID;
        node->Date = slot.Date;
        slot.Node = std::move(node);
        if (readable)
            m_gone.insert(slot.RowID);
    }
    if (!m_gone.empty() && !m_goneQueued) {
        // Not now: a view or the sort proxy is in the middle of reading.
        m_goneQueued = true;
        QMetaObject::invokeMethod(
            const_cast<DownloadsModel*>(this),
            [this] { const_cast<DownloadsModel*>(this)->RemoveGoneRows(); }, Qt::QueuedConnection);
    }
}

void DownloadsModel::RemoveGoneRows() {
    m_goneQueued = false;
    std::vector<int> rows;
    for (int r = 0; r < RowCount(); ++r)
        if (m_gone.count(m_rows[static_cast<std::size_t>(r)].RowID))
            rows.push_back(r);
    m_gone.clear();
    RemoveRows(std::move(rows));
}

int DownloadsModel::RowOfDownload(std::uint64_t downloadID) const {
    const auto it = m_live.find(downloadID);
    return it == m_live.end() ? -1 : it->second;
}

void DownloadsModel::AppendRows(std::vector<DownloadNode> rows) {
    const int first = RowCount();
    std::vector<Slot> more;
    more.reserve(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        rows[i].RowID = m_nextRowID++;
        if (rows[i].DownloadID != 0)
            m_live[rows[i].DownloadID] = first + static_cast<int>(i);
        more.push_back(SlotOf(std::move(rows[i])));
    }
    NoteOrder(more);
    AppendTo(m_rows, std::move(more));
}

void DownloadsModel::AppendKeys(const std::vector<DownloadRecordKey>& keys) {
    if (keys.empty())
        return;
    std::vector<Slot> more(keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i) {
        more[i].Date = keys[i].NoDate ? 0 : keys[i].Date;
        more[i].RecordID = keys[i].RecordID;
        more[i].RowID = m_nextRowID++;
    }
    // Sorted by texts, the proxy compares the new rows' texts as they go in.
    if (SortNeedsTexts())
        ReadSlots(more);
    NoteOrder(more);
    AppendTo(m_rows, std::move(more));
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

void DownloadsModel::Clear() {
    beginResetModel();
    m_rows.clear();
    m_gone.clear();
    m_newestFirst = true;
    m_keys = {};
    m_reader = {};
    m_lastKey.reset();
    m_moreKeys = false;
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
        const Slot& slot = m_rows[static_cast<std::size_t>(row)];
        if (slot.Node && slot.Node->DownloadID != 0)
            m_retired.insert(slot.Node->DownloadID);
        beginRemoveRows({}, row, row);
        m_rows.erase(m_rows.begin() + row);
        endRemoveRows();
    }
    // The rows below moved up; a removal is a user's action, so one walk is fine.
    m_live.clear();
    for (std::size_t i = 0; i < m_rows.size(); ++i)
        if (m_rows[i].Node && m_rows[i].Node->DownloadID != 0)
            m_live[m_rows[i].Node->DownloadID] = static_cast<int>(i);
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
    std::vector<Slot> fresh;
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
        fresh.push_back(SlotOf(std::move(node)));
    };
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
        Node(row).LastSeen = now;
        if (m_debug)
            emit dataChanged(index(row, ColumnDate), index(row, ColumnDate), {Qt::DisplayRole});
    }
}

} // namespace lumen
