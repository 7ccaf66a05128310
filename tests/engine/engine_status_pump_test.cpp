/*
 * Tests the engine status pump, which on each Tick reads the watcher list, every watcher's
 * download tasks, the mover, the three hand-off queues, the failed-download queue, the log and the
 * flood queue, and returns one PumpReport. The fixture builds the pump from its own queues,
 * watchers, texts, fake clock, fake mover and recording sinks, so a test changes those and then
 * ticks. Cases that need fresh row memory or fresh iTunes timing call Make again. Time moves only
 * through the scoped fake clock: Now in days for due dates and TickCount in milliseconds for the
 * retry and release delays.
 */
#include "engine/engine_status_pump.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/data_texts.h"
#include "engine/mover_api.h"
#include "engine/watcher_list.h"
#include "tests/support/captured_log.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fake_download.h"

namespace lumen {
namespace {

using test::FakeDownload;

// Reports exactly what the test writes into its public fields; the pump reads it through
// deps.mover.
class FakeMover : public MoverStatusSource {
public:
    bool Moving() const override { return moving; }
    std::string CurrentFile() const override { return file; }
    std::int64_t TotalBytes() const override { return total; }
    std::int64_t BytesCopied() const override { return copied; }

    bool moving = false;
    std::string file;
    std::int64_t total = 0;
    std::int64_t copied = 0;
};

// Records every call as one line, in call order.
class RecordingSinks : public MediaSinks {
public:
    void AddToWMPPlaylist(const std::string& name, const std::string& path) override {
        calls.push_back("WMP " + name + " " + path);
    }
    void AddToITunes(const std::string& name, const std::string& path) override {
        calls.push_back("iTunes " + name + " " + path);
    }
    void ReleaseITunes() override { calls.push_back("release"); }
    void AddMediaFile(const std::string& name, const std::string& path) override {
        calls.push_back("media " + name + " " + path);
    }
    // Each call becomes one line, such as "WMP S /3" or "media gone /dl/Show/a.mp3", so
    // whole-sequence comparisons check both which calls were made and their order.
    void RemoveMediaFile(const std::string& path) override { calls.push_back("media gone " + path); }
    std::vector<std::string> calls;
};

// Records the retries that start a task.
class DownloadRecorder {
public:
    // The factory lambda captures this, so the recorder must outlive every retry started while it
    // is installed. The destructor puts back an empty factory so later tests never reach a dead
    // recorder.
    DownloadRecorder() {
        SetNewDownloadFactory([this](const TDownloadRequest& r) {
            keys.push_back(r.Key);
            return std::make_shared<FakeDownload>(r.Key, r.URL);
        });
    }
    ~DownloadRecorder() { SetNewDownloadFactory({}); }
    std::vector<std::string> keys;
};

class StatusPumpTest : public ::testing::Test {
protected:
    // The default pump is non-debug; tests that need debug logging, or a pump with no remembered
    // rows or hand-off times, replace it through Make.
    void SetUp() override { pump = Make(false); }

    std::unique_ptr<EngineStatusPump> Make(bool debug) {
        StatusPumpDeps deps(watchers, wmp, iTunes, newFiles, flood, failed, texts, clock);
        deps.mover = &mover;
        // The fixed 60000 ms delay is what the retry and check-and-quit tests count against: 59999
        // ms after the failure is not yet due, and 60000 ms is.
        deps.retryDelayMs = [] { return 60000u; };
        // std::exchange hands over the pending lines and leaves the list empty, so a second tick
        // reports none. Setting logThrows makes this call throw, which is how tests force a tick
        // to fail.
        deps.takeLogLines = [this] {
            if (logThrows)
                throw std::runtime_error("log gone");
            return std::exchange(logLines, {});
        };
        deps.debug = debug;
        return std::make_unique<EngineStatusPump>(deps, sinks);
    }

