#pragma once
// One watcher per subscription: it decides when the feed is due, checks it on a
// checker thread, chooses the episodes to fetch (history, flags, age, the
// feed's last publication date), holds back a feed that suddenly offers too
// many new episodes (the flood rule) and turns each chosen episode into a
// download task.
//
// Threads: CheckIfDue runs on the main thread and submits CheckFeed to the
// checker pool together with a shared_ptr to the watcher, so removing a
// watcher from the list never frees it under a running check. The flags the
// status pump reads every second are atomics; the texts, the published items
// and the list of downloads are touched only under the watcher's lock. The feed
// object belongs to the check that runs and goes with it (a feed the
// subscribing probe hands over waits for the first check); the main thread sees
// the items of the last finished walk through Items(), an immutable snapshot
// of what the lists and actions need (no notes: engine/episode_notes.h).
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/datetime.h"
#include "core/text_container.h"
#include "engine/data.h"
#include "engine/data_texts.h"
#include "engine/download_host.h"
#include "engine/episode_list.h"
#include "engine/rss.h"

namespace lumen {

// A watcher's download tasks; touched only under the watcher's lock.
using TDownloaderList = std::vector<std::shared_ptr<IDownload>>;

// The decision texts written on each item: the language module's StatusTexts
// (translated), or its English defaults when there is none. Worker threads read
// them while the main thread may switch the language.
enum TItemStatus {
    kStatusForced = 0,      // "Forced download"
    kStatusAlreadyDone = 1, // "Already downloaded"
    kStatusTooOld = 2,      // "Published too long ago"
    kStatusNewerDone = 3,   // "Newer items downloaded"
    kStatusDownloading = 4, // "Downloading"
};
const TCustomNWTextContainer& StatusTexts();

// The shortest time between two checks of one feed, whatever interval is
// stored: one minute (an interval of 0 or below would check on every tick).
constexpr double kMinRefreshInterval = 1.0 / 1440.0;

// A check refreshes the history row of an item its feed still lists when the
// row is older than this (days): the trim at start then takes rows of items
// that left their feeds before those of items still listed, while checks an
// hour apart write nothing.
constexpr double kHistoryRefreshAge = 0.5;

class TRSSWatcher : public IDownloadHost, public std::enable_shared_from_this<TRSSWatcher> {
    struct Private {};

public:
    // A watcher is always held by a shared_ptr (its checks and flood reports refer to it).
    static std::shared_ptr<TRSSWatcher> Create(const std::string& url, int feedID, DateTime lastChecked,
                                               double refreshInterval, bool newSubscription,
                                               const std::string& title, bool onlyNewlyPublished);
    TRSSWatcher(Private, const std::string& url, int feedID, DateTime lastChecked, double refreshInterval,
                bool newSubscription, const std::string& title, bool onlyNewlyPublished);
    ~TRSSWatcher() override;
    TRSSWatcher(const TRSSWatcher&) = delete;
    TRSSWatcher& operator=(const TRSSWatcher&) = delete;

    // ---- published values (read by the status pump without a lock)
    // The next check applies InitialChoice instead of the download decision.
    // Cleared by the first check that loads and parses the feed.
    std::atomic<bool> NewSubscription;
    // A check runs on a checker thread.
    std::atomic<bool> Checking{false};
    // A new subscription's choice: 0 all items, 1 only the document's first, else none.
    std::atomic<int> InitialChoice{0};
    // A check was submitted and has not started yet.
    std::atomic<bool> Queued{false};
    // When the last check ended; 0 makes the watcher due at the next tick.
    std::atomic<DateTime> LastChecked;
    // Days between checks (one hour is 1/24).
    std::atomic<double> RefreshInterval;
    // Take only items published at or after the feed's last publication date.
    std::atomic<bool> OnlyNewlyPublished;
    // The subscription was deleted: tasks started from now on are discarded
    // at once (a check still running may still choose items).
    std::atomic<bool> Removed{false};
    const int FeedID;

    // ---- texts, under the watcher's lock
    // The subscription's stored title.
    std::string GetTitle() const;
    void SetTitle(const std::string& title);
    // The subscription's address; a check loads the address it finds at its start.
    std::string GetURL() const;
    void SetURL(const std::string& url);
    // Counts the SetURL calls of all watchers (the watcher list's address
    // index is valid while it stays the same).
    static std::uint64_t URLChanges();
    // The text of the last load or item error.
    std::string GetLastError() const;
    // The channel title of the last successful load ("" before one).
    std::string ChannelTitle() const;
    // The items of the last check with their decision texts, without notes;
    // never changed afterwards, so the main thread may show them while the
    // next check runs.
    std::shared_ptr<const TEpisodeList> Items() const;
    // The feed as the subscribing probe loaded it: the next check takes it
    // instead of fetching the address again. Every check lets go of it, and
    // so do a new address and the deletion of the subscription (nullptr).
    void HandFeed(std::shared_ptr<TRSSFeed> feed);

