// The rows of an episode list, from a feed copy's rows or a watcher's item
// snapshot.
#include "ui/trees/episodes_model.h"

#include "core/gui/shown_text.h"
#include "ui/trees/tree_sort_proxy.h"

namespace lumen {

namespace {
QString Q(const std::string& text) {
    return QString::fromStdString(text);
}
} // namespace

EpisodesModel::EpisodesModel(QObject* parent)
    : TreeTableModel({"Episode", "Published", "Status", "Size", "URL"}, parent) {}

std::vector<int> EpisodesModel::DefaultWidths() {
    return {300, 120, 150, 80, 300};
}

// A full model reset rather than row insertions: views and proxies drop every index into the old
// rows.
void EpisodesModel::SetRows(std::vector<EpisodeRow> rows) {
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

void EpisodesModel::SetItems(std::shared_ptr<const TEpisodeList> snapshot) {
    // A null snapshot leaves the list empty.
    std::vector<EpisodeRow> rows;
    if (snapshot) {
        rows.reserve(static_cast<std::size_t>(snapshot->Count()));
        for (int i = 0; i < snapshot->Count(); ++i)
            rows.push_back(EpisodeRowFromList(snapshot, i));
    }
    SetRows(std::move(rows));
}

void EpisodesModel::Clear() {
    SetRows({});
}

// A flat list: only the invisible root has rows.
int EpisodesModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : RowCount();
}

QVariant EpisodesModel::SortValue(const EpisodeRow& row, int column) {
    switch (column) {
    case ColumnTitle:
        return Q(row.Title);
    case ColumnPublished:
        // An undated row (Published 0 or less) has no sort value, which puts it below every dated
        // row.
        return row.Published > 0 ? QVariant(row.Published) : QVariant();
    case ColumnStatus:
        return Q(row.Status);
    case ColumnSize:
        // The size is compared as a 64-bit number, not as its display text.
        return QVariant(static_cast<qlonglong>(row.Size));
    case ColumnURL:
        return Q(row.URL);
    default:
        return {};
    }
}

QVariant EpisodesModel::data(const QModelIndex& index, int role) const {
    // Out-of-range indexes get no data, since the proxy may ask during a reset.
    if (!index.isValid() || index.row() >= RowCount() || index.column() >= ColumnCount)
        return {};
    const EpisodeRow& row = Row(index.row());
    switch (role) {
    case Qt::DisplayRole:
        switch (index.column()) {
        case ColumnTitle:
            // Title and URL are shown through ShownText, but their sort values are the unchanged
            // texts.
            return ShownText(row.Title);
        case ColumnPublished:
            return Q(EpisodePublishedText(row.Published));
        case ColumnStatus:
            return Q(row.Status);
        case ColumnSize:
            return Q(row.SizeText);
        case ColumnURL:
            return ShownText(row.URL);
        }
        break;
    case Qt::TextAlignmentRole:
        if (index.column() == ColumnSize)
            return QVariant(Qt::AlignRight | Qt::AlignVCenter);
        break;
    case kTreeSortRole:
        return SortValue(row, index.column());
    default:
        break;
    }
    return {};
}

} // namespace lumen
