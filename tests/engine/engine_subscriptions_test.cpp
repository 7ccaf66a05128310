/*
 * Tests of EngineSubscriptions, which turns requests to subscribe into Feeds rows and TRSSWatcher
 * entries, can probe a feed before storing it, reports changes to listeners, and undoes everything
 * on deletion. Each test builds SubscriptionsDeps over a TData and a TRSSWatcherList, and may
 * replace the probe function, the probe pool or the main thread. It then drives Add, AddMany,
 * Update or Delete and checks the results, the database rows, the watcher list and what the
 * listeners were told. The road tests run on EngineRoadTest, with a loopback server and the real
 * download path behind the watchers.
 */
#include "engine/engine_subscriptions.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/main_thread.h"
#include "core/message_pump.h"
#include "engine/data.h"
#include "engine/downloader.h"
#include "engine/queues.h"
#include "engine/rss.h"
#include "engine/rss_watcher.h"
#include "engine/settings_dm.h"
#include "engine/watcher_list.h"
#include "engine/worker_pool.h"
#include "tests/engine/data_test_support.h"
#include "tests/engine/engine_road_fixture.h"
#include "tests/support/captured_log.h"
#include "tests/support/fake_download.h"
#include "tests/support/loopback_http_server.h"
#include "tests/support/process.h"

namespace lumen {
namespace {

using namespace std::chrono_literals;

class RecordingListener : public SubscriptionListener {
public:
    void SubscriptionAdded(int feedID, const std::shared_ptr<TRSSWatcher>& watcher) override {
        // A null watcher is written as "-" so the string stays comparable.
        calls.push_back("added " + std::to_string(feedID) + " " + (watcher ? watcher->GetURL() : "-"));
    }
    void SubscriptionsAdded(const std::vector<std::shared_ptr<TRSSWatcher>>& watchers) override {
        ++batches;
        // Calls the base implementation: the selection test expects one batch and also one "added"
        // entry per new feed, so it relies on that call to produce them.
        SubscriptionListener::SubscriptionsAdded(watchers);
    }
    int batches = 0;
    void SubscriptionChanged(int feedID) override { calls.push_back("changed " + std::to_string(feedID)); }
    void SubscriptionRemoved(int feedID) override { calls.push_back("removed " + std::to_string(feedID)); }
    std::vector<std::string> calls;
};

// Intervals here are fractions of a day, so one hour is 1/24.
constexpr double kHour = 1.0 / 24;

class SubscriptionsTest : public test::DataTestBase {
protected:
    // Every test starts with an open database and a service over the fixture's own watcher list.
    void SetUp() override {
        DataTestBase::SetUp();
        data = Open();
        subs = Make(*data, watchers);
    }

    // The default of two hours differs from every interval a test chooses (three or five hours),
    // so an assertion can tell a default from a chosen value.
    std::unique_ptr<EngineSubscriptions> Make(TData& d, TRSSWatcherList& list) {
        SubscriptionsDeps deps(d, list);
        deps.defaultInterval = [] { return 2 * kHour; };
        deps.probePool = probes.get();
        return std::make_unique<EngineSubscriptions>(deps);
    }

    // Only the address and title are set; every other field keeps the NewSubscription default.
    static NewSubscription Sub(const std::string& url, const std::string& title = "Title") {
        NewSubscription s;
        s.url = url;
        s.title = title;
        return s;
    }

    std::string FeedsValue(int feedID, const std::string& column) {
        DataLock lock(*data);
        // The column name is pasted into the SQL text, while the id is bound as a parameter;
        // callers pass only literal column names.
        TSQLiteTable t = data->DB().GetTable("SELECT " + column + " FROM Feeds WHERE FeedID=?",
                                             {static_cast<std::int64_t>(feedID)});
        return t.Eof() ? "<none>" : t.FieldAsString(0);
    }

