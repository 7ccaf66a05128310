#include "engine/failed_download.h"

#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/log_sink.h"

namespace lumen {
namespace {

// A watcher as the retry sees it: starting a download adds its key to the
// watcher's downloads, as the real NewDownload and append do.
class FakeWatcher : public IDownloadHost {
public:
    explicit FakeWatcher(int feedID, std::vector<std::string> keys = {})
        : m_feedID(feedID), keys(std::move(keys)) {}
    int HostFeedID() const override { return m_feedID; }
    std::string HostTitle() const override { return "Fake"; }
    bool HasDownloadKey(const std::string& key) override {
        ++keyLookups;
        for (const auto& k : keys)
            if (k == key)
                return true;
        return false;
    }
    void StartDownload(const TDownloadRequest& request) override {
        if (failStart)
            throw std::runtime_error("pool stopped");
        started.push_back(request);
        keys.push_back(request.Key);
    }

    int m_feedID;
    std::vector<std::string> keys;
    std::vector<TDownloadRequest> started;
    int keyLookups = 0;
    bool failStart = false;
};

class FakeWatcherList : public IDownloadHostList {
public:
    void ForEachHost(const std::function<bool(IDownloadHost&)>& visit) override {
        for (FakeWatcher* w : watchers)
            if (!visit(*w))
                return;
    }
    std::vector<FakeWatcher*> watchers;
};

std::unique_ptr<TFailedDownload> Failed(int feedID, const std::string& key, std::uint32_t failTick,
                                        const std::string& target = "/dl/Show/ep.mp3") {
    return std::make_unique<TFailedDownload>(TDownloadRequest{"http://u:secret@example.com/ep.mp3", target,
                                                              key, 45000.25, feedID, "Show", "Episode 1",
                                                              123456789012LL},
                                             failTick);
}

std::size_t QueueSize(TFailedDownloadsQueue& queue) {
    TFailedDownloadsQueue::Guard guard(queue);
    return guard.Items().size();
}

TEST(FailedDownload, IsDueUsesUnsignedTickDifference) {
    const struct {
        std::uint32_t failTick, now, delay;
        bool due;
    } cases[] = {
        {1000, 60999, 60000, false},
        {1000, 61000, 60000, true},
        {1000, 1000, 0, true},
        {0xFFFFFFF0u, 0xFFFFFFF0u + 59999u, 60000, false}, // the sum wraps
        {0xFFFFFFF0u, 0xFFFFFFF0u + 60000u, 60000, true},
        {5000, 4999, 60000, true}, // a tick "before" the failure is 2^32 - 1 ms later
    };
    for (const auto& c : cases) {
        auto f = Failed(1, "k", c.failTick);
        EXPECT_EQ(f->IsDue(c.now, c.delay), c.due) << c.failTick << " " << c.now;
    }
}

TEST(FailedDownload, RetryDelayFromSeconds) {
    EXPECT_EQ(RetryDelayMs(60), 60000u);
    EXPECT_EQ(RetryDelayMs(0), 0u);
    EXPECT_EQ(RetryDelayMs(-5), 0u);
    EXPECT_EQ(RetryDelayMs(INT_MAX), 0xFFFFFFFFu);
}

TEST(FailedDownload, RetriedAtTheFirstPassSixtySecondsAfterTheFailure) {
    TFailedDownloadsQueue queue;
    FakeWatcher w(7);
    FakeWatcherList list;
    list.watchers = {&w};
    const std::uint32_t t = 0xFFFF0000u; // the retry tick lies beyond the wrap
    queue.AddLocked(Failed(7, "guid-1", t));

    RetryFailedDownloads(queue, list, t + 59999u, RetryDelayMs(60));
    EXPECT_TRUE(w.started.empty());
    EXPECT_EQ(QueueSize(queue), 1u);

    RetryFailedDownloads(queue, list, t + 60000u, RetryDelayMs(60));
    ASSERT_EQ(w.started.size(), 1u);
    const TDownloadRequest& r = w.started[0];
    EXPECT_EQ(r.URL, "http://u:secret@example.com/ep.mp3");
    EXPECT_EQ(r.TargetFile, "/dl/Show/ep.mp3");
    EXPECT_EQ(r.Key, "guid-1");
    EXPECT_EQ(r.PubDate, 45000.25);
    EXPECT_EQ(r.FeedID, 7);
    EXPECT_EQ(r.FeedTitle, "Show");
    EXPECT_EQ(r.ItemTitle, "Episode 1");
    EXPECT_EQ(r.EnclosureLength, 123456789012LL);
    EXPECT_EQ(QueueSize(queue), 0u);
    EXPECT_FALSE(queue.Locked());
}

TEST(FailedDownload, ADownloadThatFailsEveryTimeIsRetriedAgainAfterEachDelay) {
    TFailedDownloadsQueue queue;
    FakeWatcher w(7);
    FakeWatcherList list;
    list.watchers = {&w};
    std::uint32_t now = 1000;
    queue.AddLocked(Failed(7, "k", now));
    for (int round = 1; round <= 3; ++round) {
        now += 60000;
        RetryFailedDownloads(queue, list, now, 60000);
        ASSERT_EQ(w.started.size(), static_cast<std::size_t>(round));
        w.keys.clear(); // the task failed and was removed from the watcher
        now += 500;
        queue.AddLocked(Failed(7, "k", now));
    }
}

TEST(FailedDownload, DueRecordsLeaveNotDueOnesStayInOrder) {
    TFailedDownloadsQueue queue;
    FakeWatcher w(1);
    FakeWatcherList list;
    list.watchers = {&w};
    queue.AddLocked(Failed(1, "a", 1000));
    queue.AddLocked(Failed(1, "b", 50000));
    queue.AddLocked(Failed(1, "c", 2000));
    queue.AddLocked(Failed(1, "d", 60000));
    RetryFailedDownloads(queue, list, 62000, 60000);
    ASSERT_EQ(w.started.size(), 2u);
    EXPECT_EQ(w.started[0].Key, "c") << "walked from the last record to the first";
    EXPECT_EQ(w.started[1].Key, "a");
    TFailedDownloadsQueue::Guard guard(queue);
    ASSERT_EQ(guard.Items().size(), 2u);
    EXPECT_EQ(guard.Items()[0]->Request.Key, "b");
    EXPECT_EQ(guard.Items()[1]->Request.Key, "d");
}

TEST(FailedDownload, DroppedWhenQueuedAgainOrSubscriptionGone) {
    TFailedDownloadsQueue queue;
    FakeWatcher sameKeyOtherFeed(8, {"k"});
    FakeWatcher queuedAgain(7, {"k"});
    FakeWatcherList list;
    list.watchers = {&sameKeyOtherFeed, &queuedAgain};
    queue.AddLocked(Failed(7, "k", 0)); // the feed check queued it again
    queue.AddLocked(Failed(9, "k", 0)); // no watcher of feed 9
    RetryFailedDownloads(queue, list, 60000, 60000);
    EXPECT_TRUE(sameKeyOtherFeed.started.empty());
    EXPECT_TRUE(queuedAgain.started.empty());
    EXPECT_EQ(QueueSize(queue), 0u);
}

TEST(FailedDownload, KeyOfAnotherFeedDoesNotCountAsQueued) {
    TFailedDownloadsQueue queue;
    FakeWatcher other(8, {"k"});
    FakeWatcher mine(7, {"K"}); // keys compare case-sensitively
    FakeWatcherList list;
    list.watchers = {&other, &mine};
    queue.AddLocked(Failed(7, "k", 0));
    RetryFailedDownloads(queue, list, 60000, 60000);
    EXPECT_TRUE(other.started.empty());
    ASSERT_EQ(mine.started.size(), 1u);
}

TEST(FailedDownload, EveryWatcherOfTheFeedGetsTheTaskInListOrder) {
    FakeWatcher first(3), unrelated(4), second(3);
    FakeWatcherList list;
    list.watchers = {&first, &unrelated, &second};
    Failed(3, "k", 0)->Retry(list);
    EXPECT_EQ(first.started.size(), 1u);
    EXPECT_TRUE(unrelated.started.empty());
    EXPECT_EQ(second.started.size(), 1u);
}

TEST(FailedDownload, TwoRecordsOfOneEpisodeGiveOneTask) {
    TFailedDownloadsQueue queue;
    FakeWatcher w(7);
    FakeWatcherList list;
    list.watchers = {&w};
    queue.AddLocked(Failed(7, "k", 0, "/older"));
    queue.AddLocked(Failed(7, "k", 10, "/newer"));
    RetryFailedDownloads(queue, list, 70000, 60000);
    ASSERT_EQ(w.started.size(), 1u);
    EXPECT_EQ(w.started[0].TargetFile, "/newer");
    EXPECT_EQ(QueueSize(queue), 0u);
}

TEST(FailedDownload, IsDownloadQueuedStopsAtTheFirstHit) {
    FakeWatcher a(1, {"x"}), b(2, {"k"}), c(2, {"k"});
    FakeWatcherList list;
    list.watchers = {&a, &b, &c};
    EXPECT_TRUE(IsDownloadQueued(list, 2, "k"));
    EXPECT_EQ(a.keyLookups, 0);
    EXPECT_EQ(b.keyLookups, 1);
    EXPECT_EQ(c.keyLookups, 0);
    EXPECT_FALSE(IsDownloadQueued(list, 1, "k"));
    EXPECT_FALSE(IsDownloadQueued(list, 3, "x"));
}

TEST(FailedDownload, AFailingRetryIsLoggedWithoutCredentialsAndTheOthersGoOn) {
    std::vector<std::vector<std::string>> logged;
    SetLogSink([&logged](const std::vector<std::string>& v) { logged.push_back(v); });
    TFailedDownloadsQueue queue;
    FakeWatcher broken(1), fine(2);
    broken.failStart = true;
    FakeWatcherList list;
    list.watchers = {&broken, &fine};
    queue.AddLocked(Failed(2, "a", 0));
    queue.AddLocked(Failed(1, "b", 0));
    RetryFailedDownloads(queue, list, 60000, 60000);
    SetLogSink({});
    EXPECT_EQ(fine.started.size(), 1u);
    EXPECT_EQ(QueueSize(queue), 0u);
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0], std::vector<std::string>{"Retry http://example.com/ep.mp3: pool stopped"});
}

TEST(FailedDownload, FailuresReportedDuringPassesAreAllRetriedOnce) {
    TFailedDownloadsQueue queue;
    FakeWatcher w(1);
    FakeWatcherList list;
    list.watchers = {&w};
    constexpr int kThreads = 6, kPerThread = 400;
    std::atomic<int> running{kThreads};
    std::vector<std::thread> downloaders;
    for (int t = 0; t < kThreads; ++t)
        downloaders.emplace_back([&, t] {
            for (int i = 0; i < kPerThread; ++i)
                queue.AddLocked(Failed(1, std::to_string(t) + "-" + std::to_string(i), 0));
            --running;
        });
    while (running > 0)
        RetryFailedDownloads(queue, list, 0, 0);
    for (auto& d : downloaders)
        d.join();
    RetryFailedDownloads(queue, list, 0, 0);
    EXPECT_EQ(w.started.size(), static_cast<std::size_t>(kThreads * kPerThread));
    EXPECT_EQ(QueueSize(queue), 0u);
}

} // namespace
} // namespace lumen
