// The row walks that fill the lists at start: each row handed over as SQLite
// reads it, columns by position.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/engine/data_test_support.h"

namespace lumen {
namespace {

class DataRowsTest : public test::DataTestBase {};

// A pending download choice of 0 ("all") reads apart from none (NULL).
TEST_F(DataRowsTest, FeedsComeInTitleOrderWithTheDefaultIntervalForNone) {
    auto data = Open();
    {
        DataLock lock(*data);
        data->DB().ExecSQL("DELETE FROM Feeds");
        data->DB().ExecSQL(
            "INSERT INTO Feeds (FeedID, Title, URL, RefreshInterval, OnlyNewlyPublished, InitialChoice) "
            "VALUES (4, 'Beta', 'http://h/b', NULL, 'Y', NULL), (9, 'Alpha', 'http://h/a', 0.5, 'N', 0)");
    }
    std::vector<std::string> rows;
    DataLock lock(*data);
    data->ForEachFeed([&](const SqlRowView& row) {
        const std::string choice = row.IsNull(TData::FeedsInitialChoice)
                                       ? "none"
                                       : std::to_string(row.Integer(TData::FeedsInitialChoice));
        rows.push_back(std::to_string(row.Integer(TData::FeedsFeedID)) + "|" +
                       std::string(row.Text(TData::FeedsTitle)) + "|" +
                       std::string(row.Text(TData::FeedsURL)) + "|" +
                       std::to_string(row.Float(TData::FeedsRefreshInterval)) + "|" +
                       std::string(row.Text(TData::FeedsOnlyNewlyPublished)) + "|" + choice);
    });
    EXPECT_EQ(rows, (std::vector<std::string>{"9|Alpha|http://h/a|0.500000|N|0",
                                              "4|Beta|http://h/b|-1.000000|Y|none"}));
}

// Newest recorded first; the downloads of a deleted subscription drop out.
TEST_F(DataRowsTest, DownloadsComeNewestRecordedFirstWithTheirPodcast) {
    auto data = Open();
    const std::int64_t show = data->AddFeed("http://h/show", "Show");
    data->AddDownload(show, "g1", "One", 45000.5, "http://h/1.mp3");
    data->AddDownload(999, "gx", "Orphan", 45001, "http://h/x.mp3");
    data->AddDownload(show, "g2", "Two", 45000.25, "http://h/2.mp3");
    std::vector<std::string> rows;
    DataLock lock(*data);
    data->ForEachDownload([&](const SqlRowView& row) {
        rows.push_back(std::to_string(row.Integer(TData::DownloadsFeedID) == show) + "|" +
                       std::string(row.Text(TData::DownloadsEpisodeTitle)) + "|" +
                       std::string(row.Text(TData::DownloadsEnclosureURL)) + "|" +
                       std::string(row.Text(TData::DownloadsGUID)) + "|" +
                       std::to_string(row.Float(TData::DownloadsDownloadedAt)) + "|" +
                       std::string(row.Text(TData::DownloadsFeedTitle)));
    });
    EXPECT_EQ(rows, (std::vector<std::string>{"1|Two|http://h/2.mp3|g2|45000.250000|Show",
                                              "1|One|http://h/1.mp3|g1|45000.500000|Show"}));
}

// The Downloads list walks the rows' keys a block at a time: whatever the
// block size, the blocks together are every row once, newest date first,
// NULL dates last, the highest DLID first among equal dates (a block may end
// inside a run of equal dates or of NULLs).
TEST_F(DataRowsTest, DownloadKeysWalkEveryRowOnceInTheListsOrderWhateverTheBlock) {
    auto data = Open();
    const std::int64_t show = data->AddFeed("http://h/show", "Show");
    const std::vector<std::optional<double>> dates = {45000.5,      std::nullopt, 45002.0, 45000.5, 45000.5,
                                                      std::nullopt, 0.0,          45002.0, -1.0,    45001.0};
    {
        DataLock lock(*data);
        for (std::size_t i = 0; i < dates.size(); ++i)
            data->DB().ExecSQL(
                "INSERT INTO Downloads (DLID, FeedID, EpisodeTitle, DownloadedAt) VALUES (?, ?, ?, ?)",
                {static_cast<std::int64_t>(i + 1), show, "e" + std::to_string(i + 1),
                 dates[i] ? SqlValue(*dates[i]) : SqlValue()});
    }
    // By date, newest first, then by DLID, highest first; NULL last.
    const std::vector<std::int64_t> expected = {8, 3, 10, 5, 4, 1, 7, 9, 6, 2};
    for (const int block : {1, 2, 3, 4, 7, 100}) {
        std::vector<std::int64_t> walked;
        std::optional<TData::DownloadKey> after;
        for (int step = 0; step < 20; ++step) {
            int got = 0;
            DataLock lock(*data);
            data->ForEachDownloadKey(after, block, [&](const TData::DownloadKey& key) {
                ++got;
                walked.push_back(key.dlid);
                after = key;
                EXPECT_EQ(key.downloadedAt, dates[static_cast<std::size_t>(key.dlid - 1)]) << key.dlid;
            });
            EXPECT_LE(got, block);
            if (got < block)
                break;
        }
        EXPECT_EQ(walked, expected) << "block " << block;
    }
}

// Rows asked for by DLID, in blocks of the statement's fixed size and a short
// last one: each that is there once, the orphan and the unknown ones left out.
TEST_F(DataRowsTest, DownloadsReadByNumberLeaveOutOrphansAndUnknownNumbers) {
    auto data = Open();
    const std::int64_t show = data->AddFeed("http://h/show", "Show");
    std::vector<std::int64_t> ids;
    {
        DataLock lock(*data);
        for (int i = 1; i <= 150; ++i)
            data->DB().ExecSQL("INSERT INTO Downloads (DLID, FeedID, EpisodeTitle) VALUES (?, ?, ?)",
                               {i, i == 70 ? 999 : show, "e" + std::to_string(i)});
    }
    for (int i = 150; i >= 1; --i)
        ids.push_back(i);
    ids.push_back(5000); // no such row
    std::vector<int> seen(151, 0);
    DataLock lock(*data);
    data->ForEachDownloadOf(ids, [&](const SqlRowView& row) {
        const std::int64_t id = row.Integer(TData::DownloadsDLID);
        ASSERT_TRUE(id >= 1 && id <= 150) << id;
        ++seen[static_cast<std::size_t>(id)];
        EXPECT_EQ(row.Text(TData::DownloadsEpisodeTitle), "e" + std::to_string(id));
        EXPECT_EQ(row.Text(TData::DownloadsFeedTitle), "Show");
    });
    for (int i = 1; i <= 150; ++i)
        EXPECT_EQ(seen[static_cast<std::size_t>(i)], i == 70 ? 0 : 1) << i;
}

} // namespace
} // namespace lumen
