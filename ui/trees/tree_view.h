#pragma once
// The tree view of the program's lists (FeedsVT, EpisodesVT, DownloadsVT, the
// directory's TV and the preview's EpisodesVT), promoted from QTreeView in
// .ui files as lumen::TreeView. It adds what the lists share:
//
// - Sorting by header click: a click on the sort column flips the direction, a
//   click on another column sorts by it and keeps the direction (Qt's own
//   sorting would start a new column ascending). The view calls its model's
//   sort(), normally a TreeSortProxy. Until SortBy or a click, rows keep their
//   source order (column -1).
// - Incremental search: typed letters match column 0 of the shown rows (in
//   view order, wrapping) with CompareTitlePrefix, whatever the current column;
//   the first match becomes the current, selected row.
// - Enter (Return or the keypad's Enter) emits enterPressed() and is swallowed:
//   some desktops emit activated() on a single click, so the lists act on the
//   key itself. A double click emits doubleClickAction(); with
//   SetEnterRunsDoubleClick(true) (FeedsVT) Enter emits it too, so the action
//   a double click runs is connected once, to doubleClickAction.
// - The header state (LoadTreeState / SaveTreeState with a binary setting, in
//   the format of engine/common_helpers.h; tree_header_state.h does the work).
// - Alternating rows in the palette's Midlight (the light 3D colour) when
//   alternatingRowColors is on; fixed column widths (the last column does not
//   stretch unless the .ui says so).
//
// Main thread only.
#include <QElapsedTimer>
#include <QSortFilterProxyModel>
#include <QTreeView>
#include <vector>

namespace lumen {

class TNWSettingBinary;

class TreeView : public QTreeView {
    Q_OBJECT

public:
    explicit TreeView(QWidget* parent = nullptr);

    void setModel(QAbstractItemModel* model) override;

    // Widths of the first columns, in order.
    void SetColumnWidths(const std::vector<int>& widths);

    // ---- sorting
    int SortColumn() const { return m_sortColumn; }
    Qt::SortOrder SortOrder() const { return m_sortOrder; }
    // Sorts the model by column (-1: the source order) and shows the indicator.
    void SortBy(int column, Qt::SortOrder order);
    // What a click on a header section does.
    void HeaderClick(int column);

    // ---- header state
    // Applies the setting's stored state and sorts by it; false (nothing
    // changed) when the setting is empty or unreadable.
    bool LoadTreeState(TNWSettingBinary& setting);
    void SaveTreeState(TNWSettingBinary& setting) const;

    // ---- rows
    // The source-model rows of the selected rows (through any proxies), in the
    // order shown.
    std::vector<int> SelectedSourceRows() const;
    // The source-model row of a view index (through any proxies); -1 when invalid.
    static int SourceRow(const QModelIndex& index);

    void keyboardSearch(const QString& search) override;

    // Enter also runs the double-click action (off at first).
    void SetEnterRunsDoubleClick(bool on) { m_enterRunsDoubleClick = on; }
    bool EnterRunsDoubleClick() const { return m_enterRunsDoubleClick; }

signals:
    void enterPressed();
    // A double click in the rows, or Enter when SetEnterRunsDoubleClick is on.
    void doubleClickAction();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QModelIndex FindTitle(const QString& prefix, const QModelIndex& from, bool skipFrom) const;
    void ApplyAlternateColour();

    int m_sortColumn = -1;
    Qt::SortOrder m_sortOrder = Qt::AscendingOrder;
    QString m_searchText;
    QElapsedTimer m_searchTime;
    bool m_enterRunsDoubleClick = false;
};

// The model behind a view's sort proxy as Model; nullptr when it is another.
template <typename Model> Model* SourceModelOf(const TreeView& view) {
    QAbstractItemModel* model = view.model();
    if (auto* proxy = qobject_cast<QSortFilterProxyModel*>(model))
        model = proxy->sourceModel();
    return qobject_cast<Model*>(model);
}

} // namespace lumen