    // A watcher that is not due (checked a moment ago, hourly).
    std::shared_ptr<TRSSWatcher> AddWatcher(int feedID) {
        // LastChecked is now and the interval is 1/24 of a day (one hour), so the watcher is not
        // due. URL and title come from the id, so feed 7 is titled "Feed 7".
        auto w = TRSSWatcher::Create("http://feeds.example/" + std::to_string(feedID), feedID, clock.Now(),
                                     1.0 / 24, false, "Feed " + std::to_string(feedID), false);
        watchers.Add(w);
        return w;
    }

    std::shared_ptr<FakeDownload> AddTask(const std::shared_ptr<TRSSWatcher>& w, const std::string& key,
                                          const std::function<void(DownloadState&)>& state = {}) {
        auto task = std::make_shared<FakeDownload>(key, "http://media.example/" + key + ".mp3");
        // Title and feed fields are set before the optional callback runs, so a callback such as
        // Done only adds to them.
        task->Change([&](DownloadState& s) {
            s.itemTitle = "Episode " + key;
            s.feedTitle = w->GetTitle();
            s.feedID = w->FeedID;
            if (state)
                state(s);
        });
        // Tasks join the end of the watcher's list, so the order of AddTask calls is the list
        // order that finished rows and leftover snapshots are checked against.
        w->WithDownloads([&](TDownloaderList& list) { list.push_back(task); });
        return task;
    }

    PumpReport Tick(PumpInput input = {}) { return pump->Tick(input); }

