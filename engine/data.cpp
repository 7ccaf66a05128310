// The database module's core: its creation (the pools, a legacy database
// converted, a newer backup restored, the file opened, completed and trimmed),
// the subscriptions, history and flags, the pending moves and torrent files,
// the close with its backup, and the program's one instance.
#include "engine/data.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <sys/stat.h>
#include <system_error>
#include <thread>

#include "core/clock.h"
#include "core/log_sink.h"
#include "core/main_thread.h"
#include "core/message_pump.h"
#include "core/nw_utils.h"
#include "core/shutdown_flag.h"
#include "core/user_prompt.h"
#include "engine/common_helpers.h"
#include "engine/data_internal.h"
#include "engine/engine.h"
#include "engine/lang.h"
#include "engine/legacy_database.h"
#include "platform/file_replace.h"

namespace lumen {

namespace fs = std::filesystem;

namespace {

std::string Join(const std::vector<std::string>& parts, const std::string& suffix,
                 const std::string& separator) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i)
            out += separator;
        out += parts[i] + suffix;
    }
    return out;
}

SqlParams Concat(const SqlParams& a, const SqlParams& b) {
    SqlParams out = a;
    out.insert(out.end(), b.begin(), b.end());
    return out;
}

bool IsJournalName(const std::string& name) {
    for (const char* suffix : {"-journal", "-wal", "-shm"}) {
        const std::string s = suffix;
        if (name.size() >= s.size() && name.compare(name.size() - s.size(), s.size(), s) == 0)
            return true;
    }
    return false;
}

// The temporary file of a copy into the backup folder (or back), as earlier
// versions named it.
bool IsCopyLeftover(const std::string& name) {
    return IsEarlierTempFileName(name, "Lumenvale.db") || IsEarlierTempFileName(name, "Lumenvale.log");
}

// Copies src over dst through a temporary file in dst's folder (so dst is
// never left half written) and gives the copy src's modification time: the
// restore compares times, and a plain copy would carry the time of copying.
void CopyKeepingTime(const std::string& src, const std::string& dst) {
    const fs::file_time_type stamp = fs::last_write_time(src);
    WriteFileAtomic(dst, ReadFileToString(src), 0600);
    fs::last_write_time(dst, stamp);
}

} // namespace

std::string BuildInsert(const std::string& table, const std::vector<std::string>& fields) {
    std::vector<std::string> marks(fields.size(), "?");
    return "INSERT INTO " + table + " (" + Join(fields, "", ", ") + ") VALUES (" + Join(marks, "", ", ") +
           ");";
}

std::string BuildUpdate(const std::string& table, const std::vector<std::string>& keyFields,
                        const std::vector<std::string>& fields) {
    return "UPDATE " + table + " SET " + Join(fields, "=?", ", ") + " WHERE " +
           Join(keyFields, "=?", " AND ");
}

// ---- creation

std::shared_ptr<WorkerPool> NewCheckerPool(int checkers) {
    auto pool = std::make_shared<WorkerPool>("CheckerPool", checkers);
    pool->StartThreads(pool->MaxCount());
    return pool;
}

std::shared_ptr<WorkerPool> NewDownloaderPool(int downloaders) {
    auto pool = std::make_shared<WorkerPool>("DownloaderPool", downloaders);
    pool->StartThreads(std::min(pool->MaxCount(), kDownloaderThreadsAtStart));
    return pool;
}

