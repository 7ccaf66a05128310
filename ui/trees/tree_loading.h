#pragma once
// Filling FeedsVT and DownloadsVT from the database at start (downloads first).
//
// Both read the rows into typed values while they hold the database lock and
// fill the model after releasing it, in one insertion, so the view is laid
// out once and the database is never held while the models and views work.
// Titles are stored as UTF-8.
#include <string>
#include <vector>

#include "core/datetime.h"

namespace lumen {

class DownloadsModel;
class FeedsModel;
class TData;
class TRSSWatcherList;

// One Feeds row.
struct FeedRecord {
    int FeedID = 0;
    std::string Title; // UTF-8
    std::string URL;
    double RefreshInterval = -1; // days; -1 the default interval
    bool OnlyNewlyPublished = false;
};

// One row of the downloads selection (Downloads joined with its feed's title).
struct DownloadRecord {
    std::string EpisodeTitle; // UTF-8
    std::string FeedTitle;    // UTF-8
    std::string EnclosureURL;
    DateTime DownloadedAt = 0;
};

// The subscriptions ordered by title; the downloads newest first.
std::vector<FeedRecord> ReadFeedRecords(TData& data);
std::vector<DownloadRecord> ReadDownloadRecords(TData& data);

// Appends a row per subscription, in title order, each with its watcher: the
// one the list already holds for that FeedID (the engine loaded it), else a
// new one (not a new subscription, LastChecked 0, the row's interval or, for
// -1, the default interval in hours), which is appended to the list. Every
// subscription is thus due at the first pump tick. Returns the rows added.
int LoadFeeds(FeedsModel& model, TData& data, TRSSWatcherList& watchers);

// Appends a row per finished download, newest first: its episode title,
// status "Downloaded", the download's date, the podcast's title and the
// enclosure address; no task, FeedID 0, GUID empty. Returns the rows added.
int LoadDownloads(DownloadsModel& model, TData& data);

} // namespace lumen
