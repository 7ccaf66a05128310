/*
 * Tests the main window's timer set: the name, interval and single-shot flag of each timer, and
 * which timers Start and StopAll leave running. Each tick's behaviour is observed through the
 * hooks the timers call in place of the program. Hand-off pick-up is checked with a fake address
 * list and with real numbered files: addresses must reach the add-feed hook in number order, once
 * each, with the pick-up timer stopped while the dialog is open. Other tests cover hook exceptions
 * turning into log lines, quit and shutdown requests suppressing flood reviews, flood reports
 * opening while the pump keeps ticking, and the busy and activity flags.
 */
#include "ui/main/main_timers.h"

#include <gtest/gtest.h>

#include <QTest>
#include <algorithm>
#include <filesystem>
#include <optional>
#include <set>
#include <stdexcept>

#include "engine/check_external_subscriptions.h"
#include "engine/flooder.h"
#include "tests/core/gui/qt_app.h"
#include "tests/core/gui/tick_counter.h"
#include "tests/support/captured_log.h"
#include "tests/support/temp_dir.h"

namespace lumen {
namespace {

// Each test gets a fresh TMainTimers built after the application exists. None of its timers runs
// until Start.
class MainTimersTest : public testing::Test {
protected:
    QApplication& app = test::TestApp();
    TMainTimers timers;
};

TEST_F(MainTimersTest, TheTimersHaveTheirNamesIntervalsAndShots) {
    struct Case {
        const char* name;
        int interval;
        bool singleShot;
    };
    const Case cases[] = {
        {"UpdateStatus", 1000, false},
        {"FloodChecker", 1000, false},
        {"CheckExternalSubscriptions", 1000, false},
        {"Enabler", 100, false},
        {"RefreshEpisodes", 1000, false},
        {"InitPC", 100, true},
        {"TipTimer", 500, true},
        {"ExternalFeedAdder", 100, true},
    };
    for (const Case& c : cases) {
        // Timers are looked up by object name, so a renamed timer fails the assertion with its
        // expected name in the message.
        auto* timer = timers.findChild<QTimer*>(c.name);
        ASSERT_NE(timer, nullptr) << c.name;
        EXPECT_EQ(timer->interval(), c.interval) << c.name;
        EXPECT_EQ(timer->isSingleShot(), c.singleShot) << c.name;
        EXPECT_FALSE(timer->isActive()) << c.name;
    }
    // Start must leave RefreshEpisodes and ExternalFeedAdder off. The adder is started only
    // through StartExternalFeedAdder, as tested below.
    timers.Start();
    for (QTimer* t : {&timers.InitPC, &timers.TipTimer, &timers.CheckExternalSubscriptions,
                      &timers.UpdateStatus, &timers.Enabler, &timers.FloodChecker})
        EXPECT_TRUE(t->isActive()) << t->objectName().toStdString();
    EXPECT_FALSE(timers.RefreshEpisodes.isActive());
    EXPECT_FALSE(timers.ExternalFeedAdder.isActive());
    timers.StopAll();
    // findChildren covers every timer the object owns, including any not listed in the cases
    // above.
    for (QTimer* t : timers.findChildren<QTimer*>())
        EXPECT_FALSE(t->isActive()) << t->objectName().toStdString();
}

// Hand-off files of a test's own: each address offered once, in order, and
// removed only after its offer.
struct FakeHandOffs {
    // Addresses still "on disk", in offer order. Each address doubles as its own file name.
    std::vector<std::string> waiting;
    // Files whose removal reports failure, to model a file that stays after it has been offered.
    std::set<std::string> undeletable;
    // Files removed so far, in removal order, so the test can compare them with the offers.
    std::vector<std::string> removed;
    // Replaces both hand-off hooks with closures over this object, so the object must outlive any
    // tick that calls them.
    void Install(TMainTimers& timers) {
        timers.hooks.nextExternalSubscription =
            [this](const std::set<std::string>& passOver) -> std::optional<ExternalSubscription> {
            // Returns the first waiting address the timers have not listed in passOver, or nullopt
            // when none is left. This is how an offered but unremovable file gets skipped.
            for (const std::string& url : waiting)
                if (!passOver.count(url))
                    return ExternalSubscription{url, url};
            return std::nullopt;
        };
        timers.hooks.removeExternalSubscription = [this](const ExternalSubscription& h) {
            // An undeletable file reports failure and stays in waiting.
            if (undeletable.count(h.file))
                return false;
            removed.push_back(h.file);
            // Dropping the file from waiting is what lets the next lookup return the following
            // address.
            waiting.erase(std::find(waiting.begin(), waiting.end(), h.file));
            return true;
        };
    }
};

TEST_F(MainTimersTest, PickUpHandsEachAddressOnInOrderWithItsTimerStopped) {
    timers.Start();
    FakeHandOffs files;
    files.waiting = {"http://feeds.example/1", "http://feeds.example/2", "http://feeds.example/10"};
    files.Install(timers);
    std::vector<std::string> added;
    std::vector<bool> timerActive;
    int restored = 0;
    // TickCounter observes a timer's timeouts. Here it shows that pick-up ticks continue after all
    // three addresses are handed on, and that the Enabler ticks inside each dialog.
    test::TickCounter pickUps(timers.CheckExternalSubscriptions);
    test::TickCounter enablerTicks(timers.Enabler);
    // Each offer restores the window from the tray first, so three offers must give three
    // restores.
    timers.hooks.restoreFromTray = [&] { ++restored; };
    timers.hooks.addFeedWithURL = [&](const std::string& url) {
        added.push_back(url);
        // Records whether the pick-up timer was running while the add dialog is open. Every entry
        // must be false.
        timerActive.push_back(timers.CheckExternalSubscriptions.isActive());
        // Offered: its file is gone; the ones after it wait for their dialogs.
        EXPECT_EQ(std::find(files.waiting.begin(), files.waiting.end(), url), files.waiting.end());
        // Worked numbers: at the first offer added.size() is 1, so 2 - 0 = 2 files still wait. At
        // the third it is 3, so 2 - 2 = 0 wait.
        EXPECT_EQ(files.waiting.size(), 2 - (added.size() - 1));
        // A dialog's own loop runs meanwhile, and the other timers tick in
        // it: the pick-up must not tick again.
        EXPECT_TRUE(enablerTicks.WaitFor(3));
    };
    // 1 ms intervals let the Enabler tick three times inside each dialog, and would let the
    // pick-up re-enter if its timer were still running.
    timers.Enabler.setInterval(1);
    timers.CheckExternalSubscriptions.setInterval(1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return added.size() == 3; }, 5000));
    // Two more pick-up ticks after the last offer, with the list empty, must add nothing.
    ASSERT_TRUE(pickUps.WaitFor(2)) << "later ticks find nothing more";
    EXPECT_EQ(added, (std::vector<std::string>{"http://feeds.example/1", "http://feeds.example/2",
                                               "http://feeds.example/10"}));
    EXPECT_EQ(files.removed, added);
    EXPECT_EQ(timerActive, (std::vector<bool>{false, false, false}));
    EXPECT_EQ(restored, 3);
    EXPECT_TRUE(timers.CheckExternalSubscriptions.isActive()) << "started again after the tick";
    timers.StopAll();
}

