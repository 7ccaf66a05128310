#pragma once
// The rows of DownloadsVT: the finished downloads read from the database at
// start and the live download tasks the status pump reports.
//
// A row of a live task carries the task's download id (a number, never a
// pointer: a task that ends or is freed leaves nothing dangling) and the
// task's last reported flags and percent. PumpReport rows find their row
// through a hash map of the live ids, so an update costs the same in a tree
// of 25,000 rows as in one of 25. A finished task's row stays, with its final
// texts, Failed set when it ended without success and the id cleared.
//
// Columns: 0 "Title", 1 "Status", 2 "Activity", 3 "Progress", 4 "Date",
// 5 "Podcast", 6 "URL". Cell texts:
//   1  a live task: its status text until it completed, then "Downloaded"
//      when it succeeded, else "Partially downloaded"; any other row:
//      "Partially downloaded" when Failed, else "Downloaded" (texts 1 and 2
//      of the database module's texts)
//   2  the task's activity while it is live, else empty
//   3  empty; a running task's percent is under kDownloadPercentRole for the
//      progress delegate
//   4  the date and time; in debug mode the task's flags (A running,
//      C cancel requested, K done, S success, D completed, M moving to the
//      player; "------" without a live task), a blank and LastSeen
//   0  the title; in debug mode followed by " Y" for a live row, else " N"
// Sort values (kTreeSortRole) are the shown texts, the date as a number
// (a row without a date has none and sorts below the dated ones), and
// nothing for the progress column (all rows equal).
//
// The database's rows come in as record ids with their dates, newest first,
// a block at a time (SetRecords): a list of tens of thousands of finished
// downloads shows its newest at start, and the view fetches the next block
// when it is scrolled to the end (canFetchMore / fetchMore); a sort in any
// other order fetches them all first. Only the rows shown need their texts:
// a row's texts are read through the model's record reader when it is first
// asked for (a block of the rows that follow it at once), and all of them
// before the list sorts by a column of texts. A record that is gone by then
// (its subscription was removed, and its downloads with it) takes its row out
// of the list, as the next start would.
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/datetime.h"
#include "engine/data_texts.h"
#include "ui/trees/tree_table_model.h"

namespace lumen {

struct DownloadRow;
struct PumpReport;

// The percent (0..100) of a running download task, for the progress delegate.
inline constexpr int kDownloadPercentRole = Qt::UserRole + 2;

// What a row knows of its live task, as the last pump tick reported it.
struct DownloadLiveState {
    int Percent = 0;
    bool Running = false;
    bool CancelRequested = false;
    bool Done = false;
    bool Success = false;
    bool Completed = false;
    bool MovingToPlayer = false;
};

struct DownloadNode {
    // The database record (Downloads.DLID) of a row read from it; 0 for a
    // live task's row.
    std::int64_t RecordID = 0;
    QString Title;
    QString Status;
    QString Activity;
    DateTime Date = 0;
    QString Podcast;
    QString URL;
    // The live task's download id; 0 once it finished and for database rows.
    std::uint64_t DownloadID = 0;
    // The row's own id, given by the model when the row goes in: stays with
    // the row through re-sorts and removals of other rows, never reused.
    std::uint64_t RowID = 0;
    bool Failed = false;
    int FeedID = 0;
    std::string GUID;
    bool Active = false;
    DateTime LastSeen = 0;
    DownloadLiveState Live;
};

// A database row as the list first reads it: its record and its date
// (DownloadedAt; NoDate where that is NULL).
struct DownloadRecordKey {
    std::int64_t RecordID = 0;
    DateTime Date = 0;
    bool NoDate = false;
};

// Reads up to limit database rows' keys that follow after (from the first
// when there is none) in the list's order: newest DownloadedAt first, NULL
// last, the highest record first among equal dates.
using DownloadKeySource =
    std::function<std::vector<DownloadRecordKey>(const std::optional<DownloadRecordKey>& after, int limit)>;

// Reads the texts of database rows: take is called with each of ids whose
// record is still there, its node filled (RowID and Date are the model's).
using DownloadRecordTake = std::function<void(std::int64_t recordID, std::unique_ptr<DownloadNode> node)>;
using DownloadRecordReader =
    std::function<void(const std::vector<std::int64_t>& ids, const DownloadRecordTake& take)>;

class DownloadsModel : public TreeTableModel {
    Q_OBJECT

public:
    enum Column {
        ColumnTitle,
        ColumnStatus,
        ColumnActivity,
        ColumnProgress,
        ColumnDate,
        ColumnPodcast,
        ColumnURL,
        ColumnCount
    };

    explicit DownloadsModel(QObject* parent = nullptr);

    // 200, 100, 150, 80, 80, 150, 150.
    static std::vector<int> DefaultWidths();

    // The status words (texts 1 "Partially downloaded" and 2 "Downloaded");
    // the English defaults until set. The texts must outlive the model.
    void SetTexts(const DataTexts* texts);
    // Debug texts in columns 0 and 4 (the program's "/debug" flag at first).
    void SetDebugMode(bool on);
    bool IsDebugMode() const { return m_debug; }

