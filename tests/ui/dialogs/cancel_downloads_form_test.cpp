/*
 * Tests the cancel-downloads dialog. It checks how the dialog starts, that
 * ShowCancelDownloadsDialog returns the checked index only when OK closes the dialog, and that
 * translating its items keeps their order. The ScriptedDialogRunner fixture member plays one
 * queued script against each modal run and records each run. So each script is queued with OnModal
 * before the call that shows the dialog.
 */
#include "ui/dialogs/cancel_downloads_form.h"

#include <gtest/gtest.h>

#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include "core/babel_server.h"
#include "tests/core/gui/qt_app.h"
#include "tests/support/scripted_dialog_runner.h"
#include "tests/support/translation_fixture.h"
#include "tests/ui/widget_lookup.h"

namespace lumen {
namespace {

using test::Child;

void ClickOK(QDialog& d) {
    Child<QPushButton>(d, "OKBtn")->click();
}

class CancelDownloadsFormTest : public testing::Test {
protected:
    // SetUp runs before each test, so the Qt application exists before any form is built.
    void SetUp() override { test::TestApp(); }
    test::ScriptedDialogRunner dialogs;
};

TEST_F(CancelDownloadsFormTest, StartsWithTheFirstItemCheckedAndFocused) {
    TCancelDownloadsForm form(nullptr);
    EXPECT_EQ(form.objectName(), "TCancelDownloadsForm");
    EXPECT_EQ(form.windowTitle(), "Cancel downloads");
    EXPECT_EQ(Child<QGroupBox>(form, "ActionRadio")->title(), "What do you want to do?");
    EXPECT_EQ(form.ItemIndex(), 0);
    EXPECT_EQ(form.focusWidget(), Child<QRadioButton>(form, "ActionRadioItem0"));
    const char* items[] = {"Never download these files again", "Download the files on next feed check",
                           "Don't cancel the downloads"};
    for (int i = 0; i < 3; ++i) {
        ASSERT_NE(form.ActionRadio.button(i), nullptr);
        EXPECT_EQ(form.ActionRadio.button(i)->text(), items[i]);
    }
    EXPECT_TRUE(Child<QPushButton>(form, "OKBtn")->isDefault());
}

TEST_F(CancelDownloadsFormTest, OnlyOKAppliesTheChoice) {
    // Returns a script that clicks the radio button at index, for use inside larger scripts.
    const auto choose = [](int index) {
        return
            [index](QDialog& d) { static_cast<TCancelDownloadsForm&>(d).ActionRadio.button(index)->click(); };
    };
    struct Case {
        const char* name;
        std::function<void(QDialog&)> script;
        int expected;
    };
    // OK returns the checked index. Every other way out returns 2, even after choosing 0, as the
    // close-box case shows.
    const std::vector<Case> cases = {
        {"OK after choosing 1",
         [&](QDialog& d) {
             choose(1)(d);
             ClickOK(d);
         },
         1},
        {"OK as it starts", ClickOK, 0},
        {"Esc after choosing 1",
         [&](QDialog& d) {
             choose(1)(d);
             QTest::keyClick(&d, Qt::Key_Escape);
         },
         2},
        {"the close box",
         [&](QDialog& d) {
             choose(0)(d);
             d.close();
         },
         2},
        {"left open", [](QDialog&) {}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The script is queued just before the call that runs the dialog, so each case gets its
        // own script.
        dialogs.OnModal(c.script);
        EXPECT_EQ(ShowCancelDownloadsDialog(), c.expected);
    }
    // One recorded run per case shows that each call opened exactly one modal dialog.
    ASSERT_EQ(dialogs.Calls().size(), cases.size());
    EXPECT_EQ(dialogs.Calls()[0].dialog, "TCancelDownloadsForm");
}

TEST_F(CancelDownloadsFormTest, TheItemsAreTranslatedWithTheirIndexesKept) {
    TNWBabelServer server;
    server.Languages().Add(0x041D);
    auto& texts = server.Forms().Add("TCancelDownloadsForm");
    // Item 0 holds the source lines and item 1 the added language's lines, in the same order, so
    // button 1 gets the second line.
    texts.Add("ActionRadio\001Items",
              test::ListTranslation({{"Never download these files again",
                                      "Download the files on next feed check", "Don't cancel the downloads"},
                                     {"Aldrig", "Vid nästa koll", "Behåll"}}));
    TCancelDownloadsForm form(&server);
    EXPECT_EQ(form.ActionRadio.button(1)->text(), "Vid nästa koll");
    // Translating replaces only the texts; the first item stays checked.
    EXPECT_EQ(form.ItemIndex(), 0);
}

} // namespace
} // namespace lumen
