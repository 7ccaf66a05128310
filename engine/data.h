#pragma once
// TData: the program's one live database ("Lumenvale.db" in the data folder)
// with the subscriptions, finished downloads, history of seen items, per-item
// flags, moves waiting for the player and files announced by torrents; the two
// worker pools of the engine; one re-entrant lock that serialises all database
// work; and the numbered status texts.
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "core/babel.h"
#include "core/datetime.h"
#include "engine/data_texts.h"
#include "engine/sqlite_db.h"
#include "engine/worker_pool.h"

namespace lumen {

class UserPrompt;

// How long a start waits for another program that keeps the database from
// being read (it holds a write lock on the file) before it gives up.
constexpr int kDatabaseOpenWaitMs = 180000;
// How often the start tries again meanwhile.
constexpr int kDatabaseOpenRetryMs = 250;
// How often a finished download's record that another program's lock kept
// out is tried again, and how long such a try waits for the lock (the lock
// has lasted the whole busy timeout already).
constexpr int kRecordRetryMs = 1000;
constexpr int kRecordRetryBusyMs = 200;
// How long the close waits for such a program before the records still held
// back are given up (their files wait, marked, for the next check).
constexpr int kDatabaseCloseWaitMs = 10000;

// What the start tells while it waits for another program's lock.
struct DatabaseWait {
    std::string fileName;      // the database file
    std::int64_t waitedMs = 0; // since the wait began
    std::int64_t boundMs = 0;  // when the start gives up
    bool ended = false;        // the last call: opened, or given up
};

// The start gave up waiting for another program that holds the database.
class EDatabaseHeld : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What TData takes from the settings (filled from the settings module at
// start-up; the defaults are the settings' defaults).
struct DataOptions {
    int checkers = 5;              // Settings\Limits Checkers: size of the checker pool
    int downloaders = 10;          // Settings\Limits Downloaders: most downloads at once
    int downloadsLimit = 25000;    // Settings\Limits Downloads: rows kept (below 1: no trimming)
    int historyLimit = 25000;      // Settings\Limits History: rows kept (below 1: no trimming)
    bool backupHistory = false;    // Settings BackupHistory
    std::string backupHistoryPath; // Settings BackupHistoryPath
    std::string dataFolder;        // empty: GetDataFolder()
    // How long a statement waits for another program's lock on the file.
    int busyTimeoutMs = kSQLiteBusyTimeoutMs;
    // How long the start waits for another program that holds a write lock
    // on the file, and what it tells meanwhile (on the opening thread, about
    // every kDatabaseOpenRetryMs, and once with `ended` when the wait is
    // over): false gives up at once. The program shows a note; tests watch.
    int openWaitMs = kDatabaseOpenWaitMs;
    std::function<bool(const DatabaseWait&)> onOpenWait;
    // The committer's tries of records held back by another program's lock.
    int recordRetryMs = kRecordRetryMs;
    int recordRetryBusyMs = kRecordRetryBusyMs;
    // The last try of such records when the committer stops.
    int closeWaitMs = kDatabaseCloseWaitMs;
    // The pools the checks and downloads run on: the engine makes them and
    // hands them in. Without them TData makes thread pools of its own (tests of
    // the database alone); tests may hand in pools that run tasks synchronously.
    std::shared_ptr<TaskPool> checkerPool;
    std::shared_ptr<TaskPool> downloaderPool;
};

// The most downloader threads started together with the pool; a higher
// limit adds threads only when downloads wait.
constexpr int kDownloaderThreadsAtStart = 10;

// The engine's thread pools, their threads started: every checker thread, and
// downloader threads up to kDownloaderThreadsAtStart.
std::shared_ptr<WorkerPool> NewCheckerPool(int checkers);
std::shared_ptr<WorkerPool> NewDownloaderPool(int downloaders);

// What the database holds of one subscription's items: the keys in its
// history and its flags. A feed check reads it once instead of asking per
// item. The keys lie in one buffer with one table over them, so a feed of
// thousands of items costs a few allocations, not two per key.
class TKnownKeys {
public:
    struct Flags {
        bool forceDL = false;
        bool forceNoDL = false;
    };

    // Filling: each key once per kind (history row, flags row); then Index.
    void Reserve(std::size_t keys) { m_entries.reserve(keys); }
    void AddHistory(std::string_view key, DateTime added);
    void AddFlags(std::string_view key, Flags flags);
    // Builds the lookup table; before it nothing is found.
    void Index();

    bool InHistory(std::string_view key) const { return AddedOf(key) != nullptr; }
    // When the key's history row was recorded (or last refreshed); nullptr when there is none.
    const DateTime* AddedOf(std::string_view key) const;
    // No row gives both false.
    Flags FlagsOf(std::string_view key) const;

private:
    struct Entry {
        std::size_t offset = 0;
        std::size_t length = 0;
        DateTime added = 0;
        Flags flags;
        bool inHistory = false;
    };
    std::string_view KeyOf(const Entry& e) const {
        return std::string_view(m_text).substr(e.offset, e.length);
    }
    const Entry* Find(std::string_view key) const;
    std::size_t Add(std::string_view key);

    std::string m_text;
    std::vector<Entry> m_entries;
    // Open addressing: entry index + 1, 0 for an empty slot; a power of two long.
    std::vector<std::uint32_t> m_slots;
};

class TData {
public:
    // Creates the pools, converts a legacy database, restores a newer backup,
    // opens the database, completes its schema and trims it. Throws when any
    // step fails (the pools are then shut down again), except a trim that
    // another program's lock on the file keeps out past the busy timeout: the
    // next start trims.
    explicit TData(DataOptions options = {});
    ~TData();
    TData(const TData&) = delete;
    TData& operator=(const TData&) = delete;

    // The database lock; the same thread may take it again. Every operation
    // below takes it itself and releases it before it returns; the Select
    // operations return every row read, so a walk over them needs no lock.
    void Lock() { m_lock.lock(); }
    void Unlock() { m_lock.unlock(); }

    // Translated as the text container "Texts" of the class "TData": when the
    // module is made and at every language switch.
    DataTexts Texts;

    TaskPool& CheckerPool() { return *m_checkerPool; }
    TaskPool& DownloaderPool() { return *m_downloaderPool; }
    // The connection, for statements of its callers (under the lock).
    TSQLiteDatabase& DB() { return *m_db; }
    const std::string& DataFolder() const { return m_folder; }
    std::string DatabaseFileName() const { return m_folder + "Lumenvale.db"; }

    // ---- subscriptions
    // A new subscription with the default interval; returns its FeedID.
    std::int64_t AddFeed(const std::string& url, const std::string& title);
    void UpdateFeed(std::int64_t feedID, const std::string& url, double refreshInterval,
                    bool onlyNewlyPublished, const std::string& title);
    // Deletes the subscription with its downloads, history and flags (pending
    // moves and torrent files stay), all or nothing.
    void DeleteFeed(std::int64_t feedID);
    // A new subscription's download choice (0 all items, 1 the latest, else
    // none), stored with its row until its first check is written, so a stop
    // before that check never turns the items it declines into new ones.
    void SetInitialChoice(std::int64_t feedID, int choice);
    // Written with the first check of a new subscription (inside its
    // transaction): the choice is done with, and each item it took is flagged
    // "always download" until it is downloaded or cancelled, so a stop in
    // between never drops it (its partial file then resumes).
    void EndInitialChoice(std::int64_t feedID, const std::vector<std::string>& takenKeys);
    // 0 for a missing subscription or one without a date.
    DateTime GetLastPubDate(std::int64_t feedID);
    // Records the date of a downloaded item; an older date and 0 leave the
    // stored date as it is (downloads finish out of order).
    void SetLastPubDate(std::int64_t feedID, DateTime pubDate);

    // ---- downloads, history, flags
    // Everything a finished download records, in one transaction: the feed's
    // last publication date, the Downloads row, the item's flags cleared, the
    // history (the item key and, when not empty, the file-name key) and, when
    // pendingMove is not empty, that file as a pending move. A crash leaves
    // all of it or none. Returns the pending move's ID (0 without one).
    std::int64_t RecordDownload(std::int64_t feedID, const std::string& key, const std::string& nameKey,
                                const std::string& episodeTitle, DateTime downloadedAt,
                                const std::string& enclosureURL, DateTime pubDate,
                                const std::string& pendingMove);
    // A Downloads row of this item exists.
    bool HasDownload(std::int64_t feedID, const std::string& key);
    void AddDownload(std::int64_t feedID, const std::string& guid, const std::string& episodeTitle,
                     DateTime downloadedAt, const std::string& enclosureURL);
    void AddHistory(std::int64_t feedID, const std::string& key);
    bool InHistory(std::int64_t feedID, const std::string& key);
    // No row gives both false; each flag is true when its column is exactly 'Y'.
    void GetFlags(std::int64_t feedID, const std::string& key, bool& forceDL, bool& forceNoDL);
    bool IsForcedDownload(std::int64_t feedID, const std::string& key);
    void SetFlag(std::int64_t feedID, const std::string& key, bool download);
    void Unflag(std::int64_t feedID, const std::string& key);
    // A download cancelled for good: its "always" flag cleared (a "never"
    // flag stays) and its key in the history, in one transaction.
    void RecordCancelled(std::int64_t feedID, const std::string& key);

    // ---- a feed check
    // The subscription's history keys and flags, in one query; expectedKeys
    // (the items the feed lists) sizes the set at once.
    TKnownKeys KnownKeys(std::int64_t feedID, std::size_t expectedKeys = 0);
    // Marks the history rows of these keys as recorded now. A check passes the
    // keys its feed still lists, so the trim at start takes the rows of items
    // that left their feeds longest ago, never those of items still offered.
    void RefreshHistory(std::int64_t feedID, const std::vector<std::string>& keys);
    // Records a key in the history of a subscription (or refreshes its row)
    // for each key, with one statement per key.
    void AddHistoryKeys(std::int64_t feedID, const std::vector<std::string>& keys);

    // ---- the committer: records written in the background
    // What a record's work left: null when it is committed, else the error of
    // its work or of the commit.
    using CommitDone = std::function<void(std::exception_ptr)>;
    // Hands work over to the committer thread and returns at once. The
    // committer takes every work handed over meanwhile into one round: one
    // transaction under the lock, each work in a savepoint of its own, one
    // commit. A work that throws leaves nothing and only its done gets the
    // error; a failed commit keeps none of the round's work and gives every
    // done the error. Each done runs after the round, on the committer thread
    // and without the lock, in the order the works were handed over. Work must
    // use this instance, not Data(). Once the committer has stopped, the
    // round runs at once on the calling thread.
    void CommitLater(std::function<void()> work, CommitDone done);
    // The same for a record that must not be lost to another program's lock:
    // a work that meets such a lock past the busy timeout is held back
    // instead of ending, ahead of the works handed over later, and tried
    // again every DataOptions::recordRetryMs (waiting recordRetryBusyMs for
    // the lock each time), the held-back works in the order they came, until
    // it is written; its done runs then. A work that fails otherwise ends
    // with its error. When the committer stops, the works still held back
    // get one last try that waits up to DataOptions::closeWaitMs, and end
    // with its outcome.
    void CommitWhenFree(std::function<void()> work, CommitDone done);
    // Works held back for another program's lock.
    std::size_t CommitsHeldBack();
    // Returns when everything handed over before the call is committed (or
    // failed) and its done has run. Not from a done.
    void WaitForCommits();
    // Works handed over that no round has taken yet (tests watch a round form).
    std::size_t CommitsWaiting();
    // Runs the rounds still pending with their dones, then ends the committer
    // thread. Idempotent; the shutdown calls it once the pools have ended.
    void StopCommitter();

    // ---- moves and torrent files
    void AddPendingMove(const std::string& fileName);
    void DeletePendingMove(std::int64_t id);
    void AddTorrentDownload(std::int64_t feedID, const std::string& fileName, std::int64_t size);
    // Looks the file name (without its folder) up; false when no torrent announced it.
    bool FindTorrentDownload(const std::string& fileName, std::int64_t& feedID, std::int64_t& size);

    // ---- reads: the rows, read whole under the lock
    TSQLiteTable SelectPendingMoves();
    TSQLiteTable SelectFeeds();
    // The Feeds rows ordered by title handed to fn one by one as they are
    // read (a RefreshInterval of NULL reads -1; InitialChoice stays NULL
    // except for a subscription whose first check was never written); the
    // caller holds the lock. Columns by position: the FeedsColumn values. fn
    // must not use the database.
    void ForEachFeed(const std::function<void(const SqlRowView&)>& fn);
    enum FeedsColumn {
        FeedsFeedID,
        FeedsTitle,
        FeedsURL,
        FeedsRefreshInterval,
        FeedsOnlyNewlyPublished,
        FeedsInitialChoice
    };
    TSQLiteTable SelectDownloads();
    // The rows of SelectDownloads handed to fn one by one as they are read,
    // without a result table, newest recorded (highest DLID) first; the
    // caller holds the lock. Columns by position: the DownloadsColumn values.
    // fn must not use the database.
    void ForEachDownload(const std::function<void(const SqlRowView&)>& fn);
    // Where a walk of the Downloads rows in the list's order stands: the
    // last row's DLID and DownloadedAt (nullopt where NULL).
    struct DownloadKey {
        std::int64_t dlid = 0;
        std::optional<double> downloadedAt;
    };
    // Up to limit Downloads rows after `after` (from the first without one)
    // as their keys, newest DownloadedAt first (NULL last), the highest DLID
    // first among equal ones: the texts are not read, nor is it asked
    // whether a row's subscription is still there (ForEachDownloadOf leaves
    // such a row out). Each step reads the date index from where the last
    // one ended. The caller holds the lock; fn must not use the database.
    void ForEachDownloadKey(const std::optional<DownloadKey>& after, int limit,
                            const std::function<void(const DownloadKey&)>& fn);
    // The rows of ForEachDownload whose DLID is one of dlids, in no order
    // (one that is gone is left out); the caller holds the lock. fn must not
    // use the database.
    void ForEachDownloadOf(const std::vector<std::int64_t>& dlids,
                           const std::function<void(const SqlRowView&)>& fn);
    enum DownloadsColumn {
        DownloadsDLID,
        DownloadsFeedID,
        DownloadsEpisodeTitle,
        DownloadsEnclosureURL,
        DownloadsGUID,
        DownloadsDownloadedAt,
        DownloadsFeedTitle
    };

    // Shuts the pools down (no new task starts; running downloads are stopped,
    // keeping their partial files, and running tasks are waited for within the
    // pools' bounded wait), writes the records handed to the committer,
    // closes the database under the lock (a mover pass or a task's record
    // still running ends first), then
    // copies the database, log and statistics to the backup folder when backups
    // are on. No operation may follow. Called without the database lock.
    void CloseAndBackup();

private:
    void CreateSchema();
    void MakeDatabasePrivate();
    // Opens the file and completes its schema, waiting for another program
    // that holds a write lock on it (DataOptions::openWaitMs); EDatabaseHeld
    // when the wait ends without it.
    void OpenLiveDatabase();
    // Lets SQLite finish what a journal or WAL left by a crash holds for the
    // live database. False when one still holds something afterwards.
    bool RecoverLiveDatabase();
    void TrimTable(const std::string& table, const std::string& order, int limit);
    void RestoreNewerBackup(const std::string& folder);
    void Upsert(const std::string& table, const std::vector<std::string>& keyFields,
                const SqlParams& keyValues, const std::vector<std::string>& fields, const SqlParams& values);
    std::string BackupFolder() const; // with '/', or "" when backups are off or the folder is missing

    // Runs sql once per key (?1 the feed, ?2 the key, ?3 now) in one transaction.
    void WriteHistoryKeys(const char* sql, std::int64_t feedID, const std::vector<std::string>& keys);

    struct PendingCommit;
    void HandOver(PendingCommit pending);
    void CommitterLoop();
    // Keeps the works of the round that wait for another program's lock
    // (they lead the next round) and leaves the rest to end.
    void HoldBack(std::vector<PendingCommit>& round);
    // A round: its works in one transaction (under the lock), then its dones.
    void RunCommitRound(std::vector<PendingCommit>& round);
    void WriteRound(std::vector<PendingCommit>& round);
    void EndRound(std::vector<PendingCommit>& round);

    DataOptions m_options;
    std::string m_folder;
    std::recursive_mutex m_lock;
    // The committer's queue and thread.
    std::mutex m_commitLock;
    std::condition_variable m_commitWake;
    std::condition_variable m_commitEnded;
    std::vector<PendingCommit> m_commitQueue;
    // Works of CommitWhenFree that another program's lock kept out, in the
    // order they came.
    std::vector<PendingCommit> m_heldBack;
    std::uint64_t m_commitsHanded = 0;
    std::uint64_t m_commitsEnded = 0;
    bool m_committerStopped = false;
    std::thread m_committer;
    std::shared_ptr<TaskPool> m_checkerPool;
    std::shared_ptr<TaskPool> m_downloaderPool;
    std::unique_ptr<TSQLiteDatabase> m_db;
    TNWModuleTranslationOwner m_owner{"TData"};
    std::unique_ptr<TNWBabel> m_babel;
};

// Takes the database lock for a scope.
class DataLock {
public:
    explicit DataLock(TData& data) : m_data(data) { m_data.Lock(); }
    ~DataLock() { m_data.Unlock(); }
    DataLock(const DataLock&) = delete;
    DataLock& operator=(const DataLock&) = delete;

private:
    TData& m_data;
};

// The statements that create a new database's tables and indexes, in order;
// the first seven are also those of the legacy conversion.
std::vector<std::string> SchemaStatements();

// Builds the statement texts of the generic operations (values are bound).
std::string BuildInsert(const std::string& table, const std::vector<std::string>& fields);
std::string BuildUpdate(const std::string& table, const std::vector<std::string>& keyFields,
                        const std::vector<std::string>& fields);

// ---- the program's one instance

// The running engine's instance, else the one SetData installed;
// std::logic_error when there is neither.
TData& Data();
TData* DataIfCreated();
// The database module's text, in its current language; the English text while
// there is none.
std::string DataText(DataTextId id);
// Installs (or with nullptr removes and frees) an instance of its own, for
// code run without an engine. Only while no other thread uses it: before the
// pools get work, after they are shut down.
void SetData(std::unique_ptr<TData> data);

// Start-up: creates the instance. When that fails, shows the error and returns
// false; the program then ends with a non-zero exit code.
bool CreateData(const DataOptions& options, UserPrompt& prompt);
// Logs a failure to open the database and shows it.
void ReportDatabaseFailure(const std::string& error, UserPrompt& prompt);
// "/cleanflagged": asks, and on Yes empties the table of flagged items.
// Returns whether it was emptied. The program ends afterwards either way.
bool RunCleanFlagged(TData& data, UserPrompt& prompt);

} // namespace lumen