TData::TData(DataOptions options) : m_options(std::move(options)) {
    m_folder = AddTrailingBackslash(m_options.dataFolder.empty() ? GetDataFolder() : m_options.dataFolder);
    m_owner.Targets.AddTextContainer(
        "Texts", [this] { return Texts.Lines(); },
        [this](const TranslationLines& lines) { Texts.SetTexts(lines); });
    m_babel = std::make_unique<TNWBabel>(m_owner, HasLang() ? &Lang().BabelSrv : nullptr);
    m_babel->Loaded();

    // The pools first: every check and download runs on them.
    m_checkerPool = m_options.checkerPool ? m_options.checkerPool : NewCheckerPool(m_options.checkers);
    m_downloaderPool =
        m_options.downloaderPool ? m_options.downloaderPool : NewDownloaderPool(m_options.downloaders);

    try {
        if (HasLegacyDatabase(m_folder))
            ConvertLegacyDatabase(m_folder);
        if (const std::string backup = BackupFolder(); !backup.empty())
            RestoreNewerBackup(backup);
        MakeDatabasePrivate();
        OpenLiveDatabase();
        try {
            TrimTable("Downloads", "DLID", m_options.downloadsLimit);
            TrimTable("History", "Added", m_options.historyLimit);
        } catch (const ESQLiteException& e) {
            // Another program reads the file for longer than the wait (a
            // backup): the tables keep a few rows more until the next start.
            if (!e.Busy())
                throw;
            LogValues({"Database: not trimmed while another program uses it: " + std::string(e.what())});
        }
    } catch (...) {
        m_checkerPool->Shutdown();
        m_downloaderPool->Shutdown();
        throw;
    }
}

TData::~TData() {
    // Pool tasks use the database: they end before it closes, and so do the
    // records they handed over.
    m_checkerPool->Shutdown();
    m_downloaderPool->Shutdown();
    StopCommitter();
    std::lock_guard lock(m_lock);
    m_db.reset();
}

namespace {

// One try of the start waits this long for the lock, between two notes.
constexpr int kOpenTryBusyMs = 100;

// The pause between two tries of the start: the window's events go on
// meanwhile when the start runs on the main thread.
void PauseBetweenTries(int ms) {
    MainThread* mainThread = GetMainThread();
    if (mainThread && mainThread->IsMainThread())
        ProcessMessages(std::chrono::milliseconds(ms));
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

} // namespace

void TData::OpenLiveDatabase() {
    // A write lock of another program keeps even the first read out. The
    // start waits for it (a reader's lock lets the file be read, and only the
    // trim below waits for it), tells so, and gives up after a long bound.
    const std::string file = DatabaseFileName();
    const auto began = std::chrono::steady_clock::now();
    bool waiting = false;
    DatabaseWait wait;
    wait.fileName = file;
    wait.boundMs = m_options.openWaitMs;
    const auto tell = [&](bool ended) {
        wait.waitedMs =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began)
                .count();
        wait.ended = ended;
        return !m_options.onOpenWait || m_options.onOpenWait(wait);
    };
    for (;;) {
        try {
            m_db =
                std::make_unique<TSQLiteDatabase>(file, waiting ? kOpenTryBusyMs : m_options.busyTimeoutMs);
            CreateSchema();
            m_db->SetBusyTimeout(m_options.busyTimeoutMs);
            break;
        } catch (const ESQLiteException& e) {
            m_db.reset();
            if (!e.Busy())
                throw;
            if (!waiting) {
                waiting = true;
                LogValues({"Database: waiting for another program that holds " + file});
            }
            const bool goOn = tell(false);
            if (!goOn || wait.waitedMs >= m_options.openWaitMs || ShutdownRequested()) {
                tell(true);
                const std::string why = goOn ? "waited " + std::to_string(wait.waitedMs / 1000) + " s for it"
                                             : "stopped waiting for it";
                const std::string message = "Another program holds the database file " + file + " (" +
                                            e.SqliteMessage() + "); Lumenvale " + why +
                                            " and cannot start while it does. Close that program or wait "
                                            "until it is done, then start Lumenvale again.";
                LogValues({"Database: " + message});
                throw EDatabaseHeld(message);
            }
            PauseBetweenTries(kDatabaseOpenRetryMs);
        }
    }
    if (waiting) {
        tell(true);
        LogValues({"Database: opened " + file + " after waiting " + std::to_string(wait.waitedMs) + " ms"});
    }
}