    test::ScopedFakeClock clock; // the watchers' due test reads the program's clock
    TRSSWatcherList watchers;
    THandOffQueue wmp, iTunes, newFiles;
    TFloodQueue flood;
    TFailedDownloadsQueue failed;
    DataTexts texts;
    FakeMover mover;
    std::vector<std::string> logLines;
    bool logThrows = false;
    // Held shared, so the test can still read calls while the pump holds the same sinks.
    std::shared_ptr<RecordingSinks> sinks = std::make_shared<RecordingSinks>();
    std::unique_ptr<EngineStatusPump> pump;
};

// Running, Waiting and Done are state callbacks for AddTask and Change. Done sets the finished
// flags together with the status text that the finished row is expected to carry.
void Running(DownloadState& s) {
    s.running = true;
}
// Leaving the default state is what counts as waiting, unless cancelRequested is set.
void Waiting(DownloadState&) {}
void Done(DownloadState& s) {
    s.done = true;
    s.success = true;
    s.completed = true;
    s.status = "Downloaded";
}

TEST_F(StatusPumpTest, CountsChecksDownloadsAndSpeed) {
    struct Task {
        std::function<void(DownloadState&)> state;
        std::int64_t speed;
    };
    const struct {
        const char* name;
        int checking, queued, idle;
        std::vector<Task> tasks;
        bool moving;
        // Expected checking, queued, downloading and waiting counts, in that order.
        int c, q, d, w;
        std::int64_t speed;
        bool busy;
    } cases[] = {
        {"one check running, three queued", 1, 3, 0, {}, false, 1, 3, 0, 0, 0, true},
        {"two running at 85 KiB/s together, one waiting",
         0,
         0,
         1,
         {{Running, 50000}, {Running, 37040}, {Waiting, 999}},
         false,
         0,
         0,
         2,
         1,
         87040,
         true},
        {"moving to the player is no download and no speed",
         0,
         0,
         1,
         {{[](DownloadState& s) { s.running = s.movingToPlayer = true; }, 5000}, {Running, 100}},
         false,
         0,
         0,
         1,
         0,
         100,
         true},
        {"a waiting task that was cancelled does not wait",
         0,
         0,
         1,
         {{[](DownloadState& s) { s.cancelRequested = true; }, 0}},
         false,
         0,
         0,
         0,
         0,
         0,
         false},
        {"speeds above 4 GiB/s add up in 64 bits",
         0,
         0,
         1,
         {{Running, 3LL << 32}, {Running, 3LL << 32}},
         false,
         0,
         0,
         2,
         0,
         6LL << 32,
         true},
        {"only the mover", 0, 0, 2, {}, true, 0, 0, 0, 0, 0, true},
    };
    // Worked sums: 50000 + 37040 = 87040, while the waiting task's 999 is not counted. A task
    // moving to the player adds neither a download nor its 5000, leaving 100. Two tasks at 3 << 32
    // (12884901888) add up to 25769803776, which fits only in 64 bits.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case clears the watchers and makes a new pump, so no rows or counts carry over from
        // the case before.
        watchers.Clear();
        pump = Make(false);
        // With no watchers at all, a moving mover alone is expected to make the engine busy.
        mover.moving = c.moving;
        // Feed ids start at 100, 200 and 300 for the three groups, so they never collide within a
        // case.
        for (int i = 0; i < c.checking; ++i)
            AddWatcher(100 + i)->Checking = true;
        for (int i = 0; i < c.queued; ++i)
            AddWatcher(200 + i)->Queued = true;
        std::vector<std::shared_ptr<FakeDownload>> tasks;
        for (int i = 0; i < c.idle; ++i) {
            auto w = AddWatcher(300 + i);
            // Every task of a case goes on the first idle watcher.
            if (i == 0)
                for (std::size_t t = 0; t < c.tasks.size(); ++t) {
                    tasks.push_back(AddTask(w, "k" + std::to_string(t), c.tasks[t].state));
                    tasks.back()->speed = c.tasks[t].speed;
                }
        }
        const PumpReport r = Tick();
        EXPECT_EQ(r.checking, c.c);
        EXPECT_EQ(r.queued, c.q);
        EXPECT_EQ(r.downloading, c.d);
        EXPECT_EQ(r.waiting, c.w);
        EXPECT_EQ(r.speed, c.speed);
        EXPECT_EQ(r.engineBusy, c.busy);
        EXPECT_EQ(r.mover.moving, c.moving);
        // Speed may be read only from a task that runs and is not moving to the player; reading it
        // from any other task would show up as a nonzero speedReads.
        for (std::size_t t = 0; t < tasks.size(); ++t) {
            const DownloadState s = tasks[t]->ReadState();
            EXPECT_EQ(tasks[t]->speedReads.load(), s.running && !s.movingToPlayer ? 1 : 0) << "task " << t;
        }
    }
}

// With no watchers, nextCheck falls back to TwelveMonthsAfter(now); DateTime counts days, so the
// gap is about 365.
TEST_F(StatusPumpTest, NoSubscriptionsIsIdleWithTheNextCheckTwelveMonthsAhead) {
    const PumpReport r = Tick();
    EXPECT_EQ(r.checking, 0);
    EXPECT_EQ(r.queued, 0);
    EXPECT_EQ(r.downloading, 0);
    EXPECT_EQ(r.waiting, 0);
    EXPECT_FALSE(r.mover.moving);
    EXPECT_FALSE(r.engineBusy);
    EXPECT_FALSE(r.tickFailed);
    EXPECT_DOUBLE_EQ(r.nextCheck, TwelveMonthsAfter(clock.Now()));
    EXPECT_NEAR(r.nextCheck - clock.Now(), 365, 1);
}

// The checking watcher is ten days overdue yet must not count, and the daily watcher is due later,
// so the hourly watcher's due time is expected.
TEST_F(StatusPumpTest, NextCheckIsTheEarliestDueTimeOfTheIdleWatchers) {
    auto hourly = AddWatcher(1);
    auto checking = AddWatcher(2);
    checking->LastChecked = clock.Now() - 10; // long due, but it is being checked
    checking->Checking = true;
    auto daily = AddWatcher(3);
    daily->RefreshInterval = 1.0;
    EXPECT_DOUBLE_EQ(Tick().nextCheck, hourly->NextCheckDue());
}

// The date moves forward one year and the time of day stays the same. 29 February 2024 has no
// match in 2025, so it becomes the 28th, the month's last day. 31 January keeps its day.
TEST(TwelveMonthsAfter, SameDayAndTimeNextYearOrTheMonthsLastDay) {
    const struct {
        int y, m, d;
        int ey, em, ed;
    } cases[] = {
        {2026, 12, 12, 2027, 12, 12},
        {2024, 2, 29, 2025, 2, 28},
        {2023, 2, 28, 2024, 2, 28},
        {2026, 1, 31, 2027, 1, 31},
    };
    for (const auto& c : cases) {
        const DateTime at = EncodeDate(c.y, c.m, c.d) + EncodeTime(13, 45, 0, 0);
        EXPECT_DOUBLE_EQ(TwelveMonthsAfter(at), EncodeDate(c.ey, c.em, c.ed) + EncodeTime(13, 45, 0, 0));
    }
}

// A row goes through its whole life here: it is added on first sight, reported again only when its
// texts change, finished once, and then forgotten.
TEST_F(StatusPumpTest, RowsAreMadeOnceAndKeepTheirFinalTexts) {
    auto w = AddWatcher(7);
    auto task = AddTask(w, "ep1");

    PumpReport r = Tick();
    ASSERT_EQ(r.added.size(), 1u);
    const DownloadRow& row = r.added[0];
    EXPECT_EQ(row.id, task->DownloadId());
    EXPECT_NE(row.id, 0u);
    EXPECT_EQ(row.status, "Awaiting download");
    EXPECT_EQ(row.title, "Episode ep1");
    EXPECT_EQ(row.podcast, "Feed 7");
    EXPECT_EQ(row.url, "http://media.example/ep1.mp3");
    EXPECT_EQ(row.feedID, 7);
    EXPECT_EQ(row.key, "ep1");
    // A row's date is the clock's Now at the tick that first saw the task.
    EXPECT_DOUBLE_EQ(row.date, clock.Now());
    EXPECT_TRUE(r.changed.empty());
    EXPECT_EQ(r.waiting, 1);

    // Moving the clock alone must not count as a change.
    clock.Advance(std::chrono::seconds(1));
    r = Tick();
    EXPECT_TRUE(r.added.empty()) << "a row is made once";
    EXPECT_TRUE(r.changed.empty()) << "nothing changed";

    task->Change([](DownloadState& s) {
        s.running = true;
        s.status = "Downloading at 10.00KiB/s";
        s.detail = "20.00KiB 00:02/00:08";
        s.percent = 20;
    });
    r = Tick();
    EXPECT_TRUE(r.added.empty());
    ASSERT_EQ(r.changed.size(), 1u);
    EXPECT_EQ(r.changed[0].status, "Downloading at 10.00KiB/s");
    // The task's detail text is reported as the row's activity.
    EXPECT_EQ(r.changed[0].activity, "20.00KiB 00:02/00:08");
    EXPECT_EQ(r.changed[0].percent, 20);
    EXPECT_TRUE(r.changed[0].running);

    task->Change([](DownloadState& s) {
        s.running = false;
        s.done = true;
        s.success = false;
        s.status = "Partially downloaded 20480";
        s.detail = "";
    });
    // A task that is done is reported under finished instead of changed. It is taken off its
    // watcher and its row is dropped, so LiveRows goes back to zero.
    r = Tick();
    EXPECT_TRUE(r.changed.empty());
    ASSERT_EQ(r.finished.size(), 1u);
    EXPECT_EQ(r.finished[0].id, task->DownloadId());
    EXPECT_EQ(r.finished[0].status, "Partially downloaded 20480");
    EXPECT_EQ(r.finished[0].activity, "");
    EXPECT_TRUE(r.finished[0].done);
    EXPECT_FALSE(r.finished[0].success);
    EXPECT_EQ(w->DownloadCount(), 0) << "the finished task leaves its watcher";
    EXPECT_EQ(pump->LiveRows(), 0u);

    r = Tick();
    EXPECT_TRUE(r.added.empty() && r.changed.empty() && r.finished.empty());
}

// A task that is already done when first seen gets both an added row and a finished row with the
// same id in one tick.
TEST_F(StatusPumpTest, ATaskSeenFirstWhenDoneIsAddedAndFinishedInOneTick) {
    auto w = AddWatcher(7);
    auto task = AddTask(w, "ep1", Done);
    const PumpReport r = Tick();
    ASSERT_EQ(r.added.size(), 1u);
    ASSERT_EQ(r.finished.size(), 1u);
    EXPECT_EQ(r.finished[0].id, r.added[0].id);
    EXPECT_EQ(r.finished[0].status, "Downloaded");
    EXPECT_EQ(w->DownloadCount(), 0);
}

TEST_F(StatusPumpTest, TasksFinishingTogetherAtZeroAndTwoBothGoAndOneStays) {
    // Done is read as final even while Running still shows (the task is between the two marks).
    auto w = AddWatcher(7);
    // Finishing the first and last of three tasks checks that removal neither skips nor takes the
    // middle one; finished rows keep list order.
    auto t0 = AddTask(w, "a", Running);
    auto t1 = AddTask(w, "b", Running);
    auto t2 = AddTask(w, "c", Running);
    Tick();
    t0->Change(Done);
    t2->Change(Done);
    const PumpReport r = Tick();
    ASSERT_EQ(r.finished.size(), 2u);
    EXPECT_EQ(r.finished[0].id, t0->DownloadId());
    EXPECT_EQ(r.finished[1].id, t2->DownloadId());
    const TDownloaderList left = w->DownloadsSnapshot();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0], t1);
    EXPECT_EQ(r.downloading, 1);
}

