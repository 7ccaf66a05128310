/*
 * Tests the presenter that turns pump reports into the status bar's four panels, the mover panel,
 * the log memo and the tray hint. The fixture builds a window holding the widgets the presenter
 * writes, and hands them to it together with the text container that supplies the panel formats.
 * The tests cover the panel layout, a real pump timer feeding Show, the idle hint and its
 * change-only reporting, English fallback for bad or missing translations, the mover's per-mille
 * bar and the log's line limit.
 */
#include "ui/main/status_presenter.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QLabel>
#include <QLocale>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QStatusBar>
#include <QTest>
#include <QTextBlock>

#include "core/text_container.h"
#include "engine/common_helpers.h"
#include "engine/flooder.h"
#include "tests/core/gui/qt_app.h"
#include "tests/support/fake_clock.h"
#include "ui/main/main_timers.h"

namespace lumen {
namespace {

class StatusPresenterTest : public testing::Test {
protected:
    // The presenter was already built from the widgets by the member initializers. SetUp only
    // places them in the window and shows it.
    void SetUp() override {
        window.setStatusBar(SB);
        panel->setObjectName("MoverPanel");
        window.setCentralWidget(panel);
        window.show();
    }

    // Text of status panel i (0 to 3) as std::string, for the comparisons.
    std::string PanelText(int i) const { return status.Panel(i)->text().toStdString(); }

    QApplication& app = test::TestApp();
    QMainWindow window;
    // Raw pointers: the window takes ownership of SB and the panel, and the panel owns the label,
    // bar and log, so none of them is deleted here.
    QStatusBar* SB = new QStatusBar;
    QWidget* panel = new QWidget;
    QLabel* MoverLbl = new QLabel(panel);
    QProgressBar* MoverPB = new QProgressBar(panel);
    QPlainTextEdit* LogMemo = new QPlainTextEdit(panel);
    TNWTextContainer Texts{"Texts", MainFormTextsDefaults()};
    // Declared after the widgets and the text container, so all of them exist when the presenter
    // is built.
    TStatusPresenter status{SB, {panel, MoverLbl, MoverPB}, LogMemo, &Texts};
    QString hint;
};

TEST_F(StatusPresenterTest, TheStatusBarHasAStretchingPanelAndThreeFixedOnes) {
    EXPECT_EQ(status.Panel(0)->parentWidget(), SB);
    EXPECT_EQ(status.Panel(1)->width(), 100);
    EXPECT_EQ(status.Panel(2)->width(), 200);
    EXPECT_EQ(status.Panel(3)->width(), 100);
    // At 900 px wide, the three fixed panels take 100 + 200 + 100 = 400, which leaves about 500
    // for the first panel to stretch past 300.
    window.resize(900, 400);
    // The status bar lays its panels out again once the resize is handled.
    EXPECT_TRUE(QTest::qWaitFor([&] { return status.Panel(0)->width() > 300; }, 5000))
        << "the first panel did not stretch: " << status.Panel(0)->width();
    // The mover bar counts in per mille, 0 to 1000.
    EXPECT_EQ(MoverPB->minimum(), 0);
    EXPECT_EQ(MoverPB->maximum(), 1000);
    // The mover panel starts hidden even though the window is shown.
    EXPECT_FALSE(panel->isVisible());
}

TEST_F(StatusPresenterTest, ARealPumpTimerFillsTheStatusBarWithTheReportsTexts) {
    TMainTimers timers;
    int ticks = 0;
    timers.hooks.tick = [&](const PumpInput&) {
        ++ticks;
        PumpReport r;
        r.checking = 1;
        r.queued = 3;
        r.downloading = 2;
        r.waiting = 1;
        // 85 × 1024 bytes per second shows as 85KiB/s.
        r.speed = 85 * 1024;
        return r;
    };
    timers.hooks.showReport = [&](const PumpReport& r) { status.Show(r); };
    // The hint joins the product name with the three panels' texts, separated by two spaces.
    status.SetTrayHint([&](const QString& h) { hint = h; });
    timers.Start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return ticks > 0; }, 3000));
    EXPECT_EQ(PanelText(0), "");
    EXPECT_EQ(PanelText(1), "Checking: 1/3");
    EXPECT_EQ(PanelText(2), "Downloading: 2/1, 85KiB/s");
    EXPECT_EQ(PanelText(3), "Moving: No");
    EXPECT_EQ(hint.toStdString(),
              GetProductName() + "\nChecking: 1/3  Downloading: 2/1, 85KiB/s  Moving: No");
    EXPECT_TRUE(timers.UpdateStatus.isActive()) << "the pump runs on after its tick";
    timers.StopAll();
}