    // The probes run here: the database's checker pool of these tests runs nothing.
    std::shared_ptr<WorkerPool> probes = std::make_shared<WorkerPool>("Probes", 4);
    // Reset and reopened by the reload test; the service holds a reference to it, so subs is
    // declared later and is destroyed first.
    std::unique_ptr<TData> data;
    TRSSWatcherList watchers;
    std::unique_ptr<EngineSubscriptions> subs;
};

// Duplicates are found by the exact address: the same string returns the first feed's id and
// watcher whatever the title, and a change in letter case makes a new row.
TEST_F(SubscriptionsTest, TheSameAddressAddsOnceAnotherLetterCaseAddsASecond) {
    // Counted before the adds because the fixture's database need not start empty.
    const std::int64_t before = Count(*data, "Feeds");
    const AddResult first = subs->Add(Sub("http://feeds.example/Show.xml"));
    ASSERT_EQ(first.outcome, AddResult::Added);
    EXPECT_GT(first.feedID, 0);
    const AddResult again = subs->Add(Sub("http://feeds.example/Show.xml", "Other title"));
    EXPECT_EQ(again.outcome, AddResult::Duplicate);
    EXPECT_EQ(again.feedID, first.feedID);
    EXPECT_EQ(again.watcher, first.watcher);
    const AddResult otherCase = subs->Add(Sub("http://feeds.example/show.xml"));
    ASSERT_EQ(otherCase.outcome, AddResult::Added);
    EXPECT_NE(otherCase.feedID, first.feedID);

    EXPECT_EQ(Count(*data, "Feeds"), before + 2);
    EXPECT_EQ(watchers.Count(), 2);
    EXPECT_EQ(subs->FindByURL("http://feeds.example/Show.xml"), first.watcher);
    // FindByURL matches letter case exactly as Add does.
    EXPECT_EQ(subs->FindByURL("http://feeds.example/SHOW.xml"), nullptr);
}

// Each probe fails in its own way: a 404, a feed whose item has no enclosure, and a 500. None of
// them may write a row, add a watcher or notify a listener.
TEST_F(SubscriptionsTest, AFailedProbeStoresNothing) {
    test::LoopbackHttpServer server;
    RecordingListener listener;
    subs->AddListener(&listener);
    const std::int64_t before = Count(*data, "Feeds");
    server.ServeBody("/empty.xml",
                     "<rss><channel><title>No media</title><item><title>x</title></item></channel></rss>",
                     "application/rss+xml");
    for (const char* path : {"/status/404", "/empty.xml", "/status/500"}) {
        NewSubscription s = Sub(server.Url(path));
        s.probe = true;
        const AddResult r = subs->Add(s);
        EXPECT_EQ(r.outcome, AddResult::ProbeFailed) << path;
        EXPECT_FALSE(r.error.empty());
        // A failed add reports feed id 0, never a real row.
        EXPECT_EQ(r.feedID, 0);
    }
    EXPECT_EQ(Count(*data, "Feeds"), before);
    EXPECT_EQ(watchers.Count(), 0);
    EXPECT_TRUE(listener.calls.empty());
    subs->RemoveListener(&listener);
}

// An untitled probed feed takes its channel's title, both in the watcher and in the stored row.
TEST_F(SubscriptionsTest, AProbedFeedGivesItsTitleWhenNoneWasGiven) {
    test::LoopbackHttpServer server;
    server.ServeBody(
        "/feed.xml",
        "<rss><channel><title>Loop Show</title><item><title>e</title>"
        "<enclosure url=\"http://m/e.mp3\" length=\"1\" type=\"audio/mpeg\"/></item></channel></rss>",
        "application/rss+xml");
    NewSubscription s = Sub(server.Url("/feed.xml"), "");
    s.probe = true;
    const AddResult r = subs->Add(s);
    ASSERT_EQ(r.outcome, AddResult::Added);
    EXPECT_EQ(r.watcher->GetTitle(), "Loop Show");
    EXPECT_EQ(FeedsValue(r.feedID, "Title"), "Loop Show");

    // Unprobed and untitled, the address names it.
    const AddResult plain = subs->Add(Sub("http://feeds.example/untitled.xml", ""));
    // Without a probe there is no channel title, so the address itself becomes the title.
    EXPECT_EQ(plain.watcher->GetTitle(), "http://feeds.example/untitled.xml");
}

// The chosen interval, flag and initial choice must come back unchanged after the database is
// closed and loaded again.
TEST_F(SubscriptionsTest, ChosenIntervalAndOnlyNewSurviveAReload) {
    NewSubscription s = Sub("http://feeds.example/a.xml");
    s.refreshInterval = 3 * kHour;
    s.onlyNewlyPublished = true;
    s.initialChoice = 1;
    const AddResult r = subs->Add(s);
    ASSERT_EQ(r.outcome, AddResult::Added);
    EXPECT_DOUBLE_EQ(r.watcher->RefreshInterval, 3 * kHour);
    EXPECT_TRUE(r.watcher->OnlyNewlyPublished);
    EXPECT_TRUE(r.watcher->NewSubscription);
    EXPECT_EQ(r.watcher->InitialChoice, 1);
    // A new watcher has never been checked, so its first check is due at once.
    EXPECT_EQ(r.watcher->LastChecked, 0.0) << "due at once";

    const AddResult byDefault = subs->Add(Sub("http://feeds.example/b.xml"));
    EXPECT_DOUBLE_EQ(byDefault.watcher->RefreshInterval, 2 * kHour);
    // A default interval is stored as -1 and resolved through defaultInterval, so the watcher
    // holds two hours while the row keeps following the setting.
    EXPECT_EQ(FeedsValue(byDefault.feedID, "RefreshInterval"), "-1") << "the default follows the setting";
    // Flags are stored as "Y" or "N".
    EXPECT_EQ(FeedsValue(byDefault.feedID, "OnlyNewlyPublished"), "N");

    // The old handle is closed before the reopen, so the reload reads only what was committed.
    data.reset();
    data = Open();
    TSettingsDM settings(DataFolder());
    TRSSWatcherList reloaded;
    // Builds watchers from the stored rows; the lookup by id then checks each kept value.
    LoadWatchers(reloaded, *data);
    const auto w = reloaded.FindByFeedID(r.feedID);
    ASSERT_TRUE(w);
    EXPECT_DOUBLE_EQ(w->RefreshInterval, 3 * kHour);
    EXPECT_TRUE(w->OnlyNewlyPublished);
    EXPECT_EQ(w->GetURL(), "http://feeds.example/a.xml");
    EXPECT_EQ(w->GetTitle(), "Title");
}

// ---- a selection

std::string OneItemFeed(const std::string& title) {
    // One item with guid "e" and an audio enclosure: enough for a probe to judge it a feed with
    // media. The title lets each test tell feeds apart.
    return "<rss><channel><title>" + title +
           "</title><item><title>e</title><guid>e</guid>"
           "<enclosure url=\"http://m.example/e.mp3\" length=\"1\" "
           "type=\"audio/mpeg\"/></item></channel></rss>";
}

// Twenty distinct addresses plus a repeat of 3.xml, so one request is a duplicate inside the same
// selection.
TEST_F(SubscriptionsTest, ASelectionIsOneCommitAndOneNoticeWithEachChoiceStored) {
    RecordingListener listener;
    subs->AddListener(&listener);
    std::vector<NewSubscription> selection;
    for (int i = 0; i < 20; ++i) {
        NewSubscription s =
            Sub("http://feeds.example/" + std::to_string(i) + ".xml", "T" + std::to_string(i));
        // Cycles the initial choice through 0, 1 and 2 so each stored value can be checked against
        // i % 3.
        s.initialChoice = i % 3;
        selection.push_back(s);
    }
    selection.push_back(Sub("http://feeds.example/3.xml")); // named twice
    // The commit count shows the whole selection is written in one transaction, not one per feed.
    const std::uint64_t commits = data->DB().CommitCount();
    const std::vector<AddResult> results = subs->AddMany(selection);
    EXPECT_EQ(data->DB().CommitCount(), commits + 1);
    ASSERT_EQ(results.size(), 21u);
    for (int i = 0; i < 20; ++i) {
        ASSERT_EQ(results[i].outcome, AddResult::Added) << i;
        EXPECT_EQ(results[i].watcher->InitialChoice, i % 3);
        EXPECT_TRUE(results[i].watcher->NewSubscription);
        EXPECT_EQ(FeedsValue(results[i].feedID, "InitialChoice"), std::to_string(i % 3));
        EXPECT_EQ(FeedsValue(results[i].feedID, "Title"), "T" + std::to_string(i));
    }
    // The repeat inside the selection is caught even though its first copy is not yet committed
    // when it is seen.
    EXPECT_EQ(results[20].outcome, AddResult::Duplicate);
    EXPECT_EQ(watchers.Count(), 20);
    // One batch notice for the selection; the twenty entries come from the added feeds alone, the
    // duplicate adding none.
    EXPECT_EQ(listener.batches, 1);
    EXPECT_EQ(listener.calls.size(), 20u);

    // A second selection with one old and one new address: one row more.
    const auto again =
        subs->AddMany({Sub("http://feeds.example/0.xml"), Sub("http://feeds.example/new.xml")});
    // Duplicate within a later selection returns the earlier id, and the new address makes the
    // second batch.
    EXPECT_EQ(again[0].outcome, AddResult::Duplicate);
    EXPECT_EQ(again[0].feedID, results[0].feedID);
    EXPECT_EQ(again[1].outcome, AddResult::Added);
    EXPECT_EQ(listener.batches, 2);
    subs->RemoveListener(&listener);
}

TEST_F(SubscriptionsTest, TheProbesRunSideBySide) {
    // Every probe waits until all four have started: a serial road never gets there.
    std::mutex lock;
    std::condition_variable all;
    int started = 0;
    bool together = false;
    SubscriptionsDeps deps(*data, watchers);
    deps.defaultInterval = [] { return kHour; };
    deps.probePool = probes.get();
    // Each probe raises the count, wakes the others and waits up to 20 seconds for the count to
    // reach four. together turns true once a waiting probe sees four, which requires the probes to
    // be running at once on the four-worker pool.
    deps.probeFeed = [&](const std::string& url, const std::atomic<bool>&) {
        {
            std::unique_lock guard(lock);
            ++started;
            all.notify_all();
            if (all.wait_for(guard, 20s, [&] { return started == 4; }))
                together = true;
        }
        auto feed = std::make_shared<TRSSFeed>(url);
        // The last five characters of the address, e.g. "2.xml" from ".../2.xml", give each feed a
        // distinct title such as "Probed 2.xml", checked below.
        feed->ParseData(OneItemFeed("Probed " + url.substr(url.size() - 5)));
        // JudgeProbedFeed turns the parsed document into the probe's result.
        return JudgeProbedFeed(feed);
    };
    EngineSubscriptions service(deps);
    std::vector<NewSubscription> selection;
    for (int i = 0; i < 4; ++i) {
        // An empty title makes the result carry the probed channel title.
        NewSubscription s = Sub("http://feeds.example/" + std::to_string(i) + ".xml", "");
        s.probe = true;
        selection.push_back(s);
    }
    const auto results = service.AddMany(selection);
    EXPECT_TRUE(together);
    for (int i = 0; i < 4; ++i) {
        ASSERT_EQ(results[i].outcome, AddResult::Added);
        EXPECT_EQ(results[i].watcher->GetTitle(), "Probed " + std::to_string(i) + ".xml");
    }
}

// The fast probe finishes while the slow one is blocked; the stop then comes, and only the
// finished feed may be kept.
TEST_F(SubscriptionsTest, AStopLeavesOutTheFeedsNotProbedYetAndKeepsTheOthers) {
    std::mutex lock;
    std::condition_variable released;
    bool release = false;
    std::atomic<int> loaded{0};
    SubscriptionsDeps deps(*data, watchers);
    deps.defaultInterval = [] { return kHour; };
    deps.probePool = probes.get();
    deps.probeFeed = [&](const std::string& url, const std::atomic<bool>&) {
        if (url.find("slow") != std::string::npos) {
            std::unique_lock guard(lock);
            // Blocks a pool thread until the test releases it after AddMany returns.
            released.wait(guard, [&] { return release; });
        }
        auto feed = std::make_shared<TRSSFeed>(url);
        feed->ParseData(OneItemFeed("T"));
        ++loaded;
        return JudgeProbedFeed(feed);
    };
    EngineSubscriptions service(deps);
    NewSubscription fast = Sub("http://feeds.example/fast.xml");
    NewSubscription slow = Sub("http://feeds.example/slow.xml");
    fast.probe = slow.probe = true;
    std::vector<AddResult> results;
    try {
        // The second argument is the stop test, true once the fast probe has parsed. Any exception
        // is caught so the release below always runs and the blocked worker is never left waiting;
        // results would then stay empty and the size assertion would fail.
        results = service.AddMany({fast, slow}, [&] { return loaded.load() == 1; });
    } catch (...) {
    }
    // The abandoned probe ends on its own; nothing waits for it.
    {
        std::lock_guard guard(lock);
        // Set under the lock so the waiting probe cannot miss it between its check and its wait.
        release = true;
    }
    released.notify_all();
    // Shut down only after the release, otherwise the blocked worker would keep Shutdown waiting.
    probes->Shutdown();
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0].outcome, AddResult::Added);
    // The stopped feed is reported as Failed with the stop message, not as a probe failure, and
    // gets no watcher.
    EXPECT_EQ(results[1].outcome, AddResult::Failed);
    EXPECT_EQ(results[1].error, kSubscribingStopped);
    EXPECT_EQ(watchers.Count(), 1);
}

