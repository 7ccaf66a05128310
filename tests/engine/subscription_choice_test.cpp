// A new subscription's download choice and the episodes it chose survive every
// stop: a kill right after subscribing, an orderly stop while the first check
// still waits in the pool, kills at random moments during the first checks of
// many subscriptions, and a stop in the middle of the chosen downloads. Each
// next start is checked against what the user chose.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "core/nw_utils.h"
#include "engine/downloader.h"
#include "engine/engine_subscriptions.h"
#include "engine/queues.h"
#include "engine/rss_watcher.h"
#include "engine/settings_dm.h"
#include "engine/watcher_list.h"
#include "platform/crash_point.h"
#include "tests/engine/data_test_support.h"
#include "tests/support/captured_log.h"
#include "tests/support/download_recorder.h"
#include "tests/support/fake_download.h"
#include "tests/support/loopback_http_server.h"
#include "tests/support/process.h"
#include "tests/support/recent_date.h"

namespace lumen {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kOldDate = "Mon, 01 Jan 2001 00:00:00 GMT";

std::string Key(int feed, int item) {
    return "f" + std::to_string(feed) + "-g" + std::to_string(item);
}

// A feed of count items, the newest first; the first `recent` items are dated
// an hour ago, the others long ago (too old for the age limit): a subscription
// taken for an old one would download the recent ones, fewer than the flood limit.
std::string FeedDocument(int feed, int count, int recent, const std::string& mediaBase) {
    std::string s = "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>Show " +
                    std::to_string(feed) + "</title>";
    const std::string fresh = test::RecentRfc822Date();
    for (int i = 0; i < count; ++i)
        s += "<item><title>Episode " + std::to_string(i) + "</title><guid>" + Key(feed, i) +
             "</guid><pubDate>" + (i < recent ? fresh : std::string(kOldDate)) +
             "</pubDate><enclosure url=\"" + mediaBase + "/ep" + std::to_string(i) +
             ".mp3\" length=\"5000\" type=\"audio/mpeg\"/></item>";
    return s + "</channel></rss>";
}

std::string FeedURL(int feed) {
    return "http://feeds.example/show" + std::to_string(feed) + ".xml";
}

using test::DownloadRecorder;

class SubscriptionChoiceTest : public test::DataTestBase {
protected:
    void SetUp() override {
        DataTestBase::SetUp();
        settings = std::make_unique<TSettingsDM>(DataFolder());
        settings->DLPathSetting.SetAsString(tmp / "dl");
        settings->MoverDoMoveSetting.SetAsBoolean(false);
        FloodQueue().TakeAll();
    }
    void TearDown() override {
        watchers.Clear();
        SetData(nullptr);
        SetNewDownloadFactory({});
        FloodQueue().TakeAll();
        NewFilesQueue().TakeAll();
        FailedDownloadsQueue().TakeAll();
    }

    // The database as a start opens it, with the watchers of its Feeds rows.
    void StartAgain() {
        watchers.Clear();
        SetData(nullptr);
        // A stop shut the pools down: the next start has new ones.
        checker = std::make_shared<test::SyncPool>();
        downloader = std::make_shared<test::SyncPool>();
        SetData(std::make_unique<TData>(Options()));
        LoadWatchers(watchers, Data());
    }
    EngineSubscriptions Service() {
        SubscriptionsDeps deps(Data(), watchers);
        deps.defaultInterval = [] { return 1.0; };
        return EngineSubscriptions(deps);
    }
    static NewSubscription Sub(int feed, int choice) {
        return NewSubscription{FeedURL(feed), "Show " + std::to_string(feed), -1, false, choice, false};
    }
    static SqlValue StoredChoice(const std::string& url) {
        DataLock lock(Data());
        TSQLiteTable t = Data().DB().GetTable("SELECT InitialChoice FROM Feeds WHERE URL=?", {url});
        return t.Eof() ? SqlValue(std::string("<none>")) : t.Field(0);
    }

