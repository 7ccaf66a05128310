#include "engine/rss_watcher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/clock.h"
#include "core/log_sink.h"
#include "core/nw_utils.h"
#include "engine/common_helpers.h"
#include "engine/data.h"
#include "engine/queues.h"
#include "engine/settings_dm.h"
#include "engine/watcher_list.h"
#include "tests/support/captured_log.h"
#include "tests/support/download_recorder.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fake_download.h"
#include "tests/support/free_port.h"
#include "tests/support/loopback_http_server.h"
#include "tests/support/process.h"
#include "tests/support/scoped_http_timeouts.h"
#include "tests/support/sync_pool.h"
#include "tests/support/temp_dir.h"
#include "tests/support/thread_wait.h"

namespace lumen {
namespace {

namespace fs = std::filesystem;

using test::FakeDownload;

using test::DownloadRecorder;

std::string Key(int i) {
    return "g" + std::to_string(i);
}
std::string EnclosureURL(int i) {
    return "http://media.example/show/ep" + std::to_string(i) + ".mp3";
}

// A feed of count items g0..g{count-1}, in document order.
std::string Rss(const std::string& channelTitle, int count) {
    std::string s =
        "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>" + channelTitle + "</title>";
    for (int i = 0; i < count; ++i)
        s += "<item><title>Episode " + std::to_string(i) + "</title><guid>" + Key(i) +
             "</guid><enclosure url=\"" + EnclosureURL(i) + "\" length=\"1000\" type=\"audio/mpeg\"/></item>";
    return s + "</channel></rss>";
}

std::vector<std::string> KeysFromLastToFirst(int count) {
    std::vector<std::string> keys;
    for (int i = count - 1; i >= 0; --i)
        keys.push_back(Key(i));
    return keys;
}

std::size_t FloodReportsOf(const std::shared_ptr<TRSSWatcher>& w, std::vector<std::string>* keys = nullptr) {
    TFloodQueue::Guard guard(FloodQueue());
    std::size_t n = 0;
    for (const auto& report : guard.Items())
        if (report->IsOf(w)) {
            ++n;
            if (keys)
                *keys = report->Keys;
        }
    return n;
}

class WatcherTest : public test::TempDirTest {
protected:
    void SetUp() override {
        IsolateEnvironment();
        fs::create_directories(tmp / "data");
        settings = std::make_unique<TSettingsDM>(tmp / "data");
        settings->DLPathSetting.SetAsString(tmp / "dl");
        SetData(std::make_unique<TData>(Options()));
        feedID = static_cast<int>(Data().AddFeed(FeedURL(), "Stored title"));
        FloodQueue().TakeAll();
        WatcherList().Clear();
    }
    void TearDown() override {
        WatcherList().Clear();
        FloodQueue().TakeAll();
        SetData(nullptr);
        settings.reset();
    }
    virtual DataOptions Options() {
        DataOptions o;
        o.dataFolder = tmp / "data/";
        o.checkerPool = checker;
        o.downloaderPool = downloader;
        return o;
    }

    std::string FeedURL() { return server.Url("/feed.xml"); }
    void Serve(const std::string& rss) { server.ServeBody("/feed.xml", rss, "application/rss+xml"); }
    std::shared_ptr<TRSSWatcher> MakeWatcher(bool newSubscription = false, int id = 0) {
        return TRSSWatcher::Create(FeedURL(), id ? id : feedID, 0, 1.0 / 24, newSubscription, "Stored title",
                                   false);
    }
    std::string DL(const std::string& rest) { return tmp / ("dl/" + rest); }

