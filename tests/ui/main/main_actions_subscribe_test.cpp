// Subscribing, editing and deleting subscriptions, and Exit.
#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <functional>

#include "controls/auto_size_check_box.h"
#include "controls/busy_form.h"
#include "controls/caption_edits.h"
#include "controls/settings_radio_group.h"
#include "controls/spin_edit.h"
#include "core/http_transfer.h"
#include "core/shutdown_flag.h"
#include "tests/support/loopback_http_server.h"
#include "tests/support/scoped_http_timeouts.h"
#include "tests/ui/main/main_actions_fixture.h"
#include "ui/dialogs/feed_properties_form.h"

namespace lumen {
namespace {

// An RSS 2.0 document with one channel titled "Loopback cast" and one item with an audio
// enclosure. The fixture serves it at /feed.xml, and AnEmptyTitleTakesTheProbedOne expects that
// channel title to become the subscription's title.
const char kFeed[] = R"(<?xml version="1.0"?>
<rss version="2.0"><channel><title>Loopback cast</title>
<item><title>One</title><guid>g1</guid>
<enclosure url="http://127.0.0.1/one.mp3" length="10" type="audio/mpeg"/></item>
</channel></rss>)";

// The exact text the prompt must record when a verified add fails with showErrors on; compared
// whole, so any change to the wording breaks AFailedProbeStoresNothingAndWarnsOnlyWhenAsked.
const char kUnableToRetrieve[] = "Unable to retrieve podcast information!";

// Each test gets a fresh fixture, so the loopback server, the fake host's records and the prompt's
// history start empty in every test.
class SubscribeTest : public test::MainActionsTest {
protected:
    void SetUp() override {
        // The base fixture is set up first, so its settings and actions exist before this SetUp
        // changes them.
        MainActionsTest::SetUp();
        // A default of 6 hours is set so the tests can tell a stored default, which the service
        // receives as -1, apart from an explicit interval such as 3/24 of a day.
        settings->DefaultRefreshIntervalHoursSetting.SetAsInteger(6);
        // Only this path serves the feed; other paths used below are either registered by a test
        // or left to the server's own answers.
        server.ServeBody("/feed.xml", kFeed, "application/rss+xml");
    }
    // An absolute address on the loopback server; the tests compare stored URLs against it
    // character for character.
    std::string FeedURL() { return server.Url("/feed.xml"); }

    // Verify and ShowErrors on, as the add-feed dialog calls it.
    bool Add(const std::string& url, const std::string& title = "Mine", bool showErrors = true) {
        // Initial choice 1, the default-interval flag on with a 0 interval, which the service
        // receives as -1 (see TheChoicesReachTheService), and onlyNewlyPublished off.
        return actions->AddSubscription(url, title, true, showErrors, 1, true, 0, false);
    }