TEST_F(StatusPumpTest, ATaskWhoseReadThrowsIsPassedOver) {
    test::CapturedLog log;
    // A debug pump, so the exception from the broken task's read reaches the captured log.
    pump = Make(true);
    auto w = AddWatcher(7);
    auto before = AddTask(w, "a");
    auto broken = AddTask(w, "b", Done);
    broken->throws = true;
    auto after = AddTask(w, "c", Done);

    const PumpReport r = Tick();
    EXPECT_FALSE(r.tickFailed);
    ASSERT_EQ(r.added.size(), 2u);
    EXPECT_EQ(r.added[0].id, before->DownloadId());
    EXPECT_EQ(r.added[1].id, after->DownloadId());
    // Only "before" counts as waiting; the broken task counts in no total.
    EXPECT_EQ(r.waiting, 1);
    ASSERT_EQ(r.finished.size(), 1u);
    EXPECT_EQ(r.finished[0].id, after->DownloadId());
    const TDownloaderList left = w->DownloadsSnapshot();
    ASSERT_EQ(left.size(), 2u);
    // The broken task keeps its place at index 1, after "after" has been removed from in front of
    // it.
    EXPECT_EQ(left[1], broken) << "an unreadable task stays with its watcher";
    const auto lines = log.JoinedLines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "UpdateStatus Exception: gone"), lines.end());

    broken->throws = false;
    EXPECT_EQ(Tick().finished.size(), 1u) << "readable again, it is mirrored and removed";
    // The one task left is "before", which is still waiting.
    EXPECT_EQ(w->DownloadCount(), 1);
}