    test::LoopbackHttpServer server;
    test::ScopedFakeClock clock;
    std::shared_ptr<test::SyncPool> checker = std::make_shared<test::SyncPool>();
    std::shared_ptr<test::SyncPool> downloader = std::make_shared<test::SyncPool>();
    std::unique_ptr<TSettingsDM> settings;
    DownloadRecorder downloads;
    test::CapturedLog log;
    int feedID = 0;
};

// ---- the decision

struct DecisionCase {
    const char* name;
    // Setup
    bool downloadingKey = false;   // a task of the watcher has the item's key
    bool downloadingURL = false;   // a task has the item's address (another key)
    bool downloadingUpper = false; // a task has the key in other case
    bool history = false;
    bool forceDL = false;
    bool forceNoDL = false;
    bool addFileNames = false;
    bool fileKeyInHistory = false;
    bool noDate = false;
    double age = 1; // days before today's midnight (negative: in the future)
    int maxAge = 10;
    bool onlyNew = false;
    double lastPubAge = 0; // the stored last publication date, as days before midnight (-1000: none)
    // Expected
    bool taken;
    bool forced;
    TItemStatus status;
};

TEST_F(WatcherTest, DecisionTable) {
    // clang-format off
    const DecisionCase cases[] = {
        {.name = "downloading by key", .downloadingKey = true, .taken = false, .forced = false,
         .status = kStatusDownloading},
        {.name = "downloading by address", .downloadingURL = true, .taken = false, .forced = false,
         .status = kStatusDownloading},
        {.name = "key compared with case", .downloadingUpper = true, .taken = true, .forced = false,
         .status = kStatusDownloading},
        {.name = "downloading beats forced", .downloadingKey = true, .forceDL = true, .taken = false,
         .forced = false, .status = kStatusDownloading},
        {.name = "forced beats history and age", .history = true, .forceDL = true, .age = 400, .onlyNew = true,
         .lastPubAge = 0, .taken = true, .forced = true, .status = kStatusForced},
        {.name = "both flags: not forced, never wins", .forceDL = true, .forceNoDL = true, .taken = false,
         .forced = false, .status = kStatusAlreadyDone},
        {.name = "in history", .history = true, .taken = false, .forced = false, .status = kStatusAlreadyDone},
        {.name = "never flag without history", .forceNoDL = true, .taken = false, .forced = false,
         .status = kStatusAlreadyDone},
        {.name = "file-name key in history", .addFileNames = true, .fileKeyInHistory = true, .taken = false,
         .forced = false, .status = kStatusAlreadyDone},
        {.name = "file-name key ignored when setting off", .fileKeyInHistory = true, .taken = true,
         .forced = false, .status = kStatusDownloading},
        {.name = "no date passes age and newness", .noDate = true, .maxAge = 10, .onlyNew = true,
         .lastPubAge = -5, .taken = true, .forced = false, .status = kStatusDownloading},
        {.name = "10.25 days fails MaxAge 10", .age = 10.25, .taken = false, .forced = false,
         .status = kStatusTooOld},
        {.name = "10 days passes MaxAge 10", .age = 10, .taken = true, .forced = false,
         .status = kStatusDownloading},
        {.name = "MaxAge 0 is no limit", .age = 5000, .maxAge = 0, .taken = true, .forced = false,
         .status = kStatusDownloading},
        {.name = "future date passes", .age = -3, .maxAge = 1, .taken = true, .forced = false,
         .status = kStatusDownloading},
        {.name = "only new: equal date taken", .age = 2, .onlyNew = true, .lastPubAge = 2, .taken = true,
         .forced = false, .status = kStatusDownloading},
        {.name = "only new: earlier refused", .age = 2, .onlyNew = true, .lastPubAge = 1.5, .taken = false,
         .forced = false, .status = kStatusNewerDone},
        {.name = "too old and older than the newest: the age test comes first", .age = 12, .maxAge = 10,
         .onlyNew = true, .lastPubAge = 1, .taken = false, .forced = false, .status = kStatusTooOld},
        {.name = "only new: no stored date", .age = 2, .onlyNew = true, .lastPubAge = -1000, .taken = true,
         .forced = false, .status = kStatusDownloading},
        {.name = "newer date stored but filter off", .age = 2, .onlyNew = false, .lastPubAge = 1, .taken = true,
         .forced = false, .status = kStatusDownloading},
    };
    // clang-format on
    const double today = std::floor(AppClock().Now());
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A subscription of its own per case: history, flags and dates start empty.
        const int id = static_cast<int>(Data().AddFeed("http://x.example/" + std::to_string(++n), "t"));
        auto w = MakeWatcher(false, id);
        w->OnlyNewlyPublished = c.onlyNew;
        settings->MaxAgeSetting.SetAsInteger(c.maxAge);
        settings->AddFilenamesToHistorySetting.SetAsBoolean(c.addFileNames);

        TRSSItem item;
        item.GUID = "guid-1";
        item.EnclosureURL = "http://media.example/show/ep1.mp3";
        item.PubDate = c.noDate ? 0 : today - c.age;
        if (c.downloadingKey || c.downloadingURL || c.downloadingUpper)
            w->WithDownloads([&](TDownloaderList& list) {
                list.push_back(std::make_shared<FakeDownload>("other", "http://media.example/other.mp3"));
                if (c.downloadingKey)
                    list.push_back(
                        std::make_shared<FakeDownload>("guid-1", "http://elsewhere.example/x.mp3"));
                if (c.downloadingURL)
                    list.push_back(std::make_shared<FakeDownload>("guid-2", item.EnclosureURL));
                if (c.downloadingUpper)
                    list.push_back(
                        std::make_shared<FakeDownload>("GUID-1", "http://media.example/SHOW/ep1.mp3"));
            });
        if (c.history)
            Data().AddHistory(id, "guid-1");
        if (c.fileKeyInHistory)
            Data().AddHistory(id, "//media.example/show/ep1");
        if (c.forceDL || c.forceNoDL)
            Data().DB().ExecSQL("INSERT INTO Flagged (FeedID, GUID, ForceDL, ForceNoDL) VALUES (?, ?, ?, ?)",
                                {std::int64_t{id}, std::string("guid-1"), std::string(c.forceDL ? "Y" : "N"),
                                 std::string(c.forceNoDL ? "Y" : "N")});
        if (c.lastPubAge != -1000)
            Data().SetLastPubDate(id, today - c.lastPubAge);

        bool forced = !c.forced; // must be overwritten
        EXPECT_EQ(w->ShouldDownload(item, forced), c.taken);
        EXPECT_EQ(forced, c.forced);
        EXPECT_EQ(item.Status, StatusTexts().GetText(c.status));
    }
}

TEST_F(WatcherTest, SkipRule) {
    const struct {
        bool history, forceDL, forceNoDL, skipped;
    } cases[] = {
        {false, false, false, false}, {false, true, false, false}, {false, false, true, true},
        {false, true, true, true},    {true, false, false, true},  {true, false, true, true},
        {true, true, false, false},   {true, true, true, true},
    };
    auto w = MakeWatcher();
    int n = 0;
    for (const auto& c : cases) {
        const std::string key = "k" + std::to_string(++n);
        SCOPED_TRACE(key);
        if (c.history)
            Data().AddHistory(feedID, key);
        if (c.forceDL || c.forceNoDL)
            Data().DB().ExecSQL("INSERT INTO Flagged (FeedID, GUID, ForceDL, ForceNoDL) VALUES (?, ?, ?, ?)",
                                {std::int64_t{feedID}, key, std::string(c.forceDL ? "Y" : "N"),
                                 std::string(c.forceNoDL ? "Y" : "N")});
        EXPECT_EQ(w->IsSkipped(key), c.skipped);
    }
    // Another subscription's history does not count.
    Data().AddHistory(feedID + 1000, "elsewhere");
    EXPECT_FALSE(w->IsSkipped("elsewhere"));
}

TEST_F(WatcherTest, InDownloadsMatchesKeyOrAddressExactly) {
    auto w = MakeWatcher();
    EXPECT_FALSE(w->InDownloads("http://a/1.mp3", "k1"));
    w->WithDownloads([](TDownloaderList& list) {
        list.push_back(nullptr);
        list.push_back(std::make_shared<FakeDownload>("bad", "bad", true)); // unreadable: no match
        list.push_back(std::make_shared<FakeDownload>("k1", "http://a/1.mp3"));
    });
    EXPECT_TRUE(w->InDownloads("http://a/1.mp3", "other"));
    EXPECT_TRUE(w->InDownloads("http://other", "k1"));
    EXPECT_FALSE(w->InDownloads("http://A/1.mp3", "K1"));
    EXPECT_FALSE(w->InDownloads("bad", "bad"));
    EXPECT_TRUE(w->HasDownloadKey("k1"));
    EXPECT_FALSE(w->HasDownloadKey("http://a/1.mp3"));
}

TEST(FileNameKey, IsTheAddressWithoutTheExtensionOfItsLastPart) {
    EXPECT_EQ(FileNameKey("http://h/p/ep1.mp3"), "//h/p/ep1");
    EXPECT_EQ(FileNameKey("http://example.com/show/ep"), "//example.com/show/ep");
    EXPECT_EQ(FileNameKey("https://h/a.b/c.tar.gz"), "//h/a.b/c.tar");
    EXPECT_EQ(FileNameKey("http:"), "");
}

// An item without an extension is not marked downloaded by an empty key.
TEST_F(WatcherTest, EmptyFileNameKeyIsNeverRecordedNorTested) {
    settings->AddFilenamesToHistorySetting.SetAsBoolean(true);
    Data().AddHistory(feedID, "");
    auto w = MakeWatcher();
    TRSSItem item;
    item.GUID = "g";
    item.EnclosureURL = "http:";
    bool forced = false;
    EXPECT_TRUE(w->ShouldDownload(item, forced));

    Serve("<rss><channel><title>T</title><item><guid>a</guid><enclosure url=\"http:\"/></item>"
          "<item><guid>b</guid><enclosure url=\"http://h/x.mp3\"/></item></channel></rss>");
    auto fresh = MakeWatcher(true);
    fresh->InitialChoice = 2;
    Data().DB().ExecSQL("DELETE FROM History");
    fresh->CheckFeed();
    DataLock lock(Data());
    TSQLiteTable t = Data().DB().GetTable("SELECT GUID FROM History ORDER BY GUID");
    std::vector<std::string> keys;
    for (; !t.Eof(); t.Next())
        keys.push_back(t.FieldAsString(0));
    EXPECT_EQ(keys, (std::vector<std::string>{"//h/x", "a", "b"}));
}

// ---- the check

TEST_F(WatcherTest, QueuesFromTheDocumentsLastItemFirst) {
    Serve(Rss("My Show", 4));
    Data().AddHistory(feedID, Key(2));
    auto w = MakeWatcher();
    w->CheckFeed();
    EXPECT_EQ(downloads.Keys(), (std::vector<std::string>{Key(3), Key(1), Key(0)}));
    const auto requests = downloads.Requests();
    ASSERT_EQ(requests.size(), 3u);
    const TDownloadRequest& r = requests[0];
    EXPECT_EQ(r.URL, EnclosureURL(3));
    EXPECT_EQ(r.TargetFile, DL("My Show/ep3.mp3"));
    EXPECT_EQ(r.FeedID, feedID);
    EXPECT_EQ(r.FeedTitle, "My Show");
    EXPECT_EQ(r.ItemTitle, "Episode 3");
    EXPECT_EQ(r.EnclosureLength, 1000);
    EXPECT_TRUE(fs::is_directory(DL("My Show")));
    EXPECT_EQ(w->DownloadCount(), 3);
    // The published items carry their decision texts, in document order.
    const auto items = w->Items();
    ASSERT_EQ(items->Count(), 4);
    EXPECT_EQ((*items)[2].Status, "Already downloaded");
    EXPECT_EQ((*items)[3].Status, "Downloading");
    EXPECT_EQ(w->ChannelTitle(), "My Show");
    // A second check finds them downloading and takes nothing again.
    downloads.Clear();
    w->CheckFeed();
    EXPECT_TRUE(downloads.Requests().empty());
}

struct FloodCase {
    const char* name;
    int items, fresh, forced, limit;
    bool newSubscription;
    bool flood;
};

TEST_F(WatcherTest, FloodRule) {
    const FloodCase cases[] = {
        {"30 items, 30 new, limit 10", 30, 30, 0, 10, false, true},
        {"33 items, 11 new, limit 10", 33, 11, 0, 10, false, false},
        {"12 items, 5 new, limit 4", 12, 5, 0, 4, false, true},
        {"12 items, 5 new, limit 5", 12, 5, 0, 5, false, false},
        {"forced items do not count", 30, 5, 20, 4, false, false},
        {"forced items are reported with the flood", 30, 11, 19, 10, false, true},
        {"first check of a new subscription", 30, 30, 0, 1, true, false},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int id = static_cast<int>(Data().AddFeed(FeedURL(), "t" + std::to_string(++n)));
        settings->FloodLimitSetting.SetAsInteger(c.limit);
        Serve(Rss("Show", c.items));
        // Items below fresh are new, the next forced ones are in the history with
        // the always flag, the rest only in the history.
        for (int i = c.fresh; i < c.items; ++i) {
            Data().AddHistory(id, Key(i));
            if (i < c.fresh + c.forced)
                Data().SetFlag(id, Key(i), true);
        }
        auto w = MakeWatcher(c.newSubscription, id);
        downloads.Clear();
        w->CheckFeed();

        std::vector<std::string> expected;
        for (int i = c.items - 1; i >= 0; --i)
            if (c.newSubscription || i < c.fresh + c.forced)
                expected.push_back(Key(i));
        std::vector<std::string> reported;
        if (c.flood) {
            EXPECT_TRUE(downloads.Requests().empty());
            EXPECT_EQ(FloodReportsOf(w, &reported), 1u);
            EXPECT_EQ(reported, expected);
        } else {
            EXPECT_EQ(FloodReportsOf(w), 0u);
            EXPECT_EQ(downloads.Keys(), expected);
        }
        EXPECT_FALSE(w->NewSubscription);
    }
}

TEST_F(WatcherTest, SecondFloodReportReplacesTheFirst) {
    settings->FloodLimitSetting.SetAsInteger(2);
    Serve(Rss("Show", 6));
    auto w = MakeWatcher();
    auto other = MakeWatcher(false, static_cast<int>(Data().AddFeed("http://o.example/", "o")));
    w->CheckFeed();
    other->CheckFeed();
    Serve(Rss("Show", 7));
    w->CheckFeed();

    std::vector<std::string> keys;
    EXPECT_EQ(FloodReportsOf(w, &keys), 1u);
    EXPECT_EQ(keys, KeysFromLastToFirst(7));
    EXPECT_EQ(FloodReportsOf(other), 1u);
    TFloodQueue::Guard guard(FloodQueue());
    ASSERT_EQ(guard.Items().size(), 2u);
    // The replacement goes to the end of the queue.
    EXPECT_TRUE(guard.Items()[1]->IsOf(w));
}

TEST_F(WatcherTest, NewSubscriptionChoices) {
    const struct {
        int choice;
        bool addFileNames;
        std::vector<std::string> queued;
        std::vector<std::string> history;
    } cases[] = {
        {0, true, KeysFromLastToFirst(3), {}},
        {1, false, {Key(0)}, {Key(1), Key(2)}},
        {1, true, {Key(0)}, {"//media.example/show/ep1", "//media.example/show/ep2", Key(1), Key(2)}},
        {2, false, {}, {Key(0), Key(1), Key(2)}},
        {7, false, {}, {Key(0), Key(1), Key(2)}},
    };
    Serve(Rss("Show", 3));
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "choice " << c.choice << " file names " << c.addFileNames);
        const int id = static_cast<int>(Data().AddFeed(FeedURL(), "t"));
        settings->AddFilenamesToHistorySetting.SetAsBoolean(c.addFileNames);
        auto w = MakeWatcher(true, id);
        w->InitialChoice = c.choice;
        downloads.Clear();
        w->CheckFeed();
        EXPECT_EQ(downloads.Keys(), c.queued);
        DataLock lock(Data());
        TSQLiteTable t =
            Data().DB().GetTable("SELECT GUID FROM History WHERE FeedID=? ORDER BY GUID", {std::int64_t{id}});
        std::vector<std::string> history;
        for (; !t.Eof(); t.Next())
            history.push_back(t.FieldAsString(0));
        EXPECT_EQ(history, c.history);
        EXPECT_FALSE(w->NewSubscription);
    }
}