    // The child of a kill trial: subscribes the feeds of its own server and
    // checks them until the kill drawn for it comes.
    template <class ChoiceOf>
    void RunKilledChild(std::chrono::microseconds delay, int feeds, int items, int recent,
                        ChoiceOf choiceOf) {
        test::LoopbackHttpServer server;
        for (int feed = 0; feed < feeds; ++feed)
            server.ServeBody("/show" + std::to_string(feed) + ".xml",
                             FeedDocument(feed, items, recent, "http://media.example"),
                             "application/rss+xml");
        DataOptions o = Options();
        o.checkerPool = NewCheckerPool(5);
        SetData(std::make_unique<TData>(o));
        SetNewDownloadFactory(
            [](const TDownloadRequest& r) { return std::make_shared<test::FakeDownload>(r.Key, r.URL); });
        std::vector<NewSubscription> selection;
        for (int feed = 0; feed < feeds; ++feed)
            selection.push_back(NewSubscription{server.Url("/show" + std::to_string(feed) + ".xml"), "Show",
                                                -1, false, choiceOf(feed), false});
        std::thread([delay] {
            std::this_thread::sleep_for(delay);
            ::kill(::getpid(), SIGKILL);
        }).detach();
        Service().AddMany(selection);
        for (;;) {
            watchers.CheckAllIfDue();
            std::this_thread::sleep_for(5ms);
        }
    }

    std::unique_ptr<TSettingsDM> settings;
    TRSSWatcherList watchers;
    test::CapturedLog log;
};

// ---- the choice is stored with the subscription

TEST_F(SubscriptionChoiceTest, AKillRightAfterSubscribingKeepsTheChoiceForTheNextStart) {
    // Subscribed with "Don't download anything"; the program ends before the
    // first check has written anything.
    ASSERT_TRUE(test::KilledAtCrashPoint("subscriptions-added", [&] {
        SetData(std::make_unique<TData>(Options()));
        Service().Add(Sub(1, 2));
    }));
    StartAgain();
    const auto w = watchers.FindByURL(FeedURL(1));
    ASSERT_TRUE(w);
    EXPECT_TRUE(w->NewSubscription);
    EXPECT_EQ(w->InitialChoice, 2);

    DownloadRecorder downloads;
    w->CheckDocument(FeedDocument(1, 100, 5, "http://media.example"));
    EXPECT_TRUE(downloads.Keys().empty());
    EXPECT_FALSE(w->NewSubscription);
    EXPECT_TRUE(StoredChoice(FeedURL(1)).IsNull()) << "the first check ends the choice";
    EXPECT_EQ(Count(Data(), "History"), 100);

    // And the start after that decides as for any old subscription: nothing new.
    StartAgain();
    const auto again = watchers.FindByURL(FeedURL(1));
    EXPECT_FALSE(again->NewSubscription);
    again->CheckDocument(FeedDocument(1, 100, 5, "http://media.example"));
    EXPECT_TRUE(downloads.Keys().empty());
}

TEST_F(SubscriptionChoiceTest, AnOrderlyStopWhileTheFirstCheckWaitsKeepsEachChoice) {
    SetData(std::make_unique<TData>(Options()));
    {
        EngineSubscriptions subs = Service();
        subs.AddMany({Sub(1, 2), Sub(2, 1), Sub(3, 0)});
    }
    // The checks are submitted, but the pool never runs them: the stop drops them.
    EXPECT_EQ(watchers.CheckAllIfDue(), 3);
    Data().CloseAndBackup();
    EXPECT_EQ(checker->RunAll(), 0);

    StartAgain();
    DownloadRecorder downloads;
    const std::map<int, std::vector<std::string>> expected = {
        {1, {}},
        {2, {Key(2, 0)}},
        {3, {Key(3, 2), Key(3, 1), Key(3, 0)}},
    };
    for (const auto& [feed, keys] : expected) {
        SCOPED_TRACE(feed);
        const auto w = watchers.FindByURL(FeedURL(feed));
        ASSERT_TRUE(w);
        EXPECT_TRUE(w->NewSubscription);
        const auto before = downloads.Keys().size();
        w->CheckDocument(FeedDocument(feed, feed == 3 ? 3 : 100, feed == 3 ? 3 : 5, "http://media.example"));
        const auto all = downloads.Keys();
        EXPECT_EQ(std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(before), all.end()),
                  keys);
    }
}