TEST_F(MainTimersTest, PickUpOfThreeSubFilesReachesTheAddDialogInTheirNumbersOrder) {
    test::TempDir dir;
    const std::string folder = dir.Path() + "/";
    // Written out of order; the names sort 1, 10, 2 as text.
    for (int n : {10, 2, 1})
        ASSERT_EQ(WriteHandOffFile(folder, n, "http://feeds.example/" + std::to_string(n)), n);
    // These hooks call the real folder functions, so the numeric order and the deletion come from
    // them rather than from a fake.
    timers.hooks.nextExternalSubscription = [folder](const std::set<std::string>& passOver) {
        return NextExternalSubscription(folder, passOver);
    };
    timers.hooks.removeExternalSubscription = RemoveExternalSubscription;
    std::vector<std::string> added;
    timers.hooks.addFeedWithURL = [&](const std::string& url) {
        added.push_back(url);
        EXPECT_FALSE(timers.CheckExternalSubscriptions.isActive());
    };
    // The timer is started so that the tick has a running timer to stop. A single direct call then
    // takes all three files, and the add hook checks the timer is off during each offer.
    timers.CheckExternalSubscriptions.start();
    timers.CheckExternalSubscriptionsTimer();
    EXPECT_EQ(added, (std::vector<std::string>{"http://feeds.example/1", "http://feeds.example/2",
                                               "http://feeds.example/10"}));
    // A second call finds no files left to take.
    timers.CheckExternalSubscriptionsTimer();
    EXPECT_EQ(added.size(), 3u) << "each file is taken once";
    // After its offer, file 1 is gone from the folder under its .sub name.
    EXPECT_FALSE(std::filesystem::exists(folder + "1.sub"));
}