TEST_F(WatcherTest, FailedLoad) {
    const struct {
        const char* name;
        std::string path;
        std::string body;
        std::string error;
        std::vector<std::string> cause; // the fields between the message and the address
    } cases[] = {
        {"server error",
         "/status/500",
         {},
         "Unable to refresh - Unable to read XML/RSS data",
         {"HTTP status 500"}},
        {"not XML", "/feed.xml", "<rss><channel>", "Unable to refresh - ", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.body.empty())
            Serve(c.body);
        auto w = TRSSWatcher::Create(server.Url(c.path), feedID, 0, 1.0 / 24, true, "Stored title", false);
        w->Queued = true;
        log.Clear();
        downloads.Clear();
        w->CheckFeed();
        EXPECT_EQ(w->GetLastError().rfind(c.error, 0), 0u) << w->GetLastError();
        const auto lines = log.Lines();
        ASSERT_EQ(lines.size(), 1u);
        // One line: the message, the cause of a failed fetch, the feed's address.
        std::vector<std::string> line{"Stored title: " + w->GetLastError()};
        line.insert(line.end(), c.cause.begin(), c.cause.end());
        line.push_back(server.Url(c.path));
        EXPECT_EQ(lines[0], line);
        EXPECT_TRUE(downloads.Requests().empty());
        EXPECT_FALSE(w->Queued);
        EXPECT_FALSE(w->Checking);
        // The new subscription's choice waits for a check that reads the feed.
        EXPECT_TRUE(w->NewSubscription);
        EXPECT_EQ(w->LastChecked, AppClock().Now());
        // The next try waits a full interval.
        EXPECT_FALSE(w->CheckIfDue());
    }
}

