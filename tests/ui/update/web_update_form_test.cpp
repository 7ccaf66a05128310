/*
 * Drives the update dialog with a scripted runner that runs on a thread of its own. FakeRunner
 * starts a Script that calls the dialog's UpdateRunEvents. FakeState is shared through a
 * shared_ptr by the test, the runner and the script's thread; it lets the test release a run with
 * a chosen outcome and see whether the dialog cancelled it. What the run posts reaches the dialog
 * through the QtMainThread dispatcher that SetUp installs, and Until spins the Qt event loop so
 * those posts get handled. The tests check which panel shows, the result code sent with finished,
 * whether the dialog was ever shown, and, in the last fixture, the program's AutoUpdaterRunner
 * against a loopback HTTP server.
 */
#include "ui/update/web_update_form.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <thread>

#include "core/gui/qt_main_thread.h"
#include "engine/common_helpers.h"
#include "engine/settings_dm.h"
#include "tests/core/gui/qt_app.h"
#include "tests/support/loopback_http_server.h"
#include "tests/support/temp_dir.h"
#include "tests/ui/widget_lookup.h"

namespace lumen {
namespace {

using namespace std::chrono_literals;

// What a scripted run and the test share.
struct FakeState {
    // Guards released, cancelled, outcome and confirmAnswer, which both the script's thread and
    // the test touch. The atomics below are read without it while the test polls.
    std::mutex mutex;
    std::condition_variable cv;
    bool released = false;
    bool cancelled = false;
    // What the run ends with when released.
    TNWAutoUpdaterOutcome outcome = nwauoCompleted;
    // Stays empty until the script has asked to confirm; it then holds the dialog's answer.
    std::optional<bool> confirmAnswer;
    // running is set on the test's thread in Start, before the script's thread exists; downloading
    // is set once an offer is accepted; ended is set after the script returns.
    std::atomic<bool> running{false};
    std::atomic<bool> downloading{false};
    std::atomic<bool> ended{false};

