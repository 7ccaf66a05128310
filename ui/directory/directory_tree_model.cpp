// The podcast directory's tree as a Qt model, its roots' children loaded when
// first expanded.
#include "ui/directory/directory_tree_model.h"

#include "core/gui/shown_text.h"
#include "engine/directory/directory_tree.h"

namespace lumen {

DirectoryTreeModel::DirectoryTreeModel(DirectoryTree& tree, QObject* parent)
    : QAbstractItemModel(parent), m_tree(tree) {
    // One zero per root: no root shows a child until its load ends and RootLoaded announces the
    // rows.
    m_shownChildren.assign(m_tree.RootCount(), 0);
}

void DirectoryTreeModel::Reload() {
    beginResetModel();
    // The counts go back to zero inside the reset, so views that ask again after endResetModel see
    // the new roots with no children shown.
    m_shownChildren.assign(m_tree.RootCount(), 0);
    endResetModel();
}

void DirectoryTreeModel::RootLoaded(std::size_t root) {
    // A root number beyond the roots known at the last reset is ignored.
    if (root >= m_shownChildren.size())
        return;
    const QModelIndex rootIndex = index(static_cast<int>(root), 0);
    const int count = static_cast<int>(m_tree.Root(root).Children.size());
    // Only growth is announced. For example, 0 shown and 12 loaded inserts rows 0 to 11, and
    // rowCount then reports 12.
    if (count > m_shownChildren[root]) {
        beginInsertRows(rootIndex, m_shownChildren[root], count - 1);
        m_shownChildren[root] = count;
        endInsertRows();
    } else if (count == 0) {
        // No children after all: the view drops the root's expand mark.
        emit layoutAboutToBeChanged();
        emit layoutChanged();
    }
}

const DirectoryNode* DirectoryTreeModel::Node(const QModelIndex& index) const {
    if (!index.isValid() || index.model() != this)
        return nullptr;
    // The internal pointer is the node itself; this holds because nodes never move while the tree
    // lives.
    return static_cast<const DirectoryNode*>(index.internalPointer());
}

QModelIndex DirectoryTreeModel::IndexOf(const DirectoryNode* node) const {
    if (!node)
        return {};
    // The row comes from the node, so an index can be built without asking the parent.
    return createIndex(static_cast<int>(node->Row), 0, const_cast<DirectoryNode*>(node));
}

int DirectoryTreeModel::RootOf(const QModelIndex& index) const {
    const DirectoryNode* node = Node(index);
    return node ? m_tree.RootIndex(node) : -1;
}

QModelIndex DirectoryTreeModel::index(int row, int column, const QModelIndex& parent) const {
    // Rows past rowCount are refused, so a root's children cannot be indexed before RootLoaded
    // announces them.
    if (row < 0 || column != 0 || row >= rowCount(parent))
        return {};
    if (!parent.isValid())
        return createIndex(row, 0, const_cast<DirectoryNode*>(&m_tree.Root(static_cast<std::size_t>(row))));
    const DirectoryNode* node = Node(parent);
    return createIndex(row, 0, const_cast<DirectoryNode*>(&node->Children[static_cast<std::size_t>(row)]));
}

QModelIndex DirectoryTreeModel::parent(const QModelIndex& child) const {
    const DirectoryNode* node = Node(child);
    if (!node || !node->Parent)
        return {};
    // A root has no Parent and gets the invalid index, which is the top level.
    return IndexOf(node->Parent);
}

int DirectoryTreeModel::rowCount(const QModelIndex& parent) const {
    if (!parent.isValid())
        return static_cast<int>(m_shownChildren.size());
    const int root = RootOf(parent);
    // A root reports only the rows announced so far, not its loaded Children, so the view and the
    // model never disagree during a load.
    if (root >= 0)
        return m_shownChildren[static_cast<std::size_t>(root)];
    const DirectoryNode* node = Node(parent);
    return node ? static_cast<int>(node->Children.size()) : 0;
}

int DirectoryTreeModel::columnCount(const QModelIndex&) const {
    return 1;
}

bool DirectoryTreeModel::hasChildren(const QModelIndex& parent) const {
    if (!parent.isValid())
        return !m_shownChildren.empty();
    const int root = RootOf(parent);
    if (root >= 0)
        return m_shownChildren[static_cast<std::size_t>(root)] > 0 ||
               m_tree.CanFetchMore(static_cast<std::size_t>(root));
    const DirectoryNode* node = Node(parent);
    return node && !node->Children.empty();
}

QVariant DirectoryTreeModel::data(const QModelIndex& index, int role) const {
    const DirectoryNode* node = Node(index);
    if (!node)
        return {};
    // Outline texts from outside: shown as they stand, never as HTML.
    if (role == Qt::DisplayRole)
        return ShownText(node->Title);
    // The tooltip carries the full title even where the column cuts it short.
    if (role == Qt::ToolTipRole)
        return PlainToolTip(QString::fromStdString(node->Title));
    return {};
}

bool DirectoryTreeModel::canFetchMore(const QModelIndex& parent) const {
    const int root = RootOf(parent);
    // Only a root that has not been loaded can fetch, so expanding a root that is loading or
    // loaded starts nothing.
    return root >= 0 && m_tree.State(static_cast<std::size_t>(root)) == DirectoryTree::LoadState::NotLoaded;
}

void DirectoryTreeModel::fetchMore(const QModelIndex& parent) {
    const int root = RootOf(parent);
    // fetchStarted is emitted only when the tree reports that a load actually began.
    if (root >= 0 && m_tree.FetchMore(static_cast<std::size_t>(root)))
        emit fetchStarted();
}

} // namespace lumen