    // Lives as long as the fixture, so every address built from it stays reachable for the whole
    // test.
    test::LoopbackHttpServer server;
};

TEST_F(SubscribeTest, TheSameAddressIsSubscribedOnceAnotherLetterCaseTwice) {
    ASSERT_TRUE(Add(FeedURL()));
    // The repeat still returns true: a duplicate counts as success, not as a failure.
    EXPECT_TRUE(Add(FeedURL()));
    EXPECT_EQ(host->probes, 1); // the second call ends at the duplicate test
    std::string upper = FeedURL();
    // Only the 8 characters "feed.xml" are replaced, so the two addresses differ only in letter
    // case.
    upper.replace(upper.find("feed.xml"), 8, "FEED.xml");
    // The upper-case path is registered on its own, so the probe of that address finds a feed
    // rather than failing.
    server.ServeBody("/FEED.xml", kFeed, "application/rss+xml");
    EXPECT_TRUE(Add(upper));
    // Two subscriptions: the first address and its upper-case form, because the duplicate test
    // compares case-sensitively.
    EXPECT_EQ(host->subs.added.size(), 2u);
    EXPECT_EQ(watchers.Count(), 2);
}

TEST_F(SubscribeTest, AFailedProbeStoresNothingAndWarnsOnlyWhenAsked) {
    // Both settings run in one test; the counts are taken as deltas so the first pass's prompt
    // does not affect the second.
    for (const bool showErrors : {true, false}) {
        SCOPED_TRACE(showErrors);
        const auto before = prompt.AskedSoFar().size();
        // An address the loopback server answers with status 404, so the verifying probe fails.
        EXPECT_FALSE(Add(server.Url("/status/404"), "Mine", showErrors));
        EXPECT_TRUE(host->subs.added.empty());
        const auto asked = prompt.AskedSoFar();
        // A prompt appears only when showErrors is on; with it off, the failure is reported
        // through the false return alone.
        ASSERT_EQ(asked.size(), before + (showErrors ? 1 : 0));
        if (showErrors) {
            EXPECT_EQ(asked.back().text, kUnableToRetrieve);
            EXPECT_EQ(asked.back().caption, "Error");
            EXPECT_EQ(asked.back().flags, 48);
        }
    }
}

TEST_F(SubscribeTest, AnEmptyTitleTakesTheProbedOne) {
    // An empty title asks for the title found by the probe.
    ASSERT_TRUE(Add(FeedURL(), ""));
    ASSERT_EQ(host->subs.added.size(), 1u);
    EXPECT_EQ(host->subs.added[0].title, "Loopback cast");
    EXPECT_EQ(watchers.FindByURL(FeedURL())->GetTitle(), "Loopback cast");
    // The probe ran here, with the window's events running; the service does not probe again,
    // and the first check takes the feed the probe read.
    EXPECT_FALSE(host->subs.added[0].probe);
    ASSERT_TRUE(host->subs.added[0].loadedFeed);
    EXPECT_EQ(host->subs.added[0].loadedFeed->Title, "Loopback cast");
    // Exactly one request, the probe's, confirms that the feed read by the probe is reused and
    // never fetched a second time.
    EXPECT_EQ(server.RequestCount(), 1u);
}

TEST_F(SubscribeTest, WithoutVerifyNothingIsFetched) {
    // Verify is off, so the address at port 1, where nothing is expected to listen, is stored as
    // typed without a fetch. Initial choice here is 2.
    EXPECT_TRUE(actions->AddSubscription("http://127.0.0.1:1/none", "", false, true, 2, true, 0, false));
    EXPECT_EQ(host->probes, 0);
    ASSERT_EQ(host->subs.added.size(), 1u);
    // Without a probe nothing supplies a title, so the empty one is stored as it is.
    EXPECT_EQ(host->subs.added[0].title, "");
}

TEST_F(SubscribeTest, TheChoicesReachTheService) {
    // Default-interval flag off with 3/24 of a day (3 hours) and onlyNewlyPublished on; each value
    // must reach the service unchanged.
    ASSERT_TRUE(actions->AddSubscription(FeedURL(), "Mine", true, true, 2, false, 3.0 / 24, true));
    ASSERT_EQ(host->subs.added.size(), 1u);
    const NewSubscription& s = host->subs.added[0];
    EXPECT_EQ(s.url, FeedURL());
    EXPECT_EQ(s.initialChoice, 2);
    EXPECT_DOUBLE_EQ(s.refreshInterval, 3.0 / 24);
    EXPECT_TRUE(s.onlyNewlyPublished);
    // The query string makes a different address, so the duplicate test does not stop this second
    // add.
    ASSERT_TRUE(Add(server.Url("/feed.xml?2")));
    EXPECT_EQ(host->subs.added[1].refreshInterval, -1); // the default interval
}

TEST_F(SubscribeTest, AnAddDuringTheProbesWaitIsNotRepeated) {
    // While the probe waits, another path subscribes the same address. The add that resumes after
    // the probe must notice this and not add it a second time.
    host->duringProbe = [&] { host->subs.Add({FeedURL(), "Other road"}); };
    // Still true: the address ends up subscribed, though by the other path.
    EXPECT_TRUE(Add(FeedURL()));
    EXPECT_EQ(host->subs.added.size(), 1u); // only the other road's
    EXPECT_EQ(watchers.Count(), 1);
}

TEST_F(SubscribeTest, AShutdownRequestedDuringTheProbeEndsTheCall) {
    // The shutdown request arrives while the probe runs; the add gives up, stores nothing and
    // shows no error, although showErrors is on.
    host->duringProbe = [&] { host->shutdownRequested = true; };
    EXPECT_FALSE(Add(FeedURL()));
    EXPECT_TRUE(host->subs.added.empty());
    EXPECT_TRUE(prompt.AskedSoFar().empty());
}

// The add dialog's and the web page's probe of a server that never ends its
// answer: the shutdown request (made by an event while the window waits)
// ends the transfer, so the call returns at once and nothing holds the shutdown.
TEST_F(SubscribeTest, AShutdownRequestedDuringTheProbeEndsItsTransfer) {
    // The global timeouts are saved here and restored before the checks, so later tests run with
    // their own bounds.
    const HttpTimeouts saved = GetHttpTimeouts();
    SetHttpTimeouts({5, 5});
    QTimer watch;
    // Fires every 10 ms. Once the server has seen a request, meaning the probe has started, it
    // raises both the global flag and the host's flag. The ShutdownRequested() test keeps this to
    // a single time.
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (server.RequestCount() > 0 && !ShutdownRequested()) {
            SetShutdownRequested();
            host->shutdownRequested = true;
        }
    });
    watch.start(10);
    QElapsedTimer timer;
    timer.start();
    // A path whose answer never ends, so only the shutdown request can end the probe.
    const bool added = Add(server.Url("/stall/0"));
    const qint64 took = timer.elapsed();
    watch.stop();
    // The global flag is cleared before any expectation runs, so a failing check cannot leave a
    // shutdown pending for the tests after it.
    ResetShutdownRequestedForTests();
    SetHttpTimeouts(saved);
    EXPECT_FALSE(added);
    EXPECT_TRUE(host->subs.added.empty());
    EXPECT_TRUE(prompt.AskedSoFar().empty());
    // Well under 2 s shows that the request ended the transfer itself, instead of the call waiting
    // for a bound.
    EXPECT_LT(took, 2000);
}

