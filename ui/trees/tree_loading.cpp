// FeedsVT and DownloadsVT filled from the database at start.
#include "ui/trees/tree_loading.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/data.h"
#include "engine/watcher_list.h"
#include "ui/trees/downloads_model.h"
#include "ui/trees/feeds_model.h"

namespace lumen {

namespace {
// Up to this many rows are read by their numbers; more in one walk.
constexpr std::size_t kReadByNumber = 2048;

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
    // The newest rows' numbers and dates now, more as the list is scrolled,
    // each row's texts when the list shows it.
    auto keys = [&data](const std::optional<DownloadRecordKey>& after, int limit) {
        std::optional<TData::DownloadKey> from;
        if (after) {
            from.emplace();
            from->dlid = after->RecordID;
            if (!after->NoDate)
                from->downloadedAt = after->Date;
        }
        std::vector<DownloadRecordKey> read;
        read.reserve(static_cast<std::size_t>(limit));
        DataLock lock(data);
        data.ForEachDownloadKey(from, limit, [&](const TData::DownloadKey& key) {
            read.push_back({key.dlid, key.downloadedAt.value_or(0), !key.downloadedAt});
        });
        return read;
    };
    const QString downloaded = data.Texts.Count() > 2 ? QString::fromStdString(data.Texts[2]) : "Downloaded";
    auto texts = [&data, downloaded](const std::vector<std::int64_t>& ids, const DownloadRecordTake& take) {
        // The rows of one podcast share its title's text.
        std::unordered_map<int, QString> podcasts;
        std::vector<std::pair<std::int64_t, std::unique_ptr<DownloadNode>>> read;
        read.reserve(ids.size());
        auto readRow = [&](const SqlRowView& row) {
            auto& [id, made] =
                read.emplace_back(row.Integer(TData::DownloadsDLID), std::make_unique<DownloadNode>());
            DownloadNode& node = *made;
            node.Title = Utf8Text(row, TData::DownloadsEpisodeTitle);
            node.Status = downloaded;
            node.FeedID = static_cast<int>(row.Integer(TData::DownloadsFeedID));
            const auto [podcast, first] = podcasts.try_emplace(node.FeedID);
            if (first)
                podcast->second = Utf8Text(row, TData::DownloadsFeedTitle);
            node.Podcast = podcast->second;
            node.URL = Utf8Text(row, TData::DownloadsEnclosureURL);
            // With its subscription (above), the episode's key: its notes can be found again.
            node.GUID = std::string(row.Text(TData::DownloadsGUID));
        };
        {
            DataLock lock(data);
            if (ids.size() <= kReadByNumber) {
                data.ForEachDownloadOf(ids, readRow);
            } else {
                // Many rows (a sort by their texts): one walk of the table in
                // its own order reads each page once.
                const std::unordered_set<std::int64_t> wanted(ids.begin(), ids.end());
                data.ForEachDownload([&](const SqlRowView& row) {
                    if (wanted.count(row.Integer(TData::DownloadsDLID)))
                        readRow(row);
                });
            }
        }
        for (auto& [id, node] : read)
            take(id, std::move(node));
    };
    const int before = model.RowCount();
    model.SetRecords(keys, texts);
    return model.RowCount() - before;
}

} // namespace lumen
