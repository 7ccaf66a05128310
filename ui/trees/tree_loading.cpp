#include "ui/trees/tree_loading.h"

#include "engine/data.h"
#include "engine/watcher_list.h"
#include "ui/trees/downloads_model.h"
#include "ui/trees/feeds_model.h"

namespace lumen {

std::vector<FeedRecord> ReadFeedRecords(TData& data) {
    std::vector<FeedRecord> records;
    DataLock lock(data);
    TSQLiteTable feeds = data.SelectFeeds();
    records.reserve(feeds.RowCount());
    const int id = feeds.FieldIndex("FeedID");
    const int title = feeds.FieldIndex("Title");
    const int url = feeds.FieldIndex("URL");
    const int interval = feeds.FieldIndex("RefreshInterval");
    const int onlyNew = feeds.FieldIndex("OnlyNewlyPublished");
    for (; !feeds.Eof(); feeds.Next()) {
        FeedRecord r;
        r.FeedID = static_cast<int>(feeds.FieldAsInteger(id));
        r.Title = feeds.FieldAsString(title);
        r.URL = feeds.FieldAsString(url);
        r.RefreshInterval = feeds.FieldIsNull(interval) ? -1 : feeds.FieldAsDouble(interval);
        r.OnlyNewlyPublished = feeds.FieldAsString(onlyNew) == "Y";
        records.push_back(std::move(r));
    }
    return records;
}

std::vector<DownloadRecord> ReadDownloadRecords(TData& data) {
    std::vector<DownloadRecord> records;
    DataLock lock(data);
    TSQLiteTable downloads = data.SelectDownloads();
    records.reserve(downloads.RowCount());
    const int title = downloads.FieldIndex("EpisodeTitle");
    const int feedTitle = downloads.FieldIndex("FeedTitle");
    const int url = downloads.FieldIndex("EnclosureURL");
    const int at = downloads.FieldIndex("DownloadedAt");
    for (; !downloads.Eof(); downloads.Next()) {
        DownloadRecord r;
        r.EpisodeTitle = downloads.FieldAsString(title);
        r.FeedTitle = downloads.FieldAsString(feedTitle);
        r.EnclosureURL = downloads.FieldAsString(url);
        r.DownloadedAt = downloads.FieldAsDouble(at);
        records.push_back(std::move(r));
    }
    return records;
}

int LoadFeeds(FeedsModel& model, TData& data, TRSSWatcherList& watchers) {
    const std::vector<FeedRecord> records = ReadFeedRecords(data);
    std::vector<FeedNode> rows;
    rows.reserve(records.size());
    for (const FeedRecord& r : records) {
        std::shared_ptr<TRSSWatcher> watcher = watchers.FindByFeedID(r.FeedID);
        if (!watcher) {
            watcher = TRSSWatcher::Create(r.URL, r.FeedID, 0, FeedRefreshInterval(r.RefreshInterval), false,
                                          r.Title, r.OnlyNewlyPublished);
            watchers.Add(watcher);
        }
        FeedNode node;
        node.Title = QString::fromUtf8(r.Title);
        node.URL = QString::fromUtf8(r.URL);
        node.Watcher = std::move(watcher);
        rows.push_back(std::move(node));
    }
    model.AppendRows(std::move(rows));
    return static_cast<int>(records.size());
}

int LoadDownloads(DownloadsModel& model, TData& data) {
    std::vector<DownloadRecord> records = ReadDownloadRecords(data);
    const QString downloaded = data.Texts.Count() > 2 ? QString::fromStdString(data.Texts[2]) : "Downloaded";
    std::vector<DownloadNode> rows(records.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
        DownloadNode& node = rows[i];
        node.Title = QString::fromUtf8(records[i].EpisodeTitle);
        node.Status = downloaded;
        node.Date = records[i].DownloadedAt;
        node.Podcast = QString::fromUtf8(records[i].FeedTitle);
        node.URL = QString::fromUtf8(records[i].EnclosureURL);
    }
    records.clear();
    const int added = static_cast<int>(rows.size());
    model.AppendRows(std::move(rows));
    return added;
}

} // namespace lumen
