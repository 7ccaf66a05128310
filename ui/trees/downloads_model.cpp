// The Downloads list's model: its columns and cell texts (the debug texts
// too), the sort values and the order its rows come in, and the rows' common
// ways in and out (appended, looked up, removed, cleared).
#include "ui/trees/downloads_model.h"

#include <algorithm>
#include <functional>

#include "core/gui/shown_text.h"
#include "engine/common_helpers.h"
#include "engine/data_texts.h"
#include "engine/episode_row.h"
#include "engine/startup.h"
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

} // namespace

// Seven columns. Debug mode is read from the global once, at creation; SetDebugMode changes it
// later.
DownloadsModel::DownloadsModel(QObject* parent)
    : TreeTableModel({"Title", "Status", "Activity", "Progress", "Date", "Podcast", "URL"}, parent),
      m_debug(lumen::DebugMode) {}

std::vector<int> DownloadsModel::DefaultWidths() {
    // One width per column, in column order.
    return {200, 100, 150, 80, 80, 150, 150};
}

void DownloadsModel::SetTexts(const DataTexts* texts) {
    m_texts = texts;
    // Only the Status column reads these texts, so only that column is marked changed. With
    // nullptr texts, the defaults table is used.
    if (!m_rows.empty())
        emit dataChanged(index(0, ColumnStatus), index(RowCount() - 1, ColumnStatus));
}

void DownloadsModel::SetDebugMode(bool on) {
    if (m_debug == on)
        return;
    m_debug = on;
    // Debug mode changes the Title and Date cells, so every cell is marked changed.
    if (!m_rows.empty())
        emit dataChanged(index(0, 0), index(RowCount() - 1, ColumnCount - 1));
}

QString DownloadsModel::Text(DataTextId id, const char* fallback) const {
    // Any exception from the lookup, such as at() past the end of the defaults table, gives the
    // fallback, so a short table still yields a cell text.
    try {
        return Q(m_texts ? m_texts->GetText(id) : DataTexts::Defaults().at(static_cast<std::size_t>(id)));
    } catch (...) {
        return QString::fromUtf8(fallback);
    }
}

QString DownloadsModel::StatusText(const DownloadNode& node) const {
    // A row with a download shows its live status text until the download completes, and then
    // success or partial. A row without a download goes by its stored Failed flag.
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
    // Seven texts, one per usual status. The speed text is built with the largest speed below 1
    // MiB per second.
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
    // Six characters in a fixed order, with a space for each flag that is off; a row without a
    // download shows six dashes.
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
        // In debug mode the title ends in " Y" when the row has a download and " N" when it has
        // none. The Progress column has no text and falls to default.
        return m_debug ? node.Title + (node.DownloadID != 0 ? QStringLiteral(" Y") : QStringLiteral(" N"))
                       : node.Title;
    case ColumnStatus:
        return StatusText(node);
    case ColumnActivity:
        return node.DownloadID != 0 ? node.Activity : QString();
    case ColumnDate:
        // In debug mode the Date cell shows the flags and LastSeen instead of the episode's date.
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
    // A flat list: any valid parent has no children.
    return parent.isValid() ? 0 : RowCount();
}

QVariant DownloadsModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= RowCount() || index.column() >= ColumnCount)
        return {};
    // The date's and the progress column's sort values need no texts.
    if (role == kTreeSortRole && index.column() == ColumnProgress)
        return {};
    // Dated rows sort by number; undated rows have no sort value.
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
        // The title sorts by its raw text, without the debug suffix.
        case ColumnTitle:
            return node.Title;
        default:
            return CellText(node, index.column());
        }
    case kDownloadPercentRole:
        // A percentage is given only while the download runs, clamped to 0 to 100, so 120 shows as
        // 100.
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
    // Only the Date column with a date above 0 has a number.
    return date > 0 ? std::optional<double>(date) : std::nullopt;
}

bool DownloadsModel::RowsInOrder(int column, Qt::SortOrder order) const {
    // True only when sorting by date, newest first, and every row so far arrived in that order.
    return column == ColumnDate && order == Qt::DescendingOrder && m_newestFirst;
}

void DownloadsModel::NoteOrder(const std::vector<Slot>& more) {
    // Before the rows go in: the proxy asks when they are in. A row without
    // a date goes below the dated ones.
    auto key = [](const Slot& slot) { return slot.Date > 0 ? slot.Date : 0.0; };
    const Slot* previous = m_rows.empty() ? nullptr : &m_rows.back();
    for (const Slot& slot : more) {
        // Once false, the flag stays false until Clear.
        if (!m_newestFirst)
            return;
        m_newestFirst = !previous || key(*previous) >= key(slot);
        previous = &slot;
    }
}

// The date and IDs are copied into the slot, so they can be read without the node.
DownloadsModel::Slot DownloadsModel::SlotOf(DownloadNode node) {
    Slot slot;
    slot.Date = node.Date;
    slot.RecordID = node.RecordID;
    slot.RowID = node.RowID;
    slot.Node = std::make_unique<DownloadNode>(std::move(node));
    return slot;
}

void DownloadsModel::AppendRows(std::vector<DownloadNode> rows) {
    const int first = RowCount();
    std::vector<Slot> more;
    more.reserve(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // Row IDs come from a counter, so each appended row gets a new one. Each download ID maps
        // to its row index, first + i.
        rows[i].RowID = m_nextRowID++;
        if (rows[i].DownloadID != 0)
            m_live[rows[i].DownloadID] = first + static_cast<int>(i);
        more.push_back(SlotOf(std::move(rows[i])));
    }
    // NoteOrder runs before AppendTo, while the order flag still describes the existing rows only.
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

// The order flag is reset and the key-reading state is emptied. Every live download ID moves to
// the retired set before the map is cleared.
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
    // Sorting in descending order and dropping duplicates lets each removal leave the lower
    // indices in place: {2,5,2} becomes {5,2}, and removing 5 first keeps row 2 at index 2.
    // Indices out of range are skipped.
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
    // Each download ID is mapped again to its row's new index.
    for (std::size_t i = 0; i < m_rows.size(); ++i)
        if (m_rows[i].Node && m_rows[i].Node->DownloadID != 0)
            m_live[m_rows[i].Node->DownloadID] = static_cast<int>(i);
}

} // namespace lumen
