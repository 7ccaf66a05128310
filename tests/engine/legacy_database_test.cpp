/*
 * Tests the conversion of a legacy table database (files ending in .FSD, in any letter case) into
 * the SQLite database that Open builds. A fake reader, installed for a scope through the swappable
 * reader factory, serves rows from a shared LegacyTables record. That record also counts each
 * NextRow call so a read can be made to fail, and notes when the reader is closed. The tests check
 * copied values and types, moving an existing database and its journal aside under numbered names,
 * and that a failure leaves every file as it was. They also cover removing a killed conversion's
 * leftovers, logging an undeletable legacy file, a one-time notice when no reader exists, and
 * case-insensitive detection.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>

#include "core/datetime.h"
#include "core/nw_utils.h"
#include "core/user_prompt.h"
#include "engine/legacy_database.h"
#include "tests/engine/data_test_support.h"
#include "tests/support/captured_log.h"
#include "tests/support/immutable_file.h"
#include "tests/support/scripted_prompt.h"

using namespace lumen;
namespace fs = std::filesystem;

namespace {

using Row = std::vector<LegacyValue>;
using V = LegacyValue;

// The legacy tables a fake reader serves, and what the conversion did with it.
struct LegacyTables {
    std::map<LegacyTable, std::vector<Row>> rows;
    // Counted over the whole conversion, not per table, and the call that reports the end of a
    // table counts too.
    int failAtRow = 0; // the k-th NextRow of the whole conversion throws (0: never)
    // Increments on every NextRow call, including failing and end-of-table calls.
    int rowsAsked = 0;
    // Set by Close, so a test can tell that the conversion released its reader.
    bool closed = false;
};

// Serves the rows of one LegacyTables record; every reader made by the factory shares that record,
// so counters and the closed flag add up across readers.
class FakeReader : public LegacyTableReader {
public:
    explicit FakeReader(std::shared_ptr<LegacyTables> tables) : m_tables(std::move(tables)) {}
    void OpenTable(LegacyTable table) override {
        // operator[] inserts an empty row list for a table the sample never filled, so such a
        // table reads as empty instead of failing.
        m_rows = &m_tables->rows[table];
        m_next = 0;
    }
    bool NextRow(Row& row) override {
        // The counter goes up before the end check, so failAtRow can also hit the call that would
        // have returned false at a table's end.
        if (++m_tables->rowsAsked == m_tables->failAtRow)
            throw std::runtime_error("Legacy read error");
        if (m_next >= m_rows->size())
            return false;
        // Copies the row, so the conversion cannot change the sample data.
        row = (*m_rows)[m_next++];
        return true;
    }
    void Close() override { m_tables->closed = true; }

private:
    std::shared_ptr<LegacyTables> m_tables;
    const std::vector<Row>* m_rows = nullptr;
    std::size_t m_next = 0;
};

// Installs a reader factory and restores the previous one when it goes out of scope;
// SetLegacyTableReaderFactory returns the factory it replaces.
class ScopedReaderFactory {
public:
    explicit ScopedReaderFactory(LegacyTableReaderFactory factory)
        : m_old(SetLegacyTableReaderFactory(std::move(factory))) {}
    ~ScopedReaderFactory() { SetLegacyTableReaderFactory(m_old); }

private:
    LegacyTableReaderFactory m_old;
};

const DateTime kNoonFirstOf2008 = 39448.5;

// Two subscriptions (12 with its history, download, flag), a pending move.
std::shared_ptr<LegacyTables> SampleTables() {
    auto t = std::make_shared<LegacyTables>();
    t->rows[LegacyTable::Feeds] = {
        {V::Integer(12), V::Text("Caf\xC3\xA9 \xE2\x80\x93 Stories"), V::Text("http://a.example/rss"),
         V::Date(0.25), V::Boolean(true), V::Date(kNoonFirstOf2008)},
        {V::Integer(40), V::Text("Other"), V::Text("http://b.example/rss"), V::Date(-1), V::Boolean(false),
         V()},
    };
    t->rows[LegacyTable::History] = {
        {V::Integer(12), V::Text("it's-1"), V::Date(kNoonFirstOf2008)},
        {V::Integer(12), V::Text("guid-2"), V::Date(39449)},
    };
    t->rows[LegacyTable::Downloads] = {
        {V::Integer(7), V::Integer(12), V::Text("Episode \xC3\xBC"), V::Text("http://a.example/1.mp3"),
         V::Text("it's-1"), V::Date(39450.75)},
    };
    t->rows[LegacyTable::Flagged] = {
        {V::Integer(12), V::Text("guid-3"), V::Boolean(true), V::Boolean(false)},
    };
    t->rows[LegacyTable::PendingMoves] = {
        {V::Integer(3), V::Integer(-1), V::Text("/home/u/Podcasts/ep.mp3"), V::Integer(0)},
    };
    return t;
}

class LegacyConversion : public test::DataTestBase {
protected:
    // Table files with both ".FSD" and ".fsd" endings, plus an ".idx" file that the conversion
    // must leave in place.
    void WriteLegacyFiles() {
        tmp.WriteFile("data/Feeds.FSD", "legacy feeds");
        tmp.WriteFile("data/History.fsd", "legacy history");
        tmp.WriteFile("data/Downloads.FSD", "legacy downloads");
        tmp.WriteFile("data/Feeds.idx", "not a table file");
    }
    // Returns the guard by value; C++17 guaranteed copy elision builds it straight into the
    // caller's variable, so the old factory is restored only once, at the caller's scope end. The
    // lambda keeps its own shared_ptr and ignores the path it is given.
    ScopedReaderFactory Reader(std::shared_ptr<LegacyTables> tables) {
        return ScopedReaderFactory(
            [tables](const std::string&) { return std::make_unique<FakeReader>(tables); });
    }
    // A live database holding one subscription of its own, closed again.
    void MakeLiveDatabase(const std::string& title) {
        auto data = Open();
        data->AddFeed("http://live.example/rss", title);
        data->CloseAndBackup();
    }
    std::vector<std::string> FsdFiles() {
        std::vector<std::string> out;
        // Only the exact endings ".FSD" and ".fsd" are matched, which covers every name the tests
        // write.
        for (const auto& name : tmp.List("data"))
            if (name.size() > 4 && (name.ends_with(".FSD") || name.ends_with(".fsd")))
                out.push_back(name);
        return out;
    }
    // Holds DataLock around the query, as direct database use in these tests requires.
    static TSQLiteTable Query(TData& data, const std::string& sql, const SqlParams& params = {}) {
        DataLock lock(data);
        return data.DB().GetTable(sql, params);
    }
    static std::string Scalar(TData& data, const std::string& sql) {
        TSQLiteTable t = Query(data, sql);
        return t.Eof() ? "<none>" : t.FieldIsNull(0) ? "<null>" : t.FieldAsString(0);
    }
};

} // namespace

TEST_F(LegacyConversion, CopiesEveryTableKeepingNumbersAndStoredForms) {
    WriteLegacyFiles();
    auto tables = SampleTables();
    auto factory = Reader(tables);
    // Open finds Feeds.FSD and converts before returning the database.
    auto data = Open();

    // The six tables, the converted rows and no starter subscription.
    for (const char* table :
         {"Downloads", "Feeds", "Flagged", "History", "PendingMoves", "TorrentDownloads"}) {
        DataLock lock(*data);
        EXPECT_TRUE(data->DB().TableExists(table)) << table;
    }
    // Exactly the two legacy subscriptions: conversion adds no starter subscription of its own.
    EXPECT_EQ(Count(*data, "Feeds"), 2);
    EXPECT_EQ(Count(*data, "History"), 2);
    EXPECT_EQ(Count(*data, "Downloads"), 1);

    TSQLiteTable feed = Query(*data, "SELECT * FROM Feeds WHERE FeedID=12");
    ASSERT_FALSE(feed.Eof());
    EXPECT_EQ(feed.FieldAsString("Title"), "Caf\xC3\xA9 \xE2\x80\x93 Stories");
    // Legacy booleans are stored as "Y" and "N", as the flagged row's "YN" shows too.
    EXPECT_EQ(feed.FieldAsString("OnlyNewlyPublished"), "Y");
    EXPECT_EQ(feed.FieldAsDouble("LastPubDate"), 39448.5);
    EXPECT_EQ(feed.FieldAsDouble("RefreshInterval"), 0.25);
    EXPECT_EQ(Scalar(*data, "SELECT OnlyNewlyPublished FROM Feeds WHERE FeedID=40"), "N");
    // An empty V() field becomes SQL NULL.
    EXPECT_EQ(Scalar(*data, "SELECT LastPubDate FROM Feeds WHERE FeedID=40"), "<null>");
    // typeof checks that date values are stored as REAL, not as text, including the negative
    // refresh interval of subscription 40.
    EXPECT_EQ(Scalar(*data, "SELECT typeof(LastPubDate) FROM Feeds WHERE FeedID=12"), "real");
    EXPECT_EQ(Scalar(*data, "SELECT typeof(RefreshInterval) FROM Feeds WHERE FeedID=40"), "real");

    // History rows keep their subscription's number; the apostrophe arrives as it was.
    TSQLiteTable history = Query(*data, "SELECT Added FROM History WHERE FeedID=12 AND GUID=?", {"it's-1"});
    ASSERT_FALSE(history.Eof());
    EXPECT_EQ(history.FieldAsDouble(0), 39448.5);
    EXPECT_EQ(Scalar(*data, "SELECT COUNT(*) FROM History WHERE FeedID=12"), "2");

    TSQLiteTable download = Query(*data, "SELECT * FROM Downloads");
    EXPECT_EQ(download.FieldAsInteger("DLID"), 7);
    EXPECT_EQ(download.FieldAsInteger("FeedID"), 12);
    EXPECT_EQ(download.FieldAsString("EpisodeTitle"), "Episode \xC3\xBC");
    EXPECT_EQ(download.FieldAsString("GUID"), "it's-1");
    EXPECT_EQ(download.FieldAsDouble("DownloadedAt"), 39450.75);
    EXPECT_EQ(Scalar(*data, "SELECT ForceDL || ForceNoDL FROM Flagged WHERE FeedID=12 AND GUID='guid-3'"),
              "YN");
    TSQLiteTable move = Query(*data, "SELECT * FROM PendingMoves");
    EXPECT_EQ(move.FieldAsInteger("ID"), 3);
    EXPECT_EQ(move.FieldAsString("FileName"), "/home/u/Podcasts/ep.mp3");

    // The legacy table files are gone (any case), other files stay; nothing temporary is left.
    EXPECT_TRUE(FsdFiles().empty());
    EXPECT_TRUE(tmp.Exists("data/Feeds.idx"));
    EXPECT_TRUE(tables->closed);
    EXPECT_FALSE(tmp.Exists(std::string("data/") + kConvertingDatabaseName));
    EXPECT_FALSE(tmp.Exists(std::string("data/") + kBeforeConversionDatabaseName));
    // The next start opens the converted database as it is.
    data.reset();
    auto again = Open();
    EXPECT_EQ(Count(*again, "Feeds"), 2);
}

TEST_F(LegacyConversion, AnExistingDatabaseIsKeptAsideWithItsJournal) {
    MakeLiveDatabase("Recorded since");
    // A stale journal beside the live database; if it stayed, it would be paired with the
    // converted file.
    tmp.WriteFile("data/Lumenvale.db-journal", "stale journal bytes");
    const std::string liveBytes = tmp.ReadFile("data/Lumenvale.db");
    WriteLegacyFiles();
    auto factory = Reader(SampleTables());
    auto data = Open();

    EXPECT_EQ(Count(*data, "Feeds"), 2);
    EXPECT_EQ(Scalar(*data, "SELECT COUNT(*) FROM Feeds WHERE Title='Recorded since'"), "0");
    const std::string aside = std::string("data/") + kBeforeConversionDatabaseName;
    // The old database is moved aside byte for byte under kBeforeConversionDatabaseName, and its
    // journal is moved beside it with the "-journal" suffix.
    EXPECT_EQ(tmp.ReadFile(aside), liveBytes);
    EXPECT_EQ(tmp.ReadFile(aside + "-journal"), "stale journal bytes");
    // The converted file was never paired with the old journal.
    EXPECT_EQ(Count(*data, "Flagged"), 1);
}

TEST_F(LegacyConversion, ASecondConversionKeepsBothEarlierDatabases) {
    MakeLiveDatabase("Original");
    const std::string original = tmp.ReadFile("data/Lumenvale.db");
    WriteLegacyFiles();
    {
        auto factory = Reader(SampleTables());
        // The first conversion's database is closed at once, so its bytes can be read for the
        // second round.
        Open()->CloseAndBackup();
    }
    const std::string firstConversion = tmp.ReadFile("data/Lumenvale.db");

    // A stray legacy file again, holding one other subscription.
    tmp.WriteFile("data/feeds.fsd", "stray");
    auto second = std::make_shared<LegacyTables>();
    second->rows[LegacyTable::Feeds] = {{V::Integer(99), V::Text("Second"), V::Text("http://c.example/rss"),
                                         V::Date(-1), V::Boolean(false), V()}};
    auto factory = Reader(second);
    auto data = Open();

    EXPECT_EQ(Scalar(*data, "SELECT Title FROM Feeds"), "Second");
    const std::string aside = std::string("data/") + kBeforeConversionDatabaseName;
    EXPECT_EQ(tmp.ReadFile(aside), original);
    // The name for a moved-aside database is already taken, so the second one gets "(1)" appended
    // and the first is kept.
    EXPECT_EQ(tmp.ReadFile(aside + "(1)"), firstConversion);
    EXPECT_TRUE(FsdFiles().empty());
}

TEST_F(LegacyConversion, AFailedReadChangesNothingAndTheNextStartConvertsAgain) {
    // The first row of all, the second row of the second table, the end of the last table.
    for (const int k : {1, 4, 12}) {
        SCOPED_TRACE(k);
        // Starting each round from an empty folder keeps one round's leftovers from hiding
        // another's.
        fs::remove_all(DataFolder());
        fs::create_directories(DataFolder());
        MakeLiveDatabase("Live");
        tmp.WriteFile("data/Lumenvale.db-journal", "journal");
        const std::string liveBytes = tmp.ReadFile("data/Lumenvale.db");
        WriteLegacyFiles();
        // A listing taken before the attempt; after the failure the folder must match it name for
        // name, so no temporary or moved-aside file may remain.
        const std::vector<std::string> before = tmp.List("data");

        auto failing = SampleTables();
        failing->failAtRow = k;
        {
            auto factory = Reader(failing);
            try {
                // The reader's own exception escapes Open unchanged, as the exact message check
                // shows.
                Open();
                ADD_FAILURE() << "the conversion did not raise";
            } catch (const std::runtime_error& e) {
                EXPECT_STREQ(e.what(), "Legacy read error");
            }
        }
        EXPECT_EQ(tmp.List("data"), before);
        EXPECT_EQ(tmp.ReadFile("data/Lumenvale.db"), liveBytes);
        EXPECT_EQ(tmp.ReadFile("data/Lumenvale.db-journal"), "journal");
        EXPECT_EQ(tmp.ReadFile("data/Feeds.FSD"), "legacy feeds");

        // With a working reader the same files convert on this run: a failed attempt does not
        // block the next start.
        auto factory = Reader(SampleTables());
        auto data = Open();
        EXPECT_EQ(Count(*data, "Feeds"), 2);
        EXPECT_TRUE(FsdFiles().empty());
    }
}

TEST_F(LegacyConversion, AFieldOfTheWrongKindIsAClearErrorAndChangesNothing) {
    MakeLiveDatabase("Live");
    const std::string liveBytes = tmp.ReadFile("data/Lumenvale.db");
    WriteLegacyFiles();
    auto bad = SampleTables();
    // Replaces the Added date of the second History row with a boolean. The error names the table,
    // the 1-based record number, the field and both kinds.
    bad->rows[LegacyTable::History][1][2] = V::Boolean(true);
    auto factory = Reader(bad);
    try {
        Open();
        ADD_FAILURE() << "the conversion did not raise";
    } catch (const TNWException& e) {
        EXPECT_STREQ(e.what(),
                     "Legacy table History, record 2: field Added holds a Boolean, not a date-time");
    }
    EXPECT_EQ(tmp.ReadFile("data/Lumenvale.db"), liveBytes);
    EXPECT_FALSE(tmp.Exists(std::string("data/") + kConvertingDatabaseName));
    // All three legacy table files stay, so the conversion can be tried again.
    EXPECT_EQ(FsdFiles().size(), 3u);
}

TEST_F(LegacyConversion, ALeftoverOfAKilledConversionIsRemovedFirst) {
    WriteLegacyFiles();
    const std::string building = std::string("data/") + kConvertingDatabaseName;
    // A half-written database and journal under the conversion's working name, as a killed run
    // would leave them.
    tmp.WriteFile(building, "half a database");
    tmp.WriteFile(building + "-journal", "its journal");
    auto factory = Reader(SampleTables());
    auto data = Open();
    EXPECT_EQ(Count(*data, "Feeds"), 2);
    // Both leftovers are deleted before building, so the new file is not opened against the old
    // journal.
    EXPECT_FALSE(tmp.Exists(building));
    EXPECT_FALSE(tmp.Exists(building + "-journal"));
    // Without a database before, nothing is moved aside.
    EXPECT_FALSE(tmp.Exists(std::string("data/") + kBeforeConversionDatabaseName));
}

TEST_F(LegacyConversion, ALegacyFileThatCannotBeDeletedIsLoggedByName) {
    WriteLegacyFiles();
    const std::string stuck = DataFolder() + "History.fsd";
    test::CapturedLog log;
    {
        // Makes the file undeletable for this scope; where the system or user does not allow that,
        // the test is skipped.
        test::ScopedImmutable immutable(stuck);
        if (!immutable.Set())
            GTEST_SKIP() << "this file system or user cannot make a file undeletable";
        auto factory = Reader(SampleTables());
        // The conversion still succeeds; only the deletion of this one file fails.
        Open();
    }
    EXPECT_EQ(FsdFiles(), std::vector<std::string>{"History.fsd"});
    int logged = 0;
    for (const auto& values : log.Lines())
        logged += values == std::vector<std::string>{"Legacy database: cannot delete", stuck};
    EXPECT_EQ(logged, 1);
}

TEST_F(LegacyConversion, WithoutAReaderTheUserIsToldOnceAndNothingChanges) {
    MakeLiveDatabase("Live");
    const std::string liveBytes = tmp.ReadFile("data/Lumenvale.db");
    tmp.WriteFile("data/FEEDS.fsd", "legacy feeds");
    tmp.WriteFile("data/History.FSD", "legacy history");
    test::ScriptedPrompt prompt;
    test::CapturedLog log;
    // No reader factory is installed here, so conversion is not possible.
    auto data = Open();

    // The notice names "Feeds.FSD" even though the file on disk is "FEEDS.fsd", and it gives the
    // data folder without a trailing separator.
    const std::string notice =
        "An older Lumenvale database (Feeds.FSD) was found in " + ExcludeTrailingBackslash(DataFolder()) +
        ". It cannot be converted on this system; Lumenvale goes on with its current data. "
        "Move the old files elsewhere to stop this message.";
    const auto asked = prompt.AskedSoFar();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].text, notice);
    EXPECT_EQ(asked[0].caption, "Information");
    EXPECT_EQ(asked[0].flags, MB_ICONINFORMATION);
    // The same text goes once to the prompt and once to the log as a single value.
    EXPECT_EQ(log.Lines(), std::vector<std::vector<std::string>>{{notice}});
    // The live database is open with its own data, its file unchanged.
    EXPECT_EQ(Scalar(*data, "SELECT Title FROM Feeds"), "Live");
    EXPECT_EQ(tmp.ReadFile("data/Lumenvale.db"), liveBytes);
    EXPECT_EQ(tmp.ReadFile("data/FEEDS.fsd"), "legacy feeds");
    EXPECT_EQ(tmp.ReadFile("data/History.FSD"), "legacy history");
    EXPECT_FALSE(tmp.Exists(std::string("data/") + kBeforeConversionDatabaseName));
}

TEST_F(LegacyConversion, WithoutLegacyFilesNothingIsShownOrLogged) {
    // A History table file alone is not a legacy database; only a Feeds table file marks one.
    tmp.WriteFile("data/History.FSD", "no feeds table: not a legacy database");
    // A directory with a table file's name is ignored; detection looks at files only.
    fs::create_directories(DataFolder() + "feeds.fsd"); // a folder is no table file
    test::ScriptedPrompt prompt;
    test::CapturedLog log;
    auto data = Open();
    EXPECT_TRUE(prompt.AskedSoFar().empty());
    EXPECT_TRUE(log.Lines().empty());
    // Zero subscriptions: a newly created database, since nothing was converted.
    EXPECT_EQ(Count(*data, "Feeds"), 0); // a new database
}

TEST(LegacyDetection, FindsFeedsFsdWhateverItsCase) {
    test::TempDir dir;
    EXPECT_FALSE(HasLegacyDatabase(dir.Path()));
    dir.WriteFile("fEeDs.FsD", "x");
    EXPECT_TRUE(HasLegacyDatabase(dir.Path()));
    EXPECT_TRUE(HasLegacyDatabase(dir.Path() + "/"));
    // A folder that does not exist simply reports no legacy database.
    EXPECT_FALSE(HasLegacyDatabase(dir / "missing"));
}
