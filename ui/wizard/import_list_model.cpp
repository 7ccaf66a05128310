// The rows of the import wizard's feed list, each with its check box.
#include "ui/wizard/import_list_model.h"

#include "core/gui/shown_text.h"

namespace lumen {

// A flat list of two columns; the title column carries the check box.
ImportListModel::ImportListModel(QObject* parent)
    : TreeTableModel({QStringLiteral("Podcast"), QStringLiteral("URL")}, parent) {}

int ImportListModel::rowCount(const QModelIndex& parent) const {
    // Rows exist only under the invisible root, so a valid parent has no children.
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

QVariant ImportListModel::data(const QModelIndex& index, int role) const {
    // Bounds-checked, so a stale index from the view yields an empty value.
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const Entry& entry = m_rows[static_cast<std::size_t>(index.row())];
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole) {
        // Titles from outside: shown as they stand, never as HTML.
        const QString text =
            QString::fromStdString(index.column() == TitleColumn ? entry.data.Title : entry.data.URL);
        return role == Qt::DisplayRole ? ShownText(text) : PlainToolTip(text);
    }
    if (role == Qt::CheckStateRole && index.column() == TitleColumn)
        return entry.checked ? Qt::Checked : Qt::Unchecked;
    return {};
}

bool ImportListModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    // Only the title column's check state is writable. SetChecked emits the change.
    if (!index.isValid() || index.row() >= rowCount() || index.column() != TitleColumn ||
        role != Qt::CheckStateRole)
        return false;
    SetChecked(index.row(), value.toInt() == Qt::Checked);
    return true;
}

Qt::ItemFlags ImportListModel::flags(const QModelIndex& index) const {
    Qt::ItemFlags f = TreeTableModel::flags(index);
    if (index.isValid() && index.column() == TitleColumn)
        f |= Qt::ItemIsUserCheckable;
    return f;
}

// A model reset rather than row removals, since every row may change. Every new row starts
// checked.
void ImportListModel::Replace(const TNewFeedList& feeds) {
    beginResetModel();
    m_rows.clear();
    for (const TNewFeed& feed : feeds)
        m_rows.push_back({{feed.Title, feed.URL}, true});
    endResetModel();
}

void ImportListModel::Append(const TNewFeedList& feeds) {
    // Returns early because an empty range would give beginInsertRows a last row before the first.
    // For example, 3 rows plus 2 feeds inserts rows 3 to 4, all checked.
    if (feeds.empty())
        return;
    const int first = rowCount();
    beginInsertRows({}, first, first + static_cast<int>(feeds.size()) - 1);
    for (const TNewFeed& feed : feeds)
        m_rows.push_back({{feed.Title, feed.URL}, true});
    endInsertRows();
}

void ImportListModel::SetChecked(int row, bool checked) {
    // at() throws on a row out of range. Nothing is emitted when the state does not change.
    Entry& entry = m_rows.at(static_cast<std::size_t>(row));
    if (entry.checked == checked)
        return;
    entry.checked = checked;
    const QModelIndex cell = index(row, TitleColumn);
    emit dataChanged(cell, cell, {Qt::CheckStateRole});
}

// Only titles and addresses are copied; the check states are dropped.
TNewFeedList ImportListModel::Feeds() const {
    TNewFeedList feeds;
    for (const Entry& entry : m_rows)
        feeds.emplace_back(entry.data.Title, entry.data.URL);
    return feeds;
}

std::vector<TImportNodeData> ImportListModel::CheckedRows() const {
    std::vector<TImportNodeData> rows;
    for (const Entry& entry : m_rows)
        if (entry.checked)
            rows.push_back(entry.data);
    return rows;
}

} // namespace lumen
