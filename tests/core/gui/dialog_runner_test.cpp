/*
 * Checks the file-filter conversion and the dialog-runner switch. ConvertFileFilter turns
 * pipe-separated name|pattern pairs into Qt filter strings, and NthFileFilter picks one by a
 * 1-based index. GetDialogRunner gives the Qt runner unless a ScriptedDialogRunner is alive; in
 * that case the scripted one serves, answering from a queue and recording each call.
 */
#include "core/gui/dialog_runner.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QLineEdit>

#include "tests/core/gui/qt_app.h"
#include "tests/support/scripted_dialog_runner.h"

namespace lumen {
namespace {

TEST(DialogRunnerTest, ClassicFiltersBecomeQtFilters) {
    struct Case {
        const char* in;
        const char* out;
    };
    // Each extension keeps its own spelling, followed by the lower and upper case forms it does
    // not already have. *.* and an empty pattern become *, a trailing name without a pattern is
    // dropped, and text with no | passes through unchanged.
    const Case cases[] = {
        {"OPML files|*.opml", "OPML files (*.opml *.OPML)"},
        {"OPML files (*.opml;*.xml)|*.opml;*.xml|All files (*.*)|*.*",
         "OPML files (*.opml *.OPML *.xml *.XML);;All files (*)"},
        {"Favorites|*.Fav", "Favorites (*.Fav *.fav *.FAV)"},
        {"Anything|", "Anything (*)"},
        {"Odd|*.a|Dangling", "Odd (*.a *.A)"},
        {"Already Qt (*.x)", "Already Qt (*.x)"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ConvertFileFilter(QString::fromUtf8(c.in)).toStdString(), c.out) << c.in;

    const QString qt = ConvertFileFilter("A|*.a|B|*.b");
    // Index 2 is the second filter; 0 and 3 are out of range and give an empty string.
    EXPECT_EQ(NthFileFilter(qt, 2), QString("B (*.b *.B)"));
    EXPECT_EQ(NthFileFilter(qt, 0), QString());
    EXPECT_EQ(NthFileFilter(qt, 3), QString());
}

TEST(DialogRunnerTest, TheQtRunnerServesUnlessOneIsInstalled) {
    EXPECT_NE(dynamic_cast<QtDialogRunner*>(&GetDialogRunner()), nullptr);
    {
        // Constructing a ScriptedDialogRunner installs it; leaving the scope brings the Qt runner
        // back.
        test::ScriptedDialogRunner scripted;
        EXPECT_EQ(&GetDialogRunner(), &scripted);
    }
    EXPECT_NE(dynamic_cast<QtDialogRunner*>(&GetDialogRunner()), nullptr);
}

TEST(DialogRunnerTest, TheScriptedRunnerAnswersInOrderAndRecords) {
    test::TestApp();
    test::ScriptedDialogRunner dialogs;
    dialogs.Answer("/a/b.opml");
    dialogs.Cancel();
    FileDialogRequest file;
    file.title = "Open";
    // Queued answers are used in order: the first call takes the path and the second takes the
    // cancel.
    EXPECT_EQ(GetDialogRunner().OpenFile(nullptr, file), QString("/a/b.opml"));
    EXPECT_EQ(GetDialogRunner().PickFolder(nullptr, {"Folder", "/x"}), std::nullopt);
    EXPECT_EQ(GetDialogRunner().SaveFile(nullptr, file), std::nullopt); // unscripted: cancelled
    ASSERT_EQ(dialogs.Calls().size(), 3u);
    EXPECT_EQ(dialogs.Calls()[0].kind, test::ScriptedDialogRunner::Kind::OpenFile);
    EXPECT_EQ(dialogs.Calls()[0].file.title, QString("Open"));
    EXPECT_EQ(dialogs.Calls()[1].folder.folder, QString("/x"));
}

TEST(DialogRunnerTest, AScriptedModalDialogIsShownAndClosed) {
    test::TestApp();
    test::ScriptedDialogRunner dialogs;
    QDialog dialog;
    dialog.setObjectName("AddFeedForm");
    auto* edit = new QLineEdit(&dialog);
    // The script runs while the dialog is visible, edits the line and accepts. RunModal then
    // returns Accepted with the dialog hidden.
    dialogs.OnModal([edit](QDialog& d) {
        EXPECT_TRUE(d.isVisible());
        edit->setText("typed");
        d.accept();
    });
    EXPECT_EQ(GetDialogRunner().RunModal(dialog), QDialog::Accepted);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(edit->text(), QString("typed"));
    // Without a script the dialog is closed as cancelled.
    EXPECT_EQ(GetDialogRunner().RunModal(dialog), QDialog::Rejected);
    EXPECT_FALSE(dialog.isVisible());
    ASSERT_EQ(dialogs.Calls().size(), 2u);
    // Each call records the dialog's object name.
    EXPECT_EQ(dialogs.Calls()[0].dialog, QString("AddFeedForm"));
}

} // namespace
} // namespace lumen
