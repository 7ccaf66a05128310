// The main window's three lists put together: each view with its model behind a
// sort proxy, and the lists' common look.
#include "ui/trees/main_trees.h"

#include <QHeaderView>
#include <QStyle>
#include <algorithm>

#include "core/datetime.h"
#include "engine/episode_row.h"

#include "ui/trees/downloads_model.h"
#include "ui/trees/episodes_model.h"
#include "ui/trees/feeds_model.h"
#include "ui/trees/progress_delegate.h"
#include "ui/trees/tree_view.h"

namespace lumen {

namespace {

// The proxy is made as the view's child, so it lives as long as the view; the caller gets it back
// to map rows.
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
    // The proxy is handed to the view only after the header is set up, and SetColumnWidths comes
    // after it because the header has sections only once the view has a model.
    view.setModel(proxy);
    view.SetColumnWidths(widths);
    return proxy;
}

// A column at least as wide as the widest of the texts, so none is cut off.
void FitColumn(TreeView& view, int column, const QStringList& texts) {
    // The room around the text comes from the style's focus-frame margin on both sides plus eight
    // pixels; a margin of 2 gives 2 * (2 + 1) + 8 = 14 pixels.
    const int margin = 2 * (view.style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &view) + 1) + 8;
    int wanted = 0;
    for (const QString& text : texts)
        wanted = std::max(wanted, view.fontMetrics().horizontalAdvance(text) + margin);
    // Only widening: a wider design or restored width is kept.
    if (view.columnWidth(column) < wanted)
        view.setColumnWidth(column, wanted);
}

// A date column fits the widest date text in the user's format.
void FitDateColumn(TreeView& view, int column) {
    // One fixed moment is formatted in the user's date format, and its text is measured as the
    // room a date needs.
    const DateTime widest = EncodeDate(2028, 12, 28) + EncodeTime(20, 58, 58, 0);
    FitColumn(view, column, {QString::fromStdString(EpisodePublishedText(widest))});
}

} // namespace

TreeSortProxy* SetUpFeedsVT(TreeView& view, FeedsModel& model) {
    TreeSortProxy* proxy =
        SetUpList(view, model, FeedsModel::DefaultWidths(), QAbstractItemView::SingleSelection);
    // Column -1 goes to TreeSortProxy::sort with no column, which keeps no model order and sorts
    // by nothing, so rows stay in the order they were added.
    view.SortBy(-1, Qt::AscendingOrder);
    view.SetEnterRunsDoubleClick(true);
    return proxy;
}

TreeSortProxy* SetUpEpisodesVT(TreeView& view, EpisodesModel& model) {
    TreeSortProxy* proxy =
        SetUpList(view, model, EpisodesModel::DefaultWidths(), QAbstractItemView::ExtendedSelection);
    // The date column is fitted before the sort, which only orders rows and leaves widths as they
    // are.
    FitDateColumn(view, EpisodesModel::ColumnPublished);
    view.SortBy(EpisodesModel::ColumnPublished, Qt::DescendingOrder);
    return proxy;
}

TreeSortProxy* SetUpDownloadsVT(TreeView& view, DownloadsModel& model) {
    TreeSortProxy* proxy =
        SetUpList(view, model, DownloadsModel::DefaultWidths(), QAbstractItemView::ExtendedSelection);
    FitDateColumn(view, DownloadsModel::ColumnDate);
    // Fitted here to the texts the model has now; after the model's texts change,
    // FitDownloadsStatusColumn has to be called again to widen for them.
    FitDownloadsStatusColumn(view, model);
    // The delegate is the view's child and serves only the Progress column.
    view.setItemDelegateForColumn(DownloadsModel::ColumnProgress, new ProgressDelegate(&view));
    view.SortBy(DownloadsModel::ColumnDate, Qt::DescendingOrder);
    return proxy;
}

// Through FitColumn, so the Status column is never made narrower.
void FitDownloadsStatusColumn(TreeView& view, const DownloadsModel& model) {
    FitColumn(view, DownloadsModel::ColumnStatus, model.UsualStatusTexts());
}

} // namespace lumen