void TData::MakeDatabasePrivate() {
    // Earlier versions let SQLite create the file readable by everyone; new
    // files are made 0600 (and their journals follow the file's mode).
    struct stat st {};
    const std::string db = DatabaseFileName();
    if (::lstat(db.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 077) != 0)
        ::chmod(db.c_str(), st.st_mode & 0700);
}

std::string TData::BackupFolder() const {
    if (!m_options.backupHistory || m_options.backupHistoryPath.empty())
        return {};
    const std::string folder = ExcludeTrailingBackslash(m_options.backupHistoryPath);
    if (!FolderExists(folder))
        return {};
    return AddTrailingBackslash(folder);
}

namespace {

// A journal or WAL that still holds something for the file beside it.
bool HoldsChanges(const std::string& fileName) {
    std::error_code ec;
    const auto size = fs::file_size(fileName, ec);
    return !ec && size > 0;
}

} // namespace

bool TData::RecoverLiveDatabase() {
    const std::string db = DatabaseFileName();
    const std::string journal = db + "-journal";
    const std::string wal = db + "-wal";
    if (!HoldsChanges(journal) && !HoldsChanges(wal))
        return true;
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(db, ec))) {
        // The file they were written for is gone: they can only spoil a copy.
        fs::remove(journal, ec);
        fs::remove(wal, ec);
        return !HoldsChanges(journal) && !HoldsChanges(wal);
    }
    try {
        // The first read rolls a hot journal back (or checkpoints the WAL);
        // the close of the last connection removes it.
        TSQLiteDatabase live(db);
        live.GetTableValue("SELECT COUNT(*) FROM sqlite_master");
        live.Close();
    } catch (const std::exception& e) {
        LogValues({"Database: " + std::string(e.what())});
    }
    return !HoldsChanges(journal) && !HoldsChanges(wal);
}

void TData::RestoreNewerBackup(const std::string& folder) {
    // The time of the live database before SQLite recovered it (a recovery
    // writes it): the backup replaces it only when it is newer than that.
    const std::string db = DatabaseFileName();
    std::error_code dbTimeError;
    const fs::file_time_type dbTime = fs::last_write_time(db, dbTimeError);
    // A journal or WAL left by a crash belongs to the live file: laid beside
    // a restored copy, SQLite would roll it into that copy and break it. It
    // is rolled into the file it was written for first; when that fails, the
    // database is not restored.
    const bool dbFree = RecoverLiveDatabase();
    std::error_code ec;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, ec)) {
        const std::string name = entry.path().filename().string();
        // Only the program's own files; a journal belongs to the file it was
        // written for and must never be laid beside another copy, and the
        // temporary file of a copy that a crash cut off is no backup at all.
        if (name.rfind("Lumenvale.", 0) != 0 || IsJournalName(name) || IsCopyLeftover(name))
            continue;
        std::error_code statError;
        if (!fs::is_regular_file(entry.symlink_status(statError)) || statError)
            continue;
        const std::string target = m_folder + name;
        const bool isDatabase = target == db;
        if (isDatabase && !dbFree) {
            LogValues({"Database: the backup is not restored while " + db + " has an unfinished journal"});
            continue;
        }
        std::error_code timeError;
        const fs::file_time_type targetTime = isDatabase ? dbTime : fs::last_write_time(target, timeError);
        if (!(isDatabase ? dbTimeError : timeError) && targetTime >= fs::last_write_time(entry.path()))
            continue;
        CopyKeepingTime(entry.path().string(), target);
    }
}

// ---- operations

std::int64_t TData::AddFeed(const std::string& url, const std::string& title) {
    std::lock_guard lock(m_lock);
    m_db->ExecSQL(
        BuildInsert("Feeds", {"Title", "URL", "RefreshInterval", "OnlyNewlyPublished", "LastPubDate"}),
        {title, url, -1.0, SqlFlag(false), 0.0});
    return m_db->GetLastInsertRowID();
}

