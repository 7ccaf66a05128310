#include "ui/trees/main_trees.h"

#include <QHeaderView>
#include <QStyle>

#include "core/datetime.h"
#include "engine/episode_row.h"

#include "ui/trees/downloads_model.h"
#include "ui/trees/episodes_model.h"
#include "ui/trees/feeds_model.h"
#include "ui/trees/progress_delegate.h"
#include "ui/trees/tree_view.h"

namespace lumen {

namespace {

TreeSortProxy* SetUpList(TreeView& view, QAbstractItemModel& model, const std::vector<int>& widths,
                         QAbstractItemView::SelectionMode selection) {
    auto* proxy = new TreeSortProxy(&view);
    proxy->setSourceModel(&model);
    view.setRootIsDecorated(false);
    view.setItemsExpandable(false);
    view.setUniformRowHeights(true);
    view.setAllColumnsShowFocus(true);
    view.setAlternatingRowColors(true);
    view.setSelectionBehavior(QAbstractItemView::SelectRows);
    view.setSelectionMode(selection);
    QHeaderView* header = view.header();
    header->setSectionsMovable(true);
    header->setSectionResizeMode(QHeaderView::Interactive);
    view.setModel(proxy);
    view.SetColumnWidths(widths);
    return proxy;
}

// A date column at least as wide as the widest date text in the user's
// format, so the time is never cut off.
void FitDateColumn(TreeView& view, int column) {
    const DateTime widest = EncodeDate(2028, 12, 28) + EncodeTime(20, 58, 58, 0);
    const QString text = QString::fromStdString(EpisodePublishedText(widest));
    const int margin = 2 * (view.style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &view) + 1) + 8;
    const int wanted = view.fontMetrics().horizontalAdvance(text) + margin;
    if (view.columnWidth(column) < wanted)
        view.setColumnWidth(column, wanted);
}

} // namespace

TreeSortProxy* SetUpFeedsVT(TreeView& view, FeedsModel& model) {
    TreeSortProxy* proxy =
        SetUpList(view, model, FeedsModel::DefaultWidths(), QAbstractItemView::SingleSelection);
    view.SortBy(-1, Qt::AscendingOrder);
    view.SetEnterRunsDoubleClick(true);
    return proxy;
}

TreeSortProxy* SetUpEpisodesVT(TreeView& view, EpisodesModel& model) {
    TreeSortProxy* proxy =
        SetUpList(view, model, EpisodesModel::DefaultWidths(), QAbstractItemView::ExtendedSelection);
    FitDateColumn(view, EpisodesModel::ColumnPublished);
    view.SortBy(EpisodesModel::ColumnPublished, Qt::DescendingOrder);
    return proxy;
}

TreeSortProxy* SetUpDownloadsVT(TreeView& view, DownloadsModel& model) {
    TreeSortProxy* proxy =
        SetUpList(view, model, DownloadsModel::DefaultWidths(), QAbstractItemView::ExtendedSelection);
    FitDateColumn(view, DownloadsModel::ColumnDate);
    view.setItemDelegateForColumn(DownloadsModel::ColumnProgress, new ProgressDelegate(&view));
    view.SortBy(DownloadsModel::ColumnDate, Qt::DescendingOrder);
    return proxy;
}

} // namespace lumen