// A shutdown during a dialog: that address was offered, the later ones stay
// for the next start.
TEST_F(MainTimersTest, AShutdownDuringADialogKeepsTheLaterAddresses) {
    bool shutdown = false;
    FakeHandOffs files;
    files.waiting = {"a", "b", "c"};
    files.Install(timers);
    std::vector<std::string> added;
    timers.hooks.shutdownRequested = [&] { return shutdown; };
    // Setting shutdown inside the add hook models a quit request arriving while the first
    // address's dialog is open.
    timers.hooks.addFeedWithURL = [&](const std::string& url) {
        added.push_back(url);
        shutdown = true;
    };
    // One tick: after "a" is offered and removed, shutdownRequested returns true, so "b" and "c"
    // are neither offered nor removed.
    timers.CheckExternalSubscriptionsTimer();
    EXPECT_EQ(added, std::vector<std::string>{"a"});
    EXPECT_EQ(files.removed, std::vector<std::string>{"a"});
    EXPECT_EQ(files.waiting, (std::vector<std::string>{"b", "c"}));
}

// A file that cannot be deleted is offered once, not on every tick.
TEST_F(MainTimersTest, AnOfferedFileThatStaysIsNotOfferedAgain) {
    FakeHandOffs files;
    files.waiting = {"stuck", "next"};
    // "stuck" can't be removed, so it stays in the fake list for every lookup.
    files.undeletable = {"stuck"};
    files.Install(timers);
    std::vector<std::string> added;
    timers.hooks.addFeedWithURL = [&](const std::string& url) { added.push_back(url); };
    // Across these two ticks "stuck" is still waiting each time, yet it must appear in added only
    // once. After its offer it is passed over, and "next" is offered instead.
    timers.CheckExternalSubscriptionsTimer();
    timers.CheckExternalSubscriptionsTimer();
    EXPECT_EQ(added, (std::vector<std::string>{"stuck", "next"}));
}

TEST_F(MainTimersTest, ExternalFeedAdderOpensTheDialogForTheStartAddressOnce) {
    std::vector<std::string> added;
    timers.hooks.addFeedWithURL = [&](const std::string& url) { added.push_back(url); };
    test::TickCounter adderTicks(timers.ExternalFeedAdder);
    // Stores the address and starts the single-shot timer. Its one tick hands the address to the
    // add hook.
    timers.StartExternalFeedAdder("http://feeds.example/start.xml");
    EXPECT_TRUE(timers.ExternalFeedAdder.isActive());
    ASSERT_TRUE(adderTicks.WaitFor(1));
    EXPECT_EQ(added, std::vector<std::string>{"http://feeds.example/start.xml"});
    EXPECT_FALSE(timers.ExternalFeedAdder.isActive()) << "one tick only";
    timers.ExternalFeedAdder.start(); // a stray restart adds nothing more
    ASSERT_TRUE(adderTicks.WaitFor(1));
    EXPECT_EQ(added, std::vector<std::string>{"http://feeds.example/start.xml"});
    // The stored address is empty after its use, which is why the stray restart above added
    // nothing.
    EXPECT_EQ(timers.StartURL(), "");
}