TEST_F(SubscribeTest, TheAddFeedDialogsValuesSubscribe) {
    // Scripts the next modal dialog: the handler runs inside its exec, fills the form and presses
    // OK.
    dialogs.OnModal([&](QDialog& d) {
        auto& form = dynamic_cast<TFeedPropertiesForm&>(d);
        // Non-ASCII text checks that the title survives the conversion from QString to the stored
        // UTF-8 string.
        form.FeedTitle()->setText(QString::fromUtf8("Ράδιο"));
        // The click turns the specific interval on, so the value of 3 below counts as hours; it
        // becomes 3/24 of a day.
        form.UseSpecificIntervalCheck()->click();
        form.RefreshEdit()->SetValue(3);
        form.OKBtn()->click();
    });
    // With the window in the tray, adding from an address first restores the window, which is the
    // single "restore" call.
    host->inTray = true;
    actions->AddFeedWithURL(FeedURL());
    EXPECT_EQ(host->calls, std::vector<std::string>{"restore"});
    ASSERT_EQ(host->subs.added.size(), 1u);
    EXPECT_EQ(host->subs.added[0].url, FeedURL());
    EXPECT_EQ(host->subs.added[0].title, "Ράδιο");
    EXPECT_DOUBLE_EQ(host->subs.added[0].refreshInterval, 3.0 / 24);
    EXPECT_EQ(host->subs.added[0].initialChoice, 1); // the dialog's preset: the latest
}

