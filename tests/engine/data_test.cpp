/*
 * Tests TData one thread at a time. Covered are the schema built or upgraded on open, trimming of
 * Downloads and History on open, every row operation with plain and awkward keys, the DataTexts
 * string table, pool sizing, and creating the global instance along with its error prompt. Open
 * builds a TData over the fixture's temp folder, and reopening the same folder is how start-up
 * work such as migration and trimming gets exercised. Direct SQL through DB() under a DataLock
 * seeds rows the public operations cannot make, and reads back the exact stored forms.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "core/user_prompt.h"
#include "engine/rss_watcher.h"
#include "tests/engine/data_test_support.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fixture_lines.h"
#include "tests/support/scripted_prompt.h"

using namespace lumen;
using lumen::test::ScopedFakeClock;
using lumen::test::ScriptedPrompt;
namespace fs = std::filesystem;

namespace {

// Fixture adding bulk seeding and a first-column reader on top of the shared data test base.
class DataTest : public lumen::test::DataTestBase {
protected:
    // Fills the Downloads table with n rows through the connection.
    static void AddDownloadRows(TData& data, int n) {
        DataLock lock(data);
        data.DB().BeginTransaction();
        for (int i = 0; i < n; ++i)
            data.DB().ExecSQL("INSERT INTO Downloads (FeedID, GUID, DownloadedAt) VALUES (?, ?, ?)",
                              {1 + i % 7, "g" + std::to_string(i), 40000.0 + i});
        data.DB().Commit();
    }
    // A missing row becomes the text "<no row>", so a failed expectation shows the cause instead
    // of reading past the end.
    static std::string Text(TData& data, const std::string& sql, const SqlParams& params = {}) {
        DataLock lock(data);
        TSQLiteTable t = data.DB().GetTable(sql, params);
        return t.Eof() ? "<no row>" : t.FieldAsString(0);
    }
};

// The six tables a new database must hold; the schema tests check both their presence and that
// there are no others.
const char* const kTables[] = {"Downloads", "Feeds",        "Flagged",
                               "History",   "PendingMoves", "TorrentDownloads"};

} // namespace

// ---- creation and schema

// A new user starts without subscriptions: a starter feed that no one can
// reach would fail its first check and every one after it.
TEST_F(DataTest, ANewDataFolderGetsSixTablesThreeIndexesAndNoSubscription) {
    auto data = Open();
    DataLock lock(*data);
    TSQLiteDatabase& db = data->DB();
    for (const char* table : kTables)
        EXPECT_TRUE(db.TableExists(table)) << table;
    // Exactly six, so an extra table would fail even though the names above pass.
    EXPECT_EQ(db.GetTableValue("SELECT COUNT(*) FROM sqlite_master WHERE type='table'"), 6);
    EXPECT_TRUE(db.IndexExists("DownloadsPerFeed"));
    EXPECT_TRUE(db.IndexExists("DownloadsDate"));
    EXPECT_TRUE(db.IndexExists("FeedsTitle"));

    EXPECT_EQ(data->SelectFeeds().RowCount(), 0u);
    EXPECT_EQ(db.GetTableValue("SELECT COUNT(*) FROM Feeds"), 0);
}

// The created schema is exactly the documented statements: a changed column,
// type or index would pass the existence checks above.
TEST_F(DataTest, TheCreatedSchemaIsTheDocumentedStatements) {
    const std::vector<std::string> expected = lumen::test::FixtureLines("engine/data/schema.sql");
    // Nine statements: six tables and three indexes.
    ASSERT_EQ(expected.size(), 9u);
    auto data = Open();
    DataLock lock(*data);
    // SQLite keeps each statement as given, without its semicolon; the
    // automatic indexes of the primary keys have no statement.
    std::vector<std::string> stored;
    // Ordering by rowid yields sqlite_master rows in creation order, which the fixture file
    // follows.
    for (TSQLiteTable t =
             data->DB().GetTable("SELECT sql FROM sqlite_master WHERE sql IS NOT NULL ORDER BY rowid");
         !t.Eof(); t.Next())
        stored.push_back(t.FieldAsString(0) + ";");
    EXPECT_EQ(stored, expected);
}

TEST_F(DataTest, ReopeningChangesNothing) {
    {
        auto first = Open();
        first->AddFeed("http://a.example/rss", "A show");
        first->AddHistory(1, "k");
    }
    auto data = Open();
    EXPECT_EQ(Count(*data, "Feeds"), 1);
    EXPECT_TRUE(data->InHistory(1, "k"));
}

// The older schema has no TorrentDownloads table and no DownloadsDate index; opening must add both
// and keep the existing Feeds and History rows.
TEST_F(DataTest, AnOlderDatabaseGainsTorrentDownloadsAndKeepsItsRows) {
    {
        TSQLiteDatabase db(DbFile());
        db.ExecSQL(
            "CREATE TABLE Downloads([DLID] INTEGER PRIMARY KEY, [FeedID] INTEGER NULL, [EpisodeTitle] "
            "VARCHAR(255) NULL, [EnclosureURL] VARCHAR(255) NULL, [GUID] VARCHAR(255) NULL, [DownloadedAt] "
            "FLOAT NULL);");
        db.ExecSQL("CREATE INDEX DownloadsPerFeed ON [Downloads]([FeedID]);");
        db.ExecSQL(
            "CREATE TABLE Feeds([FeedID] INTEGER PRIMARY KEY, [Title] VARCHAR(255) NULL, [URL] VARCHAR(255) "
            "NULL, [RefreshInterval] FLOAT NULL, [OnlyNewlyPublished] CHAR(1) NULL, [LastPubDate] FLOAT "
            "NULL);");
        db.ExecSQL("CREATE INDEX FeedsTitle ON [Feeds]([Title]);");
        db.ExecSQL(
            "CREATE TABLE Flagged([FeedID] INTEGER, [GUID] VARCHAR(255), [ForceDL] CHAR(1) NULL, [ForceNoDL] "
            "CHAR(1) NULL, PRIMARY KEY(FeedID, GUID));");
        db.ExecSQL(
            "CREATE TABLE History([FeedID] INTEGER, [GUID] VARCHAR(255), [Added] FLOAT, PRIMARY KEY(FeedID, "
            "GUID));");
        db.ExecSQL(
            "CREATE TABLE PendingMoves([ID] INTEGER PRIMARY KEY, [FeedID] INTEGER, [FileName] VARCHAR(255), "
            "[Size] INTEGER);");
        db.ExecSQL(
            "INSERT INTO Feeds (FeedID, Title, URL) VALUES (12, 'Old show', 'http://old.example/rss')");
        db.ExecSQL("INSERT INTO History VALUES (12, 'ep1', 39448.5)");
    }
    auto data = Open();
    EXPECT_EQ(Count(*data, "TorrentDownloads"), 0);
    // The Downloads list reads its dates from an index older files lack.
    {
        DataLock lock(*data);
        EXPECT_TRUE(data->DB().IndexExists("DownloadsDate"));
    }
    EXPECT_EQ(Count(*data, "Feeds"), 1);
    EXPECT_EQ(Text(*data, "SELECT Title FROM Feeds WHERE FeedID=12"), "Old show");
    EXPECT_TRUE(data->InHistory(12, "ep1"));
    data->AddTorrentDownload(12, "a.mp3", 1);
    EXPECT_EQ(Count(*data, "TorrentDownloads"), 1);
}

// Only Downloads exists. The next open must create the rest without touching its row or seeding
// Feeds.
TEST_F(DataTest, AHalfBuiltSchemaIsCompletedAtTheNextStart) {
    {
        TSQLiteDatabase db(DbFile());
        db.ExecSQL(
            "CREATE TABLE Downloads([DLID] INTEGER PRIMARY KEY, [FeedID] INTEGER NULL, [EpisodeTitle] "
            "VARCHAR(255) NULL, [EnclosureURL] VARCHAR(255) NULL, [GUID] VARCHAR(255) NULL, [DownloadedAt] "
            "FLOAT NULL);");
        db.ExecSQL("INSERT INTO Downloads (FeedID, GUID) VALUES (1, 'kept')");
    }
    auto data = Open();
    DataLock lock(*data);
    for (const char* table : kTables)
        EXPECT_TRUE(data->DB().TableExists(table)) << table;
    EXPECT_TRUE(data->DB().IndexExists("DownloadsPerFeed"));
    EXPECT_TRUE(data->DB().IndexExists("FeedsTitle"));
    EXPECT_EQ(Count(*data, "Feeds"), 0);
    EXPECT_EQ(Count(*data, "Downloads"), 1);
}

// A view named History makes creating the History table fail. The tables made before it must
// vanish too, so the schema is built in one transaction.
TEST_F(DataTest, AFailingSchemaStatementLeavesNothingHalfBuilt) {
    {
        TSQLiteDatabase db(DbFile());
        db.ExecSQL("CREATE VIEW History AS SELECT 1 AS X"); // blocks the History table
    }
    EXPECT_THROW(Open(), ESQLiteException);
    {
        TSQLiteDatabase db(DbFile());
        EXPECT_FALSE(db.TableExists("Feeds"));
        EXPECT_FALSE(db.TableExists("Downloads"));
        // Removing the obstacle lets the next open build the full schema from scratch.
        db.ExecSQL("DROP VIEW History");
    }
    auto data = Open();
    EXPECT_TRUE(data->DB().TableExists("Feeds"));
    EXPECT_EQ(Count(*data, "History"), 0);
}

TEST_F(DataTest, ALegacyDatabaseFileDoesNotStopTheStart) {
    // A leftover file from an older format is neither read nor removed, and the start goes on.
    const std::string legacy = DataFolder() + "Feeds.FSD";
    tmp.WriteFile("data/Feeds.FSD", "old");
    auto data = Open();
    EXPECT_TRUE(data->DB().TableExists("Feeds"));
    EXPECT_TRUE(fs::exists(legacy));
}

// ---- trimming

TEST_F(DataTest, DownloadsAreTrimmedToTheDefaultLimitOldestFirst) {
    // 25003 rows against the default limit of 25000: opening deletes the three oldest, DLIDs 1 to
    // 3, leaving MIN(DLID) at 4.
    AddDownloadRows(*Open(), 25003);
    {
        auto data = Open();
        EXPECT_EQ(Count(*data, "Downloads"), 25000);
        DataLock lock(*data);
        EXPECT_EQ(data->DB().GetTableValue("SELECT MIN(DLID) FROM Downloads"), 4);
        EXPECT_EQ(data->DB().GetTableValue("SELECT MAX(DLID) FROM Downloads"), 25003);
    }
    // A second reopen at the limit deletes nothing more.
    auto data = Open();
    EXPECT_EQ(Count(*data, "Downloads"), 25000);
    DataLock lock(*data);
    EXPECT_EQ(data->DB().GetTableValue("SELECT MIN(DLID) FROM Downloads"), 4);
}

// Limits of zero or below trim nothing, and limits at or above the row count keep everything. A
// limit of 7 on 10 rows keeps DLIDs 4 to 10, so MIN(DLID) is 10 − 7 + 1 = 4.
TEST_F(DataTest, TrimLimits) {
    struct Case {
        int limit;
        int rows;
        int kept;
    };
    for (const Case c : {Case{0, 10, 10}, Case{-5, 10, 10}, Case{10, 10, 10}, Case{11, 10, 10},
                         Case{7, 10, 7}, Case{1, 10, 1}}) {
        fs::remove(DbFile());
        AddDownloadRows(*Open(), c.rows);
        DataOptions o = Options();
        o.downloadsLimit = c.limit;
        auto data = Open(o);
        EXPECT_EQ(Count(*data, "Downloads"), c.kept) << "limit " << c.limit;
        DataLock lock(*data);
        EXPECT_EQ(data->DB().GetTableValue("SELECT MIN(DLID) FROM Downloads"), c.rows - c.kept + 1);
    }
}

// Rows deleted in the middle (a subscription removed) leave gaps in the row
// numbers: the table is trimmed by its count, not by the span of its numbers.
TEST_F(DataTest, TrimCountsRowsWhenRowNumbersHaveGaps) {
    struct Case {
        int limit;
        int kept;
    };
    for (const Case c : {Case{6, 6}, Case{5, 5}, Case{4, 4}}) {
        fs::remove(DbFile());
        {
            auto data = Open();
            AddDownloadRows(*data, 10);
            DataLock lock(*data);
            data->DB().ExecSQL("DELETE FROM Downloads WHERE DLID BETWEEN 3 AND 6");
        }
        DataOptions o = Options();
        o.downloadsLimit = c.limit;
        auto data = Open(o);
        EXPECT_EQ(Count(*data, "Downloads"), c.kept) << "limit " << c.limit;
        DataLock lock(*data);
        EXPECT_EQ(data->DB().GetTableValue("SELECT MAX(DLID) FROM Downloads"), 10) << "limit " << c.limit;
    }
}

// A limit of 3 keeps the three latest Added times, 45000.9, 44000 and 43000, across feeds 1, 9 and
// 2; it does not keep a share per feed.
TEST_F(DataTest, HistoryIsTrimmedByAgeNotBySubscription) {
    {
        auto data = Open();
        DataLock lock(*data);
        const std::vector<std::tuple<int, std::string, double>> rows = {
            {1, "newest of feed 1", 45000.9}, {1, "oldest", 40000.0}, {2, "middle", 43000.0},
            {3, "second oldest", 41000.0},    {9, "new", 44000.0},
        };
        for (const auto& [feed, key, added] : rows)
            data->DB().ExecSQL("INSERT INTO History (FeedID, GUID, Added) VALUES (?, ?, ?)",
                               {feed, key, added});
    }
    DataOptions o = Options();
    o.historyLimit = 3;
    auto data = Open(o);
    EXPECT_EQ(Count(*data, "History"), 3);
    EXPECT_TRUE(data->InHistory(1, "newest of feed 1"));
    EXPECT_TRUE(data->InHistory(9, "new"));
    EXPECT_TRUE(data->InHistory(2, "middle"));
    EXPECT_FALSE(data->InHistory(1, "oldest"));
    EXPECT_FALSE(data->InHistory(3, "second oldest"));
}

// ---- operations with awkward keys

TEST_F(DataTest, AwkwardKeysRoundTripThroughEveryOperationAndTouchNoOtherRow) {
    const std::vector<std::string> keys = {
        "O'Brien",        "'; DROP TABLE History;--", "x' OR '1'='1",
        "Grüße 日本語 🎧", "\"quoted\" %s ? :a @b $c", "",
    };
    for (const std::string& key : keys) {
        SCOPED_TRACE(key);
        fs::remove(DbFile());
        auto data = Open();
        // Rows of another subscription that no operation below may touch.
        const std::int64_t other = data->AddFeed("http://other.example/rss", "Other");
        data->AddHistory(other, key);
        data->SetFlag(other, key, true);
        data->AddDownload(other, key, "other title", 40000.0, "http://other.example/a.mp3");

        // The key serves as both URL and title, so every text column is tested with it.
        const std::int64_t feed = data->AddFeed(key, key);
        EXPECT_EQ(Text(*data, "SELECT Title FROM Feeds WHERE FeedID=?", {feed}), key);
        // Arguments as read back below: URL, refresh interval, newly-published flag stored as "Y",
        // then title.
        data->UpdateFeed(feed, key + "/u", 0.5, true, key + " (t)");

        EXPECT_FALSE(data->InHistory(feed, key));
        data->AddHistory(feed, key);
        EXPECT_TRUE(data->InHistory(feed, key));
        EXPECT_FALSE(data->InHistory(feed, key + "x"));
        EXPECT_EQ(Text(*data, "SELECT GUID FROM History WHERE FeedID=?", {feed}), key);

        bool dl = false, noDl = false;
        data->SetFlag(feed, key, true);
        data->GetFlags(feed, key, dl, noDl);
        EXPECT_TRUE(dl);
        EXPECT_FALSE(noDl);
        EXPECT_TRUE(data->IsForcedDownload(feed, key));
        data->Unflag(feed, key);
        EXPECT_FALSE(data->IsForcedDownload(feed, key));

        data->AddDownload(feed, key, key + " episode", 41000.25, key + ".mp3");
        data->AddPendingMove("/downloads/" + key);
        data->AddTorrentDownload(feed, key, 123);
        std::int64_t foundFeed = 0, size = 0;
        EXPECT_TRUE(data->FindTorrentDownload(key, foundFeed, size));
        EXPECT_EQ(foundFeed, feed);
        EXPECT_EQ(size, 123);

        DataLock lock(*data);
        TSQLiteTable feeds = data->SelectFeeds();
        bool seen = false;
        for (; !feeds.Eof(); feeds.Next())
            if (feeds.FieldAsInteger("FeedID") == feed) {
                seen = true;
                EXPECT_EQ(feeds.FieldAsString("URL"), key + "/u");
                EXPECT_EQ(feeds.FieldAsString("Title"), key + " (t)");
                EXPECT_EQ(feeds.FieldAsString("OnlyNewlyPublished"), "Y");
                EXPECT_EQ(feeds.FieldAsDouble("RefreshInterval"), 0.5);
            }
        EXPECT_TRUE(seen);
        // The other feed's download is dated 40000.0 and ours 41000.25, so ours is the first row.
        TSQLiteTable downloads = data->SelectDownloads(); // newest first: ours
        ASSERT_EQ(downloads.RowCount(), 2u);
        EXPECT_EQ(downloads.FieldAsString("GUID"), key);
        EXPECT_EQ(downloads.FieldAsString("EpisodeTitle"), key + " episode");
        EXPECT_EQ(downloads.FieldAsString("EnclosureURL"), key + ".mp3");
        EXPECT_EQ(downloads.FieldAsString("FeedTitle"), key + " (t)");
        TSQLiteTable moves = data->SelectPendingMoves();
        ASSERT_EQ(moves.RowCount(), 1u);
        EXPECT_EQ(moves.FieldAsString("filename"), "/downloads/" + key);

        // Everything else is as it was.
        for (const char* table : kTables)
            EXPECT_TRUE(data->DB().TableExists(table)) << table;
        EXPECT_EQ(Count(*data, "Feeds"), 2);
        EXPECT_EQ(Count(*data, "History"), 2);
        EXPECT_TRUE(data->InHistory(other, key));
        EXPECT_TRUE(data->IsForcedDownload(other, key));
        EXPECT_EQ(Count(*data, "Flagged"), 1);
        EXPECT_EQ(Text(*data, "SELECT Title FROM Feeds WHERE FeedID=?", {other}), "Other");
    }
}

// ---- operations

TEST_F(DataTest, AddFeedStoresTheDefaultsAndReturnsTheNewNumber) {
    auto data = Open();
    const std::int64_t id = data->AddFeed("http://a.example/rss", "A show");
    // A new database's Feeds table has never held a row, so the first ID is 1.
    EXPECT_EQ(id, 1); // the first of a new database
    DataLock lock(*data);
    TSQLiteTable t = data->DB().GetTable("SELECT typeof(RefreshInterval), RefreshInterval, "
                                         "OnlyNewlyPublished, typeof(LastPubDate), LastPubDate, URL "
                                         "FROM Feeds WHERE FeedID=?",
                                         {id});
    // typeof must report "real", not "integer", for -1 and 0, so the defaults are bound as
    // floating values.
    EXPECT_EQ(t.FieldAsString(0), "real");
    EXPECT_EQ(t.FieldAsDouble(1), -1.0);
    EXPECT_EQ(t.FieldAsString(2), "N");
    EXPECT_EQ(t.FieldAsString(3), "real");
    EXPECT_EQ(t.FieldAsDouble(4), 0.0);
    EXPECT_EQ(t.FieldAsString(5), "http://a.example/rss");
}

// Each case joins typeof results or values into one string to pin the stored form. A false flag
// stores "N" and "Y" as text, a pending move gets FeedID −1 and Size 0, and a size above the
// 32-bit range stays a whole integer.
TEST_F(DataTest, StoredValuesKeepTheirForms) {
    ScopedFakeClock clock;
    auto data = Open();
    data->AddHistory(3, "k");
    data->SetFlag(3, "k", false);
    data->AddDownload(3, "k", "t", 41000.5, "u");
    data->AddPendingMove("/f");
    data->AddTorrentDownload(3, "f", 5'000'000'000LL);
    struct Case {
        const char* sql;
        const char* expected;
    };
    for (const Case c : {
             Case{"SELECT typeof(FeedID) || typeof(GUID) || typeof(Added) FROM History", "integertextreal"},
             Case{"SELECT ForceDL || ForceNoDL || typeof(ForceDL) FROM Flagged", "NYtext"},
             Case{"SELECT typeof(FeedID) || typeof(DownloadedAt) FROM Downloads", "integerreal"},
             Case{"SELECT FeedID || ',' || Size FROM PendingMoves", "-1,0"},
             Case{"SELECT typeof(Size) || Size FROM TorrentDownloads", "integer5000000000"},
         })
        EXPECT_EQ(Text(*data, c.sql), c.expected) << c.sql;
    // Added is the fake clock's current time, compared through the same SqlValue text conversion.
    EXPECT_EQ(Text(*data, "SELECT Added FROM History"), SqlValue(clock.Now()).AsString());
}

// The feed's known keys: its history rows with their times and its flags,
// nothing of other feeds; many keys, so the table's probing is exercised.
TEST_F(DataTest, KnownKeysHoldTheFeedsHistoryAndFlagsOnly) {
    ScopedFakeClock clock;
    auto data = Open();
    const DateTime recorded = clock.Now();
    {
        DataLock lock(*data);
        data->DB().BeginTransaction();
        for (int i = 0; i < 3000; ++i)
            data->DB().ExecSQL("INSERT INTO History (FeedID, GUID, Added) VALUES (?, ?, ?)",
                               {7, "k" + std::to_string(i), recorded + i});
        data->DB().Commit();
    }
    data->AddHistory(8, "other feed");
    data->SetFlag(8, "k1", false);
    data->SetFlag(7, "k2", true);            // in history and flagged
    data->SetFlag(7, "flagged only", false); // flagged, no history
    const TKnownKeys known = data->KnownKeys(7, 10);
    for (int i = 0; i < 3000; i += 7) {
        const DateTime* added = known.AddedOf("k" + std::to_string(i));
        ASSERT_NE(added, nullptr) << i;
        EXPECT_EQ(*added, recorded + i);
    }
    EXPECT_FALSE(known.InHistory("k3000"));
    EXPECT_FALSE(known.InHistory("other feed"));
    EXPECT_FALSE(known.InHistory("flagged only"));
    EXPECT_FALSE(known.InHistory(""));
    EXPECT_TRUE(known.InHistory("k2"));
    EXPECT_TRUE(known.FlagsOf("k2").forceDL);
    EXPECT_FALSE(known.FlagsOf("k2").forceNoDL);
    EXPECT_TRUE(known.FlagsOf("flagged only").forceNoDL);
    // k1 is flagged only for feed 8, so feed 7's keys must not show it.
    EXPECT_FALSE(known.FlagsOf("k1").forceNoDL); // another feed's flag
    // A default-made TKnownKeys holds nothing and answers false.
    EXPECT_FALSE(TKnownKeys().InHistory("k1"));
}

// The clock advances 36 hours between the two adds; the single remaining row must carry the later
// time, so the second add updates rather than ignoring the first.
TEST_F(DataTest, AddHistoryTwiceUpdatesTheTimeAndKeepsOneRow) {
    ScopedFakeClock clock;
    auto data = Open();
    data->AddHistory(4, "ep");
    clock.Advance(std::chrono::hours(36));
    const DateTime later = clock.Now();
    data->AddHistory(4, "ep");
    EXPECT_EQ(Count(*data, "History"), 1);
    DataLock lock(*data);
    TSQLiteTable t = data->DB().GetTable("SELECT Added FROM History");
    EXPECT_EQ(t.FieldAsDouble(0), later);
}

TEST_F(DataTest, SetFlagTrueThenFalseLeavesOneRowWithNAndY) {
    auto data = Open();
    data->SetFlag(5, "ep", true);
    data->SetFlag(5, "ep", false);
    EXPECT_EQ(Count(*data, "Flagged"), 1);
    EXPECT_EQ(Text(*data, "SELECT ForceDL || ForceNoDL FROM Flagged"), "NY");
    bool dl = true, noDl = false;
    data->GetFlags(5, "ep", dl, noDl);
    EXPECT_FALSE(dl);
    EXPECT_TRUE(noDl);
}

// Only an exact "Y" counts: lower case, a longer word, leading space or NULL all read as not set.
// A forced download needs ForceDL set and ForceNoDL not set, so Y/Y is not forced.
TEST_F(DataTest, FlagsCountOnlyAnExactY) {
    struct Case {
        SqlValue forceDL, forceNoDL;
        bool dl, noDl, forced;
    };
    const std::vector<Case> cases = {
        {"Y", "N", true, false, true},           {"Y", "Y", true, true, false},
        {"N", "Y", false, true, false},          {"y", "N", false, false, false},
        {"Yes", "N", false, false, false},       {" Y", "N", false, false, false},
        {nullptr, nullptr, false, false, false}, {"Y", nullptr, true, false, true},
    };
    auto data = Open();
    int feed = 100;
    for (const Case& c : cases) {
        // Each case uses its own feed number, so rows from earlier cases cannot answer for it.
        ++feed;
        {
            DataLock lock(*data);
            data->DB().ExecSQL("INSERT INTO Flagged VALUES (?, 'k', ?, ?)", {feed, c.forceDL, c.forceNoDL});
        }
        // Outputs start opposite to the expected answer, so GetFlags must write both, not leave
        // them as they were.
        bool dl = !c.dl, noDl = !c.noDl;
        data->GetFlags(feed, "k", dl, noDl);
        EXPECT_EQ(dl, c.dl) << feed;
        EXPECT_EQ(noDl, c.noDl) << feed;
        EXPECT_EQ(data->IsForcedDownload(feed, "k"), c.forced) << feed;
    }
    // A key with no row clears both outputs from true.
    bool dl = true, noDl = true;
    data->GetFlags(1, "no such row", dl, noDl);
    EXPECT_FALSE(dl);
    EXPECT_FALSE(noDl);
}

TEST_F(DataTest, LastPubDateIsZeroWhenNullOrMissing) {
    auto data = Open();
    const auto feed = static_cast<int>(data->AddFeed("http://a.example/rss", "A show"));
    EXPECT_EQ(data->GetLastPubDate(feed), 0.0); // NULL
    EXPECT_EQ(data->GetLastPubDate(999), 0.0);
}

// The stored date only moves forward: an earlier date and zero leave 45123.987654321012, with all
// its digits kept, and 45200.125 replaces it.
TEST_F(DataTest, LastPubDateNeverGoesBackAndIgnoresZero) {
    auto data = Open();
    const std::int64_t feed = data->AddFeed("u", "t");
    struct Step {
        DateTime set;
        DateTime expected;
    };
    for (const Step s : {Step{45123.987654321012, 45123.987654321012}, Step{45000.5, 45123.987654321012},
                         Step{0, 45123.987654321012}, Step{45200.125, 45200.125}}) {
        data->SetLastPubDate(feed, s.set);
        EXPECT_EQ(data->GetLastPubDate(feed), s.expected) << s.set;
    }
    const std::int64_t fresh = data->AddFeed("v", "w");
    data->SetLastPubDate(fresh, 39448.5); // from NULL
    EXPECT_EQ(data->GetLastPubDate(fresh), 39448.5);
    // Setting a date for an unknown feed neither fails nor inserts a row.
    data->SetLastPubDate(999, 39448.5); // no such subscription: nothing
    EXPECT_EQ(Count(*data, "Feeds"), 2);
}

// Deleting feed a clears its rows in Feeds, Downloads, History and Flagged and keeps feed b's,
// while pending moves and torrent rows are kept for both.
TEST_F(DataTest, DeleteFeedRemovesItsRowsOnlyAndLeavesMovesAndTorrents) {
    auto data = Open();
    const std::int64_t a = data->AddFeed("a", "A"), b = data->AddFeed("b", "B");
    for (const std::int64_t f : {a, b}) {
        data->AddDownload(f, "g", "t", 40000, "u");
        data->AddHistory(f, "g");
        data->SetFlag(f, "g", true);
        data->AddTorrentDownload(f, "file" + std::to_string(f), 1);
    }
    data->AddPendingMove("/x");
    data->DeleteFeed(a);
    for (const char* table : {"Feeds", "Downloads", "History", "Flagged"}) {
        DataLock lock(*data);
        EXPECT_EQ(
            data->DB().GetTableValue(std::string("SELECT COUNT(*) FROM ") + table + " WHERE FeedID=?", {a}),
            0)
            << table;
        EXPECT_EQ(
            data->DB().GetTableValue(std::string("SELECT COUNT(*) FROM ") + table + " WHERE FeedID=?", {b}),
            1)
            << table;
    }
    EXPECT_EQ(Count(*data, "PendingMoves"), 1);
    EXPECT_EQ(Count(*data, "TorrentDownloads"), 2);
}

TEST_F(DataTest, DeleteFeedIsAllOrNothing) {
    auto data = Open();
    const std::int64_t a = data->AddFeed("a", "A");
    data->AddDownload(a, "g", "t", 40000, "u");
    {
        DataLock lock(*data);
        // With Flagged dropped, the last of the four deletes fails. The earlier three must be
        // rolled back, so feed a's feed and download rows survive.
        data->DB().ExecSQL("DROP TABLE Flagged"); // the last of the four deletes fails
    }
    EXPECT_THROW(data->DeleteFeed(a), ESQLiteException);
    EXPECT_EQ(Count(*data, "Feeds"), 1);
    EXPECT_EQ(Count(*data, "Downloads"), 1);
    // If the failed delete had left its transaction open, this write would run inside it.
    data->AddHistory(a, "still works"); // no transaction left open
    EXPECT_TRUE(data->InHistory(a, "still works"));
}

// Feed 777 has no Feeds row, so its download is left out even though it is the newest; rows come
// newest date first and carry seven columns.
TEST_F(DataTest, SelectDownloadsNewestFirstWithoutDeletedSubscriptions) {
    auto data = Open();
    const std::int64_t a = data->AddFeed("a", "A");
    data->AddDownload(a, "old", "t", 40000, "u");
    data->AddDownload(a, "new", "t", 42000, "u");
    data->AddDownload(a, "mid", "t", 41000, "u");
    data->AddDownload(777, "orphan", "t", 43000, "u");
    DataLock lock(*data);
    TSQLiteTable t = data->SelectDownloads();
    std::vector<std::string> order;
    for (; !t.Eof(); t.Next())
        order.push_back(t.FieldAsString("GUID"));
    EXPECT_EQ(order, (std::vector<std::string>{"new", "mid", "old"}));
    EXPECT_EQ(t.ColCount(), 7);
}

TEST_F(DataTest, SelectFeedsIsOrderedByTitle) {
    auto data = Open();
    data->AddFeed("b", "Banana");
    data->AddFeed("a", "Apple");
    DataLock lock(*data);
    TSQLiteTable t = data->SelectFeeds();
    std::vector<std::string> titles;
    for (; !t.Eof(); t.Next())
        titles.push_back(t.FieldAsString("Title"));
    EXPECT_EQ(titles, (std::vector<std::string>{"Apple", "Banana"}));
}

// Only the file name is compared, so a full path in any folder finds the row, and a different name
// does not.
TEST_F(DataTest, TorrentFilesAreFoundByNameWithoutFolder) {
    auto data = Open();
    data->AddTorrentDownload(3, "Episode 1.mp3", 5'000'000'000LL);
    std::int64_t feed = 0, size = 0;
    EXPECT_TRUE(data->FindTorrentDownload("/home/me/finished/Episode 1.mp3", feed, size));
    EXPECT_EQ(feed, 3);
    EXPECT_EQ(size, 5'000'000'000LL);
    EXPECT_FALSE(data->FindTorrentDownload("/home/me/finished/Episode 2.mp3", feed, size));
}

TEST_F(DataTest, PendingMovesAreDeletedByNumber) {
    auto data = Open();
    data->AddPendingMove("/a");
    data->AddPendingMove("/b");
    DataLock lock(*data);
    TSQLiteTable t = data->SelectPendingMoves();
    // The first row returned, "/a", is deleted by its ID, leaving only "/b".
    data->DeletePendingMove(t.FieldAsInteger("ID"));
    TSQLiteTable rest = data->SelectPendingMoves();
    ASSERT_EQ(rest.RowCount(), 1u);
    EXPECT_EQ(rest.FieldAsString("FileName"), "/b");
}

TEST_F(DataTest, TheLockIsReentrantAroundAWalk) {
    auto data = Open();
    data->AddHistory(1, "seen");
    // Locking twice on one thread and walking while InHistory locks again must not deadlock; both
    // unlocks are needed to release it.
    data->Lock();
    data->Lock();
    TSQLiteTable t = data->SelectFeeds();
    for (; !t.Eof(); t.Next())
        EXPECT_TRUE(data->InHistory(t.FieldAsInteger("FeedID"), "seen"));
    data->Unlock();
    data->Unlock();
}

// After the close, reads and writes throw instead of reopening the file.
TEST_F(DataTest, NoOperationWorksAfterCloseAndBackup) {
    auto data = Open();
    data->CloseAndBackup();
    EXPECT_THROW(data->InHistory(1, "k"), ESQLiteException);
    EXPECT_THROW(data->AddHistory(1, "k"), ESQLiteException);
}

// ---- texts

TEST(DataTextsTest, EveryTextMatchesTheFixture) {
    // The default texts must equal the 31 fixture lines, and the status texts their 5, in order.
    const std::vector<std::string> expected = lumen::test::FixtureLines("engine/data/data_texts.txt");
    ASSERT_EQ(expected.size(), 31u);
    EXPECT_EQ(DataTexts().Lines(), expected);
    const std::vector<std::string> status = lumen::test::FixtureLines("engine/data/status_texts.txt");
    ASSERT_EQ(status.size(), 5u);
    EXPECT_EQ(*StatusTexts().Texts(), status);
}

TEST(DataTextsTest, NamesStandForTheirIndexes) {
    DataTexts texts;
    ASSERT_EQ(texts.Count(), kDataTextCount);
    const struct {
        DataTextId name;
        const char* text;
    } cases[] = {
        {DataTextId::StartingDownload, "Starting download"},
        {DataTextId::UnableToRetrievePodcast, "Unable to retrieve podcast information!"},
        {DataTextId::Error, "Error"},
        {DataTextId::DownloadCancelled, "Download cancelled"},
        {DataTextId::Confirm, "Confirm"},
        {DataTextId::AwaitingDownload, "Awaiting download"},
        {DataTextId::NextCheck, "Next check:  "},
        {DataTextId::MovingToPlayer, "Moving to player"},
        {DataTextId::NotEnoughSpace, "Not enough disk space to download"},
        {DataTextId::Information, "Information"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(texts[c.name], c.text) << static_cast<int>(c.name);
    // A translation replaces the texts; the names follow.
    std::vector<std::string> translated(kDataTextCount);
    translated[static_cast<int>(DataTextId::AwaitingDownload)] = "Wartet";
    texts.SetTexts(translated);
    EXPECT_EQ(texts.GetText(DataTextId::AwaitingDownload), "Wartet");
}

TEST(DataTextsTest, ThirtyOneTextsByIndex) {
    DataTexts texts;
    ASSERT_EQ(texts.Count(), 31);
    struct Case {
        int index;
        const char* text;
    };
    for (const Case c : {Case{0, "Starting download"}, Case{4, "Unable to refresh - "}, Case{6, "Error"},
                         Case{9, "Unable to load OPML file!\\nInvalid XML format!"}, Case{19, "Confirm"},
                         Case{20, "Awaiting download"}, Case{21, "Next check:  "},
                         Case{26, "Are you sure that you want to clear the table with flagged episodes?"},
                         Case{30, "Information"}})
        EXPECT_EQ(texts[c.index], c.text) << c.index;
    // Only the fixed 43-character start of text 17 is compared.
    EXPECT_EQ(texts[17].substr(0, 43), "Lumenvale is currently busy checking feeds ");
    // Index 31 (one past the end) and −1 both throw std::out_of_range with the index in the
    // message.
    for (int bad : {31, -1}) {
        try {
            texts.GetText(bad);
            FAIL() << bad;
        } catch (const std::out_of_range& e) {
            EXPECT_EQ(std::string(e.what()), "List index out of bounds (" + std::to_string(bad) + ")");
        }
    }
    // A shorter replacement shrinks the count to 2, so the valid range follows the texts now held.
    texts.SetTexts({"eins", "zwei"});
    EXPECT_EQ(texts[1], "zwei");
    EXPECT_EQ(texts.Count(), 2);
}

// ---- start-up

TEST_F(DataTest, PoolsAreSizedFromTheLimits) {
    struct Case {
        int checkers, downloaders;
        int checkerThreads, downloaderThreads, downloaderMax;
    };
    // Checker threads follow the checker limit, with a minimum of 1. Downloader threads follow the
    // downloader limit capped at 10, with a minimum of 1, while the downloader maximum is the
    // limit itself: 15 gives 10 threads and a maximum of 15, and 0 and −3 both give 1.
    for (const Case c :
         {Case{5, 10, 5, 10, 10}, Case{3, 15, 3, 10, 15}, Case{2, 4, 2, 4, 4}, Case{0, -3, 1, 1, 1}}) {
        DataOptions o = Options();
        o.checkerPool = nullptr;
        o.downloaderPool = nullptr;
        o.checkers = c.checkers;
        o.downloaders = c.downloaders;
        auto data = Open(o);
        auto& checkers = dynamic_cast<WorkerPool&>(data->CheckerPool());
        auto& downloaders = dynamic_cast<WorkerPool&>(data->DownloaderPool());
        EXPECT_EQ(checkers.ThreadCount(), c.checkerThreads) << c.checkers;
        EXPECT_EQ(checkers.MaxCount(), c.checkerThreads);
        EXPECT_EQ(downloaders.ThreadCount(), c.downloaderThreads) << c.downloaders;
        EXPECT_EQ(downloaders.MaxCount(), c.downloaderMax);
    }
}

// Before creation Data() throws std::logic_error. A successful CreateData asks nothing, and
// SetData(nullptr) removes the instance again.
TEST_F(DataTest, CreateDataInstallsTheOneInstance) {
    ScriptedPrompt prompt;
    EXPECT_EQ(DataIfCreated(), nullptr);
    EXPECT_THROW(Data(), std::logic_error);
    ASSERT_TRUE(CreateData(Options(), prompt));
    EXPECT_TRUE(prompt.AskedSoFar().empty());
    Data().AddHistory(1, "k");
    EXPECT_TRUE(Data().InHistory(1, "k"));
    SetData(nullptr);
    EXPECT_EQ(DataIfCreated(), nullptr);
}

TEST_F(DataTest, ADatabaseThatCannotBeOpenedIsShownAndStopsTheStart) {
    // A directory where the database file belongs makes the open fail.
    fs::create_directories(DbFile()); // a folder where the file should be
    ScriptedPrompt prompt;
    // The failure is shown once with the file name, no instance is left, and the checker pool is
    // shut down without receiving any task.
    EXPECT_FALSE(CreateData(Options(), prompt));
    const auto asked = prompt.AskedSoFar();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_NE(asked[0].text.find("Lumenvale.db"), std::string::npos) << asked[0].text;
    EXPECT_EQ(DataIfCreated(), nullptr);
    EXPECT_EQ(checker->Submitted(), 0);
    EXPECT_FALSE(checker->Submit([] {})); // the pools were shut down again
}

TEST_F(DataTest, CleanFlaggedAsksAndEmptiesTheTableOnlyOnYes) {
    struct Case {
        int answer;
        bool cleared;
    };
    // On IDNO the two flags stay; on IDYES the Flagged table is emptied. In both cases History and
    // Feeds keep their rows, and the question is asked exactly once.
    for (const Case c : {Case{IDNO, false}, Case{IDYES, true}}) {
        fs::remove(DbFile());
        auto data = Open();
        data->AddFeed("http://a.example/rss", "A show");
        data->SetFlag(1, "a", true);
        data->SetFlag(2, "b", false);
        data->AddHistory(1, "a");
        ScriptedPrompt prompt;
        prompt.Answer(c.answer);
        EXPECT_EQ(RunCleanFlagged(*data, prompt), c.cleared);
        const auto asked = prompt.AskedSoFar();
        ASSERT_EQ(asked.size(), 1u);
        // The text and caption are the DataTexts entries at indexes 26 and 19.
        EXPECT_EQ(asked[0].text, "Are you sure that you want to clear the table with flagged episodes?");
        EXPECT_EQ(asked[0].caption, "Confirm");
        EXPECT_EQ(asked[0].flags, 68);
        EXPECT_EQ(Count(*data, "Flagged"), c.cleared ? 0 : 2);
        EXPECT_EQ(Count(*data, "History"), 1);
        EXPECT_EQ(Count(*data, "Feeds"), 1);
    }
}
