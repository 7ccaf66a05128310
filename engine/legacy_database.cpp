// The conversion of an earlier version's database into "Lumenvale.db", through
// the installed legacy table reader.
#include "engine/legacy_database.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

#include "core/babel.h"
#include "core/log_sink.h"
#include "core/nw_utils.h"
#include "core/user_prompt.h"
#include "engine/data.h"
#include "engine/lang.h"
#include "engine/sqlite_db.h"
#include "platform/file_replace.h"

namespace lumen {

// Both names sit beside "Lumenvale.db" in the data folder.
const char* const kConvertingDatabaseName = "Lumenvale.db.converting";
const char* const kBeforeConversionDatabaseName = "Lumenvale.db.before-conversion";

LegacyValue LegacyValue::Integer(std::int64_t v) {
    LegacyValue r;
    r.m_kind = Kind::Integer;
    r.m_integer = v;
    return r;
}

LegacyValue LegacyValue::Date(DateTime v) {
    LegacyValue r;
    r.m_kind = Kind::DateTime;
    r.m_date = v;
    return r;
}

LegacyValue LegacyValue::Boolean(bool v) {
    LegacyValue r;
    r.m_kind = Kind::Boolean;
    r.m_boolean = v;
    return r;
}

LegacyValue LegacyValue::Text(std::string v) {
    LegacyValue r;
    r.m_kind = Kind::Text;
    r.m_text = std::move(v);
    return r;
}

// The order here is the conversion order. The names differ only in PendingMoves, where the legacy
// field "Filename" goes to the column "FileName". Each kinds entry is checked against the matching
// field of a row.
const std::vector<LegacyTableLayout>& LegacyTableLayouts() {
    using K = LegacyValue::Kind;
    static const std::vector<LegacyTableLayout> layouts = {
        {LegacyTable::Downloads,
         "Downloads",
         {"DLID", "FeedID", "EpisodeTitle", "EnclosureURL", "GUID", "DownloadedAt"},
         {"DLID", "FeedID", "EpisodeTitle", "EnclosureURL", "GUID", "DownloadedAt"},
         {K::Integer, K::Integer, K::Text, K::Text, K::Text, K::DateTime}},
        {LegacyTable::Feeds,
         "Feeds",
         {"FeedID", "Title", "URL", "RefreshInterval", "OnlyNewlyPublished", "LastPubDate"},
         {"FeedID", "Title", "URL", "RefreshInterval", "OnlyNewlyPublished", "LastPubDate"},
         {K::Integer, K::Text, K::Text, K::DateTime, K::Boolean, K::DateTime}},
        {LegacyTable::Flagged,
         "Flagged",
         {"FeedID", "GUID", "ForceDL", "ForceNoDL"},
         {"FeedID", "GUID", "ForceDL", "ForceNoDL"},
         {K::Integer, K::Text, K::Boolean, K::Boolean}},
        {LegacyTable::History,
         "History",
         {"FeedID", "GUID", "Added"},
         {"FeedID", "GUID", "Added"},
         {K::Integer, K::Text, K::DateTime}},
        {LegacyTable::PendingMoves,
         "PendingMoves",
         {"ID", "FeedID", "Filename", "Size"},
         {"ID", "FeedID", "FileName", "Size"},
         {K::Integer, K::Integer, K::Text, K::Integer}},
    };
    return layouts;
}

// ---- the reader factory

namespace {

// The mutex guards g_factory. An empty g_factory means this build's own factory is used.
std::mutex g_factoryMutex;
LegacyTableReaderFactory g_factory;

LegacyTableReaderFactory CurrentFactory() {
    std::lock_guard lock(g_factoryMutex);
    // Returns a copy, so the factory runs outside the lock. An empty factory falls back to
    // NoLegacyTableReader.
    return g_factory ? g_factory : LegacyTableReaderFactory(NoLegacyTableReader);
}

} // namespace

std::unique_ptr<LegacyTableReader> NoLegacyTableReader(const std::string&) {
    // The old table files belong to an embedded engine of another platform
    // whose format is not documented.
    return nullptr;
}

LegacyTableReaderFactory SetLegacyTableReaderFactory(LegacyTableReaderFactory factory) {
    std::lock_guard lock(g_factoryMutex);
    // The returned factory may be empty when none was installed before.
    LegacyTableReaderFactory old = std::move(g_factory);
    g_factory = std::move(factory);
    return old;
}

// ---- detection and texts

bool HasLegacyDatabase(const std::string& folder) {
    // The oldest versions of this program's database lay on a file system
    // that ignores case.
    DIR* d = ::opendir(AddTrailingBackslash(folder).c_str());
    if (!d)
        return false;
    bool found = false;
    // Each entry is compared with "Feeds.FSD" regardless of case, so "feeds.fsd" counts. It must
    // also pass FileExists. A folder that cannot be opened counts as having no legacy database.
    while (dirent* e = ::readdir(d)) {
        if (::strcasecmp(e->d_name, "Feeds.FSD") == 0 &&
            FileExists(AddTrailingBackslash(folder) + e->d_name)) {
            found = true;
            break;
        }
    }
    ::closedir(d);
    return found;
}

const TCustomNWTextContainer::Lines& DefaultLegacyConversionTexts() {
    static const TCustomNWTextContainer::Lines texts = {
        "Information",
        "An older Lumenvale database (Feeds.FSD) was found in %1. It cannot be converted on this "
        "system; Lumenvale goes on with its current data. Move the old files elsewhere to stop "
        "this message."};
    return texts;
}

// ---- the conversion

namespace {

// The database file and the files SQLite keeps beside it.
const char* const kDatabaseCompanions[] = {"", "-journal", "-wal", "-shm"};

// Uses lstat, so a dangling symbolic link still counts as a name that is taken.
bool EntryExists(const std::string& name) {
    struct stat st {};
    return ::lstat(name.c_str(), &st) == 0;
}

// Failures of unlink are ignored. The function is noexcept because it runs inside the catch of
// Convert.
void RemoveDatabaseFiles(const std::string& fileName) noexcept {
    for (const char* suffix : kDatabaseCompanions)
        ::unlink((fileName + suffix).c_str());
}

const char* KindName(LegacyValue::Kind kind) {
    switch (kind) {
    case LegacyValue::Kind::Null:
        return "null";
    case LegacyValue::Kind::Integer:
        return "an integer";
    case LegacyValue::Kind::DateTime:
        return "a date-time";
    case LegacyValue::Kind::Boolean:
        return "a Boolean";
    case LegacyValue::Kind::Text:
        return "a text";
    }
    return "?";
}

// The fields are checked in order. A Null is accepted in any field; any other kind must equal the
// layout's kind. On a mismatch the message names the place, for example "Legacy table Feeds,
// record 3: field URL holds an integer, not a text". Dates are bound as doubles and Booleans
// through SqlFlag.
SqlParams BindRow(const LegacyTableLayout& layout, const std::vector<LegacyValue>& row, std::int64_t record) {
    const std::string where = "Legacy table " + layout.name + ", record " + std::to_string(record);
    if (row.size() != layout.fields.size())
        throw TNWException(where + ": " + std::to_string(row.size()) + " fields instead of " +
                           std::to_string(layout.fields.size()));
    SqlParams params;
    params.reserve(row.size());
    for (std::size_t i = 0; i < row.size(); ++i) {
        const LegacyValue& v = row[i];
        if (v.GetKind() != LegacyValue::Kind::Null && v.GetKind() != layout.kinds[i])
            throw TNWException(where + ": field " + layout.legacyFields[i] + " holds " +
                               KindName(v.GetKind()) + ", not " + KindName(layout.kinds[i]));
        switch (v.GetKind()) {
        case LegacyValue::Kind::Null:
            params.emplace_back();
            break;
        case LegacyValue::Kind::Integer:
            params.emplace_back(v.AsInteger());
            break;
        case LegacyValue::Kind::DateTime:
            params.emplace_back(static_cast<double>(v.AsDate()));
            break;
        case LegacyValue::Kind::Boolean:
            params.push_back(SqlFlag(v.AsBoolean()));
            break;
        case LegacyValue::Kind::Text:
            params.emplace_back(v.AsText());
            break;
        }
    }
    return params;
}

// Moves the files of live that exist (the database and its journals) to the
// first name beside it that is free for all of them. Returns that name, or ""
// when there was nothing to move. Throws when a file cannot be moved; the
// files moved so far are moved back first.
std::string MoveAside(const std::string& live, const std::string& asideBase) {
    // Collects the suffixes whose files exist. When none exist, nothing is moved and "" is
    // returned.
    std::vector<std::string> present;
    for (const char* suffix : kDatabaseCompanions)
        if (EntryExists(live + suffix))
            present.push_back(suffix);
    if (present.empty())
        return {};
    // Tries the base name, then base(1) up to base(999). A candidate counts as free only when none
    // of its four names exists.
    for (int n = 0; n < 1000; ++n) {
        const std::string candidate = n == 0 ? asideBase : asideBase + "(" + std::to_string(n) + ")";
        bool free = true;
        for (const char* suffix : kDatabaseCompanions)
            free = free && !EntryExists(candidate + suffix);
        if (!free)
            continue;
        std::vector<std::string> moved;
        int rc = 0;
        // Renames the present files one by one. On the first failure, the files already moved are
        // put back before the next step is chosen.
        for (const std::string& suffix : present) {
            rc = RenameNoReplace(live + suffix, candidate + suffix);
            if (rc != 0)
                break;
            moved.push_back(suffix);
        }
        if (rc == 0)
            return candidate;
        for (const std::string& suffix : moved)
            if (RenameNoReplace(candidate + suffix, live + suffix) != 0)
                LogValues({"Legacy database: cannot move back", candidate + suffix, "to", live + suffix});
        // Taken meanwhile: the next name. Anything else ends the conversion.
        if (rc != EEXIST)
            throw TNWException("Cannot move \"" + live + "\" aside: " + std::strerror(rc));
    }
    // Reached only when all 1000 candidate names were taken or raced.
    throw TNWException("Cannot move \"" + live + "\" aside: no free name");
}

void MoveBack(const std::string& aside, const std::string& live) {
    // Moves back only the aside files that exist. A failure is only logged, so the caller's own
    // error is the one that is thrown.
    for (const char* suffix : kDatabaseCompanions)
        if (EntryExists(aside + suffix) && RenameNoReplace(aside + suffix, live + suffix) != 0)
            LogValues({"Legacy database: cannot move back", aside + suffix, "to", live + suffix});
}

} // namespace

TConvertDB::TConvertDB(std::unique_ptr<LegacyTableReader> reader) : m_reader(std::move(reader)) {}

// For each layout in conversion order, one INSERT is built from the new column names and run once
// per row. The record counter starts at 1 and is used only in error messages.
void TConvertDB::CopyTables(TSQLiteDatabase& db) {
    for (const LegacyTableLayout& layout : LegacyTableLayouts()) {
        const std::string insert = BuildInsert(layout.name, layout.fields);
        m_reader->OpenTable(layout.table);
        std::vector<LegacyValue> row;
        for (std::int64_t record = 1; m_reader->NextRow(row); ++record)
            db.ExecSQL(insert, BindRow(layout, row, record));
    }
}

void TConvertDB::Convert(const std::string& folder) {
    const std::string dir = AddTrailingBackslash(folder);
    const std::string live = dir + "Lumenvale.db";
    const std::string building = dir + kConvertingDatabaseName;
    // The live database is never touched until the new one is complete: it is
    // built under another name and only then swapped in.
    RemoveDatabaseFiles(building); // left by a run that was killed
    std::string aside;
    try {
        {
            TSQLiteDatabase db(building);
            const std::vector<std::string> schema = SchemaStatements();
            for (std::size_t i = 0; i < 7; ++i)
                db.ExecSQL(schema[i]);
            // Every row goes in through a single transaction. A failure on any row leaves nothing
            // committed, and the catch below deletes the file.
            db.BeginTransaction();
            CopyTables(db);
            db.Commit();
            db.Close();
        }
        // The reader is released before the files are swapped and before "*.FSD" is deleted below.
        m_reader->Close();
        m_reader.reset();
        // The journals move with the old file: a stale journal beside the new
        // file would be rolled back into it.
        aside = MoveAside(live, dir + kBeforeConversionDatabaseName);
        // RenameNoReplace never overwrites a live file. If it fails, the old files are moved back
        // from aside.
        if (const int rc = RenameNoReplace(building, live); rc != 0) {
            if (!aside.empty())
                MoveBack(aside, live);
            throw TNWException("Cannot put the converted database in place as \"" + live +
                               "\": " + std::strerror(rc));
        }
        SyncFolderOf(live);
    } catch (...) {
        RemoveDatabaseFiles(building);
        throw;
    }
    if (!aside.empty())
        LogValues({"Legacy database converted; the earlier database is kept as", aside});
    // A file left here would convert again at every start, over everything
    // recorded since.
    for (const std::string& name : DeleteFilesByMask(dir, "*.FSD"))
        LogValues({"Legacy database: cannot delete", name});
}

void ConvertLegacyDatabase(const std::string& folder) {
    std::unique_ptr<LegacyTableReader> reader = CurrentFactory()(folder);
    if (!reader) {
        // Builds a temporary module with its own text container. It is translated through the
        // language module's server when one exists; otherwise Babel gets no server.
        TNWModuleTranslationOwner owner{"TConvertDB"};
        TNWTextContainer texts("Texts", DefaultLegacyConversionTexts());
        owner.Targets.AddTextContainer(texts);
        TNWBabel babel{owner, HasLang() ? &Lang().BabelSrv : nullptr};
        babel.Loaded();
        // "%1" becomes the folder without its trailing separator.
        const std::string notice = ReplaceAll(texts.GetText(1), "%1", ExcludeTrailingBackslash(folder));
        LogValues({notice});
        texts.MessageBox(notice, texts.GetText(0), MB_ICONINFORMATION);
        return;
    }
    // Any exception from Convert reaches the caller.
    TConvertDB(std::move(reader)).Convert(folder);
}

} // namespace lumen