// Forty probes of a server that never ends its answers, five at a time as on
// the checker pool: the stop ends the running transfers, the queued probes
// never fetch, and neither holds up a check or the pool's shutdown.
TEST_F(SubscriptionsTest, AStopEndsTheRunningProbesAndTheQueuedOnesNeverFetch) {
    test::LoopbackHttpServer server;
    // Five workers, so five probes fetch at once and the other thirty-five wait in the queue.
    auto pool = std::make_shared<WorkerPool>("Checkers", 5);
    SubscriptionsDeps deps(*data, watchers);
    deps.defaultInterval = [] { return kHour; };
    deps.probePool = pool.get();
    EngineSubscriptions service(deps);
    std::vector<NewSubscription> selection;
    for (int i = 0; i < 40; ++i) {
        // The query makes each address distinct, so no request is rejected as a duplicate.
        NewSubscription s = Sub(server.Url("/stall/0?feed=" + std::to_string(i)));
        s.probe = true;
        selection.push_back(s);
    }
    // Stops once five requests have arrived, i.e. when every worker is inside a stalled transfer.
    const auto results = service.AddMany(selection, [&] { return server.RequestCount() >= 5; });
    ASSERT_EQ(results.size(), 40u);
    // Every feed fails with the stop message, the five that were fetching as well as the queued
    // ones.
    for (const AddResult& r : results) {
        EXPECT_EQ(r.outcome, AddResult::Failed);
        EXPECT_EQ(r.error, kSubscribingStopped);
    }
    std::atomic<bool> checked{false};
    // A plain task submitted after the stop must run within three seconds, which it can only do if
    // the stalled probes freed their workers.
    ASSERT_TRUE(pool->Submit([&] { checked = true; }));
    EXPECT_TRUE(test::WaitUntil([&] { return checked.load(); }, 3s)) << "a check waits behind the probes";
    // Still five: no queued probe fetched after the stop.
    EXPECT_EQ(server.RequestCount(), 5u) << "only the probes running at the stop fetched";
    const auto before = std::chrono::steady_clock::now();
    pool->Shutdown();
    // Shutdown must finish within a second, so no worker is still stuck in a transfer.
    EXPECT_LT(std::chrono::steady_clock::now() - before, 1s);
    EXPECT_EQ(watchers.Count(), 0);
}