// Once its watcher is removed, the task's row is finished with running cleared and done set,
// although the task itself never finished.
TEST_F(StatusPumpTest, TasksWhoseWatcherWentAwayEndWithTheirLastValues) {
    auto w = AddWatcher(7);
    auto task = AddTask(w, "a", Running);
    Tick();
    watchers.RemoveByFeedID(7);
    const PumpReport r = Tick();
    ASSERT_EQ(r.finished.size(), 1u);
    EXPECT_EQ(r.finished[0].id, task->DownloadId());
    EXPECT_TRUE(r.finished[0].done);
    EXPECT_FALSE(r.finished[0].running);
    EXPECT_EQ(pump->LiveRows(), 0u);
}

// Worked cases: half of 3 GiB gives 500, a total of 0 gives 0, and copying past the total is
// capped at 1000. 1 << 60 of 1 << 62 gives 250 even though 2^60 times 1000 would overflow int64.
// INT64_MAX - 1 of INT64_MAX gives 999, rounding down.
TEST_F(StatusPumpTest, MoverProgressInPerMilleFrom64BitCounts) {
    const struct {
        std::int64_t total, copied;
        int perMille;
    } cases[] = {
        {3LL << 30, 3LL << 29, 500}, // a 3 GiB copy half done
        {3LL << 30, 0, 0},           {3LL << 30, 3LL << 30, 1000}, {0, 0, 0},
        {1000, 1500, 1000},          {1LL << 62, 1LL << 60, 250},  {INT64_MAX, INT64_MAX - 1, 999},
    };
    mover.moving = true;
    mover.file = "/player/Show/ep.mp3";
    for (const auto& c : cases) {
        mover.total = c.total;
        mover.copied = c.copied;
        const PumpReport r = Tick();
        EXPECT_TRUE(r.mover.moving);
        EXPECT_EQ(r.mover.currentFile, "/player/Show/ep.mp3");
        EXPECT_EQ(r.mover.totalBytes, c.total);
        EXPECT_EQ(r.mover.bytesCopied, c.copied);
        EXPECT_EQ(r.mover.perMille, c.perMille) << c.copied << "/" << c.total;
    }
    mover.moving = false;
    EXPECT_FALSE(Tick().mover.moving);
}