TEST_F(WatcherTest, ANewSubscriptionKeepsItsChoiceUntilACheckReadsTheFeed) {
    const int id = static_cast<int>(Data().AddFeed(FeedURL(), "t"));
    auto w = MakeWatcher(true, id);
    w->InitialChoice = 2; // none
    const auto historyRows = [&] {
        DataLock lock(Data());
        return Data().DB().GetTableValue("SELECT COUNT(*) FROM History WHERE FeedID=?", {std::int64_t{id}});
    };
    server.Handle("/feed.xml", [](const httplib::Request&, httplib::Response& res) { res.status = 503; });
    w->CheckFeed();
    EXPECT_TRUE(w->NewSubscription);
    Serve("<rss><channel><item>");
    w->CheckFeed();
    EXPECT_TRUE(w->NewSubscription);
    EXPECT_EQ(historyRows(), 0);

    Serve(Rss("Show", 3));
    w->CheckFeed();
    EXPECT_FALSE(w->NewSubscription);
    EXPECT_TRUE(downloads.Requests().empty());
    EXPECT_EQ(historyRows(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(Data().InHistory(id, Key(i))) << i;
    // Declined stays declined.
    w->CheckFeed();
    EXPECT_TRUE(downloads.Requests().empty());
}

// Between checks a watcher keeps what the lists need of each item, not its
// notes or link: those are read from the feed when asked for.
TEST_F(WatcherTest, KeepsTheListedFieldsOfItsItemsWithoutTheirNotes) {
    Serve("<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>Show</title><item><title>One</title>"
          "<link>http://h/page</link><description>" +
          std::string(5000, 'n') +
          "</description><guid>g1</guid><pubDate>Tue, 21 Jun 2005 16:25:00 GMT"
          "</pubDate><enclosure url=\"http://h/1.mp3\" length=\"1234\" type=\"audio/mpeg\"/></item>"
          "</channel></rss>");
    auto w = MakeWatcher();
    w->CheckFeed();
    const auto items = w->Items();
    ASSERT_EQ(items->Count(), 1);
    const TRSSItem item = (*items)[0];
    EXPECT_EQ(item.Title, "One");
    EXPECT_EQ(item.GUID, "g1");
    EXPECT_EQ(item.EnclosureURL, "http://h/1.mp3");
    EXPECT_EQ(item.EnclosureLength, 1234);
    EXPECT_GT(item.PubDate, 0);
    EXPECT_EQ(item.Status, "Published too long ago");
    EXPECT_EQ(item.Description, "");
    EXPECT_EQ(item.Link, "");
}

TEST_F(WatcherTest, FailedLoadKeepsThePreviousItemsAndNamesTheChannel) {
    Serve(Rss("Channel name", 2));
    auto w = MakeWatcher();
    w->CheckFeed();
    const auto before = w->Items();
    server.Handle("/feed.xml", [](const httplib::Request&, httplib::Response& res) { res.status = 404; });
    log.Clear();
    w->CheckFeed();
    EXPECT_EQ(w->Items(), before);
    EXPECT_EQ(w->Items()->Count(), 2);
    const auto lines = log.Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0][0], "Channel name: Unable to refresh - Unable to read XML/RSS data");
}

// "Unable to read XML/RSS data" alone cannot tell a refused connection from a
// 404, nor two feeds of one title apart: the line names the cause and the feed.
TEST_F(WatcherTest, AFailedFetchNamesItsCauseAndTheFeed) {
    server.Handle("/gone.xml", [](const httplib::Request&, httplib::Response& res) { res.status = 404; });
    const std::string refused = "http://127.0.0.1:" + std::to_string(test::FreeLoopbackPort()) + "/feed.xml";
    const std::string gone = server.Url("/gone.xml");
    const std::string withLogin =
        "http://user:secret@127.0.0.1:" + std::to_string(test::FreeLoopbackPort()) + "/private.xml";
    std::vector<std::vector<std::string>> lines;
    for (const std::string& url : {gone, refused, withLogin}) {
        auto w = TRSSWatcher::Create(url, feedID, 0, 1.0 / 24, false, "Same title", false);
        log.Clear();
        w->CheckFeed();
        ASSERT_EQ(log.Lines().size(), 1u) << url;
        lines.push_back(log.Lines()[0]);
    }
    for (const auto& line : lines) {
        ASSERT_EQ(line.size(), 3u);
        EXPECT_EQ(line[0], "Same title: Unable to refresh - Unable to read XML/RSS data");
    }
    EXPECT_EQ(lines[0][1], "HTTP status 404");
    EXPECT_EQ(lines[0][2], gone);
    EXPECT_FALSE(lines[1][1].empty());
    EXPECT_EQ(lines[1][1].find("HTTP status"), std::string::npos) << lines[1][1];
    EXPECT_EQ(lines[1][2], refused);
    // No password reaches the log.
    EXPECT_EQ(lines[2][2].find("secret"), std::string::npos) << lines[2][2];
    EXPECT_NE(lines[2][2].find("/private.xml"), std::string::npos) << lines[2][2];
}

// A database error ends the walk; what was chosen before it is still queued.
TEST_F(WatcherTest, ItemErrorEndsTheWalk) {
    // The walk reads the feed's last publication date at the first dated item
    // that needs it; the forced item before it needs none.
    Serve("<rss><channel><title>Show</title>"
          "<item><guid>g0</guid><pubDate>Tue, 14 Nov 2023 08:00:00 GMT</pubDate>"
          "<enclosure url=\"http://media.example/show/ep0.mp3\"/></item>"
          "<item><guid>g1</guid><pubDate>Mon, 13 Nov 2023 08:00:00 GMT</pubDate>"
          "<enclosure url=\"http://media.example/show/ep1.mp3\"/></item>"
          "<item><guid>g2</guid><enclosure url=\"http://media.example/show/ep2.mp3\"/></item>"
          "</channel></rss>");
    settings->MaxAgeSetting.SetAsInteger(0);
    Data().SetFlag(feedID, Key(2), true);
    Data().DB().ExecSQL("DROP TABLE Feeds");
    auto w = MakeWatcher();
    w->OnlyNewlyPublished = true;
    w->CheckFeed();
    EXPECT_EQ(downloads.Keys(), (std::vector<std::string>{Key(2)}));
    EXPECT_FALSE(w->GetLastError().empty());
    const auto lines = log.Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0][0], "Show: " + w->GetLastError());
    EXPECT_FALSE(w->Checking);
    EXPECT_NE(w->LastChecked, 0.0);
}

std::int64_t HistoryRows(std::int64_t feedID) {
    DataLock lock(Data());
    return Data().DB().GetTableValue("SELECT COUNT(*) FROM History WHERE FeedID=?", {feedID});
}

// A check records its history in one transaction: when writing fails
// half-way, none of it is kept, and the new subscription's choice waits for
// the next check.
TEST_F(WatcherTest, CheckFailingHalfWayKeepsNoHistory) {
    Serve(Rss("Show", 10));
    Data().DB().ExecSQL("CREATE TRIGGER FailHalfWay BEFORE INSERT ON History WHEN NEW.GUID='g4' "
                        "BEGIN SELECT RAISE(ABORT, 'disk full'); END;");
    auto w = MakeWatcher(true);
    w->InitialChoice = 1;
    const std::uint64_t commitsBefore = Data().DB().CommitCount();
    w->CheckFeed();
    EXPECT_EQ(HistoryRows(feedID), 0);
    EXPECT_EQ(Data().DB().CommitCount(), commitsBefore);
    EXPECT_TRUE(downloads.Requests().empty());
    EXPECT_TRUE(w->NewSubscription);
    EXPECT_NE(w->GetLastError().find("disk full"), std::string::npos) << w->GetLastError();
    EXPECT_EQ(log.Lines().size(), 1u);

    Data().DB().ExecSQL("DROP TRIGGER FailHalfWay");
    const std::uint64_t commitsAfterDrop = Data().DB().CommitCount();
    w->CheckFeed();
    EXPECT_EQ(HistoryRows(feedID), 9);
    EXPECT_EQ(downloads.Keys(), (std::vector<std::string>{Key(0)}));
    EXPECT_FALSE(w->NewSubscription);
    EXPECT_EQ(Data().DB().CommitCount(), commitsAfterDrop + 1);
}

