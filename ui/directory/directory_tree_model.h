#pragma once
// The directory tree (DirectoryTree of engine/directory) as a Qt model: the
// directories as roots, their outlines below. A root's children come the
// first time it is expanded: the view's fetchMore starts the background load,
// and the frame hands the roots that finished (DirectoryBrowser::Tick) to
// RootLoaded, which shows the new rows. The nodes stay where they are for the
// life of the tree, so an index points straight at its DirectoryNode.
#include <QAbstractItemModel>
#include <vector>

namespace lumen {

class DirectoryTree;
struct DirectoryNode;

class DirectoryTreeModel : public QAbstractItemModel {
    Q_OBJECT

public:
    explicit DirectoryTreeModel(DirectoryTree& tree, QObject* parent = nullptr);

    // The tree's roots changed (DirectoryTree::Init): one reset.
    void Reload();
    // The root's load ended: its rows appear (none when it failed, and the
    // root then shows as having no children).
    void RootLoaded(std::size_t root);

    const DirectoryNode* Node(const QModelIndex& index) const;
    QModelIndex IndexOf(const DirectoryNode* node) const;

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    bool hasChildren(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;

signals:
    // A root's load has started (the view shows a busy cursor).
    void fetchStarted();

private:
    int RootOf(const QModelIndex& index) const;

    DirectoryTree& m_tree;
    // Per root: the children the model has announced so far.
    std::vector<int> m_shownChildren;
};

} // namespace lumen
