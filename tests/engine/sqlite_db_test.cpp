/*
 * Tests TSQLiteDatabase, TSQLiteTable and SqlValue against a database file in a temporary folder.
 * Statements take their values through ? placeholders bound from a list. Results come back as a
 * table with a cursor (First, Next, Eof) whose fields are read by position or by column name in
 * any case. Failures raise ESQLiteException carrying the statement text. GetTableValue gives the
 * first column of the first row as an integer, and 0 when there is no row.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <type_traits>

#include "engine/sqlite_db.h"
#include "tests/support/temp_dir.h"

using namespace lumen;
using lumen::test::TempDirTest;

// Passing a bool to SqlValue therefore does not compile; SqlFlag produces the 'Y' or 'N' text
// instead.
static_assert(!std::is_constructible_v<SqlValue, bool>, "flags are stored as 'Y'/'N', never as 0/1");

namespace {

class SQLiteDb : public TempDirTest {
protected:
    std::string File() { return tmp / "t.db"; }
};

// Texts that would break or change a statement if they were pasted into it.
const std::vector<std::string> kAwkwardTexts = {
    "O'Brien",
    "'; DROP TABLE T;--",
    "Grüße, 日本語, 🎧",
    "",
    "back\\slash \"quoted\" %s %d ?1 :name @x $y",
    std::string("nul\0inside", 10),
    std::string(300, 'x'),
};

} // namespace

TEST_F(SQLiteDb, OpensWithBothPragmasAndCreatesTheFile) {
    TSQLiteDatabase db(File());
    EXPECT_TRUE(tmp.Exists("t.db"));
    EXPECT_EQ(db.GetTableValue("PRAGMA synchronous"), 1); // NORMAL
    EXPECT_EQ(db.GetTableValue("PRAGMA temp_store"), 2);  // MEMORY
}

TEST_F(SQLiteDb, BoundValuesRoundTripUnchanged) {
    TSQLiteDatabase db(File());
    db.ExecSQL("CREATE TABLE T(I INTEGER, F FLOAT, S VARCHAR(255))");
    // Among the doubles are a repeating fraction, a long fraction and a very small magnitude. An
    // exact compare below shows that binding keeps every bit.
    const std::vector<double> doubles = {0.0, 39500.5, 1.0 / 3.0, 45123.987654321012, -1.0, 1e-300};
    const std::vector<std::int64_t> ints = {0, -1, 5'000'000'000LL, std::numeric_limits<std::int64_t>::max(),
                                            std::numeric_limits<std::int64_t>::min()};
    // Values are picked cyclically: 7 texts against 5 ints and 6 doubles. Row 5 pairs ints[0] with
    // doubles[5] and the NUL text. Row 6 pairs ints[1] with doubles[0] and the 300-character text.
    for (std::size_t i = 0; i < kAwkwardTexts.size(); ++i)
        db.ExecSQL("INSERT INTO T (I, F, S) VALUES (?, ?, ?)",
                   {ints[i % ints.size()], doubles[i % doubles.size()], kAwkwardTexts[i]});
    EXPECT_TRUE(db.TableExists("T"));

    TSQLiteTable t = db.GetTable("SELECT I, F, S FROM T ORDER BY rowid");
    ASSERT_EQ(t.RowCount(), kAwkwardTexts.size());
    for (std::size_t i = 0; !t.Eof(); t.Next(), ++i) {
        EXPECT_EQ(t.FieldAsInteger(0), ints[i % ints.size()]);
        EXPECT_EQ(t.FieldAsDouble(1), doubles[i % doubles.size()]); // exact, not near
        // The text with an embedded NUL comes back with all 10 bytes, not cut at the NUL.
        EXPECT_EQ(t.FieldAsString(2), kAwkwardTexts[i]);
        // Found again by the same value.
        EXPECT_EQ(db.GetTableValue("SELECT COUNT(*) FROM T WHERE S=?", {kAwkwardTexts[i]}), 1) << i;
    }
}

TEST_F(SQLiteDb, ResultColumnsByPositionOrNameAndNulls) {
    TSQLiteDatabase db(File());
    db.ExecSQL("CREATE TABLE T(Name VARCHAR(255), Num INTEGER, Real FLOAT)");
    db.ExecSQL("INSERT INTO T VALUES (NULL, NULL, NULL)");
    db.ExecSQL("INSERT INTO T VALUES ('12abc', 7, 2.5)");
    TSQLiteTable t = db.GetTable("SELECT * FROM T ORDER BY rowid");
    ASSERT_EQ(t.ColCount(), 3);
    EXPECT_EQ(t.Columns(1), "Num");
    EXPECT_EQ(t.FieldIndex("nUM"), 1);
    // A NULL reads as empty text and as zero in both numeric forms. Column names match in any
    // case.
    EXPECT_TRUE(t.FieldIsNull("name"));
    EXPECT_EQ(t.FieldAsString("NAME"), "");
    EXPECT_EQ(t.FieldAsInteger("num"), 0);
    EXPECT_EQ(t.FieldAsDouble("real"), 0.0);
    t.Next();
    EXPECT_EQ(t.FieldAsInteger("Name"), 12); // text reads as the number it starts with
    EXPECT_EQ(t.FieldAsString("Num"), "7");
    EXPECT_EQ(t.FieldAsString("Real"), "2.5");
    // The float 2.5 read as an integer gives 2.
    EXPECT_EQ(t.FieldAsInteger("Real"), 2);
    t.Next();
    EXPECT_TRUE(t.Eof());
    // Past the last row, reading any field throws std::out_of_range. First() moves the cursor back
    // to the first row.
    EXPECT_THROW(t.FieldAsString(0), std::out_of_range);
    t.First();
    try {
        t.FieldAsString("Missing");
        FAIL() << "no error";
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), "Field not found in dataset: Missing");
    }
}

TEST_F(SQLiteDb, ScalarIsZeroWithoutARow) {
    TSQLiteDatabase db(File());
    db.ExecSQL("CREATE TABLE T(A INTEGER)");
    EXPECT_EQ(db.GetTableValue("SELECT A FROM T"), 0);
    db.ExecSQL("INSERT INTO T VALUES (?)", {41});
    // The first row of a new table gets rowid 1.
    EXPECT_EQ(db.GetLastInsertRowID(), 1);
    EXPECT_EQ(db.GetTableValue("SELECT A + 1 FROM T"), 42);
}

TEST_F(SQLiteDb, ErrorsNameTheStatementAndSQLitesMessage) {
    TSQLiteDatabase db(File());
    const std::string bad = "SELECT * FROM NoSuchTable";
    try {
        db.GetTable(bad);
        FAIL() << "no error";
    } catch (const ESQLiteException& e) {
        EXPECT_EQ(e.Statement(), bad);
        EXPECT_NE(std::string(e.what()).find(bad), std::string::npos);
        EXPECT_NE(std::string(e.what()).find("no such table: NoSuchTable"), std::string::npos);
    }
    db.ExecSQL("CREATE TABLE T(A INTEGER PRIMARY KEY)");
    db.ExecSQL("INSERT INTO T VALUES (1)");
    // The bound 1 repeats an existing primary key, so the insert fails.
    EXPECT_THROW(db.ExecSQL("INSERT INTO T VALUES (?)", {1}), ESQLiteException);
    // A wrong number of values is refused rather than bound as NULL.
    EXPECT_THROW(db.ExecSQL("INSERT INTO T VALUES (?)"), ESQLiteException);
    // The failed statements left nothing behind and the connection still works.
    EXPECT_EQ(db.GetTableValue("SELECT COUNT(*) FROM T"), 1);
}

// TableExists looks only at tables and ignores case. An index name gives false there and true from
// IndexExists.
TEST_F(SQLiteDb, TableExistsIgnoresCaseAndKnowsIndexes) {
    TSQLiteDatabase db(File());
    EXPECT_FALSE(db.TableExists("Feeds"));
    db.ExecSQL("CREATE TABLE Feeds(A INTEGER)");
    db.ExecSQL("CREATE INDEX FeedsA ON Feeds(A)");
    EXPECT_TRUE(db.TableExists("feeds"));
    EXPECT_TRUE(db.TableExists("FEEDS"));
    EXPECT_FALSE(db.TableExists("FeedsA"));
    EXPECT_TRUE(db.IndexExists("feedsa"));
}

TEST_F(SQLiteDb, TransactionsCommitRollBackAndCloseRollsBack) {
    {
        TSQLiteDatabase db(File());
        db.ExecSQL("CREATE TABLE T(A INTEGER)");
        db.BeginTransaction();
        EXPECT_TRUE(db.InTransaction());
        db.ExecSQL("INSERT INTO T VALUES (1)");
        db.Commit();
        db.BeginTransaction();
        db.ExecSQL("INSERT INTO T VALUES (2)");
        db.Rollback();
        db.BeginTransaction();
        db.ExecSQL("INSERT INTO T VALUES (3)");
        db.Close(); // open transaction: rolled back
        EXPECT_FALSE(db.IsOpen());
        EXPECT_THROW(db.ExecSQL("SELECT 1"), ESQLiteException);
        db.Close(); // twice is harmless
    }
    TSQLiteDatabase again(File());
    // Only the committed 1 remains: 2 was rolled back, and 3 was in an open transaction when Close
    // ran.
    TSQLiteTable t = again.GetTable("SELECT A FROM T");
    ASSERT_EQ(t.RowCount(), 1u);
    EXPECT_EQ(t.FieldAsInteger(0), 1);
}

TEST_F(SQLiteDb, OpenFailuresRaise) {
    // A folder that does not exist makes the open fail at once.
    EXPECT_THROW(TSQLiteDatabase(tmp / "missing-folder/t.db"), ESQLiteException);
    // A file of junk bytes may open without error and fail only at the first query, so both steps
    // sit inside the throw check.
    tmp.WriteFile("junk.db", std::string(4096, 'j'));
    EXPECT_THROW(
        {
            TSQLiteDatabase db(tmp / "junk.db");
            db.TableExists("Feeds");
        },
        ESQLiteException);
}

TEST(SqlValueTest, Conversions) {
    EXPECT_EQ(SqlValue().AsString(), "");
    EXPECT_EQ(SqlValue(nullptr).AsInteger(), 0);
    // Leading space is skipped and reading stops at the first non-digit, so " 42x" gives 42.
    EXPECT_EQ(SqlValue(" 42x").AsInteger(), 42);
    EXPECT_EQ(SqlValue("x").AsDouble(), 0.0);
    EXPECT_EQ(SqlValue("2.25").AsDouble(), 2.25);
    // NaN converts to 0, and a double beyond the int64 range becomes the largest int64.
    EXPECT_EQ(SqlValue(std::nan("")).AsInteger(), 0);
    EXPECT_EQ(SqlValue(1e300).AsInteger(), std::numeric_limits<std::int64_t>::max());
    // 39500.5 becomes the text "39500.5", with no trailing zeros.
    EXPECT_EQ(SqlValue(39500.5).AsString(), "39500.5");
    EXPECT_EQ(SqlFlag(true).AsString(), "Y");
    EXPECT_EQ(SqlFlag(false).AsString(), "N");
}