// An address that is no feed: the dialog opens again with everything typed
// and says why, until the address is a feed or the user cancels.
TEST_F(SubscribeTest, ARefusedAddressOpensTheDialogAgainHoldingItAndSayingWhy) {
    // An address that answers with HTML, so it is reachable but holds no podcast feed.
    server.ServeBody("/page.html", "<html><body>no feed</body></html>", "text/html");
    std::string closed;
    {
        // This server is gone at the end of the block, so its address points at a port where no
        // server answers.
        test::LoopbackHttpServer gone;
        closed = gone.Url("/feed.xml");
    }
    // A snapshot of what each opening of the dialog shows, taken before the script changes
    // anything.
    struct Shown {
        std::string url, title, problem;
        bool problemShown;
        int choice;
    };
    std::vector<Shown> shown;
    // problemShown uses isVisibleTo, so the label's state counts even if the dialog itself is not
    // on screen.
    const auto record = [&](TFeedPropertiesForm& form) {
        shown.push_back({form.FeedURL()->text().toStdString(), form.FeedTitle()->text().toStdString(),
                         form.ProbeErrorLbl()->text().toStdString(), form.ProbeErrorLbl()->isVisibleTo(&form),
                         form.DownloadEpisodesRadio()->ItemIndex()});
    };
    // Typed: an address of no server, a title, every episode.
    dialogs.OnModal([&](QDialog& d) {
        // First opening: it types the dead address, a title and the first download choice, then
        // presses OK.
        auto& form = dynamic_cast<TFeedPropertiesForm&>(d);
        record(form);
        form.FeedURL()->setText(QString::fromStdString(closed));
        form.FeedTitle()->setText("Mine");
        form.DownloadEpisodesRadio()->SetItemIndex(0);
        form.OKBtn()->click();
    });
    // Three more openings. Each one records, then types the next address; the last is the real
    // feed, which succeeds, so there is no fifth opening.
    for (const std::string& next : {server.Url("/status/404"), server.Url("/page.html"), FeedURL()})
        dialogs.OnModal([&, next](QDialog& d) {
            auto& form = dynamic_cast<TFeedPropertiesForm&>(d);
            record(form);
            form.FeedURL()->setText(QString::fromStdString(next));
            form.OKBtn()->click();
        });
    // The whole exchange, all four dialogs and their probes, runs inside this one trigger.
    actions->AddFeedAction->trigger();

    ASSERT_EQ(shown.size(), 4u);
    EXPECT_EQ(shown[0].url, "");
    EXPECT_FALSE(shown[0].problemShown);
    EXPECT_EQ(shown[1].url, closed);
    EXPECT_EQ(shown[2].url, server.Url("/status/404"));
    EXPECT_EQ(shown[3].url, server.Url("/page.html"));
    // From the second opening on, the title and the choice typed in the first are kept and a
    // problem is shown.
    for (std::size_t i = 1; i < shown.size(); ++i) {
        EXPECT_TRUE(shown[i].problemShown) << i;
        EXPECT_EQ(shown[i].title, "Mine") << i;
        EXPECT_EQ(shown[i].choice, 0) << i;
    }
    // Each kind of refusal has its own message: no server, not found, and not a feed.
    EXPECT_NE(shown[1].problem.find("No server answered"), std::string::npos) << shown[1].problem;
    EXPECT_NE(shown[2].problem.find("Nothing was found"), std::string::npos) << shown[2].problem;
    EXPECT_NE(shown[3].problem.find("no podcast feed"), std::string::npos) << shown[3].problem;
    // No error box on the way: the dialog said it.
    EXPECT_TRUE(prompt.AskedSoFar().empty());
    ASSERT_EQ(host->subs.added.size(), 1u);
    EXPECT_EQ(host->subs.added[0].url, FeedURL());
    EXPECT_EQ(host->subs.added[0].title, "Mine");
    // Only the final, accepted address is stored, with the choice typed in the first opening.
    EXPECT_EQ(host->subs.added[0].initialChoice, 0);
}

// Ends a probe as a shutdown request would when nothing else has ended it
// after a while, so a test ends also when the probe would not.
class ShutdownWatchdog {
public:
    // Single-shot: after ms milliseconds it raises the global shutdown flag and the host's flag,
    // once. Tests hold it in a block around the trigger, so it runs only while the action does.
    ShutdownWatchdog(test::FakeHost& host, int ms) : m_host(host) {
        m_timer.setSingleShot(true);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            SetShutdownRequested();
            m_host.shutdownRequested = true;
        });
        m_timer.start(ms);
    }
    // Both flags are cleared on destruction, so a watchdog that fired leaves no shutdown request
    // for the checks or the tests after it.
    ~ShutdownWatchdog() {
        m_timer.stop();
        ResetShutdownRequestedForTests();
        m_host.shutdownRequested = false;
    }
    // Not copyable, because the timer's handler captures this.
    ShutdownWatchdog(const ShutdownWatchdog&) = delete;
    ShutdownWatchdog& operator=(const ShutdownWatchdog&) = delete;

private:
    test::FakeHost& m_host;
    QTimer m_timer;
};

