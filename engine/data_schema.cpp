// The database's schema: the statements that create a new file, the
// completion of an older or unfinished one at start (the tables, indexes and
// columns it lacks) and the trim of the tables that grow with every download.
#include "engine/data.h"

#include <cstdint>
#include <string>
#include <vector>

#include "engine/data_internal.h"

namespace lumen {

namespace {

struct SchemaObject {
    const char* type;
    const char* name;
    std::string sql;
};

// The statements that create a new database, in order.
const std::vector<SchemaObject>& Schema() {
    static const std::vector<SchemaObject> schema = {
        {"table", "Downloads",
         "CREATE TABLE Downloads([DLID] INTEGER PRIMARY KEY, [FeedID] INTEGER NULL, [EpisodeTitle] "
         "VARCHAR(255) NULL, "
         "[EnclosureURL] VARCHAR(255) NULL, [GUID] VARCHAR(255) NULL, [DownloadedAt] FLOAT NULL);"},
        {"index", "DownloadsPerFeed", "CREATE INDEX DownloadsPerFeed ON [Downloads]([FeedID]);"},
        {"table", "Feeds",
         "CREATE TABLE Feeds([FeedID] INTEGER PRIMARY KEY, [Title] VARCHAR(255) NULL, [URL] VARCHAR(255) "
         "NULL, "
         "[RefreshInterval] FLOAT NULL, [OnlyNewlyPublished] CHAR(1) NULL, [LastPubDate] FLOAT NULL);"},
        {"index", "FeedsTitle", "CREATE INDEX FeedsTitle ON [Feeds]([Title]);"},
        {"table", "Flagged",
         "CREATE TABLE Flagged([FeedID] INTEGER, [GUID] VARCHAR(255), [ForceDL] CHAR(1) NULL, [ForceNoDL] "
         "CHAR(1) "
         "NULL, PRIMARY KEY(FeedID, GUID));"},
        {"table", "History",
         "CREATE TABLE History([FeedID] INTEGER, [GUID] VARCHAR(255), [Added] FLOAT, PRIMARY KEY(FeedID, "
         "GUID));"},
        {"table", "PendingMoves",
         "CREATE TABLE PendingMoves([ID] INTEGER PRIMARY KEY, [FeedID] INTEGER, [FileName] VARCHAR(255), "
         "[Size] "
         "INTEGER);"},
        {"table", "TorrentDownloads",
         "CREATE TABLE TorrentDownloads([ID] INTEGER PRIMARY KEY, [FeedID] INTEGER, [FileName] VARCHAR(255), "
         "[Size] "
         "INTEGER);"},
        // The Downloads list reads its rows' dates, newest first, from this
        // index alone (the rows themselves hold the texts). Later than the
        // rest: older files gain it at their next start.
        {"index", "DownloadsDate", "CREATE INDEX DownloadsDate ON [Downloads]([DownloadedAt]);"},
    };
    return schema;
}

// A new subscription's download choice (0 all items, 1 the latest, else none)
// waits here from the transaction that adds the subscription to the one that
// writes its first check; NULL for every other row. Older databases gain the
// column at the next start; their rows read NULL.
const char* const kInitialChoiceColumn = "ALTER TABLE Feeds ADD COLUMN [InitialChoice] INTEGER NULL;";

} // namespace

std::vector<std::string> SchemaStatements() {
    std::vector<std::string> statements;
    for (const SchemaObject& object : Schema())
        statements.push_back(object.sql);
    return statements;
}

void TData::CreateSchema() {
    // Every missing object is created, so a new database gets all of them and
    // an older or unfinished one gains what it lacks (TorrentDownloads came
    // later). One transaction: a failure leaves nothing half built.
    std::vector<const SchemaObject*> missing;
    for (const SchemaObject& object : Schema()) {
        const bool exists = std::string(object.type) == "table" ? m_db->TableExists(object.name)
                                                                : m_db->IndexExists(object.name);
        if (!exists)
            missing.push_back(&object);
    }
    const bool choiceMissing = !m_db->ColumnExists("Feeds", "InitialChoice");
    if (missing.empty() && !choiceMissing)
        return;
    InTransaction(*m_db, [&] {
        // No starter subscription: we have no feed of our own that a new user
        // could reach, and one that cannot be reached fails every check.
        for (const SchemaObject* object : missing)
            m_db->ExecSQL(object->sql);
        if (choiceMissing)
            m_db->ExecSQL(kInitialChoiceColumn);
    });
}

void TData::TrimTable(const std::string& table, const std::string& order, int limit) {
    // The oldest rows go: a table read without an order would lose whatever
    // SQLite happens to return first (the history of the lowest-numbered
    // subscriptions, whose items would then be downloaded again).
    if (limit < 1)
        return;
    // Row numbers are distinct, so a table whose first and last row numbers
    // lie no further apart than the limit holds no more rows than it. Those
    // two are read from the table's tree at once; the count walks every row
    // (a start with a full history would pay for it each time).
    const std::int64_t span = m_db->GetTableValue("SELECT IFNULL((SELECT MAX(rowid) FROM " + table +
                                                  ") - (SELECT MIN(rowid) FROM " + table + ") + 1, 0)");
    if (span <= limit)
        return;
    const std::int64_t count = m_db->GetTableValue("SELECT COUNT(*) FROM " + table);
    if (count <= limit)
        return;
    InTransaction(*m_db, [&] {
        m_db->ExecSQL("DELETE FROM " + table + " WHERE rowid IN (SELECT rowid FROM " + table + " ORDER BY " +
                          order + ", rowid LIMIT ?)",
                      {count - limit});
    });
}

} // namespace lumen