TEST_F(StatusPumpTest, ITunesIsReleasedMoreThanAMinuteAfterTheLastFile) {
    // The second hand-off lands before, across and after the wrap of the tick.
    for (const std::uint32_t start : {1000u, 0xFFFFFFFFu - 70000u, 0xFFFFFFFFu - 30000u, 0u}) {
        SCOPED_TRACE(start);
        pump = Make(false);
        sinks->calls.clear();
        clock.SetTick(start);
        iTunes.AddLocked(MakeHandOffEntry("Show", "/a.mp3"));
        Tick();
        clock.SetTick(start + 50000);
        iTunes.AddLocked(MakeHandOffEntry("Show", "/b.mp3"));
        Tick();
        clock.SetTick(start + 50000 + 60000);
        Tick();
        EXPECT_EQ(sinks->calls, (std::vector<std::string>{"iTunes Show /a.mp3", "iTunes Show /b.mp3"}))
            << "exactly 60,000 ms is not yet more";
        // At 60001 ms after the last hand-off the release comes; the tick at 90000 ms must not
        // release a second time.
        clock.SetTick(start + 50000 + 60001);
        Tick();
        clock.SetTick(start + 50000 + 90000);
        Tick();
        EXPECT_EQ(sinks->calls,
                  (std::vector<std::string>{"iTunes Show /a.mp3", "iTunes Show /b.mp3", "release"}));
    }
}

// Whatever the order the entries were queued in, one tick drains WMP, then iTunes, then any due
// release, then new files.
TEST_F(StatusPumpTest, DrainsPlaylistThenITunesThenReleaseThenNewFiles) {
    newFiles.AddLocked(MakeHandOffEntry("S", "/1"));
    iTunes.AddLocked(MakeHandOffEntry("S", "/2"));
    wmp.AddLocked(MakeHandOffEntry("S", "/3"));
    Tick();
    EXPECT_EQ(sinks->calls, (std::vector<std::string>{"WMP S /3", "iTunes S /2", "media S /1"}));

    sinks->calls.clear();
    // This tick is 60001 ms after /2 was handed off and brings no new iTunes entry, so the release
    // falls between the WMP and media calls.
    clock.Advance(std::chrono::milliseconds(60001));
    newFiles.AddLocked(MakeHandOffEntry("S", "/4"));
    wmp.AddLocked(MakeHandOffEntry("S", "/5"));
    Tick();
    EXPECT_EQ(sinks->calls, (std::vector<std::string>{"WMP S /5", "release", "media S /4"}));
    EXPECT_TRUE(wmp.TakeAll().empty() && iTunes.TakeAll().empty() && newFiles.TakeAll().empty());
}

