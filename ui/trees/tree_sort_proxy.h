#pragma once
// The sort proxy of the program's table trees (subscriptions, episodes,
// downloads, the directory preview's episodes). The source model gives each
// cell a typed sort value under kTreeSortRole, never display text to be read
// back:
//   QString             compared case-insensitively in the user's locale
//                       (one QCollator, made when the proxy is)
//   integers, doubles   by value (64-bit sizes, DateTime dates)
//   an invalid QVariant a missing value (an undated episode): such rows sort
//                       below every row with a value, in both directions, and
//                       equal among themselves; a column that returns it for
//                       every row (a progress bar) keeps the rows as they are
// Sorting is stable: equal rows keep the order they had, in both directions
// (a progress column sorts nothing).
// A TreeTableModel's number columns are read through NumberSortValue, by the
// same rules. A TreeTableModel whose rows already stand in the asked order
// (RowsInOrder) is shown in its own order, unsorted, until an insertion or a
// change leaves them out of it; then the proxy sorts. The view sorts the
// proxy itself on header clicks (TreeView).
#include <QCollator>
#include <QPointer>
#include <QSortFilterProxyModel>
#include <optional>

namespace lumen {

class TreeTableModel;

inline constexpr int kTreeSortRole = Qt::UserRole + 1;

class TreeSortProxy : public QSortFilterProxyModel {
    Q_OBJECT

public:
    explicit TreeSortProxy(QObject* parent = nullptr);

    // <0, 0 or >0; both values present and of comparable kinds.
    int CompareValues(const QVariant& a, const QVariant& b) const;

    void setSourceModel(QAbstractItemModel* model) override;
    // The source model prepares the column (TreeTableModel::PrepareSort) first.
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;
    // Whether the model's own order is shown for the sort (nothing sorted).
    bool KeepsModelOrder() const { return m_kept.has_value(); }
    // While the model's order is kept (no filter either), a row is the
    // model's row of the same number: its flags are read there, without the
    // mapping (a tree lays out every row, asking each one's flags twice).
    Qt::ItemFlags flags(const QModelIndex& index) const override;

protected:
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;

private:
    // Where a value is missing on one side or both: whether left goes first.
    bool MissingLessThan(bool leftValid, bool rightValid) const;

    // Sorts for real when the kept order no longer holds.
    void CheckKeptOrder();

    struct Sort {
        int column = -1;
        Qt::SortOrder order = Qt::AscendingOrder;
    };
    QCollator m_collator;
    QPointer<TreeTableModel> m_table; // the source model when it is one
    std::optional<Sort> m_kept;       // the sort the model's order stands for
    QList<QMetaObject::Connection> m_orderWatch;
};

} // namespace lumen