TEST_F(StatusPresenterTest, WithNoSubscriptionsTheHintShowsTheNextCheckAYearAhead) {
    test::ScopedFakeClock clock;
    // The fake clock pins the wall time, so the next check lands at a fixed moment twelve months
    // later.
    clock.SetWallTimeT(1700000000);
    const QDateTime yearAhead = QDateTime::fromSecsSinceEpoch(1700000000).addMonths(12);
    PumpReport idle;
    idle.nextCheck = DateTimeFromTimeT(yearAhead.toSecsSinceEpoch());
    int hints = 0;
    status.SetTrayHint([&](const QString& h) {
        hint = h;
        ++hints;
    });
    // The second identical report gives the same hint, so the tray callback runs once.
    status.Show(idle);
    status.Show(idle);
    EXPECT_EQ(hints, 1) << "the tray hears of changes only";

    EXPECT_EQ(PanelText(1), "Checking: 0/0");
    EXPECT_EQ(PanelText(2), "Downloading: 0/0");
    EXPECT_EQ(PanelText(3), "Moving: No");
    // Only the time of day, in the locale's short format, appears in the hint, even for a check a
    // year away.
    const QString time = QLocale().toString(yearAhead.time(), QLocale::ShortFormat);
    EXPECT_EQ(hint, QString::fromStdString(GetProductTitle()) + "\nNext check:  " + time);
    // LastView's hint has CR LF right after the title, while the text passed to the tray callback
    // has a plain newline.
    EXPECT_EQ(status.LastView().hint.find("\r\n"), GetProductTitle().size()) << "CR LF between the lines";

    // A nextCheck of 0 drops the second line. The hint becomes the title alone, which counts as a
    // change.
    idle.nextCheck = 0;
    status.Show(idle);
    EXPECT_EQ(hint.toStdString(), GetProductTitle());
    EXPECT_EQ(hints, 2);
}

TEST_F(StatusPresenterTest, ATranslationWithAWrongMarkerFallsBackToTheEnglishFormat) {
    // The first line uses %s where the checking format needs numbers, so the checking panel falls
    // back to English. The downloading and moving lines keep their translations.
    Texts.SetTexts(TCustomNWTextContainer::Lines{"Prüfe: %s", "Lade: %d/%d", "Verschiebe: Ja",
                                                 "Verschiebe: Nein", "Verschiebe"});
    PumpReport r;
    r.checking = 4;
    r.queued = 2;
    r.downloading = 0;
    r.waiting = 7;
    status.Show(r);
    EXPECT_EQ(PanelText(1), "Checking: 4/2");
    EXPECT_EQ(PanelText(2), "Lade: 0/7");
    EXPECT_EQ(PanelText(3), "Verschiebe: Nein");

    // A container with too few lines takes the missing ones in English.
    Texts.SetTexts(TCustomNWTextContainer::Lines{"Prüfe: %d"});
    status.Show(r);
    EXPECT_EQ(PanelText(1), "Prüfe: 4/2");
    EXPECT_EQ(PanelText(2), "Downloading: 0/7");
}

TEST_F(StatusPresenterTest, TheMoverPanelShowsACopyInPerMilleOfItsSixtyFourBitCounts) {
    // The counts exceed 32 bits: 3 GiB in total, 1.5 GiB copied.
    const std::int64_t gib = std::int64_t{1} << 30;
    PumpReport r;
    r.mover.moving = true;
    r.mover.currentFile = "/media/player/Night Show/ep1.mp3";
    r.mover.totalBytes = 3 * gib;
    r.mover.bytesCopied = 3 * gib / 2;
    r.mover.perMille = 500; // the pump's share of the 64-bit counts (their lower 32 bits would give 0/-1)
    status.SetTrayHint([&](const QString& h) { hint = h; });
    status.Show(r);
    EXPECT_TRUE(panel->isVisible());
    // perMille 500 goes to the bar's value as is.
    EXPECT_EQ(MoverPB->value(), 500);
    EXPECT_EQ(MoverLbl->text().toStdString(), "Moving /media/player/Night Show/ep1.mp3");
    EXPECT_EQ(PanelText(3), "Moving: Yes");
    EXPECT_TRUE(hint.endsWith("Moving: Yes")) << "a move counts as activity";

    r.mover.perMille = 1001; // never beyond the bar's range
    status.Show(r);
    EXPECT_EQ(MoverPB->value(), 1000);

    // An empty mover state hides the panel and sets the moving text back to No.
    r.mover = {};
    status.Show(r);
    EXPECT_FALSE(panel->isVisible());
    EXPECT_EQ(PanelText(3), "Moving: No");
}

TEST_F(StatusPresenterTest, LogMemoKeepsTheNewestTenThousandLines) {
    PumpReport r;
    for (int i = 0; i < 10500; ++i)
        r.logLines.push_back("line " + std::to_string(i));
    status.Show(r);
    r.logLines = {"last one"};
    status.Show(r);
    QTextDocument* doc = LogMemo->document();
    ASSERT_EQ(doc->blockCount(), TStatusPresenter::kLogLines);
    EXPECT_EQ(doc->firstBlock().text().toStdString(), "line 501");
    EXPECT_EQ(doc->lastBlock().text().toStdString(), "last one");
}

} // namespace
} // namespace lumen