// With a main thread and a message pump installed, the caller of AddMany pumps messages while it
// waits. Each probe sleeps 200 ms on its own worker, so the two end together after about 200 ms.
TEST_F(SubscriptionsTest, APumpingCallerIsWokenByTheProbesEndsNotByPolling) {
    QueuedMainThread main;
    SetMainThread(&main);
    int pumps = 0;
    // Counts every pump call; each one blocks in WaitAndPump for at most the given wait.
    SetMessagePump([&](std::chrono::milliseconds wait) {
        ++pumps;
        main.WaitAndPump(wait);
    });
    SubscriptionsDeps deps(*data, watchers);
    deps.defaultInterval = [] { return kHour; };
    deps.probePool = probes.get();
    deps.probeFeed = [](const std::string& url, const std::atomic<bool>&) {
        std::this_thread::sleep_for(200ms);
        auto feed = std::make_shared<TRSSFeed>(url);
        feed->ParseData(OneItemFeed("T"));
        return JudgeProbedFeed(feed);
    };
    EngineSubscriptions service(deps);
    NewSubscription a = Sub("http://feeds.example/a.xml");
    NewSubscription b = Sub("http://feeds.example/b.xml");
    a.probe = b.probe = true;
    const auto start = std::chrono::steady_clock::now();
    const auto results = service.AddMany({a, b});
    const auto took = std::chrono::steady_clock::now() - start;
    // Cleared before any assertion, so a failing ASSERT cannot leave the globals pointing at the
    // local main thread.
    SetMessagePump({});
    SetMainThread(nullptr);
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0].outcome, AddResult::Added);
    EXPECT_EQ(results[1].outcome, AddResult::Added);
    // At most four pumps and under 450 ms means the wait ended when the probes finished, not after
    // repeated short timeouts.
    EXPECT_LE(pumps, 4) << "the wait looked again and again";
    EXPECT_LT(took, 450ms) << "the wait was not woken by the probes' end";
}

