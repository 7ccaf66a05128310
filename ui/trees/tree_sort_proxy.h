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
// same rules. The view sorts the proxy itself on header clicks (TreeView).
#include <QCollator>
#include <QPointer>
#include <QSortFilterProxyModel>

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

protected:
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;

private:
    // Where a value is missing on one side or both: whether left goes first.
    bool MissingLessThan(bool leftValid, bool rightValid) const;

    QCollator m_collator;
    QPointer<TreeTableModel> m_table; // the source model when it is one
};

} // namespace lumen