// Kills at random moments while 50 new subscriptions have their first checks:
// the next start downloads nothing the user declined. The seed is fixed; the
// number of trials comes from LUMEN_FIRST_CHECK_KILLS (scripts/first-check-kills.sh
// runs the full hundred).
TEST_F(SubscriptionChoiceTest, KillsDuringTheFirstChecksNeverDownloadWhatWasDeclined) {
    constexpr int kFeeds = 50;
    constexpr int kItems = 100;
    constexpr int kRecent = 5;
    int trials = 6;
    if (const char* n = std::getenv("LUMEN_FIRST_CHECK_KILLS"))
        trials = std::max(1, std::atoi(n));
    std::mt19937 random(20240611);
    // Feeds of even number decline everything, of odd number take the latest only.
    const auto choiceOf = [](int feed) { return feed % 2 == 0 ? 2 : 1; };
    int killed = 0;
    int pending = 0;
    for (int trial = 0; trial < trials; ++trial) {
        SCOPED_TRACE(trial);
        fs::remove_all(DataFolder());
        fs::create_directories(DataFolder());
        const auto delay = std::chrono::microseconds(std::uniform_int_distribution<int>(0, 400000)(random));
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The child: its own server, a real checker pool, and a kill at
            // the moment the trial drew. It never returns into the test.
            try {
                RunKilledChild(delay, kFeeds, kItems, kRecent, choiceOf);
            } catch (...) {
            }
            ::_exit(3);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        killed += WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;

        // The next start checks every subscription the child left.
        StartAgain();
        DownloadRecorder downloads;
        std::set<std::string> allowed;
        for (const auto& w : watchers.Items()) {
            const int feed = std::stoi(w->GetURL().substr(w->GetURL().rfind("/show") + 5));
            pending += w->NewSubscription ? 1 : 0;
            if (choiceOf(feed) == 1)
                allowed.insert(Key(feed, 0));
            w->CheckDocument(FeedDocument(feed, kItems, kRecent, "http://media.example"));
        }
        for (const std::string& key : downloads.Keys())
            EXPECT_TRUE(allowed.count(key)) << "declined and downloaded: " << key;
        EXPECT_EQ(FloodQueue().TakeAll().size(), 0u);
        watchers.Clear();
        SetData(nullptr);
    }
    EXPECT_EQ(killed, trials);
    // Some kills fell before a first check was written (else the test proves little).
    RecordProperty("PendingChoices", pending);
}

// ---- the episodes the choice took

TEST_F(SubscriptionChoiceTest, AllEpisodesStayChosenAcrossAStopAndTheirPartialFilesResume) {
    // Twenty episodes, all older than the age limit, subscribed with "All
    // episodes". Ten finish; the other ten are cut off with part of their
    // bytes on disk when the program is killed.
    constexpr int kItems = 20;
    const std::string fakeMedia = "http://127.0.0.1:9/media";
    ASSERT_TRUE(test::KilledAtCrashPoint("test-stop", [&] {
        SetData(std::make_unique<TData>(Options()));
        const AddResult added = Service().Add(Sub(1, 0));
        fs::create_directories(tmp / "dl/Show 1");
        SetNewDownloadFactory([&](const TDownloadRequest& r) {
            const int item = std::stoi(r.Key.substr(r.Key.rfind('g') + 1));
            if (item < 10) {
                WriteFileAtomic(r.TargetFile, test::PatternBytes(0, 5000));
                Data().RecordDownload(r.FeedID, r.Key, "", r.ItemTitle, 45000, r.URL, r.PubDate, "");
            } else {
                WriteFileAtomic(r.TargetFile + ".dl", test::PatternBytes(0, 3000));
            }
            return std::make_shared<test::FakeDownload>(r.Key, r.URL);
        });
        added.watcher->CheckDocument(FeedDocument(1, kItems, 0, fakeMedia));
        CrashPoint("test-stop");
    }));
    EXPECT_EQ(tmp.List("dl/Show 1").size(), 20u);

    test::LoopbackHttpServer server;
    for (int i = 0; i < kItems; ++i)
        server.ServeBody("/media/ep" + std::to_string(i) + ".mp3", test::PatternBytes(0, 5000), "audio/mpeg");
    StartAgain();
    InstallDownloadFactory();
    const auto w = watchers.FindByURL(FeedURL(1));
    ASSERT_TRUE(w);
    EXPECT_FALSE(w->NewSubscription);
    w->CheckDocument(FeedDocument(1, kItems, 0, server.Url("/media")));
    ASSERT_EQ(downloader->RunAll(), 10);

    std::vector<std::string> expectedFiles;
    for (int i = 0; i < kItems; ++i)
        expectedFiles.push_back("ep" + std::to_string(i) + ".mp3");
    std::sort(expectedFiles.begin(), expectedFiles.end());
    EXPECT_EQ(tmp.List("dl/Show 1"), expectedFiles) << "every partial file was finished";
    for (int i = 10; i < kItems; ++i)
        EXPECT_EQ(tmp.ReadFile("dl/Show 1/ep" + std::to_string(i) + ".mp3"), test::PatternBytes(0, 5000))
            << i;
    int resumed = 0;
    for (const auto& r : server.Requests())
        resumed += r.range == "bytes=3000-";
    EXPECT_EQ(resumed, 10);
    EXPECT_EQ(Count(Data(), "Downloads"), 20);
    EXPECT_EQ(Count(Data(), "Flagged"), 0) << "downloaded: no longer chosen";

    // Chosen no more: the next check takes nothing.
    w->CheckDocument(FeedDocument(1, kItems, 0, server.Url("/media")));
    EXPECT_EQ(downloader->RunAll(), 0);
}