void TData::UpdateFeed(std::int64_t feedID, const std::string& url, double refreshInterval,
                       bool onlyNewlyPublished, const std::string& title) {
    std::lock_guard lock(m_lock);
    m_db->ExecSQL(BuildUpdate("Feeds", {"FeedID"}, {"URL", "Title", "OnlyNewlyPublished", "RefreshInterval"}),
                  {url, title, SqlFlag(onlyNewlyPublished), refreshInterval, feedID});
}

void TData::DeleteFeed(std::int64_t feedID) {
    std::lock_guard lock(m_lock);
    InTransaction(*m_db, [&] {
        m_db->ExecSQL("DELETE FROM Feeds WHERE FeedID=?", {feedID});
        m_db->ExecSQL("DELETE FROM Downloads WHERE FeedID=?", {feedID});
        m_db->ExecSQL("DELETE FROM History WHERE FeedID=?", {feedID});
        m_db->ExecSQL("DELETE FROM Flagged WHERE FeedID=?", {feedID});
    });
}

void TData::SetInitialChoice(std::int64_t feedID, int choice) {
    std::lock_guard lock(m_lock);
    m_db->ExecSQL("UPDATE Feeds SET InitialChoice=? WHERE FeedID=?",
                  {static_cast<std::int64_t>(choice), feedID});
}

void TData::EndInitialChoice(std::int64_t feedID, const std::vector<std::string>& takenKeys) {
    std::lock_guard lock(m_lock);
    InTransaction(*m_db, [&] {
        for (const std::string& key : takenKeys)
            m_db->ExecSQL("INSERT INTO Flagged (FeedID, GUID, ForceDL, ForceNoDL) VALUES (?1, ?2, ?3, ?4) "
                          "ON CONFLICT (FeedID, GUID) DO UPDATE SET ForceDL=?3, ForceNoDL=?4",
                          {feedID, key, SqlFlag(true), SqlFlag(false)});
        m_db->ExecSQL("UPDATE Feeds SET InitialChoice=NULL WHERE FeedID=?", {feedID});
    });
}

DateTime TData::GetLastPubDate(std::int64_t feedID) {
    std::lock_guard lock(m_lock);
    TSQLiteTable t = m_db->GetTable("SELECT LastPubDate FROM Feeds WHERE FeedID=?", {feedID});
    return t.Eof() ? 0.0 : t.FieldAsDouble(0);
}

void TData::SetLastPubDate(std::int64_t feedID, DateTime pubDate) {
    // An undated item (0) would switch the "only newly published" filter off,
    // and downloads of one feed finish in any order across the pool.
    if (pubDate == 0)
        return;
    std::lock_guard lock(m_lock);
    m_db->ExecSQL("UPDATE Feeds SET LastPubDate=? WHERE FeedID=? AND (LastPubDate IS NULL OR LastPubDate<?)",
                  {pubDate, feedID, pubDate});
}

void TData::Upsert(const std::string& table, const std::vector<std::string>& keyFields,
                   const SqlParams& keyValues, const std::vector<std::string>& fields,
                   const SqlParams& values) {
    const std::int64_t n = m_db->GetTableValue(
        "SELECT COUNT(*) FROM " + table + " WHERE " + Join(keyFields, "=?", " AND "), keyValues);
    if (n != 0) {
        m_db->ExecSQL(BuildUpdate(table, keyFields, fields), Concat(values, keyValues));
    } else {
        std::vector<std::string> all = keyFields;
        all.insert(all.end(), fields.begin(), fields.end());
        m_db->ExecSQL(BuildInsert(table, all), Concat(keyValues, values));
    }
}

