#include "ui/trees/tree_loading.h"

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/data.h"
#include "engine/watcher_list.h"
#include "ui/trees/downloads_model.h"
#include "ui/trees/feeds_model.h"

namespace lumen {

namespace {
QString Utf8Text(const SqlRowView& row, int column) {
    const std::string_view t = row.Text(column);
    return QString::fromUtf8(t.data(), static_cast<qsizetype>(t.size()));
}
} // namespace

int LoadFeeds(FeedsModel& model, TData& data, TRSSWatcherList& watchers) {
    std::vector<FeedNode> rows;
    {
        // Each row goes straight from the statement into its node.
        DataLock lock(data);
        rows.reserve(static_cast<std::size_t>(data.DB().GetTableValue("SELECT COUNT(*) FROM Feeds")));
        data.ForEachFeed([&](const SqlRowView& row) {
            const int feedID = static_cast<int>(row.Integer(TData::FeedsFeedID));
            std::shared_ptr<TRSSWatcher> watcher = watchers.FindByFeedID(feedID);
            if (!watcher) {
                watcher = WatcherFromFeedRow(row);
                watchers.Add(watcher);
            }
            FeedNode& node = rows.emplace_back();
            node.Title = Utf8Text(row, TData::FeedsTitle);
            node.URL = Utf8Text(row, TData::FeedsURL);
            node.Watcher = std::move(watcher);
        });
    }
    const int added = static_cast<int>(rows.size());
    model.AppendRows(std::move(rows));
    return added;
}

int LoadDownloads(DownloadsModel& model, TData& data) {
    const QString downloaded = data.Texts.Count() > 2 ? QString::fromStdString(data.Texts[2]) : "Downloaded";
    std::vector<DownloadNode> rows;
    // The rows of one podcast share its title's text.
    std::unordered_map<int, QString> podcasts;
    {
        // Each row goes straight from the statement into its node.
        DataLock lock(data);
        rows.reserve(static_cast<std::size_t>(data.DB().GetTableValue("SELECT COUNT(*) FROM Downloads")));
        data.ForEachDownload([&](const SqlRowView& row) {
            DownloadNode& node = rows.emplace_back();
            node.Title = Utf8Text(row, TData::DownloadsEpisodeTitle);
            node.Status = downloaded;
            node.Date = row.Float(TData::DownloadsDownloadedAt);
            node.FeedID = static_cast<int>(row.Integer(TData::DownloadsFeedID));
            const auto [podcast, first] = podcasts.try_emplace(node.FeedID);
            if (first)
                podcast->second = Utf8Text(row, TData::DownloadsFeedTitle);
            node.Podcast = podcast->second;
            node.URL = Utf8Text(row, TData::DownloadsEnclosureURL);
            // With its subscription (above), the episode's key: its notes can be found again.
            node.GUID = std::string(row.Text(TData::DownloadsGUID));
        });
    }
    const int added = static_cast<int>(rows.size());
    model.AppendRows(std::move(rows));
    return added;
}

} // namespace lumen
