/*
 * Tests the backup history around TData: CloseAndBackup copies the database, the log and stats.dat
 * into the backup folder with their write times, and opening restores a backup database that is
 * strictly newer than the local one. The fixture builds databases in either folder with
 * MakeDatabaseWithFeed, sets write times to choose a winner, and uses HasFeed to tell which copy
 * was opened. The crash tests run work in a child that is killed at a named crash point. They then
 * open what is left and check that neither a half-done copy nor a hot journal reaches the opened
 * database.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/crash_point.h"
#include "platform/file_replace.h"
#include "tests/engine/data_test_support.h"
#include "tests/support/process.h"

using namespace lumen;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Fixture giving each test an existing backup folder under tmp, options that point at it, and
// helpers to date files and to see which database was opened.
class DataBackup : public lumen::test::DataTestBase {
protected:
    // The folder must exist before any test opens data: a missing folder turns backups off, as the
    // off-or-missing test shows, so without it every copy check below would fail.
    void SetUp() override {
        DataTestBase::SetUp();
        fs::create_directories(BackupFolder());
    }
    std::string BackupFolder() { return tmp / "backup"; }
    // An empty argument means the fixture's folder. A test that wants an empty backupHistoryPath
    // sets it on the returned options afterwards.
    DataOptions BackupOptions(std::string path = {}) {
        DataOptions o = Options();
        o.backupHistory = true;
        o.backupHistoryPath = path.empty() ? BackupFolder() : path;
        return o;
    }
    // Write times are the only thing the restore compares, so tests set them directly rather than
    // waiting between writes.
    static void SetTime(const std::string& file, fs::file_time_type t) { fs::last_write_time(file, t); }
    static fs::file_time_type Time(const std::string& file) { return fs::last_write_time(file); }

    // A database in folder holding one subscription with this title.
    void MakeDatabaseWithFeed(const std::string& folder, const std::string& title) {
        DataOptions o = Options();
        // DataFolder() is joined to bare file names elsewhere, so it ends with a separator;
        // callers building the backup copy pass BackupFolder() + "/" to match.
        o.dataFolder = folder;
        auto data = Open(o);
        data->AddFeed("http://x.example/rss", title);
        // Closing releases the file, so the caller can re-date it or open the other folder next.
        data->CloseAndBackup();
    }
    // A kill in the middle of a transaction on the live database: a tiny cache
    // spills changed pages into the file before the commit, so a hot journal
    // stays beside a half-written file.
    void KillInTheMiddleOfATransaction() {
        // The child must die at the crash point for the assertion to pass. With a one-page cache,
        // 300 blobs of 4000 bytes (about 1.2 MB) cannot stay in memory and are written into the
        // file before any commit.
        ASSERT_TRUE(lumen::test::KilledAtCrashPoint("test-hot-journal", [&] {
            TSQLiteDatabase db(DbFile());
            db.ExecSQL("PRAGMA cache_size=1;");
            db.BeginTransaction();
            db.ExecSQL("UPDATE Feeds SET Title='Half written';");
            db.ExecSQL("CREATE TABLE Filler(x BLOB);");
            for (int i = 0; i < 300; ++i)
                db.ExecSQL("INSERT INTO Filler VALUES (zeroblob(4000));");
            CrashPoint("test-hot-journal");
        }));
    }
    // Counts under the data lock so the query does not interleave with other users of the
    // connection; true when at least one Feeds row has the title.
    bool HasFeed(TData& data, const std::string& title) {
        DataLock lock(data);
        return data.DB().GetTableValue("SELECT COUNT(*) FROM Feeds WHERE Title=?", {title}) > 0;
    }
};

} // namespace

// The log is dated 48 hours back, so a copy stamped with the current time would fail the time
// checks. The stale stats.dat already in the backup must be overwritten, which the content
// comparison proves.
TEST_F(DataBackup, CloseCopiesTheThreeFilesKeepingTheirTimes) {
    auto data = Open(BackupOptions(BackupFolder() + "/")); // a trailing separator is fine
    data->AddFeed("u", "Saved");
    tmp.WriteFile("data/Lumenvale.log", "log lines");
    tmp.WriteFile("data/stats.dat", "stats");
    const auto old = fs::file_time_type::clock::now() - 48h;
    SetTime(DataFolder() + "Lumenvale.log", old);
    tmp.WriteFile("backup/stats.dat", "older stats");
    data->CloseAndBackup();

    for (const char* name : {"Lumenvale.db", "Lumenvale.log", "stats.dat"}) {
        ASSERT_TRUE(tmp.Exists(std::string("backup/") + name)) << name;
        EXPECT_EQ(tmp.ReadFile(std::string("backup/") + name), tmp.ReadFile(std::string("data/") + name))
            << name;
        EXPECT_EQ(Time(BackupFolder() + "/" + name), Time(DataFolder() + name)) << name;
    }
    // Besides matching the source, the copied time must still be the back-dated one, so neither
    // file was touched on the way.
    EXPECT_EQ(Time(BackupFolder() + "/Lumenvale.log"), old);
}

TEST_F(DataBackup, AMissingFileIsSkippedSilently) {
    auto data = Open(BackupOptions());
    EXPECT_NO_THROW(data->CloseAndBackup()); // no log, no stats.dat
    EXPECT_TRUE(tmp.Exists("backup/Lumenvale.db"));
    EXPECT_FALSE(tmp.Exists("backup/stats.dat"));
}

// Three cases: backups off with a valid folder, on with an empty path, and on with a folder that
// does not exist; none copies, and the missing folder is not created.
TEST_F(DataBackup, NothingIsCopiedWhenBackupsAreOffOrTheFolderIsMissing) {
    struct Case {
        bool on;
        std::string path;
    };
    for (const Case& c : {Case{false, BackupFolder()}, Case{true, ""}, Case{true, tmp / "nowhere"}}) {
        DataOptions o = BackupOptions();
        o.backupHistory = c.on;
        o.backupHistoryPath = c.path;
        Open(o)->CloseAndBackup();
        EXPECT_FALSE(tmp.Exists("backup/Lumenvale.db")) << c.on << c.path;
        EXPECT_FALSE(tmp.Exists("nowhere"));
    }
}

// The backup is one hour old and the local file two hours old, so the backup counts as newer and
// replaces the local database before it is read.
TEST_F(DataBackup, ANewerBackupReplacesTheDatabaseBeforeItIsOpened) {
    MakeDatabaseWithFeed(DataFolder(), "Local");
    MakeDatabaseWithFeed(BackupFolder() + "/", "From backup");
    const auto now = fs::file_time_type::clock::now();
    SetTime(DbFile(), now - 2h);
    SetTime(BackupFolder() + "/Lumenvale.db", now - 1h);
    auto data = Open(BackupOptions());
    EXPECT_TRUE(HasFeed(*data, "From backup"));
    EXPECT_FALSE(HasFeed(*data, "Local"));
}

// Age 1h makes the backup two hours old against a local one hour old; age 0h makes both equal.
// Both keep the local database, so equal times do not count as newer.
TEST_F(DataBackup, AnOlderOrEqualBackupIsLeftAlone) {
    for (const auto age : {1h, 0h}) {
        // Only the local file is removed each round; the backup database gains a second "From
        // backup" row, which HasFeed still counts as present.
        fs::remove(DbFile());
        MakeDatabaseWithFeed(DataFolder(), "Local");
        MakeDatabaseWithFeed(BackupFolder() + "/", "From backup");
        const auto now = fs::file_time_type::clock::now();
        SetTime(DbFile(), now - 1h);
        SetTime(BackupFolder() + "/Lumenvale.db", now - 1h - age);
        auto data = Open(BackupOptions());
        EXPECT_TRUE(HasFeed(*data, "Local"));
        EXPECT_FALSE(HasFeed(*data, "From backup"));
    }
}

// With no local database, the backup one and the backup log are both restored, and the restored
// log keeps the backup's write time.
TEST_F(DataBackup, AMissingLocalFileCountsAsOlder) {
    MakeDatabaseWithFeed(BackupFolder() + "/", "From backup");
    tmp.WriteFile("backup/Lumenvale.log", "old log");
    fs::remove(DbFile());
    auto data = Open(BackupOptions());
    EXPECT_TRUE(HasFeed(*data, "From backup"));
    EXPECT_EQ(tmp.ReadFile("data/Lumenvale.log"), "old log");
    EXPECT_EQ(Time(DataFolder() + "Lumenvale.log"), Time(BackupFolder() + "/Lumenvale.log"));
}

// Only files named like program files are restored: journals, WAL and shared-memory files,
// stats.dat, other names, a directory and a link all stay out of the data folder.
TEST_F(DataBackup, OnlyRegularProgramFilesAreRestoredAndNeverAJournal) {
    MakeDatabaseWithFeed(BackupFolder() + "/", "From backup");
    for (const char* name : {"Lumenvale.db-journal", "Lumenvale.db-wal", "Lumenvale.db-shm", "stats.dat",
                             "Other.db", "lumenvale.txt"})
        tmp.WriteFile(std::string("backup/") + name, "x");
    fs::create_directories(BackupFolder() + "/Lumenvale.dir");
    tmp.WriteFile("elsewhere.txt", "secret");
    // A link named like a program file but pointing outside the backup folder must not bring the
    // outside file into the data folder.
    fs::create_symlink(tmp / "elsewhere.txt", BackupFolder() + "/Lumenvale.link");
    fs::remove(DbFile());
    auto data = Open(BackupOptions());
    EXPECT_TRUE(HasFeed(*data, "From backup"));
    for (const char* name : {"Lumenvale.db-journal", "Lumenvale.db-wal", "Lumenvale.db-shm", "stats.dat",
                             "Other.db", "lumenvale.txt", "Lumenvale.dir", "Lumenvale.link"})
        EXPECT_FALSE(tmp.Exists(std::string("data/") + name)) << name;
}

// The child dies after the temporary copy is written but before it replaces the backup database,
// so no Lumenvale.db reaches the backup folder.
TEST_F(DataBackup, AKillDuringTheBackupCopyLeavesNothingThatTheRestoreTakes) {
    MakeDatabaseWithFeed(DataFolder(), "Local");
    ASSERT_TRUE(lumen::test::KilledAtCrashPoint("replace-written", [&] {
        auto data = Open(BackupOptions());
        data->CloseAndBackup();
    }));
    // The single entry left must be the temporary name, not a file the restore would recognise.
    const auto left = tmp.List("backup");
    ASSERT_EQ(left.size(), 1u);
    EXPECT_TRUE(IsTempFileName(left[0])) << left[0];
    // Leftovers of the kind earlier versions made, newer than the database.
    tmp.WriteFile("backup/Lumenvale.db.Ab12Cd", "a cut-off copy");
    tmp.WriteFile("backup/Lumenvale.log.000000", "a cut-off copy");
    for (const char* name : {"Lumenvale.db.Ab12Cd", "Lumenvale.log.000000"})
        SetTime(BackupFolder() + "/" + name, fs::file_time_type::clock::now() + 1h);

    const auto before = tmp.List("data");
    auto data = Open(BackupOptions());
    EXPECT_TRUE(HasFeed(*data, "Local"));
    // An unchanged listing shows that nothing was restored from the leftovers.
    EXPECT_EQ(tmp.List("data"), before);
}

// A kill in the middle of a transaction leaves a hot journal beside the live
// database (its pages half written). Restoring a newer backup next to it
// would let SQLite roll that journal into the restored copy.
TEST_F(DataBackup, ARestoreNextToAHotJournalNeverBreaksTheDatabase) {
    MakeDatabaseWithFeed(DataFolder(), "Local");
    KillInTheMiddleOfATransaction();
    // Without a non-empty journal the crash left nothing hot, and the rest of the test would prove
    // nothing.
    ASSERT_GT(fs::file_size(DbFile() + "-journal"), 0u);
    MakeDatabaseWithFeed(BackupFolder() + "/", "From backup");
    // An hour in the future makes the backup newer than the live file, so the restore happens next
    // to the journal.
    SetTime(BackupFolder() + "/Lumenvale.db", fs::file_time_type::clock::now() + 1h);

    // A second start checks that the restored database stays whole once the journal question is
    // settled, not just on the first open.
    for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE(start);
        auto data = Open(BackupOptions());
        EXPECT_TRUE(HasFeed(*data, "From backup"));
        DataLock lock(*data);
        TSQLiteTable check = data->DB().GetTable("PRAGMA integrity_check;");
        ASSERT_FALSE(check.Eof());
        EXPECT_EQ(check.FieldAsString(0), "ok");
        // Filler was created only inside the killed transaction; finding it would mean the
        // journal's pages reached the restored copy.
        EXPECT_FALSE(data->DB().TableExists("Filler"));
    }
    // The journal beside the restored database is gone after the starts.
    EXPECT_FALSE(fs::exists(DbFile() + "-journal"));
}

// The same journal beside a database whose backup is older: SQLite recovers
// the live file, which stays.
TEST_F(DataBackup, AHotJournalIsRolledIntoItsOwnDatabaseWhenTheBackupIsOlder) {
    // The backup is made and dated an hour back before the local database exists, so the local one
    // is newer and is the one opened.
    MakeDatabaseWithFeed(BackupFolder() + "/", "From backup");
    SetTime(BackupFolder() + "/Lumenvale.db", fs::file_time_type::clock::now() - 1h);
    MakeDatabaseWithFeed(DataFolder(), "Local");
    KillInTheMiddleOfATransaction();
    auto data = Open(BackupOptions());
    EXPECT_TRUE(HasFeed(*data, "Local"));
    // "Half written" was never committed, so SQLite rolls the journal back and the title is gone.
    EXPECT_FALSE(HasFeed(*data, "Half written"));
    EXPECT_FALSE(HasFeed(*data, "From backup"));
}

TEST_F(DataBackup, LeftoversWithTwoSuffixesAreNeverRestored) {
    MakeDatabaseWithFeed(DataFolder(), "Local");
    // Names with two suffixes, dated an hour ahead so a time comparison alone would pick them.
    for (const char* name : {"Lumenvale.db.Ab12Cd.XyZ789", "Lumenvale.log.000000.111111"}) {
        tmp.WriteFile(std::string("backup/") + name, "a copy of a cut-off copy");
        SetTime(BackupFolder() + "/" + name, fs::file_time_type::clock::now() + 1h);
    }
    const auto before = tmp.List("data");
    auto data = Open(BackupOptions());
    EXPECT_TRUE(HasFeed(*data, "Local"));
    EXPECT_EQ(tmp.List("data"), before);
}
