// The main window's three lists filled at its creation (models, the
// downloads from the database, the subscriptions with their watchers), and
// the subscriptions list following the subscriptions service afterwards.
#include "ui/main/main_tree_loader.h"

#include <stdexcept>

#include "engine/data.h"
#include "engine/engine.h"
#include "engine/subscriptions.h"
#include "ui/trees/downloads_model.h"
#include "ui/trees/episodes_model.h"
#include "ui/trees/feeds_model.h"
#include "ui/trees/main_trees.h"
#include "ui/trees/tree_loading.h"
#include "ui/trees/tree_view.h"

namespace lumen {

MainTreeLoader::MainTreeLoader(std::function<TData&()> data, std::function<TRSSWatcherList&()> watchers)
    : m_data(std::move(data)), m_watchers(std::move(watchers)), m_feeds(std::make_unique<FeedsModel>()),
      m_episodes(std::make_unique<EpisodesModel>()), m_downloads(std::make_unique<DownloadsModel>()) {}

MainTreeLoader::~MainTreeLoader() {
    // Only while that engine still runs: a stopped-and-gone one took its
    // service along.
    Engine* engine = RunningEngineIfAny();
    if (m_followed && engine && &engine->Subs() == m_followed)
        m_followed->RemoveListener(m_feeds.get());
}

void MainTreeLoader::Attach(TreeView& feeds, TreeView& episodes, TreeView& downloads) {
    m_feedsVT = &feeds;
    m_episodesVT = &episodes;
    m_downloadsVT = &downloads;
}

void MainTreeLoader::SetUpTrees() {
    if (!m_feedsVT)
        throw std::logic_error("MainTreeLoader: no views attached");
    SetUpDownloadsVT(*m_downloadsVT, *m_downloads);
    SetUpFeedsVT(*m_feedsVT, *m_feeds);
    SetUpEpisodesVT(*m_episodesVT, *m_episodes);
}

void MainTreeLoader::LoadDownloads() {
    TData& data = m_data();
    m_downloads->SetTexts(&data.Texts);
    if (m_downloadsVT)
        FitDownloadsStatusColumn(*m_downloadsVT, *m_downloads);
    lumen::LoadDownloads(*m_downloads, data);
}

void MainTreeLoader::LoadFeeds() {
    lumen::LoadFeeds(*m_feeds, m_data(), m_watchers());
    // Every road that subscribes, edits or unsubscribes goes through the
    // service; the list shows what it did.
    Engine* engine = RunningEngineIfAny();
    if (engine && !m_followed) {
        m_followed = &engine->Subs();
        m_followed->AddListener(m_feeds.get());
    }
}

} // namespace lumen