// A file that waited in the download folder is listed there first; the move
// that takes it replaces that entry.
TEST_F(StatusPumpTest, AMovedFileLeavesTheListUnderItsOldPath) {
    newFiles.AddLocked(MakeHandOffEntry("Show", "/dl/Show/a.mp3"));
    Tick();
    // The third field is the old path; when it is set, the sinks are told to remove the old entry
    // before adding the new one.
    newFiles.AddLocked(HandOffEntry{"Show", "/player/Show/a.mp3", "/dl/Show/a.mp3"});
    Tick();
    EXPECT_EQ(sinks->calls,
              (std::vector<std::string>{"media Show /dl/Show/a.mp3", "media gone /dl/Show/a.mp3",
                                        "media Show /player/Show/a.mp3"}));
}

TEST_F(StatusPumpTest, WithoutSinksTheQueuesAreStillEmptied) {
    // Even with no sinks, the tick must still empty the queues and must not fail; the old sinks
    // receive nothing.
    pump->SetMediaSinks(nullptr);
    wmp.AddLocked(MakeHandOffEntry("S", "/1"));
    newFiles.AddLocked(MakeHandOffEntry("S", "/2"));
    EXPECT_FALSE(Tick().tickFailed);
    EXPECT_TRUE(wmp.TakeAll().empty());
    EXPECT_TRUE(newFiles.TakeAll().empty());
    EXPECT_TRUE(sinks->calls.empty());
}

TEST_F(StatusPumpTest, ARetryWhoseKeyIsQueuedAgainIsDroppedOneDifferingInCaseIsRetried) {
    DownloadRecorder recorder;
    auto w = AddWatcher(7);
    AddTask(w, "Ep-1");
    const std::uint32_t failTick = clock.TickCount();
    auto record = [&](const std::string& key) {
        failed.AddLocked(std::make_unique<TFailedDownload>(
            TDownloadRequest{"http://m/" + key, "/dl/" + key, key, 0, 7, "f", "t", 10}, failTick));
    };
    // Both failures share failTick. "Ep-1" matches the key still queued on the watcher, while
    // "ep-1" differs only in case.
    record("Ep-1");
    record("ep-1");
    clock.Advance(std::chrono::milliseconds(59999));
    Tick();
    EXPECT_TRUE(recorder.keys.empty()) << "not due yet";
    // TakeAll checks that nothing was retried and also empties the queue; both entries are then
    // recorded again with the same failTick.
    EXPECT_EQ(failed.TakeAll().size(), 2u);

    record("Ep-1");
    record("ep-1");
    // The clock is now exactly 60000 ms past failTick, so both entries are due. Key matching is
    // case-sensitive, so only "ep-1" goes through the factory and joins the watcher.
    clock.Advance(std::chrono::milliseconds(1));
    Tick();
    EXPECT_EQ(recorder.keys, std::vector<std::string>{"ep-1"});
    EXPECT_TRUE(failed.TakeAll().empty());
    EXPECT_EQ(w->DownloadCount(), 2);
}

