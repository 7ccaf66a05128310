#pragma once
// Filling FeedsVT and DownloadsVT from the database at start (downloads first).
//
// Both read the rows straight from the database's statement into the
// model's rows while they hold the database lock and fill the model after
// releasing it, in one insertion, so the view is laid out once and the
// database is never held while the views work.
// Titles are stored as UTF-8.

namespace lumen {

class DownloadsModel;
class FeedsModel;
class TData;
class TRSSWatcherList;

// Appends a row per subscription, in title order, each with its watcher: the
// one the list already holds for that FeedID (the engine loaded it), else a
// new one (not a new subscription, LastChecked 0, the row's interval or, for
// -1, the default interval in hours), which is appended to the list. Every
// subscription is thus due at the first pump tick. Returns the rows added.
int LoadFeeds(FeedsModel& model, TData& data, TRSSWatcherList& watchers);

// Appends a row per finished download, newest first by date: its episode
// title, status "Downloaded", the download's date, the podcast's title, the
// enclosure address, the subscription's FeedID and the episode's key (so its
// notes can be found); no task. The newest rows' numbers and dates are read
// now (DownloadsModel::kFirstKeys), the rest as the list fetches them, and
// each row's texts when the list first needs them, so data must outlive the
// model's use. Returns the rows added now.
int LoadDownloads(DownloadsModel& model, TData& data);

} // namespace lumen
