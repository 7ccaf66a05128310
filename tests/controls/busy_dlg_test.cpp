/*
 * Tests TNWBusyDlg, which creates a TBusyForm window on Show and lets it go on Hide, where Form()
 * turns null at once but the widget is only deleted once deferred deletes are delivered. The
 * fixture gives each dialog a shown owner widget, counts OnCancelled signals, and flushes deferred
 * deletes after the owner goes. Tests cover the window's flags and how closing it acts, Cancel
 * with and without a scripted confirmation prompt, layout checked against LayoutBusyForm, the
 * animations, a minimum display time under a fake clock, and BusyScope.
 */
#include "controls/busy_dlg.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QFile>
#include <QFontMetrics>
#include <QLabel>
#include <QMovie>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <stdexcept>

#include "controls/busy_form.h"
#include "controls/busy_layout.h"
#include "core/nw_container.h"
#include "tests/core/gui/qt_app.h"
#include "tests/support/fake_clock.h"
#include "tests/support/scripted_prompt.h"
#include "tests/support/temp_dir.h"

namespace lumen {
namespace {

// Counts busy windows still shown anywhere, so a test can check that no form is left visible after
// Hide.
int VisibleBusyForms() {
    int count = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (qobject_cast<TBusyForm*>(w) && w->isVisible())
            ++count;
    return count;
}

// A released form lives on until deferred deletes are delivered; this delivers them at once, so a
// QPointer to the form reads null straight after.
void ReleaseDeferred() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

class BusyDlgTest : public test::TempDirTest {
protected:
    void SetUp() override {
        test::TestApp();
        IsolateEnvironment();
        // The owner is shown, so the busy window can take it as its parent.
        owner = std::make_unique<QWidget>();
        owner->resize(400, 300);
        owner->show();
        // busy is a child of owner, so resetting owner deletes it as well.
        busy = new TNWBusyDlg(owner.get());
        QObject::connect(busy, &TNWBusyDlg::OnCancelled, [this] { ++cancelledSignals; });
    }
    void TearDown() override {
        // Deleting the owner takes the dialog with it; the deferred deletes that follow free any
        // form it let go.
        owner.reset();
        ReleaseDeferred();
    }
    // Runs fn on every turn of the event loop until it returns false.
    static void EveryTurn(QObject* context, std::function<bool()> fn) {
        // An interval of 0 fires on every turn of the event loop; the tests rely on Hide turning
        // that loop while the minimum time is not yet out. Parented to context, the timer goes
        // with it.
        auto* timer = new QTimer(context);
        timer->setInterval(0);
        QObject::connect(timer, &QTimer::timeout, context, [timer, fn] {
            if (!fn())
                timer->stop();
        });
        timer->start();
    }

    std::unique_ptr<QWidget> owner;
    TNWBusyDlg* busy = nullptr;
    int cancelledSignals = 0;
};

TEST_F(BusyDlgTest, AnOnTopToolWindowWithoutCloseButtonThatOnlyHideCloses) {
    busy->SetCaption("Feed properties");
    // Without Cancel there is nothing the close button could do.
    busy->SetOptions(TNWBusyDlg::nwbdoAVI | TNWBusyDlg::nwbdoMessage1 | TNWBusyDlg::nwbdoProgressBar);
    busy->Show();
    TBusyForm* form = busy->Form();
    ASSERT_NE(form, nullptr);
    EXPECT_TRUE(form->isVisible());
    EXPECT_TRUE(busy->Shown());
    EXPECT_EQ(form->windowTitle(), "Feed properties");
    const Qt::WindowFlags flags = form->windowFlags();
    EXPECT_EQ(flags & Qt::WindowType_Mask, Qt::Tool);
    EXPECT_TRUE(flags.testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowCloseButtonHint));
    EXPECT_FALSE(form->isModal());
    EXPECT_EQ(form->parentWidget(), owner.get());

    // The window manager's close is refused while there is no Cancel.
    EXPECT_FALSE(form->close()); // the window manager's close
    EXPECT_TRUE(form->isVisible());