// Checking, downloading or moving makes a tick busy, and the mode quits on the first idle tick
// after a busy one. A waiting retry is not activity, and a tick that threw neither quits nor
// clears the busy state, so the idle tick after it still quits.
TEST_F(StatusPumpTest, CheckAndQuitAfterTheFirstIdleTickFollowingABusyOne) {
    enum Step { Idle, Checking, Downloading, Moving, RetryWaiting, Throws };
    const struct {
        const char* name;
        bool caq;
        std::vector<Step> steps;
        std::vector<bool> quit;
    } cases[] = {
        {"never busy, never quits", true, {Idle, Idle, Idle}, {false, false, false}},
        {"a check, then idle", true, {Idle, Checking, Idle}, {false, false, true}},
        {"a download, then idle", true, {Downloading, Idle}, {false, true}},
        {"a move, then idle", true, {Moving, Idle}, {false, true}},
        {"a waiting retry is no activity", true, {Checking, RetryWaiting}, {false, true}},
        {"only a waiting retry", true, {RetryWaiting, RetryWaiting}, {false, false}},
        {"a tick that threw does not quit", true, {Checking, Throws, Idle}, {false, false, true}},
        {"without the switch", false, {Checking, Idle}, {false, false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        watchers.Clear();
        failed.TakeAll();
        pump = Make(false);
        auto w = AddWatcher(7);
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            const Step step = c.steps[i];
            w->Checking = step == Checking;
            mover.moving = step == Moving;
            logThrows = step == Throws;
            // The task list is emptied each step, so a Downloading step's task is gone again in
            // the next step.
            w->WithDownloads([](TDownloaderList& list) { list.clear(); });
            if (step == Downloading)
                AddTask(w, "k", Running);
            if (step == RetryWaiting)
                failed.AddLocked(std::make_unique<TFailedDownload>(
                    TDownloadRequest{"http://m/k", "/dl/k", "k", 0, 7, "f", "t", 1}, clock.TickCount()));
            PumpInput input;
            input.checkAndQuitMode = c.caq;
            const PumpReport r = Tick(input);
            EXPECT_EQ(r.tickFailed, step == Throws) << "step " << i;
            EXPECT_EQ(r.quitRequested, c.quit[i]) << "step " << i;
            clock.Advance(std::chrono::seconds(1));
        }
    }
    // Reset so the fixture's log source stops throwing after the table.
    logThrows = false;
}

TEST_F(StatusPumpTest, EpisodesRefreshWhenTheSelectedFeedWasCheckedSinceShown) {
    auto w = AddWatcher(7);
    // Feed 8 was checked a day after feed 7, so feed 8's own LastChecked is later than a stamp
    // equal to feed 7's.
    AddWatcher(8)->LastChecked = clock.Now() + 1;
    const DateTime checked = w->LastChecked;
    const struct {
        int selected;
        DateTime stamp;
        bool refreshing;
        bool refresh;
    } cases[] = {
        {7, checked - 0.001, false, true}, {7, checked, false, false},     {7, checked - 0.001, true, false},
        {8, checked, false, true},         {0, checked - 1, false, false}, {9, checked - 1, false, false},
    };
    // A refresh is expected only when the selected feed exists, its LastChecked is later than the
    // stamp, and no refresh is already running. An equal stamp, feed 0 and the missing feed 9 all
    // give false.
    for (const auto& c : cases) {
        PumpInput input;
        input.selectedFeedID = c.selected;
        input.episodesStamp = c.stamp;
        input.refreshingEpisodes = c.refreshing;
        EXPECT_EQ(Tick(input).refreshEpisodes, c.refresh) << c.selected;
    }
}

// Log lines are taken once. Flood reports come out oldest first, one per tick, the queue is not
// left locked, and a third tick finds none.
TEST_F(StatusPumpTest, TakesTheLogLinesAndTheOldestFloodReport) {
    logLines = {"one", "two"};
    auto w1 = AddWatcher(1);
    auto w2 = AddWatcher(2);
    AddFlood(flood, w1, {"a"});
    AddFlood(flood, w2, {"b"});
    PumpReport r = Tick();
    EXPECT_EQ(r.logLines, (std::vector<std::string>{"one", "two"}));
    ASSERT_TRUE(r.flood);
    EXPECT_TRUE(r.flood->IsOf(w1));
    EXPECT_FALSE(flood.Locked());
    r = Tick();
    EXPECT_TRUE(r.logLines.empty());
    ASSERT_TRUE(r.flood);
    EXPECT_TRUE(r.flood->IsOf(w2));
    EXPECT_FALSE(Tick().flood);
}

} // namespace
} // namespace lumen