TEST_F(MainTimersTest, AThrowingHandlerLogsOneExceptionLineAndTheLoopRunsOn) {
    // Collects the log lines written while it is alive, for the comparison at the end.
    test::CapturedLog log;
    int ticks = 0;
    timers.hooks.tick = [&](const PumpInput&) -> PumpReport {
        // Only the first call of each hook throws. The later calls succeed, which shows the timers
        // keep ticking after an exception.
        if (++ticks == 1)
            throw std::runtime_error("disk gone");
        return {};
    };
    int enables = 0;
    timers.hooks.enableActions = [&] {
        if (++enables == 1)
            throw std::runtime_error("no sheet");
    };
    // Pump ticks every 10 ms. Enabler keeps its 100 ms, so three enables take about 300 ms.
    timers.UpdateStatus.setInterval(10);
    timers.Start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return ticks >= 3 && enables >= 3; }, 5000));
    timers.StopAll();
    std::vector<std::vector<std::string>> lines = log.Lines();
    const std::vector<std::vector<std::string>> expected{{"Exception", "disk gone"},
                                                         {"Exception", "no sheet"}};
    // The two hooks run on different timers, so their lines can arrive in either order, and
    // sorting makes the comparison order-free. Each exception gives one line of two fields:
    // "Exception" and its message.
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, expected);
    // The busy flag is clear again although a tick threw.
    EXPECT_FALSE(timers.PumpBusy());
}

TEST_F(MainTimersTest, AQuitRequestCallsTheShutdownAndOpensNoFloodReview) {
    std::shared_ptr<TRSSWatcher> none;
    int shutdowns = 0;
    int shown = 0;
    timers.hooks.tick = [&](const PumpInput&) {
        PumpReport r;
        r.quitRequested = true;
        // One report carries both a quit request and a flood report. The quit must win.
        r.flood = std::make_unique<TFlooder>(none, std::vector<std::string>{"g1"});
        return r;
    };
    timers.hooks.requestShutdown = [&] { ++shutdowns; };
    timers.hooks.showFloodDialog = [&](const TFlooder&) { ++shown; };
    // Slots are called directly, pump first. The quit seen on the pump tick must make the flood
    // tick open no review.
    timers.UpdateStatusTimer();
    timers.FloodCheckerTimer();
    EXPECT_EQ(shutdowns, 1);
    EXPECT_EQ(shown, 0);
}

TEST_F(MainTimersTest, AShutdownDuringAFloodReviewOpensNoFurtherReview) {
    std::shared_ptr<TRSSWatcher> none;
    bool shutdown = false;
    int shown = 0;
    timers.hooks.shutdownRequested = [&] { return shutdown; };
    timers.hooks.takeFloodReport = [&] {
        return std::make_unique<TFlooder>(none, std::vector<std::string>{"g"});
    };
    timers.hooks.showFloodDialog = [&](const TFlooder&) {
        ++shown;
        shutdown = true; // the request rejects the open dialog
    };
    // The first flood tick opens a review, during which shutdown becomes true. The second flood
    // tick and a pump tick must then open nothing more.
    timers.FloodCheckerTimer();
    timers.FloodCheckerTimer();
    timers.UpdateStatusTimer();
    EXPECT_EQ(shown, 1);
}

