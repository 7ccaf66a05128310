/*
 * Tests the lock-protected lists, the queues built on them and the process-wide queue accessors.
 * TLockableList keeps a per-thread lock, and a Guard holds that lock for as long as the guard
 * lives. AddLocked and TakeAll take the lock themselves, so they must not be called while the same
 * thread holds it. DrainHandOffQueue takes the hand-off entries out and calls a consumer with each
 * entry's name and path; it survives consumer exceptions and consumers that queue again. The flood
 * queue keeps at most one report per watcher, and a report refers to its watcher only weakly.
 */
#include "engine/queues.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/log_sink.h"
#include "tests/support/captured_log.h"

namespace lumen {
namespace {

// Copies the items while the guard holds the list's lock, so the vector returned is a snapshot
// that stays valid after the guard unlocks on return.
template <class T> std::vector<T> Contents(TLockableList<T>& list) {
    typename TLockableList<T>::Guard guard(list);
    return {guard.Items().begin(), guard.Items().end()};
}

// Unlock is harmless when nothing is locked, and only the thread that took the lock can release
// it.
TEST(LockableList, LockMarksAndUnlockWithoutLockDoesNothing) {
    TLockableStringList list;
    EXPECT_FALSE(list.Locked());
    list.Unlock();
    EXPECT_FALSE(list.Locked());
    list.Lock();
    EXPECT_TRUE(list.Locked());
    list.Items().push_back("a");
    // Another thread cannot release a lock it does not hold.
    std::thread([&list] { list.Unlock(); }).join();
    // The other thread's Unlock was ignored, so the lock still belongs to this thread.
    EXPECT_TRUE(list.Locked());
    list.Unlock();
    EXPECT_FALSE(list.Locked());
    // A second Unlock after the release is again a no-op, and the item pushed while locked is
    // kept.
    list.Unlock();
    EXPECT_EQ(Contents(list), std::vector<std::string>{"a"});
}

// Each misuse throws std::logic_error: reading Items without the lock, locking twice from one
// thread, and AddLocked, which locks on its own, while a guard is held. A plain lock would hang on
// the last two instead.
TEST(LockableList, MisuseIsReportedInsteadOfHangingOrRacing) {
    TLockableStringList list;
    EXPECT_THROW(list.Items(), std::logic_error);
    TLockableStringList::Guard guard(list);
    EXPECT_THROW(list.Lock(), std::logic_error);
    EXPECT_THROW(list.AddLocked("x"), std::logic_error);
    EXPECT_TRUE(guard.Items().empty());
}

// TakeAll moves every owned object out in insertion order, leaves the list empty and releases the
// lock it took.
TEST(LockableList, AddLockedAndTakeAllKeepOrder) {
    TLockableObjectList<int> list;
    list.AddLocked(std::make_unique<int>(1));
    list.AddLocked(std::make_unique<int>(2));
    auto taken = list.TakeAll();
    ASSERT_EQ(taken.size(), 2u);
    EXPECT_EQ(*taken[0], 1);
    EXPECT_EQ(*taken[1], 2);
    EXPECT_TRUE(list.TakeAll().empty());
    EXPECT_FALSE(list.Locked());
}

// The cases cover an empty name, an empty path, multi-byte text and a control byte inside a name
// or a path. The name literal is split after the escape so the hex escape cannot swallow the
// following B as another hex digit.
TEST(HandOffEntry, KeepsEveryCharacterOfNameAndPath) {
    // An entry is a typed value: a separator byte in a title or a path is text like any other.
    const struct {
        std::string name, path;
    } cases[] = {
        {"Morning Show", "/home/u/Podcasts/Morning Show/ep1.mp3"},
        {"", "/music/ep.mp3"},
        {"Café – 日本語 🎧", "/data/Café/ep.mp3"},
        {"Name", "/odd/\x01path.mp3"},
        {"A\x01"
         "B",
         "/a/b.mp3"},
        {"Name", ""},
    };
    for (const auto& c : cases) {
        // A fresh queue per case, so an entry from an earlier case can never be handed out here.
        THandOffQueue queue;
        queue.AddLocked(MakeHandOffEntry(c.name, c.path));
        std::vector<std::pair<std::string, std::string>> handed;
        DrainHandOffQueue(queue, [&](const std::string& name, const std::string& path) {
            handed.emplace_back(name, path);
        });
        ASSERT_EQ(handed.size(), 1u);
        EXPECT_EQ(handed[0].first, c.name);
        EXPECT_EQ(handed[0].second, c.path);
    }
}

// Two of the four consumer calls throw, one a std::runtime_error and one a plain int. The drain
// catches both, logs each once and still hands out the remaining entries.
TEST(HandOffDrain, AThrowingConsumerLosesNoOtherEntry) {
    test::CapturedLog log;
    THandOffQueue queue;
    for (const char* p : {"/a.mp3", "/bad.mp3", "/c.mp3", "/odd.mp3"})
        queue.AddLocked(MakeHandOffEntry("Show", p));
    std::vector<std::string> handed;
    DrainHandOffQueue(queue, [&](const std::string& name, const std::string& path) {
        EXPECT_EQ(name, "Show");
        if (path == "/bad.mp3")
            throw std::runtime_error("player gone");
        if (path == "/odd.mp3")
            throw 42;
        handed.push_back(path);
    });
    EXPECT_EQ(handed, (std::vector<std::string>{"/a.mp3", "/c.mp3"}));
    EXPECT_TRUE(Contents(queue).empty());
    EXPECT_FALSE(queue.Locked());
    const auto lines = log.Lines();
    // The logged line carries what() for a std::exception; the int gives no reason, so its line
    // ends after "failed".
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], std::vector<std::string>{"Hand-off of /bad.mp3 failed: player gone"});
    EXPECT_EQ(lines[1], std::vector<std::string>{"Hand-off of /odd.mp3 failed"});
}