// A check on the pool hands its records to the committer and frees its thread
// at once; the check ends (and the feed may be checked again) only when they
// are written, and the next check decides against them.
TEST_F(WatcherTest, APoolCheckEndsWhenItsRecordsAreWrittenAndTheNextCheckSeesThem) {
    Serve(Rss("Show", 3));
    auto w = MakeWatcher(true);
    w->InitialChoice = 1; // the first item only
    Data().Lock();        // the committer cannot write
    EXPECT_TRUE(w->CheckIfDue());
    ASSERT_TRUE(checker->RunOne());
    EXPECT_EQ(HistoryRows(feedID), 0);
    EXPECT_EQ(Data().CommitsWaiting(), 1u);
    EXPECT_TRUE(w->Checking);
    EXPECT_TRUE(w->NewSubscription);
    EXPECT_EQ(w->LastChecked, 0.0);
    EXPECT_FALSE(w->CheckIfDue());
    EXPECT_TRUE(downloads.Requests().empty());

    // A check started meanwhile waits for them: it must not take the first
    // item again as a new subscription's choice. It has had its chance to go
    // on once it sleeps in a wait; it has not fetched the feed then.
    const std::size_t fetched = server.RequestCount();
    std::atomic<pid_t> secondThread{0};
    std::atomic<bool> secondEnded{false};
    std::thread second([&] {
        secondThread = test::CurrentThreadId();
        w->CheckFeed();
        secondEnded = true;
    });
    const auto bound = std::chrono::seconds(10);
    EXPECT_TRUE(test::WaitUntil([&] { return secondThread.load() != 0; }, bound) &&
                test::WaitUntilThreadSleepsIn(secondThread, {SYS_futex}, bound))
        << "the second check never waited";
    EXPECT_FALSE(secondEnded);
    EXPECT_EQ(server.RequestCount(), fetched)
        << "the second check fetched the feed before the first one ended";
    Data().Unlock();
    second.join();

    EXPECT_EQ(HistoryRows(feedID), 2);
    EXPECT_EQ(downloads.Keys(), (std::vector<std::string>{Key(0)}));
    EXPECT_FALSE(w->NewSubscription);
    EXPECT_FALSE(w->Checking);
    const auto items = w->Items();
    ASSERT_EQ(items->Count(), 3);
    EXPECT_EQ((*items)[0].Status, "Downloading");
    EXPECT_EQ((*items)[1].Status, "Already downloaded");
    EXPECT_EQ((*items)[2].Status, "Already downloaded");
}

// A later check refreshes the rows of the items its feed still lists, in one
// transaction; a failure leaves every row as it was and the decision stands.
TEST_F(WatcherTest, LaterCheckRefreshesTheHistoryOfListedItemsAtOnce) {
    settings->AddFilenamesToHistorySetting.SetAsBoolean(true);
    for (int i = 0; i < 4; ++i)
        Data().AddHistory(feedID, Key(i));
    Data().AddHistory(feedID, "//media.example/show/ep1");
    Data().AddHistory(feedID, "gone");
    const DateTime recorded = AppClock().Now();
    const auto addedOf = [&](const std::string& key) {
        DataLock lock(Data());
        TSQLiteTable t = Data().DB().GetTable("SELECT Added FROM History WHERE FeedID=? AND GUID=?",
                                              {std::int64_t{feedID}, key});
        return t.Eof() ? -1.0 : t.FieldAsDouble(0);
    };
    Serve(Rss("Show", 3));
    // Rows refreshed lately are left alone.
    clock.Advance(std::chrono::hours(11));
    auto w = MakeWatcher();
    w->CheckFeed();
    EXPECT_EQ(addedOf(Key(2)), recorded);
    clock.Advance(std::chrono::hours(2));
    Data().DB().ExecSQL("CREATE TRIGGER FailRefresh BEFORE UPDATE ON History WHEN NEW.GUID='g0' "
                        "BEGIN SELECT RAISE(ABORT, 'disk full'); END;");
    w->CheckFeed();
    EXPECT_EQ(addedOf(Key(2)), recorded);
    EXPECT_NE(w->GetLastError().find("disk full"), std::string::npos) << w->GetLastError();

    Data().DB().ExecSQL("DROP TRIGGER FailRefresh");
    const std::uint64_t commitsBefore = Data().DB().CommitCount();
    w->CheckFeed();
    EXPECT_EQ(Data().DB().CommitCount(), commitsBefore + 1);
    for (const std::string& key : {Key(0), Key(1), Key(2), std::string("//media.example/show/ep1")})
        EXPECT_EQ(addedOf(key), AppClock().Now()) << key;
    EXPECT_EQ(addedOf(Key(3)), recorded);
    EXPECT_EQ(addedOf("gone"), recorded);
    EXPECT_EQ(HistoryRows(feedID), 6);
    EXPECT_TRUE(downloads.Requests().empty());
}

// The trim at start keeps the history of every item a feed still lists when
// the limit allows it, and takes the rows of items that left their feeds.
TEST_F(WatcherTest, TrimAtStartNeverMakesListedItemsNew) {
    constexpr int kFeeds = 3;
    const auto feedOf = [](int f, int first, int count) {
        std::string s = "<rss><channel><title>Show " + std::to_string(f) + "</title>";
        for (int i = first + count - 1; i >= first; --i) // newest first
            s += "<item><guid>f" + std::to_string(f) + "-" + std::to_string(i) +
                 "</guid><enclosure url=\"http://media.example/" + std::to_string(f) + "/" +
                 std::to_string(i) + ".mp3\"/></item>";
        return s + "</channel></rss>";
    };
    const auto path = [](int f) { return "/feed" + std::to_string(f) + ".xml"; };
    std::vector<std::int64_t> ids;
    for (int f = 0; f < kFeeds; ++f) {
        server.ServeBody(path(f), feedOf(f, 0, 50), "application/rss+xml");
        ids.push_back(Data().AddFeed(server.Url(path(f)), "t"));
    }
    const auto check = [&](bool newSubscription) {
        for (int f = 0; f < kFeeds; ++f) {
            auto w = TRSSWatcher::Create(server.Url(path(f)), static_cast<int>(ids[f]), 0, 1.0 / 24,
                                         newSubscription, "t", false);
            w->InitialChoice = 2; // download nothing
            w->CheckFeed();
            EXPECT_TRUE(w->GetLastError().empty()) << w->GetLastError();
        }
    };
    check(true);
    // A day later each feed lists its 30 newest items only.
    clock.Advance(std::chrono::hours(24));
    for (int f = 0; f < kFeeds; ++f)
        server.ServeBody(path(f), feedOf(f, 20, 30), "application/rss+xml");
    check(false);

    // A restart with the limit at 100 trims 50 of the 150 rows.
    SetData(nullptr);
    DataOptions options = Options();
    options.historyLimit = 100;
    SetData(std::make_unique<TData>(options));
    check(false);
    EXPECT_TRUE(downloads.Requests().empty());
    EXPECT_EQ(FloodQueue().TakeAll().size(), 0u);

    DataLock lock(Data());
    EXPECT_EQ(Data().DB().GetTableValue("SELECT COUNT(*) FROM History"), 100);
    for (int f = 0; f < kFeeds; ++f) {
        SCOPED_TRACE(f);
        TSQLiteTable t = Data().DB().GetTable("SELECT GUID FROM History WHERE FeedID=?", {ids[f]});
        std::set<std::string> kept;
        for (; !t.Eof(); t.Next())
            kept.insert(t.FieldAsString(0));
        for (int i = 20; i < 50; ++i)
            EXPECT_TRUE(kept.count("f" + std::to_string(f) + "-" + std::to_string(i))) << i;
    }
}

