// The database's rows of the Downloads list: their keys fetched a block at
// a time (all of them for a sort that needs every row), their texts read
// when a row is first asked for (or before a sort by texts), and the rows
// whose record was gone by then taken out.
#include "ui/trees/downloads_model.h"

#include <QMetaObject>
#include <algorithm>

namespace lumen {

namespace {

// The rows read at once when one of them is first asked for: a screenful
// and more, so a list scrolled or searched from the top reads in blocks.
constexpr int kReadBlock = 64;

} // namespace

void DownloadsModel::PrepareSort(int column, Qt::SortOrder order) {
    m_sortColumn = column;
    m_sortOrder = order;
    MeetSort();
}

bool DownloadsModel::SortNeedsEveryRow() const {
    return m_sortColumn >= 0 && (m_sortColumn != ColumnDate || m_sortOrder != Qt::DescendingOrder);
}

bool DownloadsModel::SortNeedsTexts() const {
    return m_sortColumn >= 0 && m_sortColumn != ColumnDate && m_sortColumn != ColumnProgress;
}

void DownloadsModel::MeetSort() {
    if (SortNeedsEveryRow())
        FetchAll();
    if (SortNeedsTexts())
        ReadAll();
}

bool DownloadsModel::canFetchMore(const QModelIndex& parent) const {
    return !parent.isValid() && m_moreKeys;
}

void DownloadsModel::fetchMore(const QModelIndex& parent) {
    if (!parent.isValid())
        AppendKeys(ReadKeys(kMoreKeys));
}

void DownloadsModel::FetchAll() {
    // One insertion, whose texts (when the sort needs them) are read in one go.
    std::vector<DownloadRecordKey> all;
    while (m_moreKeys) {
        std::vector<DownloadRecordKey> keys = ReadKeys(kMoreKeys * 4);
        all.insert(all.end(), keys.begin(), keys.end());
    }
    AppendKeys(all);
}

std::vector<DownloadRecordKey> DownloadsModel::ReadKeys(int limit) {
    if (!m_moreKeys || !m_keys)
        return {};
    std::vector<DownloadRecordKey> keys;
    try {
        keys = m_keys(m_lastKey, limit);
    } catch (...) {
        // The database is closed (the program ends) or failed: no more rows.
        m_moreKeys = false;
        return {};
    }
    m_moreKeys = static_cast<int>(keys.size()) >= limit;
    if (!keys.empty())
        m_lastKey = keys.back();
    return keys;
}

void DownloadsModel::SetRecords(DownloadKeySource keys, DownloadRecordReader reader) {
    m_keys = std::move(keys);
    m_reader = std::move(reader);
    m_lastKey.reset();
    m_moreKeys = true;
    if (SortNeedsEveryRow())
        FetchAll();
    else
        AppendKeys(ReadKeys(kFirstKeys));
}

const DownloadNode& DownloadsModel::Row(int row) const {
    const Slot& slot = m_rows.at(static_cast<std::size_t>(row));
    if (!slot.Node) {
        // This row and the unread ones after it, as far as a block goes.
        std::vector<int> rows;
        for (int r = row; r < RowCount() && static_cast<int>(rows.size()) < kReadBlock; ++r)
            if (!m_rows[static_cast<std::size_t>(r)].Node)
                rows.push_back(r);
        ReadRows(rows);
    }
    return *slot.Node;
}

DownloadNode& DownloadsModel::Node(int row) {
    (void)Row(row);
    return *m_rows[static_cast<std::size_t>(row)].Node;
}

int DownloadsModel::ReadRowCount() const {
    return static_cast<int>(
        std::count_if(m_rows.begin(), m_rows.end(), [](const Slot& slot) { return slot.Node != nullptr; }));
}

void DownloadsModel::ReadAll() const {
    std::vector<int> rows;
    for (int r = 0; r < RowCount(); ++r)
        if (!m_rows[static_cast<std::size_t>(r)].Node)
            rows.push_back(r);
    if (!rows.empty())
        ReadRows(rows);
}

void DownloadsModel::ReadRows(const std::vector<int>& rows) const {
    std::vector<const Slot*> unread;
    unread.reserve(rows.size());
    for (int r : rows)
        unread.push_back(&m_rows[static_cast<std::size_t>(r)]);
    ReadSlots(unread);
}

void DownloadsModel::ReadSlots(std::vector<Slot>& more) const {
    std::vector<const Slot*> unread;
    unread.reserve(more.size());
    for (const Slot& slot : more)
        unread.push_back(&slot);
    ReadSlots(unread);
}

void DownloadsModel::ReadSlots(const std::vector<const Slot*>& unread) const {
    std::vector<std::int64_t> ids;
    std::unordered_map<std::int64_t, const Slot*> slotOf;
    ids.reserve(unread.size());
    slotOf.reserve(unread.size());
    for (const Slot* slot : unread) {
        ids.push_back(slot->RecordID);
        slotOf.emplace(ids.back(), slot);
    }
    bool readable = static_cast<bool>(m_reader);
    if (readable) {
        try {
            m_reader(ids, [&](std::int64_t id, std::unique_ptr<DownloadNode> node) {
                const auto it = slotOf.find(id);
                if (it == slotOf.end() || !node)
                    return;
                const Slot& slot = *it->second;
                if (slot.Node)
                    return;
                node->RecordID = id;
                node->RowID = slot.RowID;
                node->Date = slot.Date;
                node->DownloadID = 0;
                slot.Node = std::move(node);
            });
        } catch (...) {
            // The database is closed (the program ends) or failed: the rows
            // show without texts and stay.
            readable = false;
        }
    }
    for (const Slot* unreadSlot : unread) {
        const Slot& slot = *unreadSlot;
        if (slot.Node)
            continue;
        auto node = std::make_unique<DownloadNode>();
        node->RecordID = slot.RecordID;
        node->RowID = slot.RowID;
        node->Date = slot.Date;
        slot.Node = std::move(node);
        if (readable)
            m_gone.insert(slot.RowID);
    }
    if (!m_gone.empty() && !m_goneQueued) {
        // Not now: a view or the sort proxy is in the middle of reading.
        m_goneQueued = true;
        QMetaObject::invokeMethod(
            const_cast<DownloadsModel*>(this),
            [this] { const_cast<DownloadsModel*>(this)->RemoveGoneRows(); }, Qt::QueuedConnection);
    }
}

void DownloadsModel::RemoveGoneRows() {
    m_goneQueued = false;
    std::vector<int> rows;
    for (int r = 0; r < RowCount(); ++r)
        if (m_gone.count(m_rows[static_cast<std::size_t>(r)].RowID))
            rows.push_back(r);
    m_gone.clear();
    RemoveRows(std::move(rows));
}

void DownloadsModel::AppendKeys(const std::vector<DownloadRecordKey>& keys) {
    if (keys.empty())
        return;
    std::vector<Slot> more(keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i) {
        more[i].Date = keys[i].NoDate ? 0 : keys[i].Date;
        more[i].RecordID = keys[i].RecordID;
        more[i].RowID = m_nextRowID++;
    }
    // Sorted by texts, the proxy compares the new rows' texts as they go in.
    if (SortNeedsTexts())
        ReadSlots(more);
    NoteOrder(more);
    AppendTo(m_rows, std::move(more));
}

} // namespace lumen