TEST_F(SubscriptionsTest, AFailedProbeTellsItsKind) {
    test::LoopbackHttpServer server;
    server.ServeBody("/empty.xml",
                     "<rss><channel><title>No media</title><item><title>x</title></item></channel></rss>",
                     "application/rss+xml");
    std::string closed;
    {
        // The server goes out of scope at once, so its address refuses connections, which counts
        // as no answer, like the 500.
        test::LoopbackHttpServer gone;
        closed = gone.Url("/feed.xml");
    }
    const struct {
        std::string url;
        ProbeOutcome kind;
    } cases[] = {
        {server.Url("/status/404"), ProbeOutcome::NotFound},
        {server.Url("/status/500"), ProbeOutcome::NoAnswer},
        {closed, ProbeOutcome::NoAnswer},
        {server.Url("/empty.xml"), ProbeOutcome::NotAFeed},
    };
    for (const auto& c : cases) {
        NewSubscription s = Sub(c.url);
        s.probe = true;
        const AddResult r = subs->Add(s);
        EXPECT_EQ(r.outcome, AddResult::ProbeFailed) << c.url;
        EXPECT_EQ(r.probe, c.kind) << c.url;
    }
}

// Update rewrites address, title, interval and flag in both the row and the live watcher.
TEST_F(SubscriptionsTest, UpdateStoresAndHandsTheValuesToTheWatcher) {
    const AddResult r = subs->Add(Sub("http://feeds.example/a.xml"));
    // A nonzero check time, so the reset to zero below is visible.
    r.watcher->LastChecked = 45000.0;
    // Fields in order: address, title, refresh interval, only newly published.
    SubscriptionUpdate u{"http://feeds.example/moved.xml", "New title", 5 * kHour, true};
    ASSERT_TRUE(subs->Update(r.feedID, u));
    EXPECT_EQ(r.watcher->GetURL(), "http://feeds.example/moved.xml");
    EXPECT_EQ(r.watcher->GetTitle(), "New title");
    EXPECT_DOUBLE_EQ(r.watcher->RefreshInterval, 5 * kHour);
    EXPECT_TRUE(r.watcher->OnlyNewlyPublished);
    EXPECT_EQ(r.watcher->LastChecked, 0.0) << "checked at the next tick";
    EXPECT_EQ(FeedsValue(r.feedID, "URL"), "http://feeds.example/moved.xml");
    EXPECT_EQ(FeedsValue(r.feedID, "OnlyNewlyPublished"), "Y");

    // -1 asks for the default: the watcher gets the two-hour default while the row stores -1.
    u.refreshInterval = -1;
    ASSERT_TRUE(subs->Update(r.feedID, u));
    EXPECT_DOUBLE_EQ(r.watcher->RefreshInterval, 2 * kHour);
    EXPECT_EQ(FeedsValue(r.feedID, "RefreshInterval"), "-1");
    // An unknown id changes nothing and returns false.
    EXPECT_FALSE(subs->Update(9999, u));
}

