// The tip-of-the-day dialog on the real widgets (offscreen), never shown modally.
#include "ui/dialogs/tips_form.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>

#include <QCloseEvent>
#include <QPushButton>

#include "core/babel_server.h"
#include "core/nw_utils.h"
#include "core/tip_engine.h"
#include "engine/settings_dm.h"
#include "tests/core/gui/qt_app.h"
#include "tests/support/captured_log.h"
#include "tests/support/temp_dir.h"
#include "tests/support/translation_fixture.h"
#include "tests/ui/widget_lookup.h"

namespace lumen {
namespace {

// The settings live under tmp/data. ShowTipOfDaySetting is set true before any form, so the
// checkbox starts checked unless a test changes it.
class TipsFormTest : public test::TempDirTest {
protected:
    void SetUp() override {
        test::TestApp();
        IsolateEnvironment();
        ForceFolders(tmp / "data");
        settings = std::make_unique<TSettingsDM>(tmp / "data");
        settings->ShowTipOfDaySetting.SetAsBoolean(true);
    }
    std::string Tip(const TTipsForm& form, int orderIndex) const {
        // Order holds indices into DefaultTips. Mapping through it turns a position in the
        // shuffled cycle into the expected tip text.
        return TTipsForm::DefaultTips()[static_cast<std::size_t>(form.TE.Order.GetItem(orderIndex))];
    }
    std::string Shown(const TTipsForm& form) const {
        return test::Child<QLabel>(form, "TipsLabel")->text().toStdString();
    }
    // A fixed seed gives the same shuffle on every run, and each form draws its order from this
    // generator.
    std::mt19937 random{2024};
    std::unique_ptr<TSettingsDM> settings;
};

TEST_F(TipsFormTest, OpensOnTheFirstTipOfAFreshCycle) {
    TTipsForm form(*settings, nullptr, nullptr, &random);
    // A fresh cycle holds six tips and starts at position 0.
    EXPECT_EQ(form.TE.Order.Count(), 6);
    EXPECT_EQ(form.TE.Position, 0);
    EXPECT_EQ(Shown(form), Tip(form, 0));
    EXPECT_TRUE(test::Child<QCheckBox>(form, "NWCheckBoxRegIni1")->isChecked());
    EXPECT_EQ(form.LastButton(), test::Child<QPushButton>(form, "NestaBtn"));
    EXPECT_EQ(form.windowTitle(), "Lumenvale - Tip of the day");
}

// Each step stores TipStateText(Order, position) at once, so the chain setting always names the
// tip being shown.
TEST_F(TipsFormTest, NextNextPreviousAndTheStoredChainFollows) {
    TTipsForm form(*settings, nullptr, nullptr, &random);
    test::Child<QPushButton>(form, "NestaBtn")->click();
    EXPECT_EQ(Shown(form), Tip(form, 1));
    EXPECT_EQ(settings->TipsChainSetting.AsString(), TipStateText(form.TE.Order, 1));
    test::Child<QPushButton>(form, "NestaBtn")->click();
    EXPECT_EQ(Shown(form), Tip(form, 2));
    EXPECT_EQ(settings->TipsChainSetting.AsString(), TipStateText(form.TE.Order, 2));
    test::Child<QPushButton>(form, "ForraBtn")->click();
    EXPECT_EQ(Shown(form), Tip(form, 1));
    EXPECT_EQ(settings->TipsChainSetting.AsString(), TipStateText(form.TE.Order, 1));
}

// At position 0 Previous leaves the shown tip and the stored chain unchanged and writes one
// "Exception" log line.
TEST_F(TipsFormTest, PreviousAtTheFirstTipChangesNothingAndLogs) {
    TTipsForm form(*settings, nullptr, nullptr, &random);
    const std::string chain = settings->TipsChainSetting.AsString();
    test::CapturedLog log;
    test::Child<QPushButton>(form, "ForraBtn")->click();
    EXPECT_EQ(Shown(form), Tip(form, 0));
    EXPECT_EQ(settings->TipsChainSetting.AsString(), chain);
    EXPECT_EQ(log.Lines(),
              (std::vector<std::vector<std::string>>{{"Exception", "No previous tip to show!"}}));
}

TEST_F(TipsFormTest, ClosingStoresTheOptionAndTheChainInTheFile) {
    std::string chain;
    {
        TTipsForm form(*settings, nullptr, nullptr, &random);
        test::Child<QPushButton>(form, "NestaBtn")->click();
        test::Child<QCheckBox>(form, "NWCheckBoxRegIni1")->setChecked(false);
        // After one Next the chain records position 1. The reopened form therefore starts at 2,
        // the tip after the last one shown.
        chain = settings->TipsChainSetting.AsString();
        test::Child<QPushButton>(form, "BitBtn3")->click();
    }
    TSettingsDM reread(tmp / "data");
    EXPECT_FALSE(reread.ShowTipOfDaySetting.AsBoolean());
    EXPECT_EQ(reread.TipsChainSetting.AsString(), chain);

    // The next opening goes on where this one stopped.
    TTipsForm again(reread, nullptr, nullptr, &random);
    EXPECT_EQ(again.TE.Position, 2);
    EXPECT_FALSE(test::Child<QCheckBox>(again, "NWCheckBoxRegIni1")->isChecked());
}

TEST_F(TipsFormTest, EscapeClosesAndSavesToo) {
    TTipsForm form(*settings, nullptr, nullptr, &random);
    EXPECT_TRUE(test::Child<QCheckBox>(form, "NWCheckBoxRegIni1")->isChecked());
    // reject() is the Escape path, and it must save as BitBtn3 does.
    form.reject();
    // True is not the default: it was written.
    EXPECT_TRUE(TSettingsDM(tmp / "data").ShowTipOfDaySetting.AsBoolean());
}

TEST_F(TipsFormTest, TranslatedRightAfterSetup) {
    TNWBabelServer server;
    server.Languages().Add(0x041D);
    auto& form = server.Forms().Add("TTipsForm");
    form.Add("NestaBtn\001Caption", TNWOneTranslation({"&Next tip >>", "&N\u00e4sta tips >>"}));
    // The tips are translated into the single letters a to f in DefaultTips order. The shown
    // letter 'a' + Order[0] then identifies which tip was picked for position 0.
    form.Add("TE\001Tips", test::ListTranslation({TTipsForm::DefaultTips(), {"a", "b", "c", "d", "e", "f"}}));
    TTipsForm tips(*settings, &server, nullptr, &random);
    EXPECT_EQ(test::Child<QPushButton>(tips, "NestaBtn")->text(), "&N\u00e4sta tips >>");
    const std::string shown = Shown(tips);
    EXPECT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown, std::string(1, static_cast<char>('a' + tips.TE.Order.GetItem(0))));
}

// A focus-out event on a button is enough to make that button the LastButton.
TEST_F(TipsFormTest, LastButtonFollowsTheFocus) {
    TTipsForm form(*settings, nullptr, nullptr, &random);
    QFocusEvent out(QEvent::FocusOut);
    QCoreApplication::sendEvent(test::Child<QPushButton>(form, "ForraBtn"), &out);
    EXPECT_EQ(form.LastButton(), test::Child<QPushButton>(form, "ForraBtn"));
}

} // namespace
} // namespace lumen
