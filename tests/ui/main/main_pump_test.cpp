/*
 * Drives the main pump with real timers. A window holding the named widgets, a text container, an
 * episode model and a selected watcher supply the input for each tick. The tick hook's reports
 * come back as status text, log lines and an episode refresh. The test checks what each input
 * carried (feed ID, episode stamp, check-and-quit flag) and what the window shows afterwards.
 */
#include "ui/main/main_pump.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QStatusBar>
#include <QTest>
#include <QVBoxLayout>

#include "core/text_container.h"
#include "engine/flooder.h"
#include "engine/rss_watcher.h"
#include "tests/core/gui/qt_app.h"
#include "tests/ui/trees/episode_rows.h"
#include "ui/trees/episodes_model.h"

namespace lumen {
namespace {

// The widgets of the main window that the pump writes, by their names.
class PumpWindow : public QMainWindow {
public:
    // Builds the widgets under the object names they are found by. The label and bar are children
    // of the mover panel, so hiding the panel hides both.
    PumpWindow() {
        auto* SB = new QStatusBar;
        SB->setObjectName("SB");
        setStatusBar(SB);
        auto* client = new QWidget;
        auto* layout = new QVBoxLayout(client);
        auto* panel = new QWidget;
        panel->setObjectName("MoverPanel");
        auto* label = new QLabel(panel);
        label->setObjectName("MoverLbl");
        auto* bar = new QProgressBar(panel);
        bar->setObjectName("MoverPB");
        auto* log = new QPlainTextEdit;
        log->setObjectName("LogMemo");
        layout->addWidget(panel);
        layout->addWidget(log);
        setCentralWidget(client);
    }
};

// Members are built in declaration order: the application first, then everything the pump takes by
// reference or pointer, and the pump last. Destruction runs in reverse, so the pump goes before
// the widgets and models it uses.
class MainPumpTest : public testing::Test {
protected:
    QApplication& app = test::TestApp();
    PumpWindow window;
    TNWTextContainer Texts{"Texts", MainFormTextsDefaults()};
    EpisodesModel episodes;
    std::shared_ptr<TRSSWatcher> selected;
    // The selector lambda reads selected at every call, so assigning selected later in the test is
    // what the ticks see.
    TMainPump pump{window, &Texts, &episodes, [this] { return selected; }};
};

TEST_F(MainPumpTest, TicksShowTheReportAndRefreshTheSelectedSubscriptionsEpisodes) {
    window.show();
    // The watcher's second argument, 42, is what the first input must carry as selectedFeedID. Its
    // third, 5.0, is the stamp the episode list reaches after the refresh.
    selected = TRSSWatcher::Create("http://feeds.example/a.xml", 42, 5.0, 1, false, "A", false);
    bool caq = true;
    // The mode is read through a callback rather than copied, and caq stays true, so the recorded
    // inputs report checkAndQuitMode set.
    pump.SetCheckAndQuitMode([&] { return caq; });
    std::vector<PumpInput> inputs;
    TMainTimers& timers = pump.Timers();
    timers.hooks.tick = [&](const PumpInput& in) {
        inputs.push_back(in);
        PumpReport r;
        r.downloading = 1;
        r.speed = 2048;
        r.logLines = {"Checked A"};
        // The engine asks for the list while it was filled from an older check.
        r.refreshEpisodes = in.episodesStamp < 5.0;
        return r;
    };
    // A stale row makes the refresh observable, because refilling from the watcher's empty item
    // list must drop it.
    episodes.SetRows({test::MakeEpisodeRow("stale")});
    // 20 ms intervals keep the waits below short instead of taking seconds.
    timers.UpdateStatus.setInterval(20);
    timers.RefreshEpisodes.setInterval(20);
    timers.Start();
    // The refresh is awaited first and then three or more inputs, so the last recorded input comes
    // after the stamp changed.
    ASSERT_TRUE(QTest::qWaitFor([&] { return pump.Episodes().EpisodesStamp() == 5.0; }, 3000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return inputs.size() >= 3; }, 3000));
    timers.StopAll();

    EXPECT_EQ(inputs.front().selectedFeedID, 42);
    EXPECT_EQ(inputs.front().episodesStamp, 0.0);
    EXPECT_TRUE(inputs.front().checkAndQuitMode);
    EXPECT_EQ(inputs.back().episodesStamp, 5.0);
    EXPECT_EQ(episodes.RowCount(), 0) << "filled from the watcher's (empty) items";
    // 2048 bytes per second shows as 2KiB/s. The 0 after the slash is the report's waiting count,
    // which was never set.
    EXPECT_EQ(pump.Status().Panel(2)->text().toStdString(), "Downloading: 1/0, 2KiB/s");
    auto* log = window.findChild<QPlainTextEdit*>("LogMemo");
    // Each tick appends its "Checked A" line, so two ticks or more give the doubled text at the
    // start.
    EXPECT_TRUE(log->toPlainText().startsWith("Checked A\nChecked A"));
    // No report carries mover data, so the mover panel stays hidden even though the window is
    // shown.
    EXPECT_FALSE(window.findChild<QWidget*>("MoverPanel")->isVisible());
}

} // namespace
} // namespace lumen
