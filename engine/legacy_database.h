#pragma once
// Conversion of an earlier version's database ("Feeds.FSD" and its sibling
// table files in the data folder) into "Lumenvale.db".
//
// The old table files are read through LegacyTableReader. This build has no
// reader for them: when they are found, the user is told once per start and
// the program goes on with its current data, leaving every file as it is.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/datetime.h"
#include "core/text_container.h"

namespace lumen {

class TSQLiteDatabase;

// One field of a legacy record.
class LegacyValue {
public:
    enum class Kind { Null, Integer, DateTime, Boolean, Text };

    LegacyValue() = default;
    static LegacyValue Integer(std::int64_t v);
    static LegacyValue Date(DateTime v); // a day number
    static LegacyValue Boolean(bool v);
    static LegacyValue Text(std::string v); // UTF-8

    Kind GetKind() const { return m_kind; }
    std::int64_t AsInteger() const { return m_integer; }
    DateTime AsDate() const { return m_date; }
    bool AsBoolean() const { return m_boolean; }
    const std::string& AsText() const { return m_text; }

private:
    Kind m_kind = Kind::Null;
    std::int64_t m_integer = 0;
    DateTime m_date = 0;
    bool m_boolean = false;
    std::string m_text;
};

// The five legacy tables, in the order they are converted.
enum class LegacyTable { Downloads, Feeds, Flagged, History, PendingMoves };

struct LegacyTableLayout {
    LegacyTable table;
    std::string name;                      // the legacy and the new table's name
    std::vector<std::string> legacyFields; // as the old files name them
    std::vector<std::string> fields;       // the new table's columns, same order
    std::vector<LegacyValue::Kind> kinds;  // the kind each field holds (or Null)
};
// The five layouts in conversion order.
const std::vector<LegacyTableLayout>& LegacyTableLayouts();

// Reads the legacy tables. A row holds the fields of its table's layout in
// that order (legacyFields). Any read failure throws.
class LegacyTableReader {
public:
    virtual ~LegacyTableReader() = default;
    // Positions before the first record of table.
    virtual void OpenTable(LegacyTable table) = 0;
    // The next record of the open table; false after the last.
    virtual bool NextRow(std::vector<LegacyValue>& row) = 0;
    // Releases the legacy files; nothing is read afterwards.
    virtual void Close() = 0;
};

// Makes a reader over the legacy files of folder, or nullptr when there is none.
using LegacyTableReaderFactory = std::function<std::unique_ptr<LegacyTableReader>(const std::string& folder)>;
// The factory of this build: no reader for the old table files.
std::unique_ptr<LegacyTableReader> NoLegacyTableReader(const std::string& folder);
// Installs the factory (an empty function restores this build's) and returns
// the one it replaced. Tests install a fake reader.
LegacyTableReaderFactory SetLegacyTableReaderFactory(LegacyTableReaderFactory factory);

// Whether folder holds "Feeds.FSD" (the name compared without regard to case).
bool HasLegacyDatabase(const std::string& folder);

// Names used beside "Lumenvale.db" while converting.
extern const char* const kConvertingDatabaseName;       // "Lumenvale.db.converting"
extern const char* const kBeforeConversionDatabaseName; // "Lumenvale.db.before-conversion"

// The conversion module's texts (its container "Texts", translated as the
// module "TConvertDB"): 0 the caption of its notice, 1 the notice that the old
// database cannot be converted ("%1" stands for the folder).
const TCustomNWTextContainer::Lines& DefaultLegacyConversionTexts();

// Copies every record of the legacy tables into a new "Lumenvale.db" in folder.
class TConvertDB {
public:
    explicit TConvertDB(std::unique_ptr<LegacyTableReader> reader);
    // folder: the data folder with its trailing '/'. Builds the new database
    // under a temporary name, moves an existing "Lumenvale.db" (with its
    // journal files) aside, puts the new one in place and deletes "*.FSD".
    // Throws on failure; the live database, its journal and the legacy files
    // are then as they were and no temporary file remains.
    void Convert(const std::string& folder);

private:
    void CopyTables(TSQLiteDatabase& db);
    std::unique_ptr<LegacyTableReader> m_reader;
};

// folder: the data folder with its trailing '/'. Called by TData at creation
// when folder holds "Feeds.FSD", before the database is opened. Converts
// through the installed reader factory; without a reader it shows the notice,
// logs it, and leaves every file untouched.
void ConvertLegacyDatabase(const std::string& folder);

} // namespace lumen