// The consumer queues a new entry during its own call. The drain must therefore call it without
// holding the queue's lock, and the new entry waits for the next drain instead of being handed out
// now.
TEST(HandOffDrain, ConsumerMayQueueAgainWithoutDeadlock) {
    THandOffQueue queue;
    queue.AddLocked(MakeHandOffEntry("A", "/1"));
    int calls = 0;
    DrainHandOffQueue(queue, [&](const std::string&, const std::string& path) {
        ++calls;
        queue.AddLocked(MakeHandOffEntry("A", path + "+"));
    });
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(Contents(queue), std::vector<HandOffEntry>{MakeHandOffEntry("A", "/1+")});
}

// Eight producers add 2000 numbered entries each while this thread drains. next keeps the index
// each producer should reach next, so entries of one producer must arrive in order even though
// producers interleave.
TEST(HandOffDrain, ConcurrentProducersLoseNothing) {
    THandOffQueue queue;
    constexpr int kThreads = 8, kPerThread = 2000;
    std::atomic<int> running{kThreads};
    std::vector<std::thread> producers;
    for (int t = 0; t < kThreads; ++t)
        producers.emplace_back([t, &queue, &running] {
            for (int i = 0; i < kPerThread; ++i)
                queue.AddLocked(MakeHandOffEntry("P" + std::to_string(t), std::to_string(i)));
            --running;
        });
    std::map<std::string, int> next;
    int total = 0;
    auto consume = [&](const std::string& name, const std::string& path) {
        EXPECT_EQ(std::stoi(path), next[name]++) << "entries of one producer keep their order";
        ++total;
    };
    // running reaching zero only means the adds are done. Entries added after the last drain are
    // collected by the final drain, which runs after the join.
    while (running > 0)
        DrainHandOffQueue(queue, consume);
    for (auto& p : producers)
        p.join();
    DrainHandOffQueue(queue, consume);
    EXPECT_EQ(total, kThreads * kPerThread);
    for (const auto& [name, count] : next)
        EXPECT_EQ(count, kPerThread) << name;
}