void TData::AddHistory(std::int64_t feedID, const std::string& key) {
    std::lock_guard lock(m_lock);
    Upsert("History", {"FeedID", "GUID"}, {feedID, key}, {"Added"}, {AppClock().Now()});
}

bool TData::InHistory(std::int64_t feedID, const std::string& key) {
    std::lock_guard lock(m_lock);
    return m_db->GetTableValue("SELECT COUNT(*) FROM History WHERE FeedID=? AND GUID=?", {feedID, key}) > 0;
}

void TData::GetFlags(std::int64_t feedID, const std::string& key, bool& forceDL, bool& forceNoDL) {
    std::lock_guard lock(m_lock);
    TSQLiteTable t =
        m_db->GetTable("SELECT ForceDL, ForceNoDL FROM Flagged WHERE FeedID=? AND GUID=?", {feedID, key});
    forceDL = !t.Eof() && t.FieldAsString(0) == "Y";
    forceNoDL = !t.Eof() && t.FieldAsString(1) == "Y";
}

bool TData::IsForcedDownload(std::int64_t feedID, const std::string& key) {
    std::lock_guard lock(m_lock);
    bool forceDL = false, forceNoDL = false;
    GetFlags(feedID, key, forceDL, forceNoDL);
    return forceDL && !forceNoDL;
}

void TData::SetFlag(std::int64_t feedID, const std::string& key, bool download) {
    std::lock_guard lock(m_lock);
    Upsert("Flagged", {"FeedID", "GUID"}, {feedID, key}, {"ForceDL", "ForceNoDL"},
           {SqlFlag(download), SqlFlag(!download)});
}

void TData::Unflag(std::int64_t feedID, const std::string& key) {
    std::lock_guard lock(m_lock);
    m_db->ExecSQL("DELETE FROM Flagged WHERE FeedID=? AND GUID=?", {feedID, key});
}

void TData::RecordCancelled(std::int64_t feedID, const std::string& key) {
    std::lock_guard lock(m_lock);
    InTransaction(*m_db, [&] {
        // A "never" flag set meanwhile (the cancel dialog's choice) stays.
        m_db->ExecSQL("DELETE FROM Flagged WHERE FeedID=? AND GUID=? AND ForceNoDL IS NOT ?",
                      {feedID, key, SqlFlag(true)});
        Upsert("History", {"FeedID", "GUID"}, {feedID, key}, {"Added"}, {AppClock().Now()});
    });
}

TKnownKeys TData::KnownKeys(std::int64_t feedID, std::size_t expectedKeys) {
    std::lock_guard lock(m_lock);
    TKnownKeys known;
    known.Reserve(expectedKeys);
    m_db->ForEachRow("SELECT 0, GUID, Added, NULL FROM History WHERE FeedID=?1 UNION ALL "
                     "SELECT 1, GUID, ForceDL, ForceNoDL FROM Flagged WHERE FeedID=?1",
                     {feedID}, [&known](const SqlRowView& row) {
                         if (row.Integer(0) == 0)
                             known.AddHistory(row.Text(1), row.Float(2));
                         else
                             known.AddFlags(row.Text(1), {row.Text(2) == "Y", row.Text(3) == "Y"});
                     });
    known.Index();
    return known;
}

// ---- TKnownKeys

std::size_t TKnownKeys::Add(std::string_view key) {
    Entry e;
    e.offset = m_text.size();
    e.length = key.size();
    m_text.append(key);
    m_entries.push_back(e);
    return m_entries.size() - 1;
}

void TKnownKeys::AddHistory(std::string_view key, DateTime added) {
    Entry& e = m_entries[Add(key)];
    e.inHistory = true;
    e.added = added;
}

void TKnownKeys::AddFlags(std::string_view key, Flags flags) {
    m_entries[Add(key)].flags = flags;
}