// The busy window shown while the add dialog's address is probed, or nullptr.
TBusyForm* ShownBusyWindow() {
    // The first visible top-level TBusyForm found. A hidden one left over from an earlier probe
    // does not count.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* busy = qobject_cast<TBusyForm*>(w); busy && busy->isVisible())
            return busy;
    return nullptr;
}

// The add dialog's address is a server that trickles its feed: while it is
// probed a busy window over the main window offers Cancel, and its Cancel,
// its close button or Esc ends the probe at once. Nothing is subscribed, and
// the dialog opens again as the user left it.
TEST_F(SubscribeTest, TheProbesBusyWindowCancelsAndTheDialogComesBackAsItWas) {
    using namespace std::chrono_literals;
    // Far beyond the test: only the user ends the probe.
    const test::ScopedHttpTimeouts bounds({5, 60, 60, 60});
    // The feed is served trickled from this path, so the probe stays in progress long enough for
    // the user to act.
    server.ServeTrickled("/slow.xml", kFeed, "application/rss+xml", 1, 500ms);
    const std::string url = server.Url("/slow.xml");
    // The main window is shown so that the busy window's parent can be checked against it.
    window->show();
    struct Way {
        const char* name;
        std::function<void(TBusyForm&)> act;
    };
    const Way ways[] = {
        {"Cancel", [](TBusyForm& b) { b.CancelBtn()->click(); }},
        {"the close button", [](TBusyForm& b) { b.close(); }},
        {"Esc", [](TBusyForm& b) { QTest::keyClick(&b, Qt::Key_Escape); }},
    };
    // Each way of cancelling runs the full add-and-cancel round. Counts taken before each round
    // keep the rounds apart.
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        // The user acts only once bytes have flowed in this round, proving the probe is really
        // reading.
        const std::int64_t sentBefore = server.TrickledBytes("/slow.xml");
        const auto callsBefore = dialogs.Calls().size();
        QWidget* busyParent = nullptr;
        bool cancelShown = false;
        QElapsedTimer sinceCancel;
        // Polls every 20 ms and acts once: a started sinceCancel blocks any further action. It
        // records the parent and Cancel's visibility before acting.
        QTimer user;
        user.setInterval(20);
        QObject::connect(&user, &QTimer::timeout, [&] {
            TBusyForm* busy = ShownBusyWindow();
            if (sinceCancel.isValid() || !busy || server.TrickledBytes("/slow.xml") <= sentBefore)
                return;
            busyParent = busy->parentWidget();
            cancelShown = busy->CancelBtn()->isVisible();
            sinceCancel.start();
            way.act(*busy);
        });
        qint64 afterCancel = -1;
        std::string shownURL, shownTitle;
        bool problemShown = true;
        int shownChoice = -1;
        // First opening: fills the form, starts the polling user, then OK begins the probe, which
        // runs inside this click.
        dialogs.OnModal([&](QDialog& d) {
            auto& form = dynamic_cast<TFeedPropertiesForm&>(d);
            form.FeedURL()->setText(QString::fromStdString(url));
            form.FeedTitle()->setText("Mine");
            form.DownloadEpisodesRadio()->SetItemIndex(0);
            // Started here, not earlier, so the poll can only find this round's busy window.
            user.start();
            form.OKBtn()->click();
        });
        // Second opening, after the cancel. It measures how long since the cancel and records what
        // the form holds. Its reject ends the action without another probe.
        dialogs.OnModal([&](QDialog& d) {
            // Stays -1 if the user never acted, which the ASSERT_GE below reports.
            afterCancel = sinceCancel.isValid() ? sinceCancel.elapsed() : -1;
            auto& form = dynamic_cast<TFeedPropertiesForm&>(d);
            shownURL = form.FeedURL()->text().toStdString();
            shownTitle = form.FeedTitle()->text().toStdString();
            shownChoice = form.DownloadEpisodesRadio()->ItemIndex();
            problemShown = form.ProbeErrorLbl()->isVisibleTo(&form);
            d.reject();
        });
        {
            // An 8 s backstop lets the trigger return even if the cancel fails; the block ends the
            // watchdog and clears the flags.
            const ShutdownWatchdog watchdog(*host, 8000);
            actions->AddFeedAction->trigger();
        }
        user.stop();

        EXPECT_TRUE(cancelShown);
        EXPECT_EQ(busyParent, window);
        // Exactly two openings: the one that probed and the one that came back after the cancel.
        ASSERT_EQ(dialogs.Calls().size(), callsBefore + 2) << "the dialog did not come back";
        ASSERT_GE(afterCancel, 0);
        EXPECT_LT(afterCancel, 1500) << "the probe went on after the cancel";
        EXPECT_EQ(shownURL, url);
        EXPECT_EQ(shownTitle, "Mine");
        EXPECT_EQ(shownChoice, 0);
        // A cancel is not a refusal, so the returning dialog shows no problem.
        EXPECT_FALSE(problemShown);
        EXPECT_TRUE(host->subs.added.empty());
        EXPECT_EQ(watchers.Count(), 0);
        EXPECT_TRUE(prompt.AskedSoFar().empty());
        // The busy window is gone once the action has returned.
        EXPECT_EQ(ShownBusyWindow(), nullptr);
    }
}

