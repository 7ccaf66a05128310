#pragma once
// The subscriptions of FeedsVT: one row per subscription with its title, its
// address and its watcher. The watcher is shared with the engine's watcher
// list, so a row whose watcher has left the list (an unsubscribe) still holds
// a live watcher until the row goes.
//
// The model follows the subscriptions service (SubscriptionListener): a new
// subscription is appended, a changed one re-reads its title and address from
// its watcher, a removed one loses its row. Rows keep the order in which they
// came (LoadFeeds gives them in title order) until the view is sorted.
//
// Columns: 0 "Title", 1 "URL"; both sort as texts (kTreeSortRole).
#include <QString>
#include <memory>
#include <vector>

#include "engine/subscriptions.h"
#include "ui/trees/tree_table_model.h"

namespace lumen {

class TRSSWatcher;

struct FeedNode {
    QString Title;
    QString URL;
    std::shared_ptr<TRSSWatcher> Watcher;
};

class FeedsModel : public TreeTableModel, public SubscriptionListener {
    Q_OBJECT

public:
    enum Column { ColumnTitle, ColumnURL, ColumnCount };

    explicit FeedsModel(QObject* parent = nullptr);

    // 400, 300.
    static std::vector<int> DefaultWidths();

    // Appends the rows in one insertion.
    void AppendRows(std::vector<FeedNode> rows);
    void Clear();

    int RowCount() const { return static_cast<int>(m_rows.size()); }
    const FeedNode& Row(int row) const { return m_rows.at(static_cast<std::size_t>(row)); }
    std::shared_ptr<TRSSWatcher> Watcher(int row) const { return Row(row).Watcher; }
    // The row of a subscription, or -1.
    int RowOfFeed(int feedID) const;

    // ---- SubscriptionListener (main thread)
    void SubscriptionAdded(int feedID, const std::shared_ptr<TRSSWatcher>& watcher) override;
    // The new rows in one insertion.
    void SubscriptionsAdded(const std::vector<std::shared_ptr<TRSSWatcher>>& watchers) override;
    void SubscriptionChanged(int feedID) override;
    void SubscriptionRemoved(int feedID) override;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
    std::vector<FeedNode> m_rows;
};

// The row of a watcher: its stored title and address.
FeedNode FeedNodeOf(std::shared_ptr<TRSSWatcher> watcher);

} // namespace lumen