TEST_F(WatcherTest, DownloadPathsStayBelowTheDownloadFolder) {
    const std::string long300(300, 'x');
    const struct {
        std::string channel;
        bool oneFolder;
        std::string folder; // below dl/
    } cases[] = {
        {"My Show", false, "My Show"},
        {"..", false, "_"},
        {"", false, "_"},
        {".", false, "_"},
        {"a/b", false, "a_b"},
        {"..\\..\\etc", false, ".._.._etc"},
        {long300, false, std::string(kSafeNameMaxBytes, 'x')},
        {"..", true, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.channel.substr(0, 20) + (c.oneFolder ? " one folder" : ""));
        settings->DownloadsInOneFolderSetting.SetAsBoolean(c.oneFolder);
        Serve("<rss><channel><title>" + c.channel + "</title><item><guid>g</guid><enclosure url=\"" +
              "http://h/../../..\"/></item><item><guid>h</guid><enclosure url=\"http://h/ep.mp3\"/></item>"
              "</channel></rss>");
        const int id = static_cast<int>(Data().AddFeed(FeedURL(), "t"));
        auto w = MakeWatcher(false, id);
        downloads.Clear();
        w->CheckFeed();
        const auto requests = downloads.Requests();
        ASSERT_EQ(requests.size(), 2u);
        const std::string folder = c.folder.empty() ? tmp / "dl" : DL(c.folder);
        EXPECT_EQ(requests[0].TargetFile, folder + "/ep.mp3");
        EXPECT_EQ(requests[1].TargetFile, folder + "/_");
        for (const auto& r : requests)
            EXPECT_TRUE(IsPathBelow(tmp / "dl", r.TargetFile)) << r.TargetFile;
        EXPECT_TRUE(fs::is_directory(folder));
    }
}

// A download that cannot be planned is logged and stops the queueing; the
// check still ends normally, and the items not queued stay out of the history.
TEST_F(WatcherTest, QueueErrorIsLoggedAndEndsTheQueueing) {
    const std::string blocker = tmp.WriteFile("blocker", "a file where a folder should be");
    const struct {
        const char* name;
        std::string downloadPath;
        std::string error;
    } cases[] = {
        {"no download folder", "", "No download folder is set"},
        {"folder cannot be made", blocker + "/dl", "Unable to create the folder " + blocker + "/dl/Show"},
    };
    Serve(Rss("Show", 2));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        settings->DLPathSetting.SetAsString(c.downloadPath);
        const int id = static_cast<int>(Data().AddFeed(FeedURL(), "t"));
        auto w = MakeWatcher(false, id);
        log.Clear();
        downloads.Clear();
        w->CheckFeed();
        EXPECT_TRUE(downloads.Requests().empty());
        EXPECT_EQ(w->GetLastError(), c.error);
        EXPECT_EQ(log.Lines(), (std::vector<std::vector<std::string>>{{"Show: " + c.error}}));
        EXPECT_FALSE(w->Checking);
        EXPECT_EQ(w->LastChecked, AppClock().Now());
        EXPECT_FALSE(Data().InHistory(id, Key(0)));
    }
}

// An enclosure address longer than its bound is never cut and fetched (the
// cut address names another file): the item is skipped, on every check and
// for a new subscription that takes all, with one log line per check that
// names the feed, not the address.
TEST_F(WatcherTest, AnEnclosureAddressOverItsBoundIsNeverCutAndFetched) {
    // "&end=1" in the document; cut, it would be another address.
    const std::string longURL = EnclosureURL(1) + "?p=" + std::string(kFeedFieldMaxBytes, 'p') + "&amp;end=1";
    std::string rss = Rss("My Show", 3);
    const std::size_t at = rss.find(EnclosureURL(1));
    rss.replace(at, EnclosureURL(1).size(), longURL);
    Serve(rss);
    const std::string logLine = "Feed " + FeedURL() +
                                ": items skipped, their enclosure address is longer than " +
                                std::to_string(kFeedFieldMaxBytes) + " bytes: 1";
    for (const bool newSubscription : {false, true}) {
        SCOPED_TRACE(newSubscription);
        downloads.Clear();
        log.Clear();
        auto w = MakeWatcher(newSubscription);
        w->CheckFeed();
        EXPECT_EQ(downloads.Keys(), (std::vector<std::string>{Key(2), Key(0)}));
        for (const TDownloadRequest& r : downloads.Requests())
            EXPECT_TRUE(r.URL == EnclosureURL(0) || r.URL == EnclosureURL(2)) << r.URL.substr(0, 100);
        // Not listed, so no action of the episodes list can take it either.
        ASSERT_EQ(w->Items()->Count(), 2);
        EXPECT_EQ(w->Items()->ItemKey(0), Key(0));
        EXPECT_EQ(w->Items()->ItemKey(1), Key(2));
        EXPECT_EQ(log.JoinedLines(), std::vector<std::string>{logLine});
        WatcherList().Clear();
    }
}

TEST_F(WatcherTest, QueueDownloadSkipsItemsWithoutEnclosure) {
    auto w = MakeWatcher();
    TRSSItem item;
    item.GUID = "g";
    w->QueueDownload(item);
    EXPECT_TRUE(downloads.Requests().empty());
    EXPECT_EQ(w->DownloadCount(), 0);
}

// ---- schedule

TEST_F(WatcherTest, CheckIfDueSubmitsOnceUntilTheCheckHasRun) {
    Serve(Rss("Show", 1));
    auto w = MakeWatcher();
    w->RefreshInterval = 1.0 / 24;
    EXPECT_TRUE(w->CheckIfDue()); // LastChecked 0: due at once
    EXPECT_TRUE(w->Queued);
    EXPECT_FALSE(w->CheckIfDue()); // queued
    EXPECT_EQ(checker->Pending(), 1u);

    ASSERT_TRUE(checker->RunOne());
    EXPECT_FALSE(w->Queued);
    EXPECT_FALSE(w->Checking);
    EXPECT_EQ(w->LastChecked, AppClock().Now());
    EXPECT_FALSE(w->CheckIfDue());

    clock.Advance(std::chrono::minutes(59));
    EXPECT_FALSE(w->CheckIfDue());
    clock.Advance(std::chrono::minutes(2));
    EXPECT_TRUE(w->CheckIfDue());
    ASSERT_TRUE(checker->RunOne());

    // While a check runs nothing is submitted, even when forced.
    w->LastChecked = 0;
    w->Checking = true;
    EXPECT_FALSE(w->CheckIfDue());
    w->Checking = false;
    EXPECT_TRUE(w->CheckIfDue());
    EXPECT_EQ(checker->Submitted(), 3);
}

TEST_F(WatcherTest, IntervalOfZeroChecksAtMostOnceAMinute) {
    for (double interval : {0.0, -1.0}) {
        auto w = MakeWatcher();
        w->RefreshInterval = interval;
        w->LastChecked = AppClock().Now();
        EXPECT_FALSE(w->CheckIfDue());
        clock.Advance(std::chrono::seconds(59));
        EXPECT_FALSE(w->CheckIfDue());
        clock.Advance(std::chrono::seconds(2));
        EXPECT_TRUE(w->CheckIfDue());
    }
}

