// The tree view of the program's lists: sorting by header click, column widths
// and the saved tree state.
#include "ui/trees/tree_view.h"

#include <QAbstractProxyModel>
#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QSortFilterProxyModel>
#include <algorithm>

#include "core/nw_setting.h"
#include "core/stream.h"
#include "engine/common_helpers.h"
#include "ui/trees/tree_header_state.h"
#include "ui/trees/tree_sort_proxy.h"

namespace lumen {

TreeView::TreeView(QWidget* parent) : QTreeView(parent) {
    setUniformRowHeights(true);
    setAllColumnsShowFocus(true);
    // The last column takes what the window leaves over.
    header()->setStretchLastSection(true);
    header()->setSectionsClickable(true);
    header()->setSortIndicatorShown(true);
    header()->setSortIndicator(-1, Qt::AscendingOrder);
    connect(header(), &QHeaderView::sectionClicked, this, &TreeView::HeaderClick);
    ApplyAlternateColour();
}

void TreeView::setModel(QAbstractItemModel* model) {
    QTreeView::setModel(model);
    SortBy(m_sortColumn, m_sortOrder);
}

void TreeView::SetColumnWidths(const std::vector<int>& widths) {
    int column = 0;
    for (int w : widths)
        setColumnWidth(column++, w);
}

void TreeView::SortBy(int column, Qt::SortOrder order) {
    m_sortColumn = column < 0 ? -1 : column;
    m_sortOrder = order;
    header()->setSortIndicator(m_sortColumn, m_sortOrder);
    // Column -1 puts a proxy back into its source order; other models stay as they are.
    if (model() && (m_sortColumn >= 0 || qobject_cast<QSortFilterProxyModel*>(model())))
        model()->sort(m_sortColumn, m_sortColumn < 0 ? Qt::AscendingOrder : m_sortOrder);
}

void TreeView::HeaderClick(int column) {
    // The header has already moved its indicator by Qt's rule; ours replaces it.
    Qt::SortOrder order = m_sortOrder;
    if (column == m_sortColumn)
        order = order == Qt::AscendingOrder ? Qt::DescendingOrder : Qt::AscendingOrder;
    SortBy(column, order);
}

bool TreeView::LoadTreeState(TNWSettingBinary& setting) {
    if (!ApplyTreeHeaderState(*header(), setting.AsStream().AsString())) {
        header()->setSortIndicator(m_sortColumn, m_sortOrder);
        return false;
    }
    SortBy(header()->sortIndicatorSection(), header()->sortIndicatorOrder());
    return true;
}

void TreeView::SaveTreeState(TNWSettingBinary& setting) const {
    TMemoryStream stream(ReadTreeHeaderState(*header()));
    setting.SetAsStream(&stream);
}

int TreeView::SourceRow(const QModelIndex& index) {
    QModelIndex source = index;
    while (const auto* proxy = qobject_cast<const QAbstractProxyModel*>(source.model()))
        source = proxy->mapToSource(source);
    return source.isValid() ? source.row() : -1;
}

std::vector<int> TreeView::SelectedSourceRows() const {
    std::vector<int> rows;
    if (!selectionModel())
        return rows;
    QModelIndexList selected = selectionModel()->selectedRows();
    std::sort(selected.begin(), selected.end(),
              [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    for (const QModelIndex& index : selected)
        rows.push_back(SourceRow(index));
    return rows;
}

QModelIndex TreeView::FindTitle(const QString& prefix, const QModelIndex& from, bool skipFrom) const {
    const QModelIndex first = model()->index(0, 0, rootIndex());
    if (!first.isValid())
        return {};
    const std::string wanted = prefix.toStdString();
    int wraps = 0;
    auto next = [&](const QModelIndex& i) {
        const QModelIndex below = indexBelow(i);
        if (below.isValid())
            return below;
        ++wraps;
        return first;
    };
    const QModelIndex start = from.isValid() ? from.sibling(from.row(), 0) : first;
    QModelIndex at = skipFrom ? next(start) : start;
    // Every shown row once, ending with the start when it was skipped. (A
    // start that is not shown, below a collapsed row, ends after one round.)
    while (wraps < 2) {
        // The title itself (its sort value) where the shown text adds to it (debug texts).
        QVariant title = at.data(kTreeSortRole);
        if (title.typeId() != QMetaType::QString)
            title = at.data(Qt::DisplayRole);
        if (CompareTitlePrefix(title.toString().toStdString(), wanted) == 0)
            return at;
        if (at == start && skipFrom)
            break;
        at = next(at);
        if (at == start && !skipFrom)
            break;
    }
    return {};
}

void TreeView::keyboardSearch(const QString& search) {
    if (!model() || search.isEmpty())
        return;
    const QModelIndex current = currentIndex();
    const bool continues =
        m_searchTime.isValid() && m_searchTime.elapsed() <= QApplication::keyboardInputInterval();
    m_searchTime.start();
    bool skipCurrent = false;
    if (continues) {
        m_searchText += search;
    } else {
        // A new search starts below the current row.
        m_searchText = search;
        skipCurrent = current.isValid();
    }
    QString prefix = m_searchText;
    // The same letter again ("aaa") steps through the titles beginning with it.
    if (prefix.size() > 1 && prefix.count(prefix.back()) == prefix.size()) {
        prefix = prefix.left(1);
        skipCurrent = current.isValid();
    }
    const QModelIndex found = FindTitle(prefix, current, skipCurrent);
    if (!found.isValid())
        return;
    const int column = current.isValid() ? current.column() : 0;
    const QModelIndex target = found.sibling(found.row(), column);
    setCurrentIndex(target.isValid() ? target : found);
    scrollTo(found);
}

void TreeView::keyPressEvent(QKeyEvent* event) {
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && state() != EditingState) {
        event->accept();
        emit enterPressed();
        if (m_enterRunsDoubleClick)
            emit doubleClickAction();
        return;
    }
    QTreeView::keyPressEvent(event);
}

void TreeView::mouseDoubleClickEvent(QMouseEvent* event) {
    QTreeView::mouseDoubleClickEvent(event);
    emit doubleClickAction();
}

void TreeView::changeEvent(QEvent* event) {
    QTreeView::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
        ApplyAlternateColour();
}

void TreeView::ApplyAlternateColour() {
    QPalette p = palette();
    const QColor light = p.color(QPalette::Midlight);
    if (p.color(QPalette::AlternateBase) == light)
        return;
    p.setColor(QPalette::AlternateBase, light);
    setPalette(p);
}

} // namespace lumen
