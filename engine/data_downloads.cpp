// The Downloads rows of the database: a finished download recorded with all
// that goes with it, and the reads of the Downloads list (every row, the
// keys a block at a time from the date index, the rows of chosen records).
#include "engine/data.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/data_internal.h"

namespace lumen {

void TData::AddDownload(std::int64_t feedID, const std::string& guid, const std::string& episodeTitle,
                        DateTime downloadedAt, const std::string& enclosureURL) {
    std::lock_guard lock(m_lock);
    m_db->ExecSQL(
        BuildInsert("Downloads", {"FeedID", "EpisodeTitle", "EnclosureURL", "GUID", "DownloadedAt"}),
        {feedID, episodeTitle, enclosureURL, guid, downloadedAt});
}

std::int64_t TData::RecordDownload(std::int64_t feedID, const std::string& key, const std::string& nameKey,
                                   const std::string& episodeTitle, DateTime downloadedAt,
                                   const std::string& enclosureURL, DateTime pubDate,
                                   const std::string& pendingMove) {
    std::lock_guard lock(m_lock);
    std::int64_t moveID = 0;
    InTransaction(*m_db, [&] {
        SetLastPubDate(feedID, pubDate);
        AddDownload(feedID, key, episodeTitle, downloadedAt, enclosureURL);
        Unflag(feedID, key);
        AddHistory(feedID, key);
        if (!nameKey.empty())
            AddHistory(feedID, nameKey);
        if (!pendingMove.empty()) {
            AddPendingMove(pendingMove);
            moveID = m_db->GetLastInsertRowID();
        }
    });
    return moveID;
}

bool TData::HasDownload(std::int64_t feedID, const std::string& key) {
    std::lock_guard lock(m_lock);
    return m_db->GetTableValue("SELECT COUNT(*) FROM Downloads WHERE FeedID=? AND GUID=?", {feedID, key}) > 0;
}

TSQLiteTable TData::SelectDownloads() {
    std::lock_guard lock(m_lock);
    return m_db->GetTable(
        "SELECT DLID, Downloads.FeedID, EpisodeTitle, EnclosureURL, GUID, DownloadedAt, Feeds.Title "
        "AS FeedTitle FROM Downloads INNER JOIN Feeds ON Feeds.FeedID=Downloads.FeedID ORDER BY "
        "DownloadedAt DESC");
}

void TData::ForEachDownload(const std::function<void(const SqlRowView&)>& fn) {
    std::lock_guard lock(m_lock);
    // The columns in the order of DownloadsColumn. Newest recorded first by
    // row number, which needs no sort: SQLite's sort of every row by date
    // would cost more than the rest of the read, and the list sorts anyway.
    m_db->ForEachRow(
        "SELECT DLID, Downloads.FeedID, EpisodeTitle, EnclosureURL, GUID, DownloadedAt, Feeds.Title "
        "AS FeedTitle FROM Downloads INNER JOIN Feeds ON Feeds.FeedID=Downloads.FeedID ORDER BY "
        "DLID DESC",
        {}, fn);
}

void TData::ForEachDownloadKey(const std::optional<DownloadKey>& after, int limit,
                               const std::function<void(const DownloadKey&)>& fn) {
    std::lock_guard lock(m_lock);
    // The date index holds all this reads (the rows themselves hold the
    // texts). Each part is a range of the index, so a step costs the rows it
    // reads, wherever the walk stands.
    std::int64_t left = limit;
    auto walk = [&](const std::string& sql, SqlParams params) {
        if (left <= 0)
            return;
        params.emplace_back(left);
        m_db->ForEachRow("SELECT DLID, DownloadedAt FROM Downloads " + sql + " LIMIT ?", params,
                         [&](const SqlRowView& row) {
                             --left;
                             DownloadKey key;
                             key.dlid = row.Integer(0);
                             if (!row.IsNull(1))
                                 key.downloadedAt = row.Float(1);
                             fn(key);
                         });
    };
    const char* const dated = "ORDER BY DownloadedAt DESC, DLID DESC";
    if (!after) {
        walk(dated, {});
        return;
    }
    if (after->downloadedAt) {
        walk("WHERE DownloadedAt=? AND DLID<? ORDER BY DLID DESC", {*after->downloadedAt, after->dlid});
        walk(std::string("WHERE DownloadedAt<? ") + dated, {*after->downloadedAt});
        walk("WHERE DownloadedAt IS NULL ORDER BY DLID DESC", {});
    } else {
        walk("WHERE DownloadedAt IS NULL AND DLID<? ORDER BY DLID DESC", {after->dlid});
    }
}

void TData::ForEachDownloadOf(const std::vector<std::int64_t>& dlids,
                              const std::function<void(const SqlRowView&)>& fn) {
    // One statement of a fixed number of places, kept prepared; a short
    // last block repeats its first number.
    constexpr std::size_t kBlock = 64;
    static const std::string sql = [] {
        std::string text = "SELECT DLID, Downloads.FeedID, EpisodeTitle, EnclosureURL, GUID, DownloadedAt, "
                           "Feeds.Title AS FeedTitle FROM Downloads INNER JOIN Feeds ON "
                           "Feeds.FeedID=Downloads.FeedID WHERE DLID IN (?";
        for (std::size_t i = 1; i < kBlock; ++i)
            text += ",?";
        return text + ")";
    }();
    std::lock_guard lock(m_lock);
    SqlParams params;
    for (std::size_t first = 0; first < dlids.size(); first += kBlock) {
        params.clear();
        for (std::size_t i = 0; i < kBlock; ++i)
            params.emplace_back(first + i < dlids.size() ? dlids[first + i] : dlids[first]);
        m_db->ForEachRow(sql, params, fn);
    }
}

} // namespace lumen
