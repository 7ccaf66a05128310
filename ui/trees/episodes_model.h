#pragma once
// The rows of an episode list: the main window's EpisodesVT (a watcher's item
// snapshot) and the directory preview's EpisodesVT (the rows of a feed copy).
// Each row holds typed values (EpisodeRow) and keeps its item alive through a
// shared pointer: rows built from a watcher's snapshot share the snapshot, so
// the rows and download-now stay valid when a check swaps in new items, until
// the list is filled again.
//
// Columns: 0 "Episode", 1 "Published", 2 "Status", 3 "Size", 4 "URL". Sort
// values (kTreeSortRole, for a TreeSortProxy): texts; the date (none for an
// undated row, which then sorts below every dated one); the 64-bit size.
//
//   auto* model = new EpisodesModel(this);
//   auto* proxy = new TreeSortProxy(this);
//   proxy->setSourceModel(model);
//   EpisodesVT->setModel(proxy);
//   EpisodesVT->SetColumnWidths(EpisodesModel::DefaultWidths());
//   EpisodesVT->SortBy(EpisodesModel::ColumnPublished, Qt::DescendingOrder);
//   model->SetItems(watcher->Items());
//   model->Item(EpisodesVT->SelectedSourceRows()[0]);
#include <memory>
#include <vector>

#include "engine/episode_row.h"
#include "ui/trees/tree_table_model.h"

namespace lumen {

class EpisodesModel : public TreeTableModel {
    Q_OBJECT

public:
    enum Column { ColumnTitle, ColumnPublished, ColumnStatus, ColumnSize, ColumnURL, ColumnCount };

    explicit EpisodesModel(QObject* parent = nullptr);

    // 300, 120, 150, 80, 300.
    static std::vector<int> DefaultWidths();

    // Replaces the rows (one model reset).
    void SetRows(std::vector<EpisodeRow> rows);
    // One row per item of the snapshot, in its order; the rows share the snapshot.
    void SetItems(std::shared_ptr<const TEpisodeList> snapshot);
    void Clear();

    int RowCount() const { return static_cast<int>(m_rows.size()); }
    const EpisodeRow& Row(int row) const { return m_rows.at(static_cast<std::size_t>(row)); }
    // The row's episode (what the list keeps of it: no notes).
    std::shared_ptr<const TRSSItem> Item(int row) const { return EpisodeOfRow(Row(row)); }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    // A row's sort value in a column.
    static QVariant SortValue(const EpisodeRow& row, int column);

private:
    std::vector<EpisodeRow> m_rows;
};

} // namespace lumen
