/*
 * Checks the captioned edits, the file and path edits, the spin edit, the auto-sizing check box
 * and the check group box through their setters and Qt's own widget state. Most tests create
 * widgets on the fixture's top-level window and show it, so geometry, focus and visibility are
 * real before they are compared. The file and path edits are driven through a scripted dialog
 * runner, which records each request in Calls() and answers with whatever Cancel or Answer set.
 * Tests that need no layout or focus use widgets built on the stack without the window.
 */
#include <gtest/gtest.h>

#include <QFocusEvent>
#include <QTest>
#include <limits>
#include <memory>

#include "controls/auto_size_check_box.h"
#include "controls/caption_edits.h"
#include "controls/check_group_box.h"
#include "controls/open_file_edit.h"
#include "controls/path_edit.h"
#include "controls/spin_edit.h"
#include "tests/core/gui/qt_app.h"
#include "tests/support/scripted_dialog_runner.h"

namespace lumen {
namespace {

class EditsTest : public testing::Test {
protected:
    // TestApp runs before any widget is made, because Qt widgets need the application object to
    // exist first; the 500 by 300 window gives every child room.
    void SetUp() override {
        test::TestApp();
        window = std::make_unique<QWidget>();
        window->resize(500, 300);
    }
    // Processing events here delivers the pending show and layout events, so the geometry and
    // visibility the tests read afterwards are settled.
    void Show() {
        window->show();
        QCoreApplication::processEvents();
    }
    // The label's colour as drawn in its present state.
    static QColor Drawn(const QLabel* label) {
        // The colour group follows the label's own enabled state, so the result is what the label
        // paints now, not just the last colour stored in its palette.
        return label->palette().color(label->isEnabled() ? QPalette::Active : QPalette::Disabled,
                                      QPalette::WindowText);
    }
    // Widgets created with new on this window are owned by it in Qt's parent tree; resetting the
    // pointer at teardown deletes them together.
    std::unique_ptr<QWidget> window;
};

TEST_F(EditsTest, TheCaptionStandsWhereItsPlacementSays) {
    auto* edit = new TNWCaptionEdit(window.get());
    edit->setCaption("Feed address");
    // The margin of 5 is the gap every branch of the check below adds between label and edit.
    edit->setCaptionMargin(5);
    edit->setGeometry(100, 50, 300, 60);
    Show();
    const QLabel* label = edit->Label();
    const QLineEdit* line = edit->Edit();
    // Each placement fixes one relation between the label's and the editor's rectangles; the text
    // names the placement in failure messages.
    const auto check = [&](const char* what) {
        const QRect l = label->geometry(), e = line->geometry();
        switch (edit->CaptionPlacement()) {
        case TNWCaption::nwcpAbove:
            EXPECT_EQ(l.left(), e.left()) << what;
            EXPECT_EQ(l.top() + l.height() + 5, e.top()) << what;
            break;
        case TNWCaption::nwcpLeftTop:
            EXPECT_EQ(l.left() + l.width() + 5, e.left()) << what;
            EXPECT_EQ(l.top(), e.top()) << what;
            break;
        case TNWCaption::nwcpLeftCentered:
            EXPECT_EQ(l.left() + l.width() + 5, e.left()) << what;
            // The offset is half the height difference in integer division, e.g. an edit 24 high
            // and a label 16 high give a top 4 below the edit's; a negative difference such as -15
            // gives -7, since C++ truncates toward zero.
            EXPECT_EQ(l.top(), e.top() + (e.height() - l.height()) / 2) << what;
            break;
        }
    };
    check("above");
    edit->setCaptionPlacement(TNWCaption::nwcpLeftTop);
    check("left-top");
    edit->setCaptionPlacement(TNWCaption::nwcpLeftCentered);
    check("left-centred");
    // A label taller than the edit: the difference is halved toward zero.
    edit->setCaption("Three\nline\ncaption");
    // This assertion makes the difference negative, so the next check runs the truncating case
    // rather than the ordinary one.
    ASSERT_GT(label->height(), line->height());
    check("left-centred, tall label");
    // With a negative offset the label starts above the editor.
    EXPECT_LT(label->geometry().top(), line->geometry().top());
}

TEST_F(EditsTest, CaptionWidthFixesTheLabelOrFitsTheText) {
    auto* edit = new TNWCaptionEdit(window.get());
    edit->setCaption("Name");
    edit->setGeometry(10, 10, 300, 60);
    Show();
    // The natural width is read before any fixed width is set, so it can be compared after -1
    // restores fitting to the text.
    const int natural = edit->Label()->sizeHint().width();
    // The editor's left edge in the default placement is where the label must stay, whatever width
    // it is given.
    const int left = edit->Edit()->geometry().left();
    edit->setCaptionWidth(80);
    EXPECT_EQ(edit->Label()->width(), 80);
    EXPECT_EQ(edit->Label()->geometry().left(), left);
    edit->setCaptionWidth(-1);
    EXPECT_EQ(edit->Label()->width(), natural);
    EXPECT_EQ(edit->Label()->geometry().left(), left);
}

TEST_F(EditsTest, ADisabledEditGreysTheLabelOnlyWithShowEnabled) {
    auto* edit = new TNWCaptionEdit(window.get());
    const QColor enabled(10, 20, 30), disabled(200, 100, 50);
    // Two distinct colours let each Drawn check tell which one the label was given.
    edit->setColorEnabled(enabled);
    edit->setColorDisabled(disabled);
    Show();
    EXPECT_EQ(Drawn(edit->Label()), enabled);
    edit->setEnabled(false);
    EXPECT_EQ(Drawn(edit->Label()), disabled);
    // The label itself is disabled too, which is why Drawn reads it from the Disabled group.
    EXPECT_FALSE(edit->Label()->isEnabled());
    // A new enabled colour waits until the edit is enabled again.
    edit->setColorEnabled(QColor(1, 2, 3));
    // Still the disabled colour: the new enabled colour is stored but not yet drawn.
    EXPECT_EQ(Drawn(edit->Label()), disabled);
    edit->setEnabled(true);
    EXPECT_EQ(Drawn(edit->Label()), QColor(1, 2, 3));

    // Disabling the editor alone counts too.
    edit->Edit()->setEnabled(false);
    EXPECT_EQ(Drawn(edit->Label()), disabled);
    // With show-enabled turned off the label keeps the enabled colour, whether only the inner
    // editor or the whole edit is disabled.
    edit->setShowEnabled(false);
    EXPECT_EQ(Drawn(edit->Label()), QColor(1, 2, 3));
    edit->setEnabled(false);
    EXPECT_EQ(Drawn(edit->Label()), QColor(1, 2, 3));
}

TEST_F(EditsTest, HidingTheEditHidesItsLabel) {
    // This edit has a label, an inner editor and that editor's button, all of whose visibility is
    // checked together.
    auto* edit = new TNWCaptionOpenFileEdit(window.get());
    Show();
    EXPECT_TRUE(edit->Label()->isVisible());
    edit->hide();
    EXPECT_FALSE(edit->Label()->isVisible());
    edit->show();
    EXPECT_TRUE(edit->Label()->isVisible());
    // Hiding only the inner editor is enough to hide the label as well.
    edit->Edit()->hide();
    EXPECT_FALSE(edit->Label()->isVisible());
    EXPECT_FALSE(edit->Edit()->Btn()->isVisible()); // the button goes with its edit
    edit->Edit()->show();
    EXPECT_TRUE(edit->Label()->isVisible());
    // Hiding the window and showing it again brings the label back.
    window->hide();
    Show();
    EXPECT_TRUE(edit->Label()->isVisible());
}

TEST_F(EditsTest, TheAcceleratorFocusesTheEdit) {
    auto* other = new QLineEdit(window.get());
    auto* edit = new TNWCaptionEdit(window.get());
    // The ampersand makes N the caption's mnemonic key.
    edit->setCaption("&Name");
    edit->move(0, 40);
    Show();
    window->activateWindow();
    // Key events only reach an active window, so the test stops here if the platform refuses
    // activation.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    // Focus starts in another field, so a focus change can only come from the shortcut.
    other->setFocus();
    ASSERT_TRUE(other->hasFocus());
    QTest::keyClick(window.get(), Qt::Key_N, Qt::AltModifier);
    // Focus goes to the inner editor, not to the label that carries the mnemonic.
    EXPECT_TRUE(edit->Edit()->hasFocus());
}

TEST_F(EditsTest, TheButtonSitsAtTheRightEdgeAtTheEditsHeight) {
    auto* edit = new TNWPathEdit(window.get());
    edit->setGeometry(8, 10, 200, 26);
    Show();
    const QToolButton* btn = edit->Btn();
    EXPECT_EQ(btn->objectName(), QString("Btn"));
    // The button is a square as high as the edit, flush with its right edge in the edit's
    // coordinates: a width of 200 and height of 26 give x = 200 - 26 = 174.
    EXPECT_EQ(btn->geometry(), QRect(200 - 26, 0, 26, 26));
    // The right text margin keeps typed text out of the area the button covers.
    EXPECT_GE(btn->x(), edit->width() - edit->textMargins().right());
    EXPECT_TRUE(btn->autoRaise());
    EXPECT_FALSE(btn->icon().isNull());
    edit->resize(300, 30);
    // After a resize to 300 by 30 the button follows: x = 300 - 30 = 270, 30 by 30.
    EXPECT_EQ(btn->geometry(), QRect(270, 0, 30, 30));
    edit->setEnabled(false);
    // Disabling the edit disables its child button as well.
    EXPECT_FALSE(btn->isEnabled());
}

TEST_F(EditsTest, TheFileNameSetsTheInitialFolderOnce) {
    struct Step {
        const char* name;
        const char* initialDir;
    };
    TNWOpenFileEdit edit;
    // Names without a folder leave the folder empty; the first name with one sets it, trailing
    // slash included; later names, from another folder or empty, leave it at /a/b/.
    for (const Step& s : {Step{"", ""}, Step{"x.opml", ""}, Step{"/a/b/x.opml", "/a/b/"},
                          Step{"/c/y.opml", "/a/b/"}, Step{"", "/a/b/"}}) {
        edit.SetFileName(s.name);
        EXPECT_EQ(edit.FileName(), QString(s.name));
        EXPECT_EQ(edit.InitialDir(), QString(s.initialDir)) << s.name;
    }
}

TEST_F(EditsTest, TheFileEditAsksTheRunnerAndTakesItsAnswer) {
    test::ScriptedDialogRunner dialogs;
    auto* edit = new TNWOpenFileEdit(window.get());
    edit->SetTitle("Import OPML");
    // The filter is given as pipe-separated caption and pattern pairs; the request below carries
    // it converted to Qt's form.
    edit->SetFilter("OPML files|*.opml|All files|*.*");
    edit->SetFilterIndex(2);
    edit->SetInitialDir("/home/u/");
    edit->SetFileName("/home/u/old.opml");
    // The multi-select flag is dropped when the options are stored, while the other two flags are
    // kept.
    edit->SetOptions(TNWOpenFileEdit::ofFileMustExist | TNWOpenFileEdit::ofAllowMultiSelect |
                     TNWOpenFileEdit::ofNoDereferenceLinks);
    EXPECT_EQ(edit->Options(), TNWOpenFileEdit::ofFileMustExist | TNWOpenFileEdit::ofNoDereferenceLinks);

    // A cancelled dialog leaves the file name as it was.
    dialogs.Cancel();
    edit->Btn()->click();
    EXPECT_EQ(edit->FileName(), QString("/home/u/old.opml"));
    ASSERT_EQ(dialogs.Calls().size(), 1u);
    const FileDialogRequest& r = dialogs.Calls()[0].file;
    EXPECT_EQ(dialogs.Calls()[0].kind, test::ScriptedDialogRunner::Kind::OpenFile);
    EXPECT_EQ(r.title, QString("Import OPML"));
    // Each pattern gains its upper-case form, and the catch-all *.* becomes *.
    EXPECT_EQ(r.filter, QString("OPML files (*.opml *.OPML);;All files (*)"));
    EXPECT_EQ(r.filterIndex, 2);
    EXPECT_EQ(r.initialDir, QString("/home/u/"));
    EXPECT_EQ(r.fileName, QString("/home/u/old.opml"));
    // The request carries the same option flags as a plain unsigned number.
    EXPECT_EQ(r.options, static_cast<unsigned>(edit->Options().toInt()));

    // An answer becomes the value; a fresh edit takes its folder too.
    auto* fresh = new TNWOpenFileEdit(window.get());
    dialogs.Answer("/music/feeds.opml");
    fresh->Btn()->click();
    EXPECT_EQ(fresh->FileName(), QString("/music/feeds.opml"));
    EXPECT_EQ(fresh->InitialDir(), QString("/music/"));
    EXPECT_EQ(dialogs.Calls()[1].parent, fresh);
}

TEST_F(EditsTest, TypedTextIsTheValueAndFocusOutSetsTheFolder) {
    TNWOpenFileEdit edit;
    // Text typed or set in the field is the file name at once, but the folder is left alone until
    // focus leaves.
    edit.setText("/typed/here.xml");
    EXPECT_EQ(edit.FileName(), QString("/typed/here.xml"));
    EXPECT_EQ(edit.InitialDir(), QString());
    QFocusEvent out(QEvent::FocusOut);
    // Sending the event directly runs the focus-out handling without a shown window or real focus.
    QCoreApplication::sendEvent(&edit, &out);
    EXPECT_EQ(edit.InitialDir(), QString("/typed/"));
}

TEST_F(EditsTest, ThePathEditAsksForAFolder) {
    test::ScriptedDialogRunner dialogs;
    TNWPathEdit edit;
    edit.SetTitle("Download folder");
    edit.SetPath("/home/u/Podcasts/");
    // Cancelling keeps the current path; the answer that follows is taken as returned, with no
    // trailing slash added.
    dialogs.Cancel();
    edit.Btn()->click();
    EXPECT_EQ(edit.Path(), QString("/home/u/Podcasts/"));
    dialogs.Answer("/srv/pods");
    edit.Btn()->click();
    EXPECT_EQ(edit.Path(), QString("/srv/pods"));
    ASSERT_EQ(dialogs.Calls().size(), 2u);
    EXPECT_EQ(dialogs.Calls()[0].kind, test::ScriptedDialogRunner::Kind::PickFolder);
    EXPECT_EQ(dialogs.Calls()[0].folder.title, QString("Download folder"));
    // The current path is handed to the folder picker as its starting folder.
    EXPECT_EQ(dialogs.Calls()[0].folder.folder, QString("/home/u/Podcasts/"));
}

TEST_F(EditsTest, SpinEditBounds) {
    TNWSpinEdit spin;
    // Without bounds the range is the whole int range, and setting both bounds marks the edit as
    // bounded.
    EXPECT_FALSE(spin.Bounded());
    EXPECT_EQ(spin.minimum(), std::numeric_limits<int>::min());
    EXPECT_EQ(spin.maximum(), std::numeric_limits<int>::max());
    spin.SetMinValue(1);
    spin.SetMaxValue(23);
    EXPECT_TRUE(spin.Bounded());
    spin.SetValue(50);
    // A value above the maximum is clamped, in the value and in the text.
    EXPECT_EQ(spin.Value(), 23);
    EXPECT_EQ(spin.text(), "23");
    // The spin box's own line edit, reached through findChild, takes text the way typing would.
    spin.findChild<QLineEdit*>()->setText("0");
    // Text below the minimum, or no number at all, reads as the minimum while being reported as
    // not valid.
    EXPECT_EQ(spin.Value(), 1);
    EXPECT_FALSE(spin.HasValidValue());
    spin.findChild<QLineEdit*>()->setText("x");
    EXPECT_EQ(spin.Value(), 1);
    EXPECT_FALSE(spin.HasValidValue());
}

// Typing never loses a digit: a number outside the bounds stays as typed, in
// the error colour, through a change of focus; letters are refused as typed.
TEST_F(EditsTest, ASpinEditKeepsWhatWasTypedAndShowsWhenItLiesOutside) {
    auto* spin = new TNWSpinEdit(window.get());
    spin->SetMinValue(1);
    spin->SetMaxValue(23);
    spin->SetValue(5);
    auto* other = new QLineEdit(window.get());
    other->move(0, 100);
    Show();
    QLineEdit* line = spin->findChild<QLineEdit*>();
    // The normal text colour is taken before any typing, so the error colour counts as any other
    // colour.
    const QColor normal = line->palette().color(QPalette::Text);
    std::vector<bool> validity;
    // Every validity change is recorded; only the last entry is compared per case.
    QObject::connect(spin, &TNWSpinEdit::validityChanged, [&](bool valid) { validity.push_back(valid); });

    struct Case {
        const char* typed;
        const char* shown;
        bool valid;
        int value;
    } const cases[] = {
        {"50", "50", false, 23},
        {"7", "7", true, 7},
        {"abc-12", "-12", false, 1},
        {"70000", "70000", false, 23},
        {"1234567890", "123456789", false, 23},
        {"23", "23", true, 23},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        spin->setFocus();
        // Selecting all makes each case's typing replace the text left by the previous one.
        line->selectAll();
        QTest::keyClicks(line, c.typed);
        EXPECT_EQ(spin->text(), c.shown);
        EXPECT_EQ(spin->HasValidValue(), c.valid);
        EXPECT_EQ(spin->Value(), c.value);
        EXPECT_EQ(line->palette().color(QPalette::Text) == normal, c.valid);
        ASSERT_FALSE(validity.empty());
        EXPECT_EQ(validity.back(), c.valid);
        // Leaving the field keeps the text as it is.
        other->setFocus();
        // The pending focus-out is handled before the text is read again.
        QCoreApplication::processEvents();
        EXPECT_EQ(spin->text(), c.shown);
    }

    // The arrow keys step within the bounds only.
    spin->setFocus();
    line->setText("50");
    QTest::keyClick(spin, Qt::Key_Up);
    // Up from the out-of-range 50 does not step, because the maximum is already passed.
    EXPECT_EQ(spin->text(), "50");
    QTest::keyClick(spin, Qt::Key_Down);
    // Down steps from the clamped value 23, not from the typed 50, giving 22; stepBy(10) then
    // stops at the maximum 23.
    EXPECT_EQ(spin->text(), "22");
    spin->stepBy(10);
    EXPECT_EQ(spin->text(), "23");
    spin->SetValue(1);
    QTest::keyClick(spin, Qt::Key_Down);
    // At the minimum Down stays at 1, and Up gives 2.
    EXPECT_EQ(spin->text(), "1");
    QTest::keyClick(spin, Qt::Key_Up);
    EXPECT_EQ(spin->text(), "2");

    // Wide enough for its bounds and one digit more, not for the nine digits
    // the box holds while typing.
    const QFontMetrics fm(spin->font());
    // Three characters are the two digits of the bound 23 plus one more.
    EXPECT_GE(spin->sizeHint().width(), fm.horizontalAdvance("230"));
    auto* wide = new TNWSpinEdit(window.get());
    wide->SetMinValue(0);
    wide->SetMaxValue(99999999);
    // An eight-digit bound gives a wider hint, so the hint follows the bounds, not the nine typed
    // digits.
    EXPECT_LT(spin->sizeHint().width(), wide->sizeHint().width());
}

TEST_F(EditsTest, TheAutoSizeCheckBoxFollowsItsText) {
    auto* check = new TNWAutoSizeCheckBox(window.get());
    check->resize(10, 20);
    check->setText(" &Backup history on exit");
    // Setting the text resizes the box to its size hint in width only; the height of 20 is kept.
    EXPECT_EQ(check->width(), check->sizeHint().width());
    const int shortWidth = check->width();
    // Setting the text through Qt's property system resizes it the same way as the setter.
    check->setProperty("text", " &Backup history on exit, and keep ten copies of it");
    EXPECT_GT(check->width(), shortWidth);
    EXPECT_EQ(check->width(), check->sizeHint().width());
    EXPECT_EQ(check->height(), 20);

    // A text change made while the width is adjusted starts no second adjustment.
    int resizes = 0;
    // The filter counts resize events and, on the first one only, changes the text while the width
    // is being adjusted.
    struct Watch : QObject {
        TNWAutoSizeCheckBox* box;
        int* count;
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::Resize && ++*count == 1)
                box->setText("Changed inside");
            return false;
        }
    } watch;
    watch.box = check;
    watch.count = &resizes;
    // The window is shown first so resize events reach the check box at once rather than waiting
    // for a show.
    window->show();
    // Installed only now, so the resizes done above are not counted.
    check->installEventFilter(&watch);
    check->setText("Short");
    // One resize: the text set inside the adjustment starts no second one, and it is the text that
    // remains.
    EXPECT_EQ(resizes, 1);
    EXPECT_EQ(check->text(), QString("Changed inside"));
}