TEST_F(WatcherTest, RemovedWatcherLivesUntilItsCheckHasRun) {
    Serve(Rss("Show", 1));
    auto w = MakeWatcher();
    WatcherList().Add(w);
    std::weak_ptr<TRSSWatcher> weak = w;
    EXPECT_EQ(WatcherList().CheckAllIfDue(), 1);
    EXPECT_EQ(WatcherList().RemoveByFeedID(feedID), w);
    w.reset();
    EXPECT_EQ(WatcherList().Count(), 0);
    EXPECT_FALSE(weak.expired()); // the queued check holds it
    ASSERT_TRUE(checker->RunOne());
    EXPECT_TRUE(weak.expired());
    EXPECT_EQ(downloads.Keys(), (std::vector<std::string>{Key(0)}));
}

// ---- the list

TEST_F(WatcherTest, ListFindsCountsAndVisitsInOrder) {
    auto& list = WatcherList();
    auto a = MakeWatcher(false, 11);
    auto b = MakeWatcher(false, 12);
    auto c = TRSSWatcher::Create("http://c.example/feed", 13, 0, 1, false, "C", false);
    list.Add(a);
    list.Add(b);
    list.Add(c);
    EXPECT_EQ(list.FindByFeedID(12), b);
    EXPECT_EQ(list.FindByFeedID(99), nullptr);
    EXPECT_EQ(list.FindByURL("http://c.example/feed"), c);
    EXPECT_EQ(list.FindByURL("http://C.example/feed"), nullptr);

    std::vector<int> visited;
    list.ForEachHost([&](IDownloadHost& h) {
        visited.push_back(h.HostFeedID());
        return h.HostFeedID() != 12;
    });
    EXPECT_EQ(visited, (std::vector<int>{11, 12}));

    a->Checking = true;
    b->Queued = true;
    c->LastChecked = 100;
    c->RefreshInterval = 0.5;
    TWatcherActivity activity = list.Activity(1000);
    EXPECT_EQ(activity.checking, 1);
    EXPECT_EQ(activity.queued, 1);
    EXPECT_EQ(activity.nextCheck, 100.5);
    EXPECT_EQ(list.Activity(50).nextCheck, 50);
    a->Checking = false;
    b->Queued = false;

    EXPECT_TRUE(list.Remove(b));
    EXPECT_FALSE(list.Remove(b));
    EXPECT_EQ(list.Count(), 2);
    EXPECT_EQ(list.Items(), (std::vector<std::shared_ptr<TRSSWatcher>>{a, c}));
}

TEST_F(WatcherTest, LoadWatchersFromTheFeedsTable) {
    settings->DefaultRefreshIntervalHoursSetting.SetAsInteger(3);
    const int specific = static_cast<int>(Data().AddFeed("http://b.example/", "B title"));
    Data().UpdateFeed(specific, "http://b.example/", 0.5, true, "B title");
    auto& list = WatcherList();
    const auto added = LoadWatchers(list, Data());
    // Ordered by title: "B title", "Stored title".
    ASSERT_EQ(added.size(), 2u);
    EXPECT_EQ(list.Items(), added);
    EXPECT_EQ(added[0]->FeedID, specific);
    EXPECT_EQ(added[0]->GetURL(), "http://b.example/");
    EXPECT_EQ(added[0]->RefreshInterval, 0.5);
    EXPECT_TRUE(added[0]->OnlyNewlyPublished);
    EXPECT_EQ(added[1]->FeedID, feedID);
    EXPECT_EQ(added[1]->GetTitle(), "Stored title");
    EXPECT_EQ(added[1]->RefreshInterval, 3.0 / 24);
    for (const auto& w : added) {
        EXPECT_FALSE(w->NewSubscription);
        EXPECT_FALSE(w->Queued);
        EXPECT_EQ(w->LastChecked, 0.0);
        EXPECT_EQ(w->InitialChoice, 0);
    }
}

TEST_F(WatcherTest, RetryPassUsesTheWatcherList) {
    settings->RetryDownloadsAfterSecondsSetting.SetAsInteger(60);
    auto w = MakeWatcher();
    WatcherList().Add(w);
    auto record = [&](const std::string& key, std::uint32_t tick) {
        FailedDownloadsQueue().AddLocked(std::make_unique<TFailedDownload>(
            TDownloadRequest{"http://h/" + key + ".mp3", DL("Show/" + key + ".mp3"), key, 0, feedID, "Show",
                             "Item", 10},
            tick));
    };
    w->StartDownload(TDownloadRequest{"http://h/queued.mp3", "", "queued", 0, feedID, "", "", 0});
    record("due", 1000);
    record("queued", 1000);
    record("later", 30000);
    downloads.Clear();
    RetryFailedDownloads(61000);
    EXPECT_EQ(downloads.Keys(), (std::vector<std::string>{"due"}));
    EXPECT_TRUE(w->HasDownloadKey("due"));
    const auto left = FailedDownloadsQueue().TakeAll();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0]->Request.Key, "later");
}

// ---- end to end: a real database and thread pools, a feed on the loopback server

class WatcherEndToEndTest : public WatcherTest {
protected:
    DataOptions Options() override {
        DataOptions o;
        o.dataFolder = tmp / "data/";
        o.checkers = 2;
        o.downloaders = 1;
        return o;
    }
};

TEST_F(WatcherEndToEndTest, WholeCheck) {
    // Five items: one seen before, one flagged never, one too old, two new.
    Serve("<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>Loop Show</title>"
          "<item><title>Newest</title><guid>n1</guid><pubDate>Tue, 14 Nov 2023 08:00:00 GMT</pubDate>"
          "<enclosure url=\"http://media.example/n1.mp3\" length=\"5\"/></item>"
          "<item><title>Seen</title><guid>s1</guid><enclosure url=\"http://media.example/s1.mp3\"/></item>"
          "<item><title>Never</title><guid>x1</guid><enclosure url=\"http://media.example/x1.mp3\"/></item>"
          "<item><title>Old</title><guid>o1</guid><pubDate>Mon, 01 Jan 2001 10:00:00 GMT</pubDate>"
          "<enclosure url=\"http://media.example/o1.mp3\"/></item>"
          "<item><title>Undated</title><guid>u1</guid><enclosure url=\"http://media.example/u1.mp3\"/></item>"
          "</channel></rss>");
    Data().AddHistory(feedID, "s1");
    Data().SetFlag(feedID, "x1", false);
    LoadWatchers(WatcherList(), Data());
    auto w = WatcherList().FindByFeedID(feedID);
    ASSERT_TRUE(w);
    w->SetURL(FeedURL());
    for (const auto& other : WatcherList().Items())
        if (other != w)
            other->LastChecked = AppClock().Now(); // only this one is due

    EXPECT_EQ(WatcherList().CheckAllIfDue(), 1);
    ASSERT_TRUE(test::WaitUntil([&] { return w->LastChecked != 0.0 && !w->Checking && !w->Queued; },
                                std::chrono::seconds(30)));

    EXPECT_EQ(downloads.Keys(), (std::vector<std::string>{"u1", "n1"}));
    const auto requests = downloads.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].TargetFile, DL("Loop Show/n1.mp3"));
    EXPECT_EQ(requests[1].ItemTitle, "Newest");
    EXPECT_EQ(requests[1].EnclosureLength, 5);
    EXPECT_GT(requests[1].PubDate, 0.0);
    EXPECT_TRUE(fs::is_directory(DL("Loop Show")));
    EXPECT_EQ(w->DownloadCount(), 2);
    EXPECT_TRUE(w->GetLastError().empty());

    const auto items = w->Items();
    ASSERT_EQ(items->Count(), 5);
    const std::vector<std::string> statuses = {"Downloading", "Already downloaded", "Already downloaded",
                                               "Published too long ago", "Downloading"};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ((*items)[i].Status, statuses[static_cast<std::size_t>(i)]) << i;
    EXPECT_TRUE(log.Lines().empty());
    EXPECT_EQ(WatcherList().Activity(1e9).checking, 0);
}