// Registering a listener twice must still give one call per event; b is removed before the delete,
// so it sees only the add and the change.
TEST_F(SubscriptionsTest, ListenersSeeAddedChangedAndRemoved) {
    RecordingListener a, b;
    subs->AddListener(&a);
    subs->AddListener(&b);
    subs->AddListener(&a); // once is enough
    const AddResult r = subs->Add(Sub("http://feeds.example/a.xml"));
    // A duplicate add notifies no listener.
    subs->Add(Sub("http://feeds.example/a.xml")); // a duplicate tells nobody
    subs->Update(r.feedID, SubscriptionUpdate{"http://feeds.example/a.xml", "T", -1, false});
    subs->RemoveListener(&b);
    ASSERT_TRUE(subs->Delete(r.feedID));
    // A second delete of the same id returns false and sends no second "removed".
    EXPECT_FALSE(subs->Delete(r.feedID));
    const std::string id = std::to_string(r.feedID);
    EXPECT_EQ(a.calls, (std::vector<std::string>{"added " + id + " http://feeds.example/a.xml",
                                                 "changed " + id, "removed " + id}));
    EXPECT_EQ(b.calls,
              (std::vector<std::string>{"added " + id + " http://feeds.example/a.xml", "changed " + id}));
}

// With a main thread given, notices are queued there instead of running on the adding thread; Pump
// runs them and returns how many ran.
TEST_F(SubscriptionsTest, ListenersRunOnTheMainThread) {
    QueuedMainThread main;
    SubscriptionsDeps deps(*data, watchers);
    deps.defaultInterval = [] { return kHour; };
    deps.mainThread = &main;
    EngineSubscriptions service(deps);
    RecordingListener listener;
    service.AddListener(&listener);
    // Joined before the checks, so the add has fully finished when the listener is inspected.
    std::thread([&] { service.Add(Sub("http://feeds.example/a.xml")); }).join();
    EXPECT_TRUE(listener.calls.empty()) << "not on the adding thread";
    EXPECT_EQ(main.Pump(), 1u);
    EXPECT_EQ(listener.calls.size(), 1u);
    service.RemoveListener(&listener);
}

// Deleting a feed discards its download tasks and removes its Feeds row and its history.
TEST_F(SubscriptionsTest, DeleteDiscardsTheTasksAndRemovesItsRows) {
    const AddResult r = subs->Add(Sub("http://feeds.example/a.xml"));
    {
        DataLock lock(*data);
        data->AddHistory(r.feedID, "old");
        data->SetFlag(r.feedID, "flagged", true);
    }
    auto task = std::make_shared<test::FakeDownload>("k", "http://m/k.mp3");
    // WithDownloads hands out the watcher's own download list, so the fake task is one the delete
    // must find.
    r.watcher->WithDownloads([&](TDownloaderList& list) { list.push_back(task); });
    // A weak pointer shows whether the watcher outlives the delete; the held result keeps it
    // alive.
    std::weak_ptr<TRSSWatcher> gone = r.watcher;
    const int feedID = r.feedID;

    ASSERT_TRUE(subs->Delete(feedID));
    EXPECT_TRUE(task->discarded);
    EXPECT_EQ(FeedsValue(feedID, "URL"), "<none>");
    EXPECT_FALSE(data->InHistory(feedID, "old"));
    EXPECT_EQ(watchers.Count(), 0);

    // A check still running for it starts nothing any more.
    SetNewDownloadFactory(
        [](const TDownloadRequest& q) { return std::make_shared<test::FakeDownload>(q.Key, q.URL); });
    auto w = gone.lock();
    ASSERT_TRUE(w) << "the test's result still holds it";
    w->StartDownload(TDownloadRequest{"http://m/n.mp3", "/dl/n.mp3", "n", 0, feedID, "F", "I", 1});
    EXPECT_EQ(w->DownloadCount(), 1);
    SetNewDownloadFactory({});
}

// The real download road: a slow transfer runs on a pool thread while its
// subscription is deleted.
class SubscriptionsRoadTest : public test::EngineRoadTest {
protected:
    // Counts the History rows of a feed under the data lock.
    std::int64_t HistoryRows(int feedID) {
        DataLock lock(Data());
        return Data().DB().GetTableValue("SELECT COUNT(*) FROM History WHERE FeedID=?",
                                         {static_cast<std::int64_t>(feedID)});
    }
};