// A server that sends its feed slower than the probe's bound: the dialog
// comes back saying so.
TEST_F(SubscribeTest, AProbePastItsBoundBringsTheDialogBackSayingTheServerIsTooSlow) {
    using namespace std::chrono_literals;
    // The probe's bound is 2 s; the larger bounds do not end the transfer first.
    const test::ScopedHttpTimeouts bounds({5, 60, 60, /*probeSeconds*/ 2});
    server.ServeTrickled("/slow.xml", kFeed, "application/rss+xml", 1, 500ms);
    std::string problem;
    QElapsedTimer took;
    dialogs.OnModal([&](QDialog& d) {
        auto& form = dynamic_cast<TFeedPropertiesForm&>(d);
        form.FeedURL()->setText(QString::fromStdString(server.Url("/slow.xml")));
        // Started just before OK, so the time measured is the probe's.
        took.start();
        form.OKBtn()->click();
    });
    qint64 probed = -1;
    dialogs.OnModal([&](QDialog& d) {
        probed = took.elapsed();
        problem = dynamic_cast<TFeedPropertiesForm&>(d).ProbeErrorLbl()->text().toStdString();
    });
    {
        // 10 s is well past the 2 s bound, so only the probe's own bound should end it.
        const ShutdownWatchdog watchdog(*host, 10000);
        actions->AddFeedAction->trigger();
    }
    EXPECT_NE(problem.find("too slowly"), std::string::npos) << problem;
    // Between 2 s and 5 s: the bound ended the probe, not the watchdog.
    EXPECT_GE(probed, 2000);
    EXPECT_LT(probed, 5000);
    EXPECT_TRUE(host->subs.added.empty());
}

TEST_F(SubscribeTest, ARefusedAddressAndACancelStoreNothing) {
    dialogs.OnModal([&](QDialog& d) {
        dynamic_cast<TFeedPropertiesForm&>(d).FeedURL()->setText(
            QString::fromStdString(server.Url("/status/404")));
        dynamic_cast<TFeedPropertiesForm&>(d).OKBtn()->click();
    });
    actions->AddFeedAction->trigger(); // the second dialog is not scripted: cancelled
    // Two openings: the refused one and the cancelled repeat.
    EXPECT_EQ(dialogs.Calls().size(), 2u);
    EXPECT_TRUE(host->subs.added.empty());
    EXPECT_TRUE(prompt.AskedSoFar().empty());
}