    // Appends rows in one insertion, texts and all.
    void AppendRows(std::vector<DownloadNode> rows);
    // The database's rows: the first block of keys is read and appended now
    // (one insertion), the next ones when fetched; texts are read through
    // reader when first needed. Both must stay usable while the model asks;
    // they replace earlier ones.
    void SetRecords(DownloadKeySource keys, DownloadRecordReader reader);
    // Keys read at once: at first, and when the view asks for more.
    static constexpr int kFirstKeys = 256;
    static constexpr int kMoreKeys = 1024;
    // Rows whose texts have been read so far (a live task's row always has them).
    int ReadRowCount() const;
    // Applies a pump tick's rows: added tasks become rows, changed ones update
    // theirs, finished ones take their final texts and let go of the task. A
    // task reported without having been added is taken in as if it had been;
    // one that finished or whose row was removed stays out. now is the tick's
    // time (LastSeen of every live row).
    void ApplyPumpReport(const PumpReport& report, DateTime now);
    // Removes rows (source rows, any order; the cancel action).
    void RemoveRows(std::vector<int> rows);
    void Clear();

    int RowCount() const { return static_cast<int>(m_rows.size()); }
    // The row with its texts (read now when they were not yet).
    const DownloadNode& Row(int row) const;
    // The row of a live task, or -1.
    int RowOfDownload(std::uint64_t downloadID) const;
    int LiveCount() const { return static_cast<int>(m_live.size()); }
    // The row with this row id, or -1.
    int RowOfRowID(std::uint64_t rowID) const;
    // The row lets go of its task: later reports of it leave the row alone.
    void ForgetTask(int row);
    // The live rows of a subscription end as failed (their tasks were
    // cancelled with it).
    void FinishFeedRows(int feedID);

    // The text of a cell; empty when there is none.
    QString CellText(const DownloadNode& node, int column) const;
    QString StatusText(const DownloadNode& node) const;
    // The status texts a row shows in the usual course of a download, the
    // speed at its widest ("Downloading at 1024.00KiB/s"): the Status column
    // is made wide enough for them.
    QStringList UsualStatusTexts() const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    // The Date column.
    bool IsNumberSortColumn(int column) const override { return column == ColumnDate; }
    std::optional<double> NumberSortValue(int row, int column) const override;
    // Sorting by a column of texts reads every row's texts first, at once;
    // any order but the newest first (or the model's own) fetches every row
    // first. The sort is kept: rows set later are fetched and read for it.
    void PrepareSort(int column, Qt::SortOrder order) override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;
    // Newest first by date while every row came in that way (the database's
    // rows at start); a task's row added after them ends it.
    bool RowsInOrder(int column, Qt::SortOrder order) const override;

private:
    // Which parts of a row an update touched.
    struct Change {
        int first = ColumnCount; // columns first..last
        int last = -1;
        bool sortValues = false; // a sort value changed, not only a shown text
        void Columns(int a, int b, bool sorts);
        bool Any() const { return last >= 0; }
    };
    int AddLiveRow(const DownloadRow& row, DateTime now);
    Change Update(DownloadNode& node, const DownloadRow& row) const;
    void Finish(DownloadNode& node, const DownloadRow& row, Change& change);
    void EmitChange(int row, const Change& change);
    QString Text(DataTextId id, const char* fallback) const;
    QString DebugFlags(const DownloadNode& node) const;

    // One row: what sorting by date needs, and the texts once read.
    struct Slot {
        DateTime Date = 0;
        std::int64_t RecordID = 0;
        std::uint64_t RowID = 0;
        mutable std::unique_ptr<DownloadNode> Node;
    };
    static Slot SlotOf(DownloadNode node);
    DownloadNode& Node(int row);
    // Reads the texts of the unread rows among rows.
    void ReadRows(const std::vector<int>& rows) const;
    void ReadSlots(std::vector<Slot>& more) const;
    void ReadSlots(const std::vector<const Slot*>& unread) const;
    bool SortNeedsEveryRow() const;
    bool SortNeedsTexts() const;
    // Fetches every database row not fetched yet.
    void FetchAll();
    // The next keys, up to limit (none when there are no more).
    std::vector<DownloadRecordKey> ReadKeys(int limit);
    void ReadAll() const;
    void RemoveGoneRows();
    // Whether the rows keep the newest-first order with more after them.
    void NoteOrder(const std::vector<Slot>& more);

    // Appends keys as rows in one insertion.
    void AppendKeys(const std::vector<DownloadRecordKey>& keys);

    std::vector<Slot> m_rows;
    DownloadKeySource m_keys;
    DownloadRecordReader m_reader;
    std::optional<DownloadRecordKey> m_lastKey; // the last database row fetched
    bool m_moreKeys = false;
    // The list's sort, as the proxy last prepared it.
    int m_sortColumn = ColumnDate;
    Qt::SortOrder m_sortOrder = Qt::DescendingOrder;
    // What that sort needs: every row, every row's texts.
    void MeetSort();
    // Rows whose record was gone when read; they leave the list once the
    // event loop has them.
    mutable std::unordered_set<std::uint64_t> m_gone;
    mutable bool m_goneQueued = false;
    bool m_newestFirst = true;                     // the rows stand newest first by date
    std::unordered_map<std::uint64_t, int> m_live; // download id -> row
    // Tasks that finished or whose row was removed: a late report of one
    // never brings a row back.
    std::unordered_set<std::uint64_t> m_retired;
    const DataTexts* m_texts = nullptr;
    bool m_debug = false;
    std::uint64_t m_nextRowID = 1;
};

} // namespace lumen
