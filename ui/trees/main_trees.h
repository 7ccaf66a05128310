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
// The last column of each list takes the room the window leaves over; the
// date columns are as wide as a date in the user's format, and the Status
// column as wide as the usual status texts ("Downloading at 1024.00KiB/s").
//
// Enter is swallowed in every list (TreeView). The header states saved at
// shutdown replace widths and sorts at the first show (TreeView::LoadTreeState).
//
//   SetUpDownloadsVT(*ui->DownloadsVT, m_downloads);
//   SetUpFeedsVT(*ui->FeedsVT, m_feeds);
//   SetUpEpisodesVT(*ui->EpisodesVT, m_episodes);
//   m_downloads.SetTexts(&engine.Data().Texts);
//   FitDownloadsStatusColumn(*ui->DownloadsVT, m_downloads);  // for the texts set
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
// Widens the Status column to the model's usual status texts (never narrows).
void FitDownloadsStatusColumn(TreeView& view, const DownloadsModel& model);

} // namespace lumen