void TKnownKeys::Index() {
    std::size_t size = 16;
    while (size < 2 * m_entries.size())
        size *= 2;
    m_slots.assign(size, 0);
    const std::hash<std::string_view> hash;
    for (std::size_t i = 0; i < m_entries.size(); ++i) {
        Entry& e = m_entries[i];
        const std::string_view key = KeyOf(e);
        for (std::size_t slot = hash(key) & (size - 1);; slot = (slot + 1) & (size - 1)) {
            if (m_slots[slot] == 0) {
                m_slots[slot] = static_cast<std::uint32_t>(i + 1);
                break;
            }
            Entry& other = m_entries[m_slots[slot] - 1];
            if (KeyOf(other) != key)
                continue;
            // The same key as a history row and as a flags row: one entry.
            if (e.inHistory) {
                other.inHistory = true;
                other.added = e.added;
            } else {
                other.flags = e.flags;
            }
            break;
        }
    }
}

const TKnownKeys::Entry* TKnownKeys::Find(std::string_view key) const {
    if (m_slots.empty())
        return nullptr;
    const std::size_t mask = m_slots.size() - 1;
    for (std::size_t slot = std::hash<std::string_view>()(key) & mask; m_slots[slot] != 0;
         slot = (slot + 1) & mask) {
        const Entry& e = m_entries[m_slots[slot] - 1];
        if (KeyOf(e) == key)
            return &e;
    }
    return nullptr;
}

const DateTime* TKnownKeys::AddedOf(std::string_view key) const {
    const Entry* e = Find(key);
    return e && e->inHistory ? &e->added : nullptr;
}

TKnownKeys::Flags TKnownKeys::FlagsOf(std::string_view key) const {
    const Entry* e = Find(key);
    return e ? e->flags : Flags{};
}

void TData::RefreshHistory(std::int64_t feedID, const std::vector<std::string>& keys) {
    WriteHistoryKeys("UPDATE History SET Added=?3 WHERE FeedID=?1 AND GUID=?2", feedID, keys);
}

void TData::AddHistoryKeys(std::int64_t feedID, const std::vector<std::string>& keys) {
    WriteHistoryKeys("INSERT INTO History (FeedID, GUID, Added) VALUES (?1, ?2, ?3) "
                     "ON CONFLICT (FeedID, GUID) DO UPDATE SET Added=excluded.Added",
                     feedID, keys);
}

void TData::WriteHistoryKeys(const char* sql, std::int64_t feedID, const std::vector<std::string>& keys) {
    if (keys.empty())
        return;
    std::lock_guard lock(m_lock);
    const DateTime now = AppClock().Now();
    const std::string statement = sql;
    InTransaction(*m_db, [&] {
        for (const std::string& key : keys)
            m_db->ExecSQL(statement, {feedID, key, now});
    });
}

void TData::AddPendingMove(const std::string& fileName) {
    std::lock_guard lock(m_lock);
    m_db->ExecSQL(BuildInsert("PendingMoves", {"FeedID", "FileName", "Size"}), {-1, fileName, 0});
}

void TData::DeletePendingMove(std::int64_t id) {
    std::lock_guard lock(m_lock);
    m_db->ExecSQL("DELETE FROM PendingMoves WHERE ID=?", {id});
}

void TData::AddTorrentDownload(std::int64_t feedID, const std::string& fileName, std::int64_t size) {
    std::lock_guard lock(m_lock);
    m_db->ExecSQL(BuildInsert("TorrentDownloads", {"FeedID", "FileName", "Size"}), {feedID, fileName, size});
}

bool TData::FindTorrentDownload(const std::string& fileName, std::int64_t& feedID, std::int64_t& size) {
    std::lock_guard lock(m_lock);
    TSQLiteTable t =
        m_db->GetTable("SELECT * FROM TorrentDownloads WHERE FileName=?", {ExtractFileName(fileName)});
    if (t.Eof())
        return false;
    feedID = t.FieldAsInteger("FeedID");
    size = t.FieldAsInteger("Size");
    return true;
}