    // Stores the outcome and wakes every waiter. A later Release overwrites the outcome; the
    // destructor relies on this when it releases with whatever outcome is already set.
    void Release(TNWAutoUpdaterOutcome how) {
        std::lock_guard lock(mutex);
        outcome = how;
        released = true;
        cv.notify_all();
    }
    // Called through the runner when the dialog cancels the run.
    void Cancel() {
        std::lock_guard lock(mutex);
        cancelled = true;
        cv.notify_all();
    }
    bool Cancelled() {
        std::lock_guard lock(mutex);
        return cancelled;
    }
    // Until the test releases the run or the dialog cancels it; true when cancelled.
    bool WaitForReleaseOrCancel() {
        std::unique_lock lock(mutex);
        cv.wait(lock, [this] { return released || cancelled; });
        // If the test has released as well, the release wins and the script ends with the chosen
        // outcome rather than as cancelled.
        return cancelled && !released;
    }
    // Ignores cancellation, for scripts that must stay busy until the test lets them go.
    void WaitForRelease() {
        std::unique_lock lock(mutex);
        cv.wait(lock, [this] { return released; });
    }
};

using Script = std::function<void(UpdateRunEvents&, FakeState&)>;

// Runs a script on a thread of its own with the dialog's events.
class FakeRunner : public UpdateRunner {
public:
    FakeRunner(std::shared_ptr<FakeState> state, Script script)
        : m_state(std::move(state)), m_script(std::move(script)) {}
    // Releases any script still waiting, so the join below cannot block forever when a test ends
    // mid-run.
    ~FakeRunner() override {
        m_state->Release(m_state->outcome);
        if (m_thread.joinable())
            m_thread.join();
    }
    // A second Start returns false and starts no second thread.
    bool Start(UpdateRunEvents events) override {
        if (m_started)
            return false;
        m_started = true;
        m_state->running = true;
        // The thread holds its own copies of the shared state, the script and the events, so it
        // can keep using them however long it runs.
        m_thread = std::thread([state = m_state, script = m_script, events]() mutable {
            script(events, *state);
            state->ended = true;
        });
        return true;
    }
    // Counts as done before it was ever started, and once the script has returned.
    bool Done() const override { return !m_started || m_state->ended; }
    void Cancel() override { m_state->Cancel(); }
    // Ignores the time limit: it cancels and then blocks until the script's thread has ended.
    bool Stop(std::chrono::milliseconds) override {
        Cancel();
        if (m_thread.joinable())
            m_thread.join();
        return true;
    }

private:
    std::shared_ptr<FakeState> m_state;
    Script m_script;
    std::thread m_thread;
    bool m_started = false;
};

// Nothing found on the server.
void NoUpdate(UpdateRunEvents& e, FakeState&) {
    e.OnFinished(nwauoNoPatchAvailable, false);
}

// Checks until released (with the outcome the test chose) or cancelled.
void Checking(UpdateRunEvents& e, FakeState& s) {
    const bool cancelled = s.WaitForReleaseOrCancel();
    // A cancelled check ends as nwauoFailed. Otherwise it ends with the outcome the test released
    // it with.
    e.OnFinished(cancelled ? nwauoFailed : s.outcome, false);
}

// Offers 2.2 (2.2.0.1), 2000 bytes; an accepted patch is half downloaded,
// then ends as released, or fails when cancelled.
void Offer(UpdateRunEvents& e, FakeState& s) {
    // Blocks the script's thread until the dialog answers. The answer is recorded under the lock
    // so the test can read it after the run.
    const bool yes = e.OnConfirmUpdate("2.2.0.1", "2.2", 2000);
    {
        std::lock_guard lock(s.mutex);
        s.confirmAnswer = yes;
    }
    if (!yes) {
        e.OnFinished(nwauoNoPatchAvailable, false);
        return;
    }
    s.downloading = true;
    // 1000 of 2000 bytes is half the download; the dialog shows it as 500 on a bar whose maximum
    // is 1000.
    e.OnInitProgress(2000);
    e.OnUpdateProgress(1000);
    const bool cancelled = s.WaitForReleaseOrCancel();
    e.OnFinished(cancelled ? nwauoFailed : s.outcome, false);
}

// Polls cond and handles events for at most 10 ms per pass until it holds, or until 20 seconds
// have passed. A timeout returns false so an ASSERT fails instead of hanging.
bool Until(const std::function<bool()>& cond) {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!cond()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// Counts the times a window was shown.
class ShowCounter : public QObject {
public:
    int shows = 0;
    // Counts Show events only. Returning false passes every event on unchanged.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Show)
            ++shows;
        return false;
    }
};

class WebUpdateFormTest : public ::testing::Test {
protected:
    std::unique_ptr<QtMainThread> mainThread;
    // A fresh state per test. The tests that loop over cases replace it for each case, because
    // cancelled and released never reset.
    std::shared_ptr<FakeState> state = std::make_shared<FakeState>();
    std::vector<int> results;
    ShowCounter showCounter;
    std::unique_ptr<TWebUpdateForm> form;

    void SetUp() override {
        test::TestApp();
        mainThread = std::make_unique<QtMainThread>();
        SetMainThread(mainThread.get());
    }
    // The form is destroyed, which also destroys and joins its runner, while the dispatcher still
    // exists; the dispatcher is removed only after that.
    void TearDown() override {
        form.reset();
        SetMainThread(nullptr);
        mainThread.reset();
    }

