// The subscriptions of FeedsVT: one row per subscription with its watcher.
#include "ui/trees/feeds_model.h"

#include "core/gui/shown_text.h"
#include "engine/rss_watcher.h"
#include "ui/trees/tree_sort_proxy.h"

namespace lumen {

// A null watcher gives a row with empty title and URL.
FeedNode FeedNodeOf(std::shared_ptr<TRSSWatcher> watcher) {
    FeedNode node;
    if (watcher) {
        node.Title = QString::fromStdString(watcher->GetTitle());
        node.URL = QString::fromStdString(watcher->GetURL());
    }
    node.Watcher = std::move(watcher);
    return node;
}

FeedsModel::FeedsModel(QObject* parent) : TreeTableModel({"Title", "URL"}, parent) {}

std::vector<int> FeedsModel::DefaultWidths() {
    return {400, 300};
}

void FeedsModel::AppendRows(std::vector<FeedNode> rows) {
    AppendTo(m_rows, std::move(rows));
}

void FeedsModel::Clear() {
    beginResetModel();
    m_rows.clear();
    endResetModel();
}

int FeedsModel::RowOfFeed(int feedID) const {
    // Subscriptions number tens to hundreds; a walk is cheaper than keeping an
    // index in step with removals.
    for (std::size_t i = 0; i < m_rows.size(); ++i)
        if (m_rows[i].Watcher && m_rows[i].Watcher->FeedID == feedID)
            return static_cast<int>(i);
    return -1;
}

// A second add of the same subscription refreshes its row instead of adding another.
void FeedsModel::SubscriptionAdded(int feedID, const std::shared_ptr<TRSSWatcher>& watcher) {
    if (!watcher)
        return;
    if (RowOfFeed(feedID) >= 0) { // one row per subscription
        SubscriptionChanged(feedID);
        return;
    }
    std::vector<FeedNode> rows;
    rows.push_back(FeedNodeOf(watcher));
    AppendRows(std::move(rows));
}

// Rows that are not already shown go in with one AppendRows call. Ones already shown are refreshed
// in place.
void FeedsModel::SubscriptionsAdded(const std::vector<std::shared_ptr<TRSSWatcher>>& watchers) {
    std::vector<FeedNode> rows;
    rows.reserve(watchers.size());
    for (const auto& watcher : watchers) {
        if (!watcher)
            continue;
        if (RowOfFeed(watcher->FeedID) >= 0) {
            SubscriptionChanged(watcher->FeedID);
            continue;
        }
        rows.push_back(FeedNodeOf(watcher));
    }
    if (!rows.empty())
        AppendRows(std::move(rows));
}

// Rebuilds the row from its own watcher, so title and URL are read again. The whole row is
// reported as changed.
void FeedsModel::SubscriptionChanged(int feedID) {
    const int row = RowOfFeed(feedID);
    if (row < 0)
        return;
    FeedNode& node = m_rows[static_cast<std::size_t>(row)];
    node = FeedNodeOf(node.Watcher);
    emit dataChanged(index(row, 0), index(row, ColumnCount - 1));
}

// An unknown feed id is ignored.
void FeedsModel::SubscriptionRemoved(int feedID) {
    const int row = RowOfFeed(feedID);
    if (row < 0)
        return;
    beginRemoveRows({}, row, row);
    m_rows.erase(m_rows.begin() + row);
    endRemoveRows();
}

int FeedsModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : RowCount();
}

// Only display and sort roles answer. Any column other than the title reads the URL. Display goes
// through ShownText, while the sort value is the unchanged text.
QVariant FeedsModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= RowCount() || index.column() >= ColumnCount)
        return {};
    if (role != Qt::DisplayRole && role != kTreeSortRole)
        return {};
    const FeedNode& node = Row(index.row());
    const QString& text = index.column() == ColumnTitle ? node.Title : node.URL;
    return role == Qt::DisplayRole ? QVariant(ShownText(text)) : QVariant(text);
}

} // namespace lumen