// Typing at once after Ctrl+N fills the address; Tab follows the form.
TEST_F(SubscribeTest, TheAddFeedDialogStartsInTheAddressAndTabsInTheFormsOrder) {
    std::vector<std::string> chain;
    QWidget* first = nullptr;
    dialogs.OnModal([&](QDialog& d) {
        auto& form = dynamic_cast<TFeedPropertiesForm&>(d);
        // Recorded inside the dialog, before any key is pressed: focus must start in the address
        // edit.
        first = form.focusWidget();
        EXPECT_EQ(first, form.FeedURL()->Edit());
        // The widgets Tab reaches from the address, in order, once round.
        QWidget* w = form.FeedURL()->Edit();
        // Walks the focus chain at most 40 steps and stops when it wraps back to the address. Only
        // named widgets that accept Tab are listed.
        for (int i = 0; i < 40; ++i) {
            w = w->nextInFocusChain();
            if (w == form.FeedURL()->Edit())
                break;
            if (w->focusPolicy() & Qt::TabFocus && !w->objectName().isEmpty())
                chain.push_back(w->objectName().toStdString());
        }
        // Keystrokes sent to the edit must land in the address as typed.
        QTest::keyClicks(form.FeedURL()->Edit(), "http://typed.example/feed");
        EXPECT_EQ(form.FeedURL()->text(), "http://typed.example/feed");
        d.reject();
    });
    actions->AddFeedAction->trigger();
    ASSERT_NE(first, nullptr);
    // The index of name in the chain, or chain.size() if it is missing.
    const auto at = [&](const std::string& name) {
        return std::find(chain.begin(), chain.end(), name) - chain.begin();
    };
    ASSERT_FALSE(chain.empty());
    // If after were missing, at(after) would be chain.size() and the check would still pass. The
    // HelpBtn check below closes that gap: HelpBtn < size forces CancelBtn, OKBtn and the others
    // before it to be present.
    for (const auto& [before, after] :
         std::vector<std::pair<std::string, std::string>>{{"UseSpecificIntervalCheck", "OnlyFreshCheck"},
                                                          {"OnlyFreshCheck", "OKBtn"},
                                                          {"OKBtn", "CancelBtn"},
                                                          {"CancelBtn", "HelpBtn"}})
        EXPECT_LT(at(before), at(after)) << before << " before " << after;
    EXPECT_LT(static_cast<std::size_t>(at("HelpBtn")), chain.size());
}

TEST_F(SubscribeTest, ACancelledAddFeedDialogDoesNothing) {
    // The unscripted dialog is cancelled: one opening, and no probe.
    actions->AddFeedAction->trigger();
    EXPECT_EQ(dialogs.Calls().size(), 1u);
    EXPECT_EQ(host->probes, 0);
    EXPECT_TRUE(host->subs.added.empty());
}

TEST_F(SubscribeTest, FeedPropertiesOKUpdatesTheSubscription) {
    // The fixture leaves LastChecked at 12345; the checks below use that value to tell whether the
    // feed was made due.
    auto watcher = SelectFeed(7, FeedURL());
    watcher->RefreshInterval = 23.0 / 24 - 1e-9; // a day fraction that truncates to 22 hours
    dialogs.OnModal([&](QDialog& d) {
        auto& form = dynamic_cast<TFeedPropertiesForm&>(d);
        // 23/24 - 1e-9 of a day is 22.99999998 hours, yet the edit shows 23, so the dialog rounds
        // rather than truncates.
        EXPECT_EQ(form.RefreshEdit()->Value(), 23);
        form.FeedTitle()->setText("Renamed");
        form.OnlyFreshCheck()->click();
        form.OKBtn()->click(); // probes the address, then closes
    });
    actions->FeedPropertiesAction->trigger();
    ASSERT_EQ(host->subs.updated.size(), 1u);
    EXPECT_EQ(host->subs.updated[0].first, 7);
    const SubscriptionUpdate& u = host->subs.updated[0].second;
    EXPECT_EQ(u.url, FeedURL());
    EXPECT_EQ(u.title, "Renamed");
    // The stored interval is the rounded 23 hours, 23/24 of a day, not the original fraction.
    EXPECT_DOUBLE_EQ(u.refreshInterval, 23.0 / 24);
    EXPECT_TRUE(u.onlyNewlyPublished);
    // OK resets LastChecked to 0, which makes the feed due at once.
    EXPECT_EQ(watcher->LastChecked.load(), 0); // checked at the next tick
}

TEST_F(SubscribeTest, FeedPropertiesStoresTheDefaultWhenUnchecked) {
    auto watcher = SelectFeed(7, FeedURL());
    watcher->RefreshInterval = 3.0 / 24;
    dialogs.OnModal([&](QDialog& d) {
        auto& form = dynamic_cast<TFeedPropertiesForm&>(d);
        // The check starts on because the watcher has its own interval; this click turns it off.
        form.UseSpecificIntervalCheck()->click(); // off
        form.OKBtn()->click();
    });
    actions->FeedPropertiesActionExecute();
    ASSERT_EQ(host->subs.updated.size(), 1u);
    // With the check off, the default marker -1 is stored in place of the watcher's 3/24.
    EXPECT_EQ(host->subs.updated[0].second.refreshInterval, -1);
}

