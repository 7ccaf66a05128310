#pragma once
// Puts the main window's three lists together: each TreeView (promoted from
// QTreeView in the window's .ui, object names FeedsVT, EpisodesVT and
// DownloadsVT) gets its model behind a TreeSortProxy (made as the view's
// child and returned), and the lists' common look: no root decoration, whole
// rows selected, uniform row heights, alternating rows, resizable and movable
// columns with sort glyphs, the design widths and sorts:
//
//   FeedsVT      400 300                         single selection, rows in
//                                                the order added until the
//                                                header is clicked; Enter
//                                                runs the double-click action
//   EpisodesVT   300 120 150 80 300              multiple, Published descending
//   DownloadsVT  200 100 150 80 80 150 150       multiple, Date descending,
//                                                progress bars in "Progress"
//
// Enter is swallowed in every list (TreeView). The header states saved at
// shutdown replace widths and sorts at the first show (TreeView::LoadTreeState).
//
//   SetUpDownloadsVT(*ui->DownloadsVT, m_downloads);
//   SetUpFeedsVT(*ui->FeedsVT, m_feeds);
//   SetUpEpisodesVT(*ui->EpisodesVT, m_episodes);
//   m_downloads.SetTexts(&engine.Data().Texts);
//   LoadDownloads(m_downloads, engine.Data());               // tree_loading.h
//   LoadFeeds(m_feeds, engine.Data(), engine.Watchers());
//   engine.Subs().AddListener(&m_feeds);
//   connect(ui->FeedsVT, &TreeView::doubleClickAction, FeedPropertiesAction, &QAction::trigger);
//   // every pump tick:
//   m_downloads.ApplyPumpReport(report, now);
//   // a row's values: m_downloads.Row(TreeView::SourceRow(proxyIndex))
#include "ui/trees/tree_sort_proxy.h"

namespace lumen {

class DownloadsModel;
class EpisodesModel;
class FeedsModel;
class TreeView;

TreeSortProxy* SetUpFeedsVT(TreeView& view, FeedsModel& model);
TreeSortProxy* SetUpEpisodesVT(TreeView& view, EpisodesModel& model);
TreeSortProxy* SetUpDownloadsVT(TreeView& view, DownloadsModel& model);

} // namespace lumen