// The service must cancel a transfer already moving bytes, leave no History or Feeds row, and
// remove the partial file.
TEST_F(SubscriptionsRoadTest, DeleteWithARunningDownloadLeavesNoHistory) {
    SubscriptionsDeps deps(Data(), watchers);
    deps.defaultInterval = [] { return kHour; };
    EngineSubscriptions subs(deps);
    // Fields in order: address, title, -1 for the default interval, only-new off, initial choice
    // 2, no probe.
    AddResult r = subs.Add(NewSubscription{"http://feeds.example/a.xml", "Show", -1, false, 2, false});
    ASSERT_EQ(r.outcome, AddResult::Added);
    const int feedID = r.feedID;
    std::filesystem::create_directories(tmp / "dl/Show");
    // A large, slowly served body, so the transfer is still running when the delete comes.
    r.watcher->StartDownload(TDownloadRequest{server.Url("/slow/400000?chunk=1000&delay=20"),
                                              tmp / "dl/Show/ep.mp3", "guid-ep", 0, feedID, "Show", "Episode",
                                              400000});
    std::shared_ptr<IDownload> task = r.watcher->DownloadsSnapshot().at(0);
    // Waits until bytes have arrived, so the delete meets a transfer in progress rather than one
    // not yet started.
    ASSERT_TRUE(test::WaitUntil(
        [&] {
            const DownloadState s = task->ReadState();
            return s.running && s.bytesReceived > 0;
        },
        10s));
    // Drops the test's references, so only the service and the pool keep the watcher and the task.
    r = AddResult{}; // the service and the pool hold what is still needed

    ASSERT_TRUE(subs.Delete(feedID));
    // Waits for the cancelled task to end before its state and the file are checked.
    ASSERT_TRUE(test::WaitUntil([&] { return task->IsDone(); }, 10s));
    const DownloadState s = task->ReadState();
    EXPECT_FALSE(s.success);
    EXPECT_TRUE(s.cancelRequested);
    EXPECT_EQ(HistoryRows(feedID), 0);
    {
        DataLock lock(Data());
        EXPECT_EQ(Data().DB().GetTableValue("SELECT COUNT(*) FROM Feeds WHERE FeedID=?",
                                            {static_cast<std::int64_t>(feedID)}),
                  0);
    }
    EXPECT_FALSE(std::filesystem::exists(tmp / "dl/Show/ep.mp3"));
}

// The caller probes the feed itself and hands the parsed document in; the first check must use it
// instead of fetching, and the next check fetches as usual.
TEST_F(SubscriptionsRoadTest, AFeedTheCallerLoadedServesTheFirstCheck) {
    server.ServeBody("/feed.xml", OneItemFeed("Loop Show"), "application/rss+xml");
    std::string title;
    std::shared_ptr<TRSSFeed> loaded;
    // The one request counted so far is this probe.
    ASSERT_EQ(ProbeFeedOutcome(server.Url("/feed.xml"), title, &loaded), ProbeOutcome::Feed);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(title, "Loop Show");
    SubscriptionsDeps deps(Data(), watchers);
    deps.defaultInterval = [] { return kHour; };
    EngineSubscriptions subs(deps);
    NewSubscription s{server.Url("/feed.xml"), title, -1, false, 2, false};
    s.loadedFeed = loaded;
    const AddResult r = subs.Add(s);
    ASSERT_EQ(r.outcome, AddResult::Added);
    r.watcher->CheckFeed();
    EXPECT_EQ(server.RequestCount(), 1u) << "the caller's document served the first check";
    // Initial choice 2 declines the episode, so it goes to history rather than downloads.
    EXPECT_TRUE(Data().InHistory(r.feedID, "e"));
    r.watcher->CheckFeed();
    EXPECT_EQ(server.RequestCount(), 2u);
}

} // namespace
} // namespace lumen

