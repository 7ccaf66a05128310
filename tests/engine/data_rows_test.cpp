// The row walks that fill the lists at start: each row handed over as SQLite
// reads it, columns by position.
#include <gtest/gtest.h>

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

} // namespace
} // namespace lumen