TEST_F(SubscriptionChoiceTest, ACancelledEpisodeIsNoLongerChosenButANeverFlagStays) {
    SetData(std::make_unique<TData>(Options()));
    Data().EndInitialChoice(7, {"a", "b"});
    EXPECT_TRUE(Data().IsForcedDownload(7, "a"));
    Data().SetFlag(7, "b", false); // the cancel dialog's "never" came first
    Data().RecordCancelled(7, "a");
    Data().RecordCancelled(7, "b");
    EXPECT_FALSE(Data().IsForcedDownload(7, "a"));
    EXPECT_TRUE(Data().InHistory(7, "a"));
    bool forceDL = true, forceNoDL = false;
    Data().GetFlags(7, "b", forceDL, forceNoDL);
    EXPECT_FALSE(forceDL);
    EXPECT_TRUE(forceNoDL);
}

// ---- the stored form

TEST_F(SubscriptionChoiceTest, AnOlderDatabaseGainsTheChoiceColumnAndKeepsItsValues) {
    {
        // The Feeds table as earlier versions made it.
        TSQLiteDatabase old(DbFile());
        for (const std::string& sql : SchemaStatements())
            old.ExecSQL(sql);
        old.ExecSQL(
            "INSERT INTO Feeds (FeedID, Title, URL, RefreshInterval, OnlyNewlyPublished, LastPubDate) "
            "VALUES (4, 'Old show', 'http://old.example/rss', 0.5, 'Y', 45000.25)");
    }
    ASSERT_FALSE(TSQLiteDatabase(DbFile()).ColumnExists("Feeds", "InitialChoice"));
    StartAgain();
    DataLock lock(Data());
    TSQLiteTable t = Data().DB().GetTable(
        "SELECT Title, URL, RefreshInterval, OnlyNewlyPublished, LastPubDate, InitialChoice, "
        "typeof(RefreshInterval), typeof(LastPubDate) FROM Feeds WHERE FeedID=4");
    ASSERT_FALSE(t.Eof());
    EXPECT_EQ(t.FieldAsString(0), "Old show");
    EXPECT_EQ(t.FieldAsString(1), "http://old.example/rss");
    EXPECT_EQ(t.FieldAsDouble(2), 0.5);
    EXPECT_EQ(t.FieldAsString(3), "Y");
    EXPECT_EQ(t.FieldAsDouble(4), 45000.25);
    EXPECT_TRUE(t.FieldIsNull(5));
    EXPECT_EQ(t.FieldAsString(6), "real");
    EXPECT_EQ(t.FieldAsString(7), "real");
    EXPECT_FALSE(watchers.FindByFeedID(4)->NewSubscription);
}

TEST_F(SubscriptionChoiceTest, TheDatabaseAndItsJournalAreReadableByTheOwnerOnly) {
    const auto mode = [](const std::string& file) {
        struct stat st {};
        return ::stat(file.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 0777) : -1;
    };
    const mode_t old = ::umask(022);
    SetData(std::make_unique<TData>(Options()));
    EXPECT_EQ(mode(DbFile()), 0600);
    {
        DataLock lock(Data());
        Data().DB().BeginTransaction();
        Data().AddFeed("http://a.example/rss", "A");
        EXPECT_EQ(mode(DbFile() + "-journal"), 0600);
        Data().DB().Commit();
    }
    SetData(nullptr);
    // A database an earlier version made readable by everyone is made private.
    ::chmod(DbFile().c_str(), 0644);
    SetData(std::make_unique<TData>(Options()));
    EXPECT_EQ(mode(DbFile()), 0600);
    ::umask(old);
}

} // namespace
} // namespace lumen