    // ---- schedule and check
    // When the next check is due (LastChecked plus the interval, at least one minute).
    DateTime NextCheckDue() const;
    // Main thread, every pump tick: when the watcher is due and neither queued
    // nor being checked, marks it queued and submits CheckFeed to the checker
    // pool. True when it submitted.
    bool CheckIfDue();
    // The check; returns when it has ended, its records written (tests call
    // it directly). The checker pool runs the same check without the wait.
    void CheckFeed();
    // The same check of a document already at hand instead of the fetched
    // one (the benchmarks time a check without its transfer).
    void CheckDocument(std::string_view document);

    // ---- the decision (public for the main window's download-now and for tests)
    // The download decision for one item: true when it is taken; forced tells
    // that its always-download flag took it. Sets the item's status text.
    bool ShouldDownload(TRSSItem& item, bool& forced);
    // In the history and not flagged "always", or flagged "never".
    bool IsSkipped(const std::string& key);
    void AddHistory(const std::string& key);
    // Builds the folder and target of an item's download and starts it; an item
    // without an enclosure address is not queued. Throws when the folder cannot
    // be made or the target would not lie below the download folder.
    void QueueDownload(const TRSSItem& item);
    // A download task of this watcher has exactly this key or this address.
    bool InDownloads(const std::string& url, const std::string& key);
    // The stored last publication date, read from the database once per check.
    DateTime GetLastPubDate();
    // Logs the title (channel title, else Title), ": " and LastError, and
    // then the details as further fields of the same line.
    void ReportError(const std::vector<std::string>& details = {});

    // ---- the watcher's download tasks
    // Runs fn under the watcher's lock (the status pump mirrors and removes
    // finished tasks this way). fn must not call back into this watcher.
    void WithDownloads(const std::function<void(TDownloaderList&)>& fn);
    // A copy of the list, for walks that need no lock.
    TDownloaderList DownloadsSnapshot() const;
    int DownloadCount() const;

    // ---- IDownloadHost
    int HostFeedID() const override { return FeedID; }
    std::string HostTitle() const override { return GetTitle(); }
    bool HasDownloadKey(const std::string& key) override;
    void StartDownload(const TDownloadRequest& request) override;

private:
    // What one walk writes to the history: keys a new subscription leaves
    // behind, and keys of items the feed still lists whose rows are refreshed.
    struct CheckRecords {
        std::vector<std::string> added;
        std::vector<std::string> refreshed;
        // A new subscription's first check ends its stored choice; the keys
        // of the items it took stay chosen until they are downloaded.
        bool endsChoice = false;
        std::vector<std::string> taken;
    };

    class CheckEnd;
    struct CheckOutcome;
    // The check of CheckFeed; document, when given, stands in for the fetch.
    // A check that has history records hands them to the database's
    // committer and ends when they are written (or failed), in FinishCheck;
    // waitForRecords makes this call wait for that end.
    void RunCheck(const std::string_view* document, bool waitForRecords);
    // What follows the records: the end of a new subscription's choice, the
    // flood rule and the queueing. recordError: the records were not written.
    void FinishCheck(CheckOutcome& outcome, const std::exception_ptr& recordError);
    // Sets the end of a check (LastChecked unless keepDue, NewSubscription,
    // Checking) and wakes the next check of this watcher.
    void EndCheck(bool feedRead, bool keepDue);
    // Waits until the previous check of this watcher has ended: a check
    // decides against the records of the one before.
    void WaitForCheckEnd();
    void SetLastError(const std::string& text);
    void FeedReportError(const std::string& msg);
    // The walk over the loaded items; fills chosen (in walk order), counts the
    // new items that are not forced and collects the history records. False
    // when an error ended the walk (the records are then dropped).
    bool DecideItems(TRSSItemList& items, std::vector<const TRSSItem*>& chosen, int& newItems,
                     CheckRecords& records);
    // Writes the walk's records (inside the committer's transaction); a
    // removed subscription's records are dropped.
    void WriteRecords(TData& data, const CheckRecords& records);
    // What the decision reads once per walk instead of once per item.
    struct DecisionInputs {
        TKnownKeys known;
        bool addFileNames = false;
        int maxAge = 0;
        double today = 0;     // today's midnight
        std::string texts[5]; // the status texts, by TItemStatus
    };
    // expectedKeys: how many items the feed lists (sizes the key set).
    DecisionInputs ReadDecisionInputs(bool withKnownKeys, std::size_t expectedKeys = 0);
    bool ShouldDownload(TRSSItem& item, bool& forced, const DecisionInputs& inputs);
    void QueueChosen(const std::vector<const TRSSItem*>& chosen);

    mutable std::mutex m_lock;
    std::string m_title;
    std::string m_url;
    std::string m_lastError;
    std::string m_channelTitle;
    std::shared_ptr<const TEpisodeList> m_items;
    // The probe's feed for the next check; dropped by that check or a new address.
    std::shared_ptr<TRSSFeed> m_handedFeed;
    TDownloaderList m_downloads;

    // A check has handed its records over and has not ended yet.
    std::mutex m_endLock;
    std::condition_variable m_ended;
    bool m_recording = false;

    // Used only by the running check.
    bool m_lastPubDateRead = false;
    DateTime m_lastPubDate = 0;
};

} // namespace lumen
