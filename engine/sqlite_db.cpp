// The layer over SQLite 3: the connection, statements prepared once with bound
// values, the transactions, the result tables and the row views.
#include "engine/sqlite_db.h"

#include "platform/ascii_text.h"

#include <sqlite3.h>

#include <charconv>
#include <cmath>
#include <fcntl.h>
#include <limits>
#include <unistd.h>

#include "engine/common_helpers.h"

namespace lumen {

namespace {

// Skips leading blanks as SQLite's own text-to-number conversion does.
const char* SkipBlanks(const std::string& s) {
    // The pointer points into s, so s must outlive it; only space, tab, newline and carriage
    // return are skipped.
    const char* p = s.c_str();
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r')
        ++p;
    return p;
}

// Once the cache holds this many statements, every one of them is finalized, not only the oldest.
constexpr std::size_t kMaxCachedStatements = 64;

} // namespace

// A prepared statement with its values bound, reset and cleared when the call
// ends, however it ends, so the cached statement is ready for the next use.
class TSQLiteDatabase::BoundStatement {
public:
    // Prepare may hand back a cached statement; if binding throws, the destructor never runs for a
    // half-built object, so Release resets and clears it here before rethrowing.
    BoundStatement(TSQLiteDatabase& db, const std::string& sql, const SqlParams& params)
        : m_stmt(db.Prepare(sql)) {
        try {
            db.Bind(m_stmt, sql, params);
        } catch (...) {
            Release();
            throw;
        }
    }
    ~BoundStatement() { Release(); }
    BoundStatement(const BoundStatement&) = delete;
    BoundStatement& operator=(const BoundStatement&) = delete;
    sqlite3_stmt* Get() const { return m_stmt; }

private:
    // Resetting ends any step still in progress, and clearing sets every parameter back to NULL,
    // so no value of this call reaches the next user of the cached statement.
    void Release() {
        sqlite3_reset(m_stmt);
        sqlite3_clear_bindings(m_stmt);
    }
    sqlite3_stmt* m_stmt;
};

// ---- ESQLiteException

ESQLiteException::ESQLiteException(int code, std::string statement, std::string sqliteMessage)
    : std::runtime_error("SQLite error " + std::to_string(code) + " (" + sqliteMessage + ") in statement \"" +
                         statement + "\""),
      m_code(code), m_statement(std::move(statement)), m_sqliteMessage(std::move(sqliteMessage)) {}

// For example SQLITE_BUSY_SNAPSHOT (517) masked with 0xff gives 5, SQLITE_BUSY, so it counts as
// busy too.
bool ESQLiteException::Busy() const {
    // The primary code, whatever extended code SQLite gave.
    const int primary = m_code & 0xff;
    return primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
}

// The pointer is rethrown only to inspect its type; a null pointer or any exception other than
// ESQLiteException gives false.
bool IsBusyError(const std::exception_ptr& error) {
    if (!error)
        return false;
    try {
        std::rethrow_exception(error);
    } catch (const ESQLiteException& e) {
        return e.Busy();
    } catch (...) {
        return false;
    }
}

// ---- SqlValue

std::string SqlValue::AsString() const {
    switch (m_kind) {
    case Kind::Null:
        return {};
    case Kind::Integer:
        return std::to_string(m_int);
    case Kind::Float:
        return FloatToText(m_float);
    case Kind::Text:
        return m_text;
    }
    return {};
}

std::int64_t SqlValue::AsInteger() const {
    switch (m_kind) {
    case Kind::Null:
        return 0;
    case Kind::Integer:
        return m_int;
    // The double of int64's maximum is 2^63, which does not fit, so values at or beyond either
    // bound are clamped before the cast: 1e19 gives the maximum, 3.9 gives 3, -3.9 gives -3 and
    // NaN gives 0.
    case Kind::Float: {
        constexpr double lo = static_cast<double>(std::numeric_limits<std::int64_t>::min());
        constexpr double hi = static_cast<double>(std::numeric_limits<std::int64_t>::max());
        if (std::isnan(m_float))
            return 0;
        if (m_float <= lo)
            return std::numeric_limits<std::int64_t>::min();
        if (m_float >= hi)
            return std::numeric_limits<std::int64_t>::max();
        return static_cast<std::int64_t>(m_float);
    }
    // from_chars leaves v untouched when it finds no digits or the number is out of range, and
    // stops at the first non-digit: " +42abc" gives 42, while "abc" and "99999999999999999999"
    // give 0.
    case Kind::Text: {
        const char* p = SkipBlanks(m_text);
        std::int64_t v = 0;
        if (*p == '+')
            ++p;
        std::from_chars(p, m_text.c_str() + m_text.size(), v);
        return v;
    }
    }
    return 0;
}

double SqlValue::AsDouble() const {
    switch (m_kind) {
    case Kind::Null:
        return 0;
    case Kind::Integer:
        return static_cast<double>(m_int);
    case Kind::Float:
        return m_float;
    // Parsed like the integer case: " 2.5x" gives 2.5 and a text without a number gives 0.
    case Kind::Text: {
        const char* p = SkipBlanks(m_text);
        double v = 0;
        if (*p == '+')
            ++p;
        std::from_chars(p, m_text.c_str() + m_text.size(), v);
        return v;
    }
    }
    return 0;
}

// ---- TSQLiteTable

TSQLiteTable::TSQLiteTable(std::vector<std::string> columns, std::vector<SqlValue> cells)
    : m_columns(std::move(columns)), m_cells(std::move(cells)) {}

const std::string& TSQLiteTable::Columns(int index) const {
    if (index < 0 || index >= ColCount())
        throw std::out_of_range("Field index out of range: " + std::to_string(index));
    return m_columns[static_cast<std::size_t>(index)];
}

// At the end it stays at the end, so a loop guarded by Eof() cannot run past the last row.
void TSQLiteTable::Next() {
    if (!Eof())
        ++m_row;
}

// The ASCII case is ignored and the first match wins when two columns share a name; an unknown
// name throws.
int TSQLiteTable::FieldIndex(const std::string& name) const {
    for (int i = 0; i < ColCount(); ++i)
        if (SameTextAscii(m_columns[static_cast<std::size_t>(i)], name))
            return i;
    throw std::out_of_range("Field not found in dataset: " + name);
}

// Cells are stored row by row: with 3 columns, row 2, column 1 is cell 2 * 3 + 1 = 7.
const SqlValue& TSQLiteTable::Field(int index) const {
    if (index < 0 || index >= ColCount())
        throw std::out_of_range("Field index out of range: " + std::to_string(index));
    if (Eof())
        throw std::out_of_range("No current row in dataset");
    return m_cells[m_row * m_columns.size() + static_cast<std::size_t>(index)];
}

// ---- TSQLiteDatabase

namespace {
// SQLite would create a missing file with 0644 (less the umask): what the
// database holds tells what the user listens to, so it is made private first.
// An existing file is left as it is.
void CreatePrivateFile(const std::string& fileName) {
    // An empty name or ":memory:" opens no file of this name, so there is nothing to create.
    if (fileName.empty() || fileName == ":memory:")
        return;
    // O_EXCL makes the call fail on an existing file, so only a new file gets mode 0600 (less the
    // umask); any other failure is left for the open below to report.
    const int fd = ::open(fileName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0)
        ::close(fd);
}
} // namespace

TSQLiteDatabase::TSQLiteDatabase(const std::string& fileName, int busyTimeoutMs) : m_fileName(fileName) {
    CreatePrivateFile(fileName);
    // One thread at a time uses a connection (its statement cache needs that
    // anyway; TData's lock sees to it), so SQLite's own lock around every
    // call, a good part of the cost of reading a row, is left out.
    const int rc = sqlite3_open_v2(fileName.c_str(), &m_db,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        // SQLite may return a handle even when opening fails; it carries the message and must
        // still be closed.
        const std::string msg = m_db ? sqlite3_errmsg(m_db) : sqlite3_errstr(rc);
        if (m_db)
            sqlite3_close_v2(m_db);
        m_db = nullptr;
        throw ESQLiteException(rc, "open \"" + fileName + "\"", msg);
    }
    // Extended codes give more detail in the exceptions; Busy() masks them back down to the
    // primary code.
    sqlite3_extended_result_codes(m_db, 1);
    // Without it a statement fails at once while another process reads the
    // file (a COMMIT needs the readers gone).
    SetBusyTimeout(busyTimeoutMs);
    // Counts every commit of the connection; returning 0 lets the commit go ahead, while a
    // non-zero value would turn it into a rollback.
    sqlite3_commit_hook(
        m_db,
        [](void* self) {
            ++static_cast<TSQLiteDatabase*>(self)->m_commits;
            return 0;
        },
        this);
    // A throwing constructor gets no destructor call, so the connection is closed here before
    // rethrowing.
    try {
        ExecSQL("PRAGMA SYNCHRONOUS=NORMAL;");
        ExecSQL("PRAGMA temp_store = MEMORY;");
    } catch (...) {
        Close();
        throw;
    }
}

TSQLiteDatabase::~TSQLiteDatabase() {
    Close();
}

// Always throws; the message comes from the connection while it is open, otherwise from the code
// alone.
void TSQLiteDatabase::Fail(int code, const std::string& sql) const {
    throw ESQLiteException(code, sql, m_db ? sqlite3_errmsg(m_db) : sqlite3_errstr(code));
}

sqlite3_stmt* TSQLiteDatabase::Prepare(const std::string& sql) {
    if (!m_db)
        throw ESQLiteException(SQLITE_MISUSE, sql, "the database is closed");
    // The cache is keyed by the exact SQL text, so two texts that differ only in spacing get
    // separate statements.
    if (auto it = m_cache.find(sql); it != m_cache.end())
        return it->second;
    sqlite3_stmt* stmt = nullptr;
    // The length includes the terminating NUL, which lets SQLite skip copying the text; the
    // persistent flag marks the statement as one kept for long.
    const int rc = sqlite3_prepare_v3(m_db, sql.c_str(), static_cast<int>(sql.size() + 1),
                                      SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
    // Empty or comment-only SQL gives SQLITE_OK with no statement, which is reported as
    // SQLITE_MISUSE.
    if (rc != SQLITE_OK || !stmt) {
        sqlite3_finalize(stmt);
        Fail(rc == SQLITE_OK ? SQLITE_MISUSE : rc, sql);
    }
    if (m_cache.size() >= kMaxCachedStatements)
        FinalizeAll();
    m_cache.emplace(sql, stmt);
    return stmt;
}

void TSQLiteDatabase::Bind(sqlite3_stmt* stmt, const std::string& sql, const SqlParams& params) {
    // The counts must match exactly, and the i-th value binds parameter i + 1 because SQLite
    // numbers parameters from 1; with numbered parameters such as ?1 and ?2 the count is the
    // highest number.
    if (static_cast<int>(params.size()) != sqlite3_bind_parameter_count(stmt))
        throw ESQLiteException(SQLITE_RANGE, sql,
                               "the statement takes " + std::to_string(sqlite3_bind_parameter_count(stmt)) +
                                   " values, " + std::to_string(params.size()) + " given");
    for (std::size_t i = 0; i < params.size(); ++i) {
        const int pos = static_cast<int>(i + 1);
        const SqlValue& v = params[i];
        int rc = SQLITE_OK;
        switch (v.GetKind()) {
        case SqlValue::Kind::Null:
            rc = sqlite3_bind_null(stmt, pos);
            break;
        case SqlValue::Kind::Integer:
            rc = sqlite3_bind_int64(stmt, pos, v.AsInteger());
            break;
        case SqlValue::Kind::Float:
            rc = sqlite3_bind_double(stmt, pos, v.AsDouble());
            break;
        case SqlValue::Kind::Text: {
            const std::string& text = v.Text();
            // SQLITE_TRANSIENT makes SQLite copy the text, so the SqlValue need not outlive the
            // statement.
            rc = sqlite3_bind_text64(stmt, pos, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
            break;
        }
        }
        if (rc != SQLITE_OK)
            Fail(rc, sql);
    }
}

void TSQLiteDatabase::ExecSQL(const std::string& sql, const SqlParams& params) {
    // A returned row counts as success; only the first step runs, and resetting in BoundStatement
    // discards the rest.
    BoundStatement bound(*this, sql, params);
    sqlite3_stmt* stmt = bound.Get();
    const int rc = sqlite3_step(stmt);
    if (rc != SQLITE_DONE && rc != SQLITE_ROW)
        Fail(rc, sql);
}

TSQLiteTable TSQLiteDatabase::GetTable(const std::string& sql, const SqlParams& params) {
    BoundStatement bound(*this, sql, params);
    sqlite3_stmt* stmt = bound.Get();
    // The column names are read before stepping, and every row is then gathered into memory before
    // the table is returned.
    const int cols = sqlite3_column_count(stmt);
    std::vector<std::string> names;
    names.reserve(static_cast<std::size_t>(cols));
    for (int i = 0; i < cols; ++i) {
        const char* n = sqlite3_column_name(stmt, i);
        names.emplace_back(n ? n : "");
    }
    std::vector<SqlValue> cells;
    for (;;) {
        const int rc = sqlite3_step(stmt);
        if (rc == SQLITE_DONE)
            break;
        if (rc != SQLITE_ROW)
            Fail(rc, sql);
        for (int i = 0; i < cols; ++i) {
            switch (sqlite3_column_type(stmt, i)) {
            case SQLITE_INTEGER:
                cells.emplace_back(static_cast<std::int64_t>(sqlite3_column_int64(stmt, i)));
                break;
            case SQLITE_FLOAT:
                cells.emplace_back(sqlite3_column_double(stmt, i));
                break;
            case SQLITE_NULL:
                cells.emplace_back();
                break;
            // Text is read as a blob so its bytes, embedded NULs included, are kept without
            // conversion; a zero-length value may come back as a null pointer and becomes an empty
            // string.
            default: { // text and blobs: their bytes
                const auto* p = static_cast<const char*>(sqlite3_column_blob(stmt, i));
                const int n = sqlite3_column_bytes(stmt, i);
                cells.emplace_back(std::string(p ? p : "", p ? static_cast<std::size_t>(n) : 0));
                break;
            }
            }
        }
    }
    return TSQLiteTable(std::move(names), std::move(cells));
}

// A row view reads the current row of its statement, so it is only valid inside the ForEachRow
// callback; the statement is reset once the walk ends.
std::int64_t SqlRowView::Integer(int column) const {
    return sqlite3_column_int64(m_stmt, column);
}

double SqlRowView::Float(int column) const {
    return sqlite3_column_double(m_stmt, column);
}

// The view points into SQLite's buffer, valid only until the next step or reset; callers must copy
// what they keep.
std::string_view SqlRowView::Text(int column) const {
    const auto* p = static_cast<const char*>(sqlite3_column_blob(m_stmt, column));
    const int n = sqlite3_column_bytes(m_stmt, column);
    return p ? std::string_view(p, static_cast<std::size_t>(n)) : std::string_view();
}

bool SqlRowView::IsNull(int column) const {
    return sqlite3_column_type(m_stmt, column) == SQLITE_NULL;
}

// Hands each row to fn without building a table; an exception from fn leaves the loop, and
// BoundStatement still resets the statement.
void TSQLiteDatabase::ForEachRow(const std::string& sql, const SqlParams& params,
                                 const std::function<void(const SqlRowView&)>& fn) {
    BoundStatement bound(*this, sql, params);
    sqlite3_stmt* stmt = bound.Get();
    const SqlRowView row(stmt);
    for (;;) {
        const int rc = sqlite3_step(stmt);
        if (rc == SQLITE_DONE)
            return;
        if (rc != SQLITE_ROW)
            Fail(rc, sql);
        fn(row);
    }
}

// No row gives 0, the same as a zero value; only the first column of the first row is read.
std::int64_t TSQLiteDatabase::GetTableValue(const std::string& sql, const SqlParams& params) {
    BoundStatement bound(*this, sql, params);
    sqlite3_stmt* stmt = bound.Get();
    const int rc = sqlite3_step(stmt);
    if (rc == SQLITE_DONE)
        return 0;
    if (rc != SQLITE_ROW)
        Fail(rc, sql);
    return sqlite3_column_int64(stmt, 0);
}

// The name is lowered here and compared with lower(name), so the lookup ignores ASCII case.
bool TSQLiteDatabase::ObjectExists(const char* type, const std::string& name) {
    std::string lowered = name;
    for (char& c : lowered)
        c = AsciiLower(c);
    return GetTableValue("SELECT COUNT(*) FROM sqlite_master WHERE type=? AND lower(name)=?",
                         {type, lowered}) > 0;
}

bool TSQLiteDatabase::TableExists(const std::string& name) {
    return ObjectExists("table", name);
}

bool TSQLiteDatabase::IndexExists(const std::string& name) {
    return ObjectExists("index", name);
}

bool TSQLiteDatabase::ColumnExists(const std::string& table, const std::string& column) {
    return GetTableValue("SELECT COUNT(*) FROM pragma_table_info(?1) WHERE name=?2 COLLATE NOCASE",
                         {table, column}) > 0;
}

// The rowid of the connection's most recent insert; 0 when the database is closed.
std::int64_t TSQLiteDatabase::GetLastInsertRowID() const {
    return m_db ? sqlite3_last_insert_rowid(m_db) : 0;
}

void TSQLiteDatabase::BeginTransaction() {
    ExecSQL("BEGIN TRANSACTION;");
}

void TSQLiteDatabase::Commit() {
    ExecSQL("COMMIT;");
}

void TSQLiteDatabase::Rollback() {
    ExecSQL("ROLLBACK;");
}

// Autocommit is off exactly while a transaction is open.
bool TSQLiteDatabase::InTransaction() const {
    return m_db && sqlite3_get_autocommit(m_db) == 0;
}

// Finalizing every cached statement before sqlite3_close_v2 lets the connection close at once
// instead of lingering until its statements are gone.
void TSQLiteDatabase::FinalizeAll() {
    for (auto& [sql, stmt] : m_cache)
        sqlite3_finalize(stmt);
    m_cache.clear();
}

// The timeout is remembered even while the connection is closed and applied only to an open one.
void TSQLiteDatabase::SetBusyTimeout(int busyTimeoutMs) {
    m_busyTimeoutMs = busyTimeoutMs;
    if (m_db)
        sqlite3_busy_timeout(m_db, busyTimeoutMs);
}

// A second call does nothing, so the destructor may follow an explicit Close().
void TSQLiteDatabase::Close() {
    if (!m_db)
        return;
    if (InTransaction()) {
        try {
            Rollback();
        } catch (const ESQLiteException&) {
            // Closing rolls back whatever is left anyway.
        }
    }
    FinalizeAll();
    sqlite3_close_v2(m_db);
    m_db = nullptr;
}

} // namespace lumen