    QPointer<TBusyForm> watched(form);
    busy->Hide();
    EXPECT_FALSE(busy->Shown());
    // Form() is null at once, while the widget itself is only hidden until the deferred delete.
    EXPECT_EQ(busy->Form(), nullptr);
    EXPECT_FALSE(watched->isVisible());
    ReleaseDeferred();
    EXPECT_TRUE(watched.isNull());
    // Hide on a hidden dialog changes nothing and emits no signal.
    busy->Hide(); // again: nothing
    EXPECT_EQ(cancelledSignals, 0);
}

// While Cancel shows, the window has a close button, and closing it (as the
// window manager does) is Cancel: with its question when one is set.
TEST_F(BusyDlgTest, WithCancelTheCloseButtonCancels) {
    test::ScriptedPrompt prompt;
    busy->SetOptions(TNWBusyDlg::nwbdoMessage1 | TNWBusyDlg::nwbdoCancel | TNWBusyDlg::nwbdoConfirmCancel);
    busy->SetConfirmCancelText("Stop checking?");
    busy->Show();
    TBusyForm* form = busy->Form();
    ASSERT_NE(form, nullptr);
    EXPECT_TRUE(form->windowFlags().testFlag(Qt::WindowCloseButtonHint));
    EXPECT_TRUE(form->CancelBtn()->isVisible());

    // With IDNO the close is refused after exactly one question, and the window stays up without a
    // signal.
    prompt.Answer(IDNO);
    EXPECT_FALSE(form->close());
    EXPECT_EQ(prompt.AskedSoFar().size(), 1u);
    EXPECT_TRUE(busy->Shown());
    EXPECT_EQ(cancelledSignals, 0);

    // With IDYES the close is a Cancel: the dialog is cancelled and hidden, and it signals once.
    prompt.Answer(IDYES);
    QPointer<TBusyForm> watched(form);
    form->close();
    EXPECT_TRUE(busy->Cancelled());
    EXPECT_FALSE(busy->Shown());
    EXPECT_EQ(cancelledSignals, 1);
    ReleaseDeferred();
    EXPECT_TRUE(watched.isNull());
}

// A short message under a long caption: the window is wide enough for the
// caption in a bold title bar beside an icon and the title buttons, and
// Cancel still ends at the right of the text column.
TEST_F(BusyDlgTest, TheWindowLeavesRoomForItsCaption) {
    busy->SetOptions(TNWBusyDlg::nwbdoMessage1 | TNWBusyDlg::nwbdoCancel);
    busy->SetMessage1("Wait");
    busy->SetCaption("A rather long caption of the busy window");
    busy->Show();
    QFont bold = QApplication::font();
    bold.setBold(true);
    const QFontMetrics metrics(bold);
    TBusyForm* form = busy->Form();
    // Four line heights beyond the bold caption's advance leave room for the icon and the title
    // buttons.
    EXPECT_GE(form->width(), metrics.horizontalAdvance(busy->Caption()) + 4 * metrics.height());
    // geometry().right() is the last pixel inside, so adding 1 gives Cancel's right edge, and the
    // 8 after it is the frame margin up to the window's width.
    EXPECT_EQ(form->CancelBtn()->geometry().right() + 1 + 8, form->width());
    busy->Hide();
}

// The window belongs to its owner's window while that shows; a dialog that
// closed with OK and waits for its work puts it over the shown window above.
TEST_F(BusyDlgTest, AHiddenOwnersWindowLendsItsShownParent) {
    // closedDialog is never shown, so the busy window takes owner, the shown window above it, as
    // its parent.
    QDialog closedDialog(owner.get());
    TNWBusyDlg dialogBusy(&closedDialog);
    dialogBusy.Show();
    ASSERT_NE(dialogBusy.Form(), nullptr);
    EXPECT_EQ(dialogBusy.Form()->parentWidget(), owner.get());
    EXPECT_TRUE(dialogBusy.Form()->isVisible());
    dialogBusy.Hide();
}

TEST_F(BusyDlgTest, TheWindowIsLaidOutFromItsMeasuredControls) {
    busy->SetOptions(TNWBusyDlg::nwbdoAVI | TNWBusyDlg::nwbdoMessage1 | TNWBusyDlg::nwbdoMessage2);
    busy->AnimatorSettings().CommonAVI = TNWBusyDlg::aviFindComputer;
    busy->SetMessage1("Checking feed");
    busy->SetMessage2("Please wait...");
    QFont bold = busy->Message2Font();
    bold.setBold(true);
    busy->SetMessage2Font(bold);
    busy->Show();
    TBusyForm* form = busy->Form();

    EXPECT_TRUE(form->Message2Label()->font().bold());
    EXPECT_FALSE(form->Message1Label()->font().bold());
    EXPECT_FALSE(form->ProgressBar()->isVisibleTo(form));
    EXPECT_FALSE(form->CancelBtn()->isVisibleTo(form));

    // The same input the form should build from its measured controls; the progress bar and Cancel
    // are left off because they are hidden.
    BusyLayoutInput in;
    in.animation = true;
    in.animationSize = form->Animator()->size();
    in.message1 = in.message2 = true;
    in.message1Size = form->Message1Label()->size();
    in.message2Size = form->Message2Label()->size();
    const BusyLayout expected = LayoutBusyForm(in);
    EXPECT_EQ(form->Animator()->geometry(), expected.animator.rect);
    EXPECT_EQ(form->Message1Label()->geometry(), expected.message1.rect);
    EXPECT_EQ(form->Message2Label()->geometry(), expected.message2.rect);
    EXPECT_EQ(form->size(), expected.client);
    // Stacked 4 apart under the animation.
    EXPECT_EQ(form->Message2Label()->y(), form->Message1Label()->geometry().bottom() + 1 + 4);
    EXPECT_GT(form->Message1Label()->y(), form->Animator()->geometry().bottom());
    busy->Hide();
}

TEST_F(BusyDlgTest, EveryCommonAnimationPlaysOurOwnAndAContainedOnePlaysFromMemory) {
    busy->SetOptions(TNWBusyDlg::nwbdoAVI | TNWBusyDlg::nwbdoMessage1);
    // Steps through every common animation from aviFindFolder to aviDeleteFile; each must give a
    // valid, running movie in a 40 by 40 animator.
    for (int avi = TNWBusyDlg::aviFindFolder; avi <= TNWBusyDlg::aviDeleteFile; ++avi) {
        busy->AnimatorSettings().CommonAVI = static_cast<TNWBusyDlg::TCommonAVI>(avi);
        busy->Show();
        QMovie* movie = busy->Form()->Animation();
        ASSERT_NE(movie, nullptr) << avi;
        EXPECT_TRUE(movie->isValid()) << avi;
        EXPECT_EQ(busy->Form()->Animator()->size(), QSize(40, 40)) << avi;
        EXPECT_EQ(movie->state(), QMovie::Running) << avi;
        busy->Hide();
    }

    // The resource GIF's bytes go into an item of a compressed container, which the form then
    // plays straight from memory.
    QFile gif(":/lumen/busy.gif");
    ASSERT_TRUE(gif.open(QIODevice::ReadOnly));
    const QByteArray bytes = gif.readAll();
    TNWContainer container;
    container.SetCompressed(true);
    auto* item = container.AddItem(std::make_unique<TNWContainedItem>("Spinner"));
    item->SetFileBytes(bytes.toStdString());
    busy->AnimatorSettings().CommonAVI = TNWBusyDlg::aviNone;
    busy->AnimatorSettings().ContainedItem = item;
    busy->Show();
    ASSERT_NE(busy->Form()->Animation(), nullptr);
    EXPECT_TRUE(busy->Form()->Animation()->isValid());
    EXPECT_EQ(busy->Form()->Animator()->size(), QSize(40, 40));
    busy->Hide();
    // Nothing was written for it.
    EXPECT_TRUE(tmp.List("tmp").empty());

    // No animation at all: an empty animator.
    busy->AnimatorSettings().ContainedItem = nullptr;
    busy->Show();
    EXPECT_EQ(busy->Form()->Animation(), nullptr);
    // With no animation the animator has no size but still counts as visible inside the form.
    EXPECT_EQ(busy->Form()->Animator()->size(), QSize(0, 0));
    EXPECT_TRUE(busy->Form()->Animator()->isVisibleTo(busy->Form()));
    busy->Hide();
}

TEST_F(BusyDlgTest, ConfirmCancelAnsweredNoKeepsTheWindow) {
    test::ScriptedPrompt prompt;
    busy->SetConfirmCancelCaption("Confirm");
    busy->SetConfirmCancelText("Stop checking?");
    busy->Show();
    busy->Form()->CancelBtn()->click();
    ASSERT_EQ(prompt.AskedSoFar().size(), 1u);
    EXPECT_EQ(prompt.AskedSoFar()[0].text, "Stop checking?");
    EXPECT_EQ(prompt.AskedSoFar()[0].caption, "Confirm");
    EXPECT_EQ(prompt.AskedSoFar()[0].flags, 292);
    EXPECT_TRUE(busy->Shown());
    EXPECT_TRUE(busy->Form()->isVisible());
    EXPECT_FALSE(busy->Cancelled());
    EXPECT_EQ(cancelledSignals, 0);

    prompt.Answer(IDYES);
    // With IDYES scripted, Esc asks the second question and cancels the shown window.
    QTest::keyClick(busy->Form(), Qt::Key_Escape); // Esc is Cancel while Cancel shows
    EXPECT_EQ(prompt.AskedSoFar().size(), 2u);
    EXPECT_TRUE(busy->Cancelled());
    EXPECT_FALSE(busy->Shown());
    EXPECT_EQ(cancelledSignals, 1);
}

TEST_F(BusyDlgTest, EscDoesNothingWithoutCancel) {
    busy->SetOptions(TNWBusyDlg::nwbdoMessage1);
    busy->Show();
    QTest::keyClick(busy->Form(), Qt::Key_Escape);
    EXPECT_TRUE(busy->Shown());
    EXPECT_TRUE(busy->Form()->isVisible());
    EXPECT_FALSE(busy->Cancelled());
    busy->Hide();
}

TEST_F(BusyDlgTest, MinimumTimeKeepsTheWindowUpWhileEventsRun) {
    test::ScopedFakeClock clock;
    busy->SetMinimumTimeMS(1500);
    busy->Show();
    const std::uint32_t shownAt = clock.TickCount();
    // Hide comes 200 ms after Show, and every loop turn adds 100 ms, so reaching 1500 takes at
    // least 13 turns: 200 + 13 × 100. The turn read at 1400 still finds the window up, before it
    // advances to 1500.
    clock.Advance(std::chrono::milliseconds(200));

    int turns = 0;
    std::uint32_t lastSeenUp = 0;
    EveryTurn(owner.get(), [&] {
        ++turns;
        if (busy->Form() && busy->Form()->isVisible())
            lastSeenUp = clock.TickCount() - shownAt;
        clock.Advance(std::chrono::milliseconds(100));
        return true;
    });
    busy->Hide();
    EXPECT_GE(clock.TickCount() - shownAt, 1500u);
    EXPECT_GE(turns, 13);
    EXPECT_GE(lastSeenUp, 1400u); // still up in the last turn before the time was out
    EXPECT_FALSE(busy->Shown());
    EXPECT_EQ(busy->Form(), nullptr);
}

TEST_F(BusyDlgTest, CancelDuringTheMinimumTimeOfHideReleasesTheWindowOnce) {
    test::ScopedFakeClock clock;
    // Without the confirmation, a click on Cancel cancels at once, with no prompt.
    busy->SetOptions(busy->Options() & ~TNWBusyDlg::TNWBusyDlgOptions(TNWBusyDlg::nwbdoConfirmCancel));
    busy->SetMinimumTimeMS(1000);
    busy->Show();
    QPointer<TBusyForm> form(busy->Form());
    bool clicked = false;
    // On the first loop turn inside Hide, Cancel is clicked twice; only the first click cancels,
    // so one signal is counted.
    EveryTurn(owner.get(), [&] {
        if (!clicked && form) {
            clicked = true;
            form->CancelBtn()->click();
            form->CancelBtn()->click(); // a second click finds it cancelled
        }
        clock.Advance(std::chrono::milliseconds(100));
        return true;
    });
    busy->Hide();
    EXPECT_TRUE(clicked);
    EXPECT_TRUE(busy->Cancelled());
    EXPECT_EQ(cancelledSignals, 1);
    EXPECT_FALSE(busy->Shown());
    // A further Hide after the cancelled one does nothing.
    busy->Hide();
    ReleaseDeferred();
    EXPECT_TRUE(form.isNull());
    EXPECT_EQ(VisibleBusyForms(), 0);

    // The dialog works again afterwards.
    busy->Show();
    EXPECT_FALSE(busy->Cancelled());
    EXPECT_TRUE(busy->Form()->isVisible());
    // Moves the fake clock past the 1000 ms minimum, so the Hide that follows has no time left to
    // wait.
    clock.Advance(std::chrono::milliseconds(1000));
    busy->Hide();
}

TEST_F(BusyDlgTest, ShowWhileShownLaysTheSameWindowOutAgain) {
    busy->SetOptions(TNWBusyDlg::nwbdoMessage1);
    busy->SetMessage1("First");
    busy->Show();
    QPointer<TBusyForm> first(busy->Form());
    const QSize before = first->size();

    busy->SetOptions(TNWBusyDlg::nwbdoMessage1 | TNWBusyDlg::nwbdoProgressBar);
    // A second Show keeps the same form and lays it out afresh, so it grows taller for the
    // progress bar.
    busy->Show();
    EXPECT_EQ(busy->Form(), first.data());
    EXPECT_TRUE(first->ProgressBar()->isVisibleTo(first));
    EXPECT_GT(first->height(), before.height());
    EXPECT_EQ(VisibleBusyForms(), 1);

    busy->Hide();
    ReleaseDeferred();
    EXPECT_TRUE(first.isNull());
    EXPECT_EQ(VisibleBusyForms(), 0);
}

TEST_F(BusyDlgTest, MessagesAndProgressReachTheShownWindowWhichKeepsItsSize) {
    busy->SetMessage1("Short");
    busy->Show();
    TBusyForm* form = busy->Form();
    const QSize size = form->size();
    busy->SetMessage1("A much longer first message than before");
    EXPECT_EQ(form->Message1Label()->text(), "A much longer first message than before");
    busy->SetMessage2("Second");
    EXPECT_EQ(form->Message2Label()->text(), "Second");
    busy->SetProgressMax(200);
    busy->SetProgressPos(150);
    EXPECT_EQ(form->ProgressBar()->maximum(), 200);
    EXPECT_EQ(form->ProgressBar()->value(), 150);
    // Messages and progress set while shown change the controls' text and values, but not the
    // form's size.
    EXPECT_EQ(form->size(), size);
    busy->Hide();
}

TEST_F(BusyDlgTest, ABusyScopeHidesTheWindowWhenTheCallerThrows) {
    try {
        // The scope shows the dialog when it is built and hides it when it is destroyed, also when
        // an exception unwinds the stack.
        BusyScope scope(*busy);
        EXPECT_TRUE(busy->Shown());
        throw std::runtime_error("lengthy work failed");
    } catch (const std::runtime_error&) {
    }
    EXPECT_FALSE(busy->Shown());
    EXPECT_EQ(busy->Form(), nullptr);
}

TEST_F(BusyDlgTest, TheWindowGoesWithItsOwner) {
    busy->Show();
    QPointer<TBusyForm> form(busy->Form());
    // The form is a child of the owner's widgets, so deleting the owner frees the dialog and,
    // after the deferred deletes, its window.
    owner.reset(); // frees the dialog and its window
    ReleaseDeferred();
    EXPECT_TRUE(form.isNull());
}

} // namespace
} // namespace lumen