TEST_F(MainTimersTest, AFloodReportOpensFromTheFloodTickWhileThePumpRunsOn) {
    std::shared_ptr<TRSSWatcher> none;
    int pumpTicks = 0;
    int pumpTicksDuringDialog = 0;
    std::vector<std::string> shownKeys;
    timers.hooks.tick = [&](const PumpInput&) {
        PumpReport r;
        if (++pumpTicks == 1)
            r.flood = std::make_unique<TFlooder>(none, std::vector<std::string>{"from the pump"});
        return r;
    };
    // The queue yields a report only after the pump's report has been shown, so the order of
    // shownKeys proves the pump's report came first.
    timers.hooks.takeFloodReport = [&]() -> std::unique_ptr<TFlooder> {
        if (shownKeys.size() != 1)
            return nullptr;
        return std::make_unique<TFlooder>(none, std::vector<std::string>{"from the queue"});
    };
    timers.hooks.showFloodDialog = [&](const TFlooder& report) {
        shownKeys.push_back(report.Keys.at(0));
        // While the dialog is open, the flood flag is set and the flood timer is stopped, so no
        // second review can start from inside this one.
        EXPECT_TRUE(timers.FloodBusy());
        EXPECT_FALSE(timers.FloodChecker.isActive());
        const int before = pumpTicks;
        // The dialog's loop, until the pump has ticked a few times in it.
        EXPECT_TRUE(QTest::qWaitFor([&] { return pumpTicks >= before + 3; }, 5000));
        pumpTicksDuringDialog += pumpTicks - before;
    };
    // Both timers tick every 20 ms, so the pump's first report is picked up by the flood tick soon
    // after.
    timers.UpdateStatus.setInterval(20);
    timers.FloodChecker.setInterval(20);
    timers.Start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return shownKeys.size() == 2; }, 5000));
    timers.StopAll();
    EXPECT_EQ(shownKeys, (std::vector<std::string>{"from the pump", "from the queue"}));
    // The pump ticked inside the dialogs, so an open review doesn't hold up the status pump.
    EXPECT_GT(pumpTicksDuringDialog, 0);
    EXPECT_FALSE(timers.FloodBusy());
}

TEST_F(MainTimersTest, ThePumpReportsActivityAndAsksForTheEpisodesRefresh) {
    int refreshes = 0;
    std::vector<std::string> order;
    // Builds the input for each tick. The 7 is checked inside the tick hook.
    timers.hooks.pumpInput = [] {
        PumpInput in;
        in.selectedFeedID = 7;
        return in;
    };
    timers.hooks.tick = [&](const PumpInput& in) {
        EXPECT_EQ(in.selectedFeedID, 7);
        EXPECT_TRUE(timers.PumpBusy());
        PumpReport r;
        r.engineBusy = true;
        r.hadActivity = true;
        r.refreshEpisodes = true;
        return r;
    };
    // Download rows are applied before the report is shown, and the order vector records that
    // sequence.
    timers.hooks.applyDownloadRows = [&](const PumpReport&) { order.push_back("rows"); };
    timers.hooks.showReport = [&](const PumpReport&) { order.push_back("show"); };
    timers.hooks.refreshEpisodes = [&] { ++refreshes; };
    // One direct tick: the refresh hook runs once because the report asked for it, and EngineBusy
    // and HadActivity take the report's flags.
    timers.UpdateStatusTimer();
    EXPECT_EQ(order, (std::vector<std::string>{"rows", "show"}));
    EXPECT_EQ(refreshes, 1);
    EXPECT_TRUE(timers.EngineBusy());
    EXPECT_TRUE(timers.HadActivity());
    EXPECT_FALSE(timers.PumpBusy());

    // An empty report clears EngineBusy, but HadActivity stays set once any report has had
    // activity.
    timers.hooks.tick = [](const PumpInput&) { return PumpReport{}; };
    timers.UpdateStatusTimer();
    EXPECT_FALSE(timers.EngineBusy());
    EXPECT_TRUE(timers.HadActivity()) << "never cleared";
}

} // namespace
} // namespace lumen