// Checks that end together share commits; a check whose records fail keeps
// nothing and stays a new subscription, and the others keep theirs.
TEST_F(WatcherEndToEndTest, ChecksEndingTogetherShareCommitsButNotFailures) {
    constexpr int kFeeds = 8;
    constexpr int kItems = 20;
    const auto path = [](int f) { return "/feed" + std::to_string(f) + ".xml"; };
    std::vector<std::shared_ptr<TRSSWatcher>> watchers;
    for (int f = 0; f < kFeeds; ++f) {
        std::string rss = "<rss><channel><title>Show</title>";
        for (int i = 0; i < kItems; ++i)
            rss += "<item><guid>f" + std::to_string(f) + "-" + std::to_string(i) +
                   "</guid><enclosure url=\"http://media.example/" + std::to_string(f) + "/" +
                   std::to_string(i) + ".mp3\"/></item>";
        server.ServeBody(path(f), rss + "</channel></rss>", "application/rss+xml");
        const auto id = static_cast<int>(Data().AddFeed(server.Url(path(f)), "t"));
        auto w = TRSSWatcher::Create(server.Url(path(f)), id, 0, 1.0 / 24, true, "t", false);
        w->InitialChoice = 2;
        watchers.push_back(w);
        WatcherList().Add(w);
    }
    Data().DB().ExecSQL("CREATE TRIGGER FailOne BEFORE INSERT ON History WHEN NEW.GUID='f3-10' "
                        "BEGIN SELECT RAISE(ABORT, 'disk full'); END;");
    const std::uint64_t commitsBefore = Data().DB().CommitCount();
    // While the database is busy every check hands its records over and its
    // pool thread goes on; they all wait for one round.
    Data().Lock();
    EXPECT_EQ(WatcherList().CheckAllIfDue(), kFeeds);
    const bool allHandedOver =
        test::WaitUntil([&] { return Data().CommitsWaiting() == static_cast<std::size_t>(kFeeds); },
                        std::chrono::seconds(30));
    Data().Unlock();
    ASSERT_TRUE(allHandedOver);
    ASSERT_TRUE(test::WaitUntil(
        [&] {
            for (const auto& w : watchers)
                if (w->Queued || w->Checking || w->LastChecked == 0.0)
                    return false;
            return true;
        },
        std::chrono::seconds(30)));
    EXPECT_EQ(Data().DB().CommitCount() - commitsBefore, 1u);
    for (int f = 0; f < kFeeds; ++f) {
        SCOPED_TRACE(f);
        EXPECT_EQ(HistoryRows(watchers[f]->FeedID), f == 3 ? 0 : kItems);
        EXPECT_EQ(watchers[f]->NewSubscription.load(), f == 3);
    }
    EXPECT_TRUE(downloads.Requests().empty());
}

// Servers that send their feeds one byte every half second hold the two
// checker threads only until the check's time bound: each check fails with
// the timeout as its logged cause, and the threads then take the next check.
TEST_F(WatcherEndToEndTest, ATricklingFeedEndsItsCheckAtTheBoundAndFreesTheThread) {
    using namespace std::chrono_literals;
    const test::ScopedHttpTimeouts bounds({5, 5, /*documentSeconds*/ 2, /*probeSeconds*/ 1});
    std::vector<std::shared_ptr<TRSSWatcher>> slow;
    for (const char* path : {"/slow1.xml", "/slow2.xml"}) {
        server.ServeTrickled(path, Rss("Slow", 3), "application/rss+xml", 1, 500ms);
        const auto id = static_cast<int>(Data().AddFeed(server.Url(path), "Slow"));
        slow.push_back(TRSSWatcher::Create(server.Url(path), id, 0, 1.0 / 24, false, "Slow", false));
        WatcherList().Add(slow.back());
    }
    Serve(Rss("Show", 3));
    auto fine = MakeWatcher();
    WatcherList().Add(fine); // queued behind the slow ones: both threads are busy
    const auto ended = [](const std::shared_ptr<TRSSWatcher>& w) {
        return w->LastChecked != 0.0 && !w->Checking && !w->Queued;
    };
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(WatcherList().CheckAllIfDue(), 3);
    const bool allEnded =
        test::WaitUntil([&] { return ended(slow[0]) && ended(slow[1]) && ended(fine); }, 12s);
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_TRUE(allEnded) << "the checks still run after 12 s";
    EXPECT_GE(took, 2s);
    EXPECT_LT(took, 8s);
    for (const auto& w : slow) {
        EXPECT_NE(w->GetLastError().find("Unable to read XML/RSS data"), std::string::npos)
            << w->GetLastError();
        EXPECT_EQ(w->Items()->Count(), 0);
    }
    EXPECT_TRUE(fine->GetLastError().empty()) << fine->GetLastError();
    EXPECT_EQ(fine->Items()->Count(), 3);
    int timeouts = 0;
    for (const auto& line : log.Lines())
        if (line.size() == 3 && line[0] == "Slow: Unable to refresh - Unable to read XML/RSS data" &&
            line[1].find("Timed out after 2 seconds") != std::string::npos)
            ++timeouts;
    EXPECT_EQ(timeouts, 2);
    EXPECT_EQ(WatcherList().Activity(1e9).checking, 0);
}

// The main thread keeps reading the published items and the downloads while
// checks of the same watcher replace them on pool threads.
TEST_F(WatcherEndToEndTest, MainThreadReadsWhileChecksRun) {
    settings->FloodLimitSetting.SetAsInteger(100);
    Serve(Rss("Show", 20));
    auto w = MakeWatcher();
    WatcherList().Add(w);
    for (int round = 0; round < 20; ++round) {
        w->LastChecked = 0;
        EXPECT_EQ(WatcherList().CheckAllIfDue(), 1);
        // Every snapshot read meanwhile is whole: no list (before the first
        // check has published one) or all 20 items, each with its decision
        // text; downloads whose keys read, never more than the items.
        int torn = 0;
        do {
            const auto items = w->Items();
            if (items->Count() != 0 && items->Count() != 20)
                ++torn;
            for (const auto& item : *items)
                torn += item.Status.empty() ? 1 : 0;
            const auto downloadsNow = w->DownloadsSnapshot();
            if (downloadsNow.size() > 20)
                ++torn;
            for (const auto& d : downloadsNow)
                torn += d->DownloadKey().rfind("g", 0) == 0 ? 0 : 1;
            WatcherList().Activity(1e9);
        } while (w->Queued || w->Checking);
        EXPECT_EQ(torn, 0) << "round " << round;
        EXPECT_EQ(w->Items()->Count(), 20) << "round " << round;
        EXPECT_EQ(w->DownloadsSnapshot().size(), 20u) << "round " << round;
    }
    // Every item was queued once; later checks found them all downloading.
    EXPECT_EQ(downloads.Keys(), KeysFromLastToFirst(20));
    for (const auto& item : *w->Items())
        EXPECT_EQ(item.Status, "Downloading");
}

} // namespace
} // namespace lumen
