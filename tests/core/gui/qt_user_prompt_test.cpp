/*
 * Checks how QtUserPrompt turns the program's numeric message-box flags into buttons, icon and
 * default button, what code each pressed button answers and what an unanswered box returns. Also
 * checks that the message text is shown as plain text with "\\n" sequences made into line breaks,
 * and that with no visible screen or during a shutdown no box is shown and the unanswered result
 * comes back.
 */
#include <gtest/gtest.h>

#include <QPushButton>

#include "core/gui/qt_user_prompt.h"
#include "core/shutdown_flag.h"
#include "tests/core/gui/qt_app.h"
#include "tests/core/gui/shown_as_user.h"
#include "tests/support/fifo_watch.h"
#include "tests/support/temp_dir.h"

using namespace lumen;

// The table's flag values are read by MessageBoxLookFor and UnansweredResult: 292 gets the same
// buttons and icon as 36 but No as the default, and each box with a Cancel button goes unanswered
// as IDCANCEL, each Yes/No box without one as IDNO, and each box with only OK as IDOK.
TEST(QtUserPrompt, TheFlagsOfTheProgramGiveButtonsIconAndDefault) {
    struct Case {
        int flags;
        QMessageBox::StandardButtons buttons;
        QMessageBox::Icon icon;
        QMessageBox::StandardButton defaultButton;
        int unanswered;
    };
    const auto yesNo = QMessageBox::Yes | QMessageBox::No;
    const Case cases[] = {
        {36, yesNo, QMessageBox::Question, QMessageBox::Yes, IDNO},
        {48, QMessageBox::Ok, QMessageBox::Warning, QMessageBox::Ok, IDOK},
        {52, yesNo, QMessageBox::Warning, QMessageBox::Yes, IDNO},
        {64, QMessageBox::Ok, QMessageBox::Information, QMessageBox::Ok, IDOK},
        {68, yesNo, QMessageBox::Information, QMessageBox::Yes, IDNO},
        {292, yesNo, QMessageBox::Question, QMessageBox::No, IDNO},
        {0, QMessageBox::Ok, QMessageBox::NoIcon, QMessageBox::Ok, IDOK},
        {0x10 | 0x1, QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Critical, QMessageBox::Ok, IDCANCEL},
        {0x3 | 0x200, yesNo | QMessageBox::Cancel, QMessageBox::NoIcon, QMessageBox::Cancel, IDCANCEL},
    };
    for (const auto& c : cases) {
        const MessageBoxLook look = MessageBoxLookFor(c.flags);
        EXPECT_EQ(look.buttons, c.buttons) << c.flags;
        EXPECT_EQ(look.icon, c.icon) << c.flags;
        EXPECT_EQ(look.defaultButton, c.defaultButton) << c.flags;
        EXPECT_EQ(UnansweredResult(c.flags), c.unanswered) << c.flags;
    }
}

// NoButton, meaning no button was pressed, answers 0.
TEST(QtUserPrompt, PressedButtonsGiveTheirAnswerCodes) {
    EXPECT_EQ(AnswerForButton(QMessageBox::Yes), 6);
    EXPECT_EQ(AnswerForButton(QMessageBox::No), 7);
    EXPECT_EQ(AnswerForButton(QMessageBox::Ok), 1);
    EXPECT_EQ(AnswerForButton(QMessageBox::Cancel), 2);
    EXPECT_EQ(AnswerForButton(QMessageBox::NoButton), 0);
}

TEST(QtUserPrompt, TheBoxShowsLinesAsPlainText) {
    test::TestApp();
    // The "\\n" in the source is a backslash and an "n", which the box turns into a real line
    // break, while the markup stays literal because the text format is plain.
    const auto box = BuildMessageBox("Delete <b>all</b>?\\nReally\\nsure?", "Uninstall", 292);
    EXPECT_EQ(box->text(), QString("Delete <b>all</b>?\nReally\nsure?"));
    EXPECT_EQ(box->textFormat(), Qt::PlainText);
    EXPECT_EQ(box->windowTitle(), QString("Uninstall"));
    EXPECT_EQ(box->icon(), QMessageBox::Question);
    EXPECT_EQ(box->standardButtons(), QMessageBox::Yes | QMessageBox::No);
    ASSERT_NE(box->defaultButton(), nullptr);
    EXPECT_EQ(box->standardButton(box->defaultButton()), QMessageBox::No);
    EXPECT_EQ(box->windowModality(), Qt::ApplicationModal);
}

// A feed's title in a message: shown as it stands, its image never loaded.
TEST(QtUserPrompt, AFeedTitleInAMessageLoadsNothing) {
    test::TestApp();
    test::TempDir tmp;
    // The watch gives a title naming its fifo, and Opened tells whether anything opened it, so
    // painting the box must not read the file the title names.
    test::FifoWatch fifo(tmp / "fifo");
    const auto box = BuildMessageBox("Subscribe to " + fifo.HostileTitle() + "?", "Confirm", 36);
    test::PaintAsShown(*box);
    EXPECT_FALSE(fifo.Opened());
    EXPECT_EQ(box->text().toStdString(), "Subscribe to " + fifo.HostileTitle() + "?");
}

TEST(QtUserPrompt, WithoutAVisibleScreenNothingIsAgreedTo) {
    test::TestApp();
    // With false, the prompt shows no box: each call returns its flags' unanswered result and
    // writes "title: text" to stderr, with "\\n" made into line breaks.
    QtUserPrompt prompt(false);
    testing::internal::CaptureStderr();
    EXPECT_EQ(prompt.MessageBox("Delete?\\nAll of it?", "Uninstall", 292), IDNO);
    EXPECT_EQ(prompt.MessageBox("Sure?", "Confirm", 36), IDNO);
    EXPECT_EQ(prompt.MessageBox("Note", "Info", 64), IDOK);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Uninstall: Delete?\nAll of it?\n"), std::string::npos);
}

TEST(QtUserPrompt, DuringAShutdownNobodyIsAsked) {
    test::TestApp();
    QtUserPrompt prompt(true);
    // With a shutdown requested, even a prompt that may show boxes returns the unanswered result
    // at once.
    SetShutdownRequested();
    testing::internal::CaptureStderr();
    // An interactive box would block here; the unanswered result comes at once.
    EXPECT_EQ(prompt.MessageBox("Close anyway?", "Error", 52), IDNO);
    testing::internal::GetCapturedStderr();
    // Clears the shutdown flag so that it does not carry over into later tests in the process.
    ResetShutdownRequestedForTests();
}
