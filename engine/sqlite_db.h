#pragma once
// A thin layer over SQLite 3: one connection, statements prepared once and
// reused, every value bound as a parameter, query results read whole into
// memory. Not thread-safe by itself; TData serialises its use.
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace lumen {

// How long a statement waits for a lock that another connection holds before
// it fails with "database is locked". The file keeps SQLite's rollback journal,
// so an outside reader (a backup tool, the sqlite3 shell) holds a shared lock
// that keeps every COMMIT from taking its exclusive one until the read ends;
// such reads take well under a second. Two seconds let them end, and keep a
// window that waits for the database (its own statement, or the database lock
// behind a worker's wait) from hanging long enough to look frozen.
constexpr int kSQLiteBusyTimeoutMs = 2000;

// A statement failed (or the database could not be opened). The message names
// the statement and SQLite's error text.
class ESQLiteException : public std::runtime_error {
public:
    ESQLiteException(int code, std::string statement, std::string sqliteMessage);
    int Code() const { return m_code; }
    // Another connection held the database longer than the busy timeout
    // ("database is locked"): the same statement may succeed later.
    bool Busy() const;
    const std::string& Statement() const { return m_statement; }
    const std::string& SqliteMessage() const { return m_sqliteMessage; }

private:
    int m_code;
    std::string m_statement;
    std::string m_sqliteMessage;
};

// The error is an ESQLiteException of another connection's lock held past
// the busy timeout (false for nullptr and every other error).
bool IsBusyError(const std::exception_ptr& error);

// One value bound to a statement or read from a result. Booleans have no
// constructor on purpose: the database stores them as 'Y'/'N' (SqlFlag).
class SqlValue {
public:
    enum class Kind { Null, Integer, Float, Text };

    SqlValue() = default;
    SqlValue(std::nullptr_t) {}
    template <class T>
    requires std::integral<T> &&(!std::same_as<T, bool>)SqlValue(T v)
        : m_kind(Kind::Integer), m_int(static_cast<std::int64_t>(v)) {}
    SqlValue(double v) : m_kind(Kind::Float), m_float(v) {}
    SqlValue(std::string v) : m_kind(Kind::Text), m_text(std::move(v)) {}
    SqlValue(std::string_view v) : m_kind(Kind::Text), m_text(v) {}
    SqlValue(const char* v) : m_kind(Kind::Text), m_text(v) {}
    SqlValue(bool) = delete;

    Kind GetKind() const { return m_kind; }
    bool IsNull() const { return m_kind == Kind::Null; }
    // Conversions as the result table reads them: NULL is "" or 0; a text reads
    // as the number it starts with (0 when none).
    std::string AsString() const;
    std::int64_t AsInteger() const;
    double AsDouble() const;
    // The bytes of a text value ("" for other kinds).
    const std::string& Text() const { return m_text; }

private:
    Kind m_kind = Kind::Null;
    std::int64_t m_int = 0;
    double m_float = 0;
    std::string m_text;
};

// 'Y' or 'N', the stored form of a flag.
inline SqlValue SqlFlag(bool value) {
    return SqlValue(value ? "Y" : "N");
}

using SqlParams = std::vector<SqlValue>;

// A query result held in memory, walked row by row (Eof / Next).
class TSQLiteTable {
public:
    TSQLiteTable() = default;
    TSQLiteTable(std::vector<std::string> columns, std::vector<SqlValue> cells);

    int ColCount() const { return static_cast<int>(m_columns.size()); }
    std::size_t RowCount() const { return m_columns.empty() ? 0 : m_cells.size() / m_columns.size(); }
    const std::string& Columns(int index) const;

    bool Eof() const { return m_row >= RowCount(); }
    void Next();
    void First() { m_row = 0; }
    std::size_t Row() const { return m_row; }

    // The position of a column, its name compared without regard to (ASCII)
    // case; "Field not found in dataset: <name>" when the result lacks it.
    int FieldIndex(const std::string& name) const;

    const SqlValue& Field(int index) const;
    const SqlValue& Field(const std::string& name) const { return Field(FieldIndex(name)); }
    bool FieldIsNull(int index) const { return Field(index).IsNull(); }
    bool FieldIsNull(const std::string& name) const { return Field(name).IsNull(); }
    std::string FieldAsString(int index) const { return Field(index).AsString(); }
    std::string FieldAsString(const std::string& name) const { return Field(name).AsString(); }
    std::int64_t FieldAsInteger(int index) const { return Field(index).AsInteger(); }
    std::int64_t FieldAsInteger(const std::string& name) const { return Field(name).AsInteger(); }
    double FieldAsDouble(int index) const { return Field(index).AsDouble(); }
    double FieldAsDouble(const std::string& name) const { return Field(name).AsDouble(); }

private:
    std::vector<std::string> m_columns;
    std::vector<SqlValue> m_cells; // row by row
    std::size_t m_row = 0;
};

// The current row of a query walked by TSQLiteDatabase::ForEachRow; valid
// during the call only. NULL reads as "" or 0.
class SqlRowView {
public:
    explicit SqlRowView(sqlite3_stmt* stmt) : m_stmt(stmt) {}
    std::int64_t Integer(int column) const;
    double Float(int column) const;
    // The bytes of a text (or blob) column, without a copy.
    std::string_view Text(int column) const;
    // Asked before the column's value is read (a read may convert it).
    bool IsNull(int column) const;

private:
    sqlite3_stmt* m_stmt;
};

class TSQLiteDatabase {
public:
    // Opens (creating when missing) the file, then sets the two pragmas. A new
    // file is made readable by its owner only (0600); SQLite gives its journal
    // the same mode. A statement that meets another connection's lock waits
    // up to busyTimeoutMs for it.
    explicit TSQLiteDatabase(const std::string& fileName, int busyTimeoutMs = kSQLiteBusyTimeoutMs);
    ~TSQLiteDatabase();
    TSQLiteDatabase(const TSQLiteDatabase&) = delete;
    TSQLiteDatabase& operator=(const TSQLiteDatabase&) = delete;

    // Runs one statement to its end.
    void ExecSQL(const std::string& sql, const SqlParams& params = {});
    // Runs a query and reads every row.
    TSQLiteTable GetTable(const std::string& sql, const SqlParams& params = {});
    // Runs a query and hands each row to fn as it is read, without building
    // a result table (for large results that are read once). fn must not use
    // the connection.
    void ForEachRow(const std::string& sql, const SqlParams& params,
                    const std::function<void(const SqlRowView&)>& fn);
    // The first column of the first row as an integer; 0 when there is no row.
    std::int64_t GetTableValue(const std::string& sql, const SqlParams& params = {});
    // Whether a table of that name exists (case ignored).
    bool TableExists(const std::string& name);
    // Whether an index of that name exists (case ignored).
    bool IndexExists(const std::string& name);
    // Whether the table has a column of that name (case ignored).
    bool ColumnExists(const std::string& table, const std::string& column);
    std::int64_t GetLastInsertRowID() const;
    // How long a statement waits for another connection's lock from now on.
    void SetBusyTimeout(int busyTimeoutMs);
    int BusyTimeout() const { return m_busyTimeoutMs; }

    void BeginTransaction();
    void Commit();
    void Rollback();
    bool InTransaction() const;
    // Transactions that wrote something and were committed (explicit or
    // autocommitted statements) since the file was opened.
    std::uint64_t CommitCount() const { return m_commits; }

    // Rolls back a transaction still open, then closes the file. Idempotent.
    void Close();
    bool IsOpen() const { return m_db != nullptr; }
    const std::string& FileName() const { return m_fileName; }

private:
    class BoundStatement;
    sqlite3_stmt* Prepare(const std::string& sql);
    void Bind(sqlite3_stmt* stmt, const std::string& sql, const SqlParams& params);
    [[noreturn]] void Fail(int code, const std::string& sql) const;
    bool ObjectExists(const char* type, const std::string& name);
    void FinalizeAll();

    sqlite3* m_db = nullptr;
    std::uint64_t m_commits = 0;
    int m_busyTimeoutMs = kSQLiteBusyTimeoutMs;
    std::string m_fileName;
    // Prepared statements by their text: the same few statements run for
    // every feed item, and preparing costs more than running them.
    std::unordered_map<std::string, sqlite3_stmt*> m_cache;
};

} // namespace lumen