    // Replaces any earlier form. Every finished signal appends its result code, so a second
    // emission would show up as a second entry.
    TWebUpdateForm& Make(Script script) {
        form = std::make_unique<TWebUpdateForm>(std::make_unique<FakeRunner>(state, std::move(script)));
        form->installEventFilter(&showCounter);
        QObject::connect(form.get(), &QDialog::finished, [this](int r) { results.push_back(r); });
        return *form;
    }
    // Started and showing the panel.
    void StartOn(Script script, bool silent, int panel) {
        Make(std::move(script)).Start(silent);
        ASSERT_TRUE(Until([&] { return state->running && form->isVisible() && form->Panel() == panel; }));
    }
    // Everything the run has posted has been handled.
    void Settle() {
        // Waits until the script has returned and no post from it is still pending, then handles
        // once more what those posts queued.
        ASSERT_TRUE(Until([&] { return state->ended && mainThread->Pending() == 0; }));
        QCoreApplication::processEvents();
    }
    QPushButton* Button(const char* name) { return test::Child<QPushButton>(*form, name); }
    void WaitForResult() {
        ASSERT_TRUE(Until([&] { return !results.empty(); }));
    }
};

// A silent check that finds nothing must end with No and never show the window, not even briefly.
TEST_F(WebUpdateFormTest, SilentWithNoUpdateNeverShowsAndEndsWithNo) {
    Make(NoUpdate).Start(true);
    WaitForResult();
    EXPECT_EQ(results, std::vector<int>{TWebUpdateForm::kResultNo});
    EXPECT_EQ(showCounter.shows, 0);
    EXPECT_FALSE(form->isVisible());
}

// A silent run stays hidden until the runner asks to confirm, then opens on panel 1 with the
// running version and the offered one.
TEST_F(WebUpdateFormTest, SilentWithAnUpdateShowsTheFoundPanelWithBothVersions) {
    Make(Offer).Start(true);
    EXPECT_FALSE(form->isVisible());
    ASSERT_TRUE(Until([&] { return form->isVisible(); }));
    EXPECT_EQ(form->Panel(), 1);
    EXPECT_EQ(test::Child<QStackedWidget>(*form, "PanelStack")->currentWidget()->objectName(), "FinnsPanel");
    EXPECT_EQ(test::Child<QLabel>(*form, "DinVerLabel")->text().toStdString(),
              GetProductVersion() + " (" + GetFileVersion() + ")");
    EXPECT_EQ(test::Child<QLabel>(*form, "NyVerLabel")->text(), "2.2(2.2.0.1)");
    EXPECT_TRUE(Button("UpdJaBtn")->isDefault());
    EXPECT_EQ(Button("UpdJaBtn")->text(), "&Uppdatera");
    EXPECT_EQ(form->windowTitle(), "Lumenvale Update");
    // No close box.
    EXPECT_FALSE(form->windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_TRUE(results.empty());
}

// Escape on the found panel answers the confirm with false, so Offer ends with no patch and never
// starts downloading. The dialog's result is Cancel.
TEST_F(WebUpdateFormTest, EscapeOnTheFoundPanelRefusesAndDownloadsNothing) {
    StartOn(Offer, true, 1);
    QTest::keyClick(form.get(), Qt::Key_Escape);
    WaitForResult();
    EXPECT_EQ(results, std::vector<int>{TWebUpdateForm::kResultCancel});
    EXPECT_FALSE(form->isVisible());
    ASSERT_TRUE(state->ended);
    EXPECT_EQ(state->confirmAnswer, std::optional<bool>(false));
    EXPECT_FALSE(state->downloading);
}

// Return presses the default Update button. Progress of 1000 out of 2000 shows as 500 per mille.
TEST_F(WebUpdateFormTest, EnterAcceptsShowsTheDownloadAndCompletedEndsWithYes) {
    StartOn(Offer, true, 1);
    QTest::keyClick(form.get(), Qt::Key_Return);
    auto* progress = test::Child<QProgressBar>(*form, "DLProgress");
    ASSERT_TRUE(Until([&] { return form->Panel() == 3 && progress->value() == 500; }));
    EXPECT_EQ(progress->maximum(), 1000); // per mille
    EXPECT_EQ(state->confirmAnswer, std::optional<bool>(true));
    EXPECT_TRUE(results.empty());
    // Only once the run is released as completed does the dialog end with Yes.
    state->Release(nwauoCompleted);
    WaitForResult();
    EXPECT_EQ(results, std::vector<int>{TWebUpdateForm::kResultYes});
    EXPECT_FALSE(form->isVisible());
}

// Cancel in either of the two busy panels must hide the dialog at once, end it with Cancel and
// cancel the run.
TEST_F(WebUpdateFormTest, CancelWhileCheckingOrDownloadingCancelsAndCloses) {
    struct Case {
        const char* name;
        Script script;
        bool silent;
        int panel;
        const char* button;
    } const cases[] = {
        {"checking", Checking, false, 0, "AvbrytKollBtn"},
        {"downloading", Offer, true, 3, "AvbrytDLBtn"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        state = std::make_shared<FakeState>();
        results.clear();
        Make(c.script).Start(c.silent);
        // The downloading case first has to accept the offer and wait until Offer has started
        // downloading.
        if (c.panel == 3) {
            ASSERT_TRUE(Until([&] { return form->Panel() == 1 && form->isVisible(); }));
            Button("UpdJaBtn")->click();
            ASSERT_TRUE(Until([&] { return state->downloading.load(); }));
        } else {
            ASSERT_TRUE(Until([&] { return state->running.load(); }));
        }
        EXPECT_EQ(form->Panel(), c.panel);
        // The dialog hides straight after the click, before the run has reacted.
        Button(c.button)->click();
        EXPECT_FALSE(form->isVisible());
        WaitForResult();
        EXPECT_TRUE(state->Cancelled());
        // The run's own late finish changes nothing.
        Settle();
        EXPECT_EQ(results, std::vector<int>{TWebUpdateForm::kResultCancel});
        EXPECT_FALSE(form->isVisible());
    }
}

// A failed check while the dialog is visible leaves panel 0 up and sends no result until the user
// presses Cancel.
TEST_F(WebUpdateFormTest, FailureWhileVisibleKeepsThePanelUntilCancel) {
    StartOn(Checking, false, 0);
    state->Release(nwauoFailed);
    Settle();
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(form->Panel(), 0);
    EXPECT_TRUE(results.empty());
    Button("AvbrytKollBtn")->click();
    WaitForResult();
    EXPECT_EQ(results, std::vector<int>{TWebUpdateForm::kResultCancel});
}

// No patch while visible switches to panel 2. Its close button is the default, so Return ends the
// dialog with No.
TEST_F(WebUpdateFormTest, NoPatchWhileVisibleShowsTheNoUpdatePanelWhoseButtonSaysNo) {
    StartOn(Checking, false, 0);
    state->Release(nwauoNoPatchAvailable);
    ASSERT_TRUE(Until([&] { return form->Panel() == 2; }));
    EXPECT_TRUE(form->isVisible());
    EXPECT_TRUE(Button("StengBtn")->isDefault());
    QTest::keyClick(form.get(), Qt::Key_Return);
    WaitForResult();
    EXPECT_EQ(results, std::vector<int>{TWebUpdateForm::kResultNo});
}

// close() from outside goes the same way as Cancel: the offer on the found panel is refused, and
// the check on panel 0 is cancelled.
TEST_F(WebUpdateFormTest, CloseFromTheWindowManagerActsAsCancel) {
    struct Case {
        const char* name;
        Script script;
        bool silent;
        int panel;
        int result;
    } const cases[] = {
        {"checking", Checking, false, 0, TWebUpdateForm::kResultCancel},
        {"found", Offer, true, 1, TWebUpdateForm::kResultCancel},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        state = std::make_shared<FakeState>();
        results.clear();
        StartOn(c.script, c.silent, c.panel);
        EXPECT_TRUE(form->close());
        WaitForResult();
        EXPECT_EQ(results, std::vector<int>{c.result});
        EXPECT_FALSE(form->isVisible());
        ASSERT_TRUE(state->ended);
        if (c.panel == 1) {
            EXPECT_EQ(state->confirmAnswer, std::optional<bool>(false));
            EXPECT_FALSE(state->downloading);
        } else {
            EXPECT_TRUE(state->Cancelled());
        }
    }
}

// The script keeps running after its finish event. The dialog must hide and report Closing, yet
// emit finished only once the run's thread has ended.
TEST_F(WebUpdateFormTest, FinishedWaitsForTheRunsThread) {
    Make([](UpdateRunEvents& e, FakeState& s) {
        e.OnFinished(nwauoCompleted, false);
        s.WaitForRelease(); // still busy after its finish event
    }).Start(false);
    ASSERT_TRUE(Until([&] { return form->Closing(); }));
    EXPECT_FALSE(form->isVisible());
    // Twenty passes of up to 5 ms give the dialog a chance to emit finished too early.
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_TRUE(results.empty());
    EXPECT_FALSE(state->ended);
    state->Release(nwauoCompleted);
    WaitForResult();
    EXPECT_TRUE(state->ended);
    EXPECT_EQ(results, std::vector<int>{TWebUpdateForm::kResultYes});
}

// The run still ends as completed, with true, and asks for a shutdown after the cancel. That
// outcome outranks the cancel, so the result is Yes.
TEST_F(WebUpdateFormTest, ASwapperStartedAfterACancelStillEndsTheProgram) {
    // The cancel came too late: the patch was applied and the swapper started.
    StartOn(
        [](UpdateRunEvents& e, FakeState& s) {
            e.OnConfirmUpdate("2.2.0.1", "2.2", 10);
            s.downloading = true;
            s.WaitForReleaseOrCancel();
            e.OnFinished(nwauoCompleted, true);
            e.OnRequestShutdown();
        },
        true, 1);
    Button("UpdJaBtn")->click();
    ASSERT_TRUE(Until([&] { return state->downloading.load(); }));
    Button("AvbrytDLBtn")->click();
    WaitForResult();
    EXPECT_EQ(results, std::vector<int>{TWebUpdateForm::kResultYes});
}

// When UpdateFound is called with false it returns nullptr. Called with true, it returns a dialog
// that stays hidden until the offer arrives. Once the update completes, the dialog deletes itself,
// which QPointer shows as null, and the shutdown callback has run once.
TEST_F(WebUpdateFormTest, UpdateFoundOpensSilentlyAndEndsTheProgramOnYes) {
    int shutdowns = 0;
    EXPECT_EQ(UpdateFound(
                  nullptr, false, [&] { ++shutdowns; }, std::make_unique<FakeRunner>(state, Offer)),
              nullptr);

    QPointer<TWebUpdateForm> dialog = UpdateFound(
        nullptr, true, [&] { ++shutdowns; }, std::make_unique<FakeRunner>(state, Offer));
    ASSERT_FALSE(dialog.isNull());
    EXPECT_FALSE(dialog->isVisible());
    ASSERT_TRUE(Until([&] { return dialog->isVisible() && dialog->Panel() == 1; }));
    QTest::keyClick(dialog.data(), Qt::Key_Return);
    ASSERT_TRUE(Until([&] { return state->downloading.load(); }));
    state->Release(nwauoCompleted);
    ASSERT_TRUE(Until([&] { return dialog.isNull(); }));
    EXPECT_EQ(shutdowns, 1);

    // A state of its own, because the shared one is already released. A run that finds nothing
    // must delete its dialog without calling the shutdown callback, so the count stays 1.
    auto quiet = std::make_shared<FakeState>();
    QPointer<TWebUpdateForm> nothing = UpdateFound(
        nullptr, true, [&] { ++shutdowns; }, std::make_unique<FakeRunner>(quiet, NoUpdate));
    ASSERT_TRUE(Until([&] { return nothing.isNull(); }));
    EXPECT_EQ(shutdowns, 1);
}

// With no dispatcher installed, Start ends at once with Cancel. The runner is never started and
// the window never shows.
TEST_F(WebUpdateFormTest, WithoutADispatcherTheDialogEndsAtOnce) {
    SetMainThread(nullptr);
    Make(Offer).Start(true);
    WaitForResult();
    EXPECT_EQ(results, std::vector<int>{TWebUpdateForm::kResultCancel});
    EXPECT_FALSE(state->running);
    EXPECT_EQ(showCounter.shows, 0);
}

// The program's runner against a server whose list offers nothing for this version.
class WebUpdateFormServerTest : public test::TempDirTest {
protected:
    test::LoopbackHttpServer server;
    std::unique_ptr<QtMainThread> mainThread;

    void SetUp() override {
        test::TestApp();
        // The real runner reads the environment and the settings, so these are isolated from the
        // user's own.
        IsolateEnvironment();
        mainThread = std::make_unique<QtMainThread>();
        SetMainThread(mainThread.get());
    }
    void TearDown() override {
        SetMainThread(nullptr);
        mainThread.reset();
    }
};

// Points the updater's base address at the loopback server and serves its list. The silent run
// must end with No without showing the window.
TEST_F(WebUpdateFormServerTest, SilentRunWithoutAMatchingPatchEndsWithNo) {
    std::filesystem::create_directories(tmp / "data");
    TSettingsDM dm(tmp / "data");
    dm.UpdaterBaseURLSetting.SetAsString(server.Url("/update/"));
    server.ServeBody("/update/updates.php", "0.0.0.1\t0.0.0.2\t0.1\tp.nwp\t10\n");
    std::vector<int> results;
    TWebUpdateForm form(std::make_unique<AutoUpdaterRunner>(dm));
    QObject::connect(&form, &QDialog::finished, [&](int r) { results.push_back(r); });
    form.Start(true);
    ASSERT_TRUE(Until([&] { return !results.empty(); }));
    EXPECT_EQ(results, std::vector<int>{TWebUpdateForm::kResultNo});
    EXPECT_FALSE(form.isVisible());
    // Every request goes to the list address; nothing else is fetched.
    for (const auto& r : server.Requests())
        EXPECT_EQ(r.path, "/update/updates.php");
}

} // namespace
} // namespace lumen
