/*
 * Checks BindHelpKey: F1 pressed anywhere in a dialog clicks that dialog's Help button, as counted
 * through its clicked signal. It does not click while the button is disabled or hidden, nor from
 * another dialog.
 */
#include "core/gui/help_key.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "tests/core/gui/pressed_key.h"
#include "tests/core/gui/qt_app.h"

namespace lumen {
namespace {

// A dialog with an edit and a Help button whose clicks are counted.
struct HelpDialog {
    HelpDialog() {
        new QVBoxLayout(&dialog);
        dialog.layout()->addWidget(edit);
        dialog.layout()->addWidget(help);
        QObject::connect(help, &QPushButton::clicked, [this] { ++clicks; });
        BindHelpKey(dialog, *help);
    }
    // Declared first because members are built in declaration order, so the application exists
    // before the dialog and its widgets.
    QApplication& app = test::TestApp(); // before any widget
    QDialog dialog;
    QLineEdit* edit = new QLineEdit(&dialog);
    QPushButton* help = new QPushButton("&Help", &dialog);
    int clicks = 0;
};

TEST(HelpKey, F1ClicksTheHelpButtonWhereverTheFocusIsAndNotWhileItIsOff) {
    HelpDialog d;
    ASSERT_TRUE(test::PressKeyAt(*d.edit, Qt::Key_F1));
    EXPECT_EQ(d.clicks, 1);
    ASSERT_TRUE(test::PressKeyAt(*d.help, Qt::Key_F1));
    EXPECT_EQ(d.clicks, 2);
    d.help->setEnabled(false);
    ASSERT_TRUE(test::PressKeyAt(*d.edit, Qt::Key_F1));
    d.help->setEnabled(true);
    d.help->hide();
    ASSERT_TRUE(test::PressKeyAt(*d.edit, Qt::Key_F1));
    EXPECT_EQ(d.clicks, 2);

    // Another window's F1 is its own.
    d.help->show();
    // A second dialog with its own binding gets its own F1 click, and the first dialog's count
    // stays at 2.
    HelpDialog other;
    ASSERT_TRUE(test::PressKeyAt(*other.edit, Qt::Key_F1));
    EXPECT_EQ(other.clicks, 1);
    EXPECT_EQ(d.clicks, 2);
}

} // namespace
} // namespace lumen