namespace lumen {
namespace {

// A check that runs on a watcher after its feed is deleted must write no history and start no
// download, whether the initial choice declines every item or takes them all.
TEST_F(SubscriptionsRoadTest, ACheckThatRunsOnAfterTheDeleteWritesNothing) {
    server.ServeBody("/feed.xml",
                     "<rss><channel><title>Loop Show</title>"
                     "<item><title>a</title><guid>g-a</guid><enclosure url=\"" +
                         server.Url("/bytes/10") +
                         "\" length=\"10\" type=\"audio/mpeg\"/></item>"
                         "<item><title>b</title><guid>g-b</guid><enclosure url=\"" +
                         server.Url("/bytes/20") +
                         "\" length=\"20\" type=\"audio/mpeg\"/></item></channel></rss>",
                     "application/rss+xml");
    SubscriptionsDeps deps(Data(), watchers);
    deps.defaultInterval = [] { return kHour; };
    EngineSubscriptions subs(deps);
    // Choice 2 sends every item to history and choice 0 downloads them, so both writing paths are
    // tried.
    for (const int choice : {2, 0}) { // declines every item (history), takes every item (downloads)
        SCOPED_TRACE(choice);
        const AddResult r =
            subs.Add(NewSubscription{server.Url("/feed.xml"), "Show", -1, false, choice, false});
        ASSERT_EQ(r.outcome, AddResult::Added);
        ASSERT_TRUE(subs.Delete(r.feedID));
        r.watcher->CheckFeed(); // a check that had started before the delete
        EXPECT_EQ(HistoryRows(r.feedID), 0);
        EXPECT_EQ(r.watcher->DownloadCount(), 0);
    }
}

} // namespace
} // namespace lumen

namespace lumen {
namespace {

// The watcher stays held (as a window's list or a task holds it) while the
// probe's feed goes.
TEST_F(SubscriptionsRoadTest, TheProbedFeedIsLetGoOnceTheFirstCheckUsedItOrTheSubscriptionIsGone) {
    // Weak pointers to every probed document show when the service lets it go.
    std::mutex lock;
    std::vector<std::weak_ptr<TRSSFeed>> probed;
    SubscriptionsDeps deps(Data(), watchers);
    deps.defaultInterval = [] { return kHour; };
    deps.probeFeed = [&](const std::string& url, const std::atomic<bool>&) {
        auto feed = std::make_shared<TRSSFeed>(url);
        feed->ParseData(OneItemFeed("Probed"));
        std::lock_guard guard(lock);
        probed.push_back(feed);
        return JudgeProbedFeed(feed);
    };
    EngineSubscriptions subs(deps);
    // Each step must free the probed document: a check, a check of a supplied document, or
    // deleting the subscription.
    const struct {
        const char* name;
        std::function<void(const AddResult&)> step;
    } cases[] = {
        {"a check", [](const AddResult& r) { r.watcher->CheckFeed(); }},
        {"a check of a document", [](const AddResult& r) { r.watcher->CheckDocument(OneItemFeed("Read")); }},
        {"the deletion", [&](const AddResult& r) { ASSERT_TRUE(subs.Delete(r.feedID)); }},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        const std::string url = "http://feeds.example/" + std::to_string(i) + ".xml";
        // The last field turns the probe on; the empty title comes from the probe.
        const AddResult r = subs.Add(NewSubscription{url, "", -1, false, 2, true});
        ASSERT_EQ(r.outcome, AddResult::Added);
        std::weak_ptr<TRSSFeed> feed;
        {
            std::lock_guard guard(lock);
            // One add makes exactly one probe, so the list holds one document per case so far.
            ASSERT_EQ(probed.size(), i + 1);
            feed = probed.back();
        }
        // Until the first check or the delete, the document is kept for that check.
        EXPECT_FALSE(feed.expired()) << "kept for the first check";
        cases[i].step(r);
        EXPECT_TRUE(feed.expired());
    }
}

// Without a probe function or pool, probes run on the checker pool and fetch from the server.
TEST_F(SubscriptionsRoadTest, TheFirstCheckTakesTheProbedFeedInsteadOfFetchingIt) {
    server.ServeBody("/feed.xml", OneItemFeed("Loop Show"), "application/rss+xml");
    SubscriptionsDeps deps(Data(), watchers);
    deps.defaultInterval = [] { return kHour; };
    EngineSubscriptions subs(deps); // probes on the checker pool
    NewSubscription s{server.Url("/feed.xml"), "", -1, false, 2, true};
    const AddResult r = subs.AddMany({s}).front();
    ASSERT_EQ(r.outcome, AddResult::Added);
    EXPECT_EQ(r.watcher->GetTitle(), "Loop Show");
    // The single request so far is the probe's own fetch.
    EXPECT_EQ(server.RequestCount(), 1u);
    r.watcher->CheckFeed();
    EXPECT_EQ(server.RequestCount(), 1u) << "the probe's document served the first check";
    // The first check clears the new-subscription mark.
    EXPECT_FALSE(r.watcher->NewSubscription);
    EXPECT_TRUE(Data().InHistory(r.feedID, "e"));
    EXPECT_EQ(r.watcher->ChannelTitle(), "Loop Show");
    // The kept episodes are those of the probe's feed.
    const auto items = r.watcher->Items();
    ASSERT_EQ(items->Count(), 1);
    EXPECT_EQ(items->ItemKey(0), "e");
    EXPECT_EQ(items->EnclosureURL(0), "http://m.example/e.mp3");
    // The next check fetches as always.
    r.watcher->CheckFeed();
    EXPECT_EQ(server.RequestCount(), 2u);
}

} // namespace
} // namespace lumen