TEST_F(SubscribeTest, FeedPropertiesWithoutSelectionOrWithCancelChangesNothing) {
    // With no feed selected, no dialog opens.
    actions->FeedPropertiesActionExecute();
    EXPECT_TRUE(dialogs.Calls().empty());
    auto watcher = SelectFeed(7, FeedURL());
    actions->FeedPropertiesActionExecute(); // the unscripted dialog is cancelled
    EXPECT_EQ(dialogs.Calls().size(), 1u);
    EXPECT_TRUE(host->subs.updated.empty());
    // A cancelled dialog leaves LastChecked as it was, so the feed is not made due.
    EXPECT_EQ(watcher->LastChecked.load(), 12345);
}

TEST_F(SubscribeTest, DeleteAsksAndNoChangesNothing) {
    SelectFeed(7);
    actions->DeleteFeedAction->trigger(); // the unscripted question answers No
    const auto asked = prompt.AskedSoFar();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].text, "Are you sure that you want to delete the selected feed?");
    EXPECT_EQ(asked[0].caption, "Confirm");
    EXPECT_EQ(asked[0].flags, 36);
    EXPECT_TRUE(host->subs.deleted.empty());
    EXPECT_EQ(watchers.Count(), 1);
    // No host calls: the selection stays and no rows are finished.
    EXPECT_TRUE(host->calls.empty());
}

TEST_F(SubscribeTest, DeleteYesRemovesTheSubscriptionAndFinishesItsRows) {
    SelectFeed(7);
    // A queued answer; without it the prompt answers No.
    prompt.Answer(IDYES);
    actions->DeleteFeedAction->trigger();
    EXPECT_EQ(host->subs.deleted, std::vector<int>{7});
    EXPECT_EQ(watchers.Count(), 0);
    // Nothing stays selected, before the row goes (the list would select the next one).
    EXPECT_EQ(host->calls, (std::vector<std::string>{"clear feed selection", "finish feed 7"}));
}

TEST_F(SubscribeTest, CheckAllAndCheckSelectedMakeWatchersDue) {
    // Each SelectFeed moves the selection, so only feed 2 is selected when the actions run.
    auto a = SelectFeed(1, "http://a.example/");
    auto b = SelectFeed(2, "http://b.example/");
    // Only the selected watcher, b, becomes due; a keeps 12345.
    actions->CheckSelectedAction->trigger();
    EXPECT_EQ(a->LastChecked.load(), 12345);
    EXPECT_EQ(b->LastChecked.load(), 0);
    // Check all also makes the unselected a due.
    actions->CheckAllAction->trigger();
    EXPECT_EQ(a->LastChecked.load(), 0);
}

TEST_F(SubscribeTest, ExitWhileBusyAsksAndNoKeepsRunning) {
    struct Case {
        bool busy;
        int answer;
        bool asked;
        bool shutdown;
    };
    // Not busy: exit without asking. Busy with No: asked, and keeps running. Busy with Yes: asked,
    // then shuts down.
    const Case cases[] = {{false, IDNO, false, true}, {true, IDNO, true, false}, {true, IDYES, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.busy << " " << c.answer);
        host->engineBusy = c.busy;
        // Cleared for each case, so one case's shutdown does not count for the next.
        host->shutdownRequested = false;
        const auto before = prompt.AskedSoFar().size();
        // An answer is queued only when a question is expected, so an unexpected question would
        // get the default No.
        if (c.busy)
            prompt.Answer(c.answer);
        actions->ExitAction->trigger();
        EXPECT_EQ(host->shutdownRequested, c.shutdown);
        const auto asked = prompt.AskedSoFar();
        ASSERT_EQ(asked.size(), before + (c.asked ? 1 : 0));
        if (c.asked) {
            EXPECT_EQ(asked.back().text,
                      "Lumenvale is currently busy checking feeds or downloading, and closing "
                      "may be impossible or cause errors. Close anyway?");
            EXPECT_EQ(asked.back().caption, "Error");
            EXPECT_EQ(asked.back().flags, 52);
        }
    }
}

} // namespace
} // namespace lumen