// Each of the five accessors returns its own object, and calling one again returns the same
// object. The entry put into NewFilesQueue is taken out again, so the shared queue is left empty.
TEST(Queues, FiveDistinctProcessWideQueues) {
    std::set<const void*> seen{&NewFilesQueue(), &WMPQueue(), &ITunesQueue(), &FloodQueue(),
                               &FailedDownloadsQueue()};
    EXPECT_EQ(seen.size(), 5u);
    EXPECT_EQ(&NewFilesQueue(), &NewFilesQueue());
    NewFilesQueue().AddLocked(MakeHandOffEntry("S", "/f"));
    EXPECT_EQ(NewFilesQueue().TakeAll().size(), 1u);
}

// Watchers are only identified here, never used, so a handle without an object will do.
std::shared_ptr<TRSSWatcher> FakeWatcher() {
    // The no-op deleter gives a handle to null with its own control block. Two such handles differ
    // only by ownership, and resetting the last one expires every weak_ptr to it.
    return std::shared_ptr<TRSSWatcher>(static_cast<TRSSWatcher*>(nullptr), [](TRSSWatcher*) {});
}

// A second report for a watcher drops the older one and is placed after reports already queued, so
// b's report comes first and a holds only a2 and a3.
TEST(FloodQueue, ANewerReportReplacesTheOlderOfTheSameWatcher) {
    TFloodQueue queue;
    auto a = FakeWatcher();
    auto b = FakeWatcher();
    AddFlood(queue, a, {"a1"});
    AddFlood(queue, b, {"b1"});
    AddFlood(queue, a, {"a2", "a3"});
    auto reports = queue.TakeAll();
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_TRUE(reports[0]->IsOf(b));
    EXPECT_EQ(reports[0]->Keys, std::vector<std::string>{"b1"});
    EXPECT_TRUE(reports[1]->IsOf(a));
    EXPECT_EQ(reports[1]->Keys, (std::vector<std::string>{"a2", "a3"}));
}

// The report's weak_ptr expires once a's only handle is reset. The stale report is not matched to
// c, although both handles point to null.
TEST(FloodQueue, AReportDoesNotKeepItsWatcherAlive) {
    TFloodQueue queue;
    auto a = FakeWatcher();
    AddFlood(queue, a, {"k"});
    a.reset();
    auto c = FakeWatcher();
    AddFlood(queue, c, {"c"});
    auto reports = queue.TakeAll();
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_TRUE(reports[0]->Watcher.expired());
    EXPECT_FALSE(reports[0]->IsOf(c));
}

// Six threads add 300 reports each, one thread per watcher. Each thread's adds run in sequence, so
// exactly one report per watcher remains and its key is the last round, "299".
TEST(FloodQueue, ConcurrentReportsKeepOnePerWatcher) {
    TFloodQueue queue;
    constexpr int kWatchers = 6, kRounds = 300;
    std::vector<std::shared_ptr<TRSSWatcher>> watchers;
    for (int i = 0; i < kWatchers; ++i)
        watchers.push_back(FakeWatcher());
    std::vector<std::thread> threads;
    for (int i = 0; i < kWatchers; ++i)
        threads.emplace_back([&, i] {
            for (int r = 0; r < kRounds; ++r)
                AddFlood(queue, watchers[i], {std::to_string(r)});
        });
    for (auto& t : threads)
        t.join();
    auto reports = queue.TakeAll();
    ASSERT_EQ(reports.size(), static_cast<std::size_t>(kWatchers));
    for (const auto& w : watchers) {
        int found = 0;
        for (const auto& r : reports)
            if (r->IsOf(w)) {
                ++found;
                EXPECT_EQ(r->Keys, std::vector<std::string>{std::to_string(kRounds - 1)});
            }
        EXPECT_EQ(found, 1);
    }
}

} // namespace
} // namespace lumen