TSQLiteTable TData::SelectPendingMoves() {
    std::lock_guard lock(m_lock);
    return m_db->GetTable("SELECT * FROM PendingMoves");
}

TSQLiteTable TData::SelectFeeds() {
    std::lock_guard lock(m_lock);
    return m_db->GetTable("SELECT * FROM Feeds ORDER BY Title");
}

void TData::ForEachFeed(const std::function<void(const SqlRowView&)>& fn) {
    std::lock_guard lock(m_lock);
    // The columns in the order of FeedsColumn.
    m_db->ForEachRow("SELECT FeedID, Title, URL, IFNULL(RefreshInterval, -1), OnlyNewlyPublished, "
                     "InitialChoice FROM Feeds ORDER BY Title",
                     {}, fn);
}

// ---- shutdown

void TData::CloseAndBackup() {
    // Pool tasks use the database: a check or download still running records
    // its result before the file closes, and no new task starts. A running
    // download is stopped first, so no slow transfer holds the shutdown up.
    m_checkerPool->Shutdown();
    m_downloaderPool->Shutdown();
    // The checks that ended hand their records over: they are written first.
    StopCommitter();
    {
        std::lock_guard lock(m_lock);
        m_db->Close();
    }
    const std::string backup = BackupFolder();
    if (backup.empty())
        return;
    for (const char* name : {"Lumenvale.db", "Lumenvale.log", "stats.dat"}) {
        try {
            CopyKeepingTime(m_folder + name, backup + name);
        } catch (const std::exception&) {
            // A file that is missing or cannot be copied is skipped.
        }
    }
}

// ---- the program's one instance

namespace {
std::mutex g_dataMutex;
std::unique_ptr<TData> g_dataOwner;
std::atomic<TData*> g_data{nullptr};
} // namespace

TData& Data() {
    if (Engine* engine = RunningEngineIfAny())
        return engine->Data();
    TData* data = g_data.load(std::memory_order_acquire);
    if (!data)
        throw std::logic_error("The database module has not been created");
    return *data;
}

TData* DataIfCreated() {
    if (Engine* engine = RunningEngineIfAny())
        return &engine->Data();
    return g_data.load(std::memory_order_acquire);
}

std::string DataText(DataTextId id) {
    if (TData* data = DataIfCreated())
        return data->Texts[id];
    return DataTexts::Defaults().at(static_cast<std::size_t>(id));
}

void SetData(std::unique_ptr<TData> data) {
    std::unique_ptr<TData> old;
    {
        std::lock_guard lock(g_dataMutex);
        if (g_dataOwner) {
            // Tasks still running reach the instance through Data(): they end
            // before it is replaced.
            g_dataOwner->CheckerPool().Shutdown();
            g_dataOwner->DownloaderPool().Shutdown();
            g_dataOwner->StopCommitter();
        }
        old = std::move(g_dataOwner);
        g_dataOwner = std::move(data);
        g_data.store(g_dataOwner.get(), std::memory_order_release);
    }
    // The old instance closes its file outside the mutex.
}

bool CreateData(const DataOptions& options, UserPrompt& prompt) {
    try {
        SetData(std::make_unique<TData>(options));
        return true;
    } catch (const std::exception& e) {
        ReportDatabaseFailure(e.what(), prompt);
        return false;
    }
}

void ReportDatabaseFailure(const std::string& error, UserPrompt& prompt) {
    LogValues({"Database: " + error});
    prompt.MessageBox(error, GetProductTitle(), MB_OK | MB_ICONWARNING);
}

bool RunCleanFlagged(TData& data, UserPrompt& prompt) {
    if (prompt.MessageBox(data.Texts[26], data.Texts[19], MB_YESNO | MB_ICONINFORMATION) != IDYES)
        return false;
    DataLock lock(data);
    data.DB().ExecSQL("DELETE FROM Flagged");
    return true;
}

} // namespace lumen
