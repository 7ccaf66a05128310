// The base of the table trees' models: fixed columns with translatable
// captions.
#include "ui/trees/tree_table_model.h"

namespace lumen {

// The caption list fixes the number of columns.
TreeTableModel::TreeTableModel(QStringList captions, QObject* parent)
    : QAbstractTableModel(parent), m_captions(std::move(captions)) {}

QModelIndex TreeTableModel::index(int row, int column, const QModelIndex& parent) const {
    // A flat table: any parent, negative position or position past the last row or column gives an
    // invalid index.
    if (parent.isValid() || row < 0 || column < 0 || column >= m_captions.size() || row >= rowCount())
        return {};
    return createIndex(row, column);
}

int TreeTableModel::columnCount(const QModelIndex& parent) const {
    // A valid parent has no children, so it has no columns.
    return parent.isValid() ? 0 : static_cast<int>(m_captions.size());
}

QVariant TreeTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    // Only horizontal display captions come from the list; every other role or orientation falls
    // to the base class.
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 &&
        section < m_captions.size())
        return m_captions[section];
    return QAbstractTableModel::headerData(section, orientation, role);
}

bool TreeTableModel::setHeaderData(int section, Qt::Orientation orientation, const QVariant& value,
                                   int role) {
    // Horizontal display or edit role within the columns replaces the caption; anything else
    // returns false and changes nothing.
    if (orientation != Qt::Horizontal || (role != Qt::DisplayRole && role != Qt::EditRole) || section < 0 ||
        section >= m_captions.size())
        return false;
    m_captions[section] = value.toString();
    // Only that one section is announced as changed, so the header redraws just its caption.
    emit headerDataChanged(orientation, section, section);
    return true;
}

} // namespace lumen
