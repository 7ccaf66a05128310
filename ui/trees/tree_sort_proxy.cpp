// The sort proxy of the table trees, comparing the models' typed sort values.
#include "ui/trees/tree_sort_proxy.h"

#include <QMetaType>

#include "ui/trees/tree_table_model.h"

namespace lumen {

namespace {

// A three-way result built from less-than alone, so any type with operator< works.
template <typename T> int Order(T a, T b) {
    return a < b ? -1 : (b < a ? 1 : 0);
}

// Bool counts as an integer, so false and true order as 0 and 1 among numbers.
bool IsInteger(int type) {
    switch (type) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Bool:
        return true;
    default:
        return false;
    }
}

bool IsFloat(int type) {
    return type == QMetaType::Double || type == QMetaType::Float;
}

} // namespace

TreeSortProxy::TreeSortProxy(QObject* parent) : QSortFilterProxyModel(parent) {
    // lessThan reads kTreeSortRole through sortRole(); texts compare without regard to case.
    setSortRole(kTreeSortRole);
    m_collator.setCaseSensitivity(Qt::CaseInsensitive);
}

int TreeSortProxy::CompareValues(const QVariant& a, const QVariant& b) const {
    const int ta = a.typeId();
    const int tb = b.typeId();
    if (ta == QMetaType::QString && tb == QMetaType::QString)
        return m_collator.compare(a.toString(), b.toString());
    // Two integers compare as 64-bit values; an integer with a float compares as doubles, so 3
    // against 2.5 gives 1.
    if (IsInteger(ta) && IsInteger(tb))
        return Order(a.toLongLong(), b.toLongLong());
    if ((IsInteger(ta) || IsFloat(ta)) && (IsInteger(tb) || IsFloat(tb)))
        return Order(a.toDouble(), b.toDouble());
    // Other kinds fall to QVariant::compare; unordered or equivalent results give 0, so such rows
    // count as equal and keep their places.
    const QPartialOrdering order = QVariant::compare(a, b);
    if (order == QPartialOrdering::Less)
        return -1;
    if (order == QPartialOrdering::Greater)
        return 1;
    return 0;
}

void TreeSortProxy::setSourceModel(QAbstractItemModel* model) {
    // The connections and the kept sort belong to the previous model and are dropped before the
    // new one is set.
    for (const QMetaObject::Connection& c : std::as_const(m_orderWatch))
        disconnect(c);
    m_orderWatch.clear();
    m_kept.reset();
    // Null for a model that is not a TreeTableModel: sorts then always go through the base proxy
    // and data().
    m_table = qobject_cast<TreeTableModel*>(model);
    QSortFilterProxyModel::setSourceModel(model);
    // After the proxy's own handlers: the new rows are mapped by then.
    if (TreeTableModel* table = m_table.data()) {
        m_orderWatch << connect(table, &QAbstractItemModel::rowsInserted, this,
                                &TreeSortProxy::CheckKeptOrder)
                     << connect(table, &QAbstractItemModel::dataChanged, this, &TreeSortProxy::CheckKeptOrder)
                     << connect(table, &QAbstractItemModel::rowsMoved, this, &TreeSortProxy::CheckKeptOrder)
                     << connect(table, &QAbstractItemModel::layoutChanged, this,
                                &TreeSortProxy::CheckKeptOrder)
                     << connect(table, &QAbstractItemModel::modelReset, this, &TreeSortProxy::CheckKeptOrder);
    }
}

void TreeSortProxy::sort(int column, Qt::SortOrder order) {
    TreeTableModel* table = m_table.data();
    // PrepareSort runs before the order check and before any real sort, so the model is ready for
    // either.
    if (table)
        table->PrepareSort(column, order);
    // When the model's rows already stand in the asked order, sorting by column -1 shows them
    // unmapped, and m_kept remembers which sort that order stands for; column -1 or any other case
    // clears it and sorts for real.
    if (table && column >= 0 && table->RowsInOrder(column, order)) {
        m_kept = Sort{column, order};
        QSortFilterProxyModel::sort(-1, order);
        return;
    }
    m_kept.reset();
    QSortFilterProxyModel::sort(column, order);
}

void TreeSortProxy::CheckKeptOrder() {
    if (!m_kept)
        return;
    TreeTableModel* table = m_table.data();
    // Called after every insertion, change, move, layout change or reset in the model; nothing
    // happens while the order still holds.
    if (table && table->RowsInOrder(m_kept->column, m_kept->order))
        return;
    // The model prepared for this sort when it was asked for.
    const Sort kept = *m_kept;
    // Cleared before the real sort, so flags goes back through the mapping from then on.
    m_kept.reset();
    QSortFilterProxyModel::sort(kept.column, kept.order);
}

Qt::ItemFlags TreeSortProxy::flags(const QModelIndex& index) const {
    TreeTableModel* table = m_table.data();
    // Proxy row N is model row N only while the order is kept; the guards keep indexes of other
    // models or past the model's last row on the base path.
    if (m_kept && table && index.isValid() && index.model() == this && index.row() < table->rowCount())
        return table->flags(table->index(index.row(), index.column()));
    return QSortFilterProxyModel::flags(index);
}

// Ascending with left missing returns !rightValid, false, while the reverse call returns true, so
// the missing row goes after; descending returns !leftValid, true, and the reversal again puts it
// after; two missing values are equal.
bool TreeSortProxy::MissingLessThan(bool leftValid, bool rightValid) const {
    if (leftValid == rightValid)
        return false;
    // A descending sort reverses this order, so a missing value is the
    // larger one ascending and the smaller one descending: below, either way.
    return sortOrder() == Qt::DescendingOrder ? !leftValid : !rightValid;
}

bool TreeSortProxy::lessThan(const QModelIndex& left, const QModelIndex& right) const {
    const TreeTableModel* table = m_table.data();
    // The fast path needs the default sort role, two cells of the same number column of the table
    // itself; other cases read QVariants.
    if (table && sortRole() == kTreeSortRole && left.model() == table && right.model() == table &&
        left.column() == right.column() && table->IsNumberSortColumn(left.column())) {
        const std::optional<double> a = table->NumberSortValue(left.row(), left.column());
        const std::optional<double> b = table->NumberSortValue(right.row(), right.column());
        if (!a || !b)
            return MissingLessThan(a.has_value(), b.has_value());
        return *a < *b;
    }
    const QVariant a = left.data(sortRole());
    const QVariant b = right.data(sortRole());
    // An invalid QVariant is a missing value, ranked by MissingLessThan.
    if (!a.isValid() || !b.isValid())
        return MissingLessThan(a.isValid(), b.isValid());
    return CompareValues(a, b) < 0;
}

} // namespace lumen
