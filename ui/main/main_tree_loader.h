#pragma once
// The main window's three lists as its creation fills them (TreeLoader):
// models and look first, then the downloads from the database, then the
// subscriptions with one watcher each. From then on the subscriptions list
// follows the running engine's subscriptions service (added, changed and
// removed subscriptions), until the loader goes.
//
//   MainTreeLoader trees(Data, WatcherList);   // before the window
//   parts.trees = &trees;
//   TMainForm form(parts);
//   trees.Attach(*form.FeedsVT(), *form.EpisodesVT(), *form.DownloadsVT());
//   form.FormCreate();
#include <functional>
#include <memory>

#include "ui/main/main_form_parts.h"

namespace lumen {

class DownloadsModel;
class EpisodesModel;
class FeedsModel;
class Subscriptions;
class TData;
class TRSSWatcherList;
class TreeView;

class MainTreeLoader final : public TreeLoader {
public:
    MainTreeLoader(std::function<TData&()> data, std::function<TRSSWatcherList&()> watchers);
    ~MainTreeLoader() override;

    // The window's views; before SetUpTrees.
    void Attach(TreeView& feeds, TreeView& episodes, TreeView& downloads);

    void SetUpTrees() override;
    void LoadDownloads() override;
    void LoadFeeds() override;

    FeedsModel& Feeds() { return *m_feeds; }
    EpisodesModel& Episodes() { return *m_episodes; }
    DownloadsModel& Downloads() { return *m_downloads; }

private:
    std::function<TData&()> m_data;
    std::function<TRSSWatcherList&()> m_watchers;
    TreeView* m_feedsVT = nullptr;
    TreeView* m_episodesVT = nullptr;
    TreeView* m_downloadsVT = nullptr;
    std::unique_ptr<FeedsModel> m_feeds;
    std::unique_ptr<EpisodesModel> m_episodes;
    std::unique_ptr<DownloadsModel> m_downloads;
    Subscriptions* m_followed = nullptr; // the service FeedsModel listens to
};

} // namespace lumen