TEST_F(EditsTest, TheCheckGroupKeepsItsCheckBoxOnTheFrameLine) {
    auto* box = new TNWCheckGroupBox(window.get());
    // The check box is a sibling of the box on the window, not its child, so the box must place it
    // itself.
    auto* check = new TNWAutoSizeCheckBox(" &Activate torrent support", window.get());
    box->SetCheckComponent(check);
    box->setGeometry(8, 40, 300, 100);
    Show();
    // By default the check box sits 8 pixels right of and 8 above the box's top-left corner: (8,
    // 40) gives (16, 32), and after moving to (20, 60), (28, 52).
    EXPECT_EQ(check->pos(), QPoint(16, 32));
    box->move(20, 60);
    EXPECT_EQ(check->pos(), QPoint(28, 52));
    box->SetVerticalOffset(-4);
    // With a vertical offset of -4 it sits 4 pixels above the top instead: 60 - 4 = 56.
    EXPECT_EQ(check->pos(), QPoint(28, 56));
    // Raising a widget puts it last among its parent's children, which is what places it above the
    // box.
    EXPECT_EQ(window->children().last(), check); // raised above the box

    // Code's setChecked runs the box like a click; freeing the check box lets go.
    auto* inside = new QLineEdit(box);
    inside->setObjectName("Inside");
    check->setChecked(true);
    check->setChecked(false);
    // After the check goes on and off, the box's own child is disabled, as after a click.
    EXPECT_FALSE(inside->isEnabled());
    delete check;
    // Deleting the check box clears the box's reference to it.
    EXPECT_EQ(box->CheckComponent(), nullptr);
    // Moving the box afterwards runs its repositioning with no check box to place.
    box->move(0, 0);
}

} // namespace
} // namespace lumen
