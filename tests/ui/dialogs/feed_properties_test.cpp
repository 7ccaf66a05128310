/*
 * Tests the feed properties dialog in new and edit modes. It covers its widgets and busy-window
 * setup, how a stored interval shows, the probe of the address that OK runs in edit mode, ending a
 * slow probe, AskNewFeed, help, tab order and translation. A second fixture runs
 * EditFeedProperties over a real database. The base fixture isolates the environment, sets the
 * default refresh interval to six hours and installs a Qt main thread. Its message pump runs Qt
 * events while the probe waits and notes whether a busy window is visible. A loopback HTTP server
 * serves a one-item feed.
 */
#include "ui/dialogs/feed_properties_form.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <filesystem>
#include <functional>

#include "controls/auto_size_check_box.h"
#include "controls/busy_dlg.h"
#include "controls/busy_form.h"
#include "controls/caption_edits.h"
#include "controls/check_group_box.h"
#include "controls/settings_radio_group.h"
#include "controls/spin_edit.h"
#include "core/babel_server.h"
#include "core/gui/help_viewer.h"
#include "core/gui/qt_main_thread.h"
#include "core/message_pump.h"
#include "core/program_files.h"
#include "core/shutdown_flag.h"
#include "engine/common_helpers.h"
#include "engine/data.h"
#include "engine/rss_watcher.h"
#include "engine/settings_dm.h"
#include "tests/core/gui/pressed_key.h"
#include "tests/core/gui/qt_app.h"
#include "tests/support/loopback_http_server.h"
#include "tests/support/scoped_http_timeouts.h"
#include "tests/support/scripted_dialog_runner.h"
#include "tests/support/scripted_prompt.h"
#include "tests/support/sync_pool.h"
#include "tests/support/temp_dir.h"
#include "tests/support/translation_fixture.h"

namespace lumen {
namespace {

// A one-item feed. It is served whole as /feed.xml and, in one test, slowly as /slow.xml.
const char kFeed[] = R"(<?xml version="1.0"?>
<rss version="2.0"><channel><title>Loopback cast</title>
<item><title>One</title><guid>g1</guid>
<enclosure url="http://127.0.0.1/one.mp3" length="10" type="audio/mpeg"/></item>
</channel></rss>)";

// An edit-mode interval equal to this default shows with its check box unchecked and is stored as
// -1.
constexpr int kDefaultHours = 6;

class FeedPropertiesTest : public test::TempDirTest {
protected:
    void SetUp() override {
        test::TestApp();
        IsolateEnvironment();
        std::filesystem::create_directories(tmp / "data");
        // TSettingsDM reads and writes below tmp/data, so that folder is created first.
        settings = std::make_unique<TSettingsDM>(tmp / "data");
        settings->DefaultRefreshIntervalHoursSetting.SetAsInteger(kDefaultHours);
        mainThread = std::make_unique<QtMainThread>();
        SetMainThread(mainThread.get());
        // The probe waits through this pump. Running Qt events here keeps the dialog, the busy
        // window and the tests' timers alive during the wait.
        SetMessagePump([this](std::chrono::milliseconds wait) {
            // What the user sees while the probe runs.
            for (QWidget* w : QApplication::topLevelWidgets())
                if (qobject_cast<TBusyForm*>(w) && w->isVisible())
                    sawBusyWindow = true;
            ProcessQtEvents(wait);
        });
        server.ServeBody("/feed.xml", kFeed, "application/rss+xml");
    }
    void TearDown() override {
        // Both global hooks are cleared before mainThread is destroyed, so neither still points at
        // it.
        SetMessagePump({});
        SetMainThread(nullptr);
        mainThread.reset();
    }

    static void Click(QAbstractButton* button) { button->click(); }

    std::unique_ptr<TSettingsDM> settings;
    std::unique_ptr<QtMainThread> mainThread;
    test::LoopbackHttpServer server;
    // Collects the message boxes the form asks for, with their text, caption and flags, instead of
    // showing them.
    test::ScriptedPrompt prompt;
    bool sawBusyWindow = false;
};

TEST_F(FeedPropertiesTest, TheFormCarriesTheNamesAndTheBusyWindowsSetUp) {
    TFeedPropertiesForm form(nullptr);
    EXPECT_EQ(form.objectName(), "FeedPropertiesForm");
    EXPECT_EQ(form.windowTitle(), "Feed properties");
    for (const char* name : {"PageControl1", "FeedSheet", "TabSheet1", "FeedURL", "FeedTitle",
                             "DownloadEpisodesRadio", "GroupBox1", "UseSpecificIntervalCheck", "RefreshEdit",
                             "OnlyFreshCheck", "OKBtn", "CancelBtn", "HelpBtn"})
        EXPECT_NE(form.findChild<QWidget*>(name), nullptr) << name;
    // The group box is switched by the interval check box, as the later clicks show.
    EXPECT_EQ(form.GroupBox1()->CheckComponent(), form.UseSpecificIntervalCheck());
    EXPECT_EQ(form.RefreshEdit()->MinValue(), 1);
    // The interval is chosen in whole hours from 1 to 23.
    EXPECT_EQ(form.RefreshEdit()->MaxValue(), 23);
    EXPECT_EQ(form.DownloadEpisodesRadio()->ItemIndex(), 1);

    TNWBusyDlg* busy = form.Busy();
    EXPECT_EQ(busy->Options(),
              TNWBusyDlg::TNWBusyDlgOptions(TNWBusyDlg::nwbdoAVI | TNWBusyDlg::nwbdoMessage1 |
                                            TNWBusyDlg::nwbdoMessage2 | TNWBusyDlg::nwbdoCancel));
    EXPECT_EQ(busy->AnimatorSettings().CommonAVI, TNWBusyDlg::aviFindComputer);
    EXPECT_EQ(busy->Message1(), "Checking feed");
    EXPECT_EQ(busy->Message2(), "Please wait...");
    EXPECT_EQ(busy->Caption(), "Feed properties");
    // With a minimum time of 0, the busy window does not have to stay up for any set time.
    EXPECT_EQ(busy->MinimumTimeMS(), 0);

    // New mode: the first-fetch choice shows; the interval follows its check box.
    form.InitNew("http://example.org/feed");
    // In new mode there is no probe, and the first-fetch choice stays visible.
    EXPECT_TRUE(form.NewMode());
    EXPECT_FALSE(form.DownloadEpisodesRadio()->isHidden());
    EXPECT_EQ(form.FeedURL()->text(), "http://example.org/feed");
    EXPECT_FALSE(form.UseSpecificIntervalCheck()->isChecked());
    EXPECT_FALSE(form.RefreshEdit()->isEnabled());
    Click(form.UseSpecificIntervalCheck());
    EXPECT_TRUE(form.RefreshEdit()->isEnabled());
    EXPECT_TRUE(form.GroupBox1()->isEnabled());
    Click(form.UseSpecificIntervalCheck());
    EXPECT_FALSE(form.RefreshEdit()->isEnabled());
}

TEST_F(FeedPropertiesTest, InitEditShowsWholeHoursAndTheDefaultUnchecked) {
    // For 3 hours the stored day fraction is 3/24 = 0.125. The 1e-9 below it must still show 3, so
    // the form rounds rather than cuts off a value that reads back slightly low.
    for (int hours = 1; hours <= 23; ++hours) {
        // As stored and read back: the day fraction, also a hair below it.
        for (const double interval : {HoursToDateTime(hours), HoursToDateTime(hours) - 1e-9}) {
            SCOPED_TRACE(hours);
            TFeedPropertiesForm form(nullptr);
            form.InitEdit("http://example.org/feed", "Title", false, interval);
            EXPECT_FALSE(form.NewMode());
            EXPECT_TRUE(form.DownloadEpisodesRadio()->isHidden());
            // Only hours equal to kDefaultHours (6) show unchecked and give -1 back from
            // StoredInterval.
            const bool specific = hours != kDefaultHours;
            EXPECT_EQ(form.UseSpecificIntervalCheck()->isChecked(), specific);
            EXPECT_EQ(form.RefreshEdit()->isEnabled(), specific);
            EXPECT_EQ(form.RefreshEdit()->Value(), hours);
            const FeedPropertiesValues v = form.Values();
            EXPECT_EQ(v.StoredInterval(), specific ? HoursToDateTime(hours) : -1);
        }
    }
    TFeedPropertiesForm form(nullptr);
    // An interval of -1 shows the default hours, disabled. The true argument is what ticks
    // OnlyFreshCheck.
    form.InitEdit("http://example.org/feed", "Title", true, -1);
    EXPECT_FALSE(form.UseSpecificIntervalCheck()->isChecked());
    EXPECT_FALSE(form.RefreshEdit()->isEnabled());
    EXPECT_EQ(form.RefreshEdit()->Value(), kDefaultHours);
    EXPECT_TRUE(form.OnlyFreshCheck()->isChecked());
    EXPECT_EQ(form.Values().StoredInterval(), -1);
    EXPECT_EQ(form.Values().title, "Title");
}

TEST_F(FeedPropertiesTest, EditModeProbesTheAddressAndANotFoundWarnsAndStaysOpen) {
    TFeedPropertiesForm form(nullptr);
    // The server answers this path with not found, so the probe on OK fails.
    form.InitEdit(server.Url("/status/404"), "Title", false, -1);
    form.show();
    Click(form.OKBtn());
    ASSERT_EQ(prompt.AskedSoFar().size(), 1u);
    EXPECT_EQ(prompt.AskedSoFar()[0].text, "Unable to retrieve podcast information!");
    EXPECT_EQ(prompt.AskedSoFar()[0].caption, "Error");
    EXPECT_EQ(prompt.AskedSoFar()[0].flags, 48);
    EXPECT_TRUE(form.isVisible());
    EXPECT_NE(form.result(), QDialog::Accepted);
    EXPECT_EQ(form.FeedTitle()->text(), "Title");
    // Exactly one request shows that OK probed once and did not retry.
    EXPECT_EQ(server.RequestCount(), 1u);
    // The pump saw the busy window while the probe ran, yet it is hidden again once the probe is
    // over.
    EXPECT_TRUE(sawBusyWindow);
    EXPECT_FALSE(form.Busy()->Shown());

    // The user mends the address: OK now closes.
    form.FeedURL()->setText(QString::fromStdString(server.Url("/feed.xml")));
    // A second OK probes the mended address, accepts and closes without a new prompt.
    Click(form.OKBtn());
    EXPECT_EQ(prompt.AskedSoFar().size(), 1u);
    EXPECT_EQ(form.result(), QDialog::Accepted);
    EXPECT_FALSE(form.isVisible());
}

// The check of an address whose server trickles its feed: the busy window
// offers Cancel, and its Cancel, its close button or Esc ends the probe at
// once and leaves the dialog as the user left it, without a warning; the
// dialog's own Cancel or close button ends it as well and closes the dialog.
TEST_F(FeedPropertiesTest, TheUserEndsACheckAtOnce) {
    using namespace std::chrono_literals;
    // Far beyond the test: only the user ends the probe.
    const test::ScopedHttpTimeouts bounds({5, 60, 60, 60});
    // The feed is sent slowly enough that the probe is still running when the user cancels.
    server.ServeTrickled("/slow.xml", kFeed, "application/rss+xml", 1, 500ms);
    const std::string url = server.Url("/slow.xml");
    struct Way {
        const char* name;
        std::function<void(TFeedPropertiesForm&)> act;
        bool closesTheDialog;
    };
    // The three ways through the busy window leave the dialog open. The dialog's own Cancel and
    // close button close it.
    const Way ways[] = {
        {"the busy window's Cancel", [](TFeedPropertiesForm& f) { f.Busy()->Form()->CancelBtn()->click(); },
         false},
        {"the busy window's close button", [](TFeedPropertiesForm& f) { f.Busy()->Form()->close(); }, false},
        {"Esc in the busy window",
         [](TFeedPropertiesForm& f) { QTest::keyClick(f.Busy()->Form(), Qt::Key_Escape); }, false},
        {"the dialog's Cancel", [](TFeedPropertiesForm& f) { f.CancelBtn()->click(); }, true},
        {"the dialog's close button", [](TFeedPropertiesForm& f) { f.close(); }, true},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        TFeedPropertiesForm form(nullptr);
        form.InitEdit(url, "Title", false, -1);
        form.show();
        // Earlier ways have already moved bytes on this path. Counting from here makes the cancel
        // fall while this probe is receiving.
        const std::int64_t sentBefore = server.TrickledBytes("/slow.xml");
        bool cancelShown = false;
        bool closeButton = false;
        QElapsedTimer sinceCancel;
        // Once the feed's bytes flow, the user calls the check off.
        QTimer user;
        user.setInterval(20);
        // The timer ticks every 20 ms and acts only once, after the busy window shows and new
        // bytes have flowed. A valid sinceCancel marks that it has acted.
        QObject::connect(&user, &QTimer::timeout, [&] {
            TBusyForm* busy = form.Busy()->Form();
            if (sinceCancel.isValid() || !busy || !busy->isVisible() ||
                server.TrickledBytes("/slow.xml") <= sentBefore)
                return;
            cancelShown = busy->CancelBtn()->isVisible();
            closeButton = busy->windowFlags().testFlag(Qt::WindowCloseButtonHint);
            sinceCancel.start();
            way.act(form);
        });
        user.start();
        // Ends the probe as a shutdown would when nothing else does, so the test ends.
        QTimer watchdog;
        watchdog.setSingleShot(true);
        // Eight seconds with no cancel raises the shutdown flag, which ends the probe, so Click
        // returns even if the way under test failed.
        QObject::connect(&watchdog, &QTimer::timeout, [] { SetShutdownRequested(); });
        watchdog.start(8000);
        // Click returns only once the probe is over. Both timers fire inside it, because the probe
        // waits through the message pump that runs Qt events.
        Click(form.OKBtn());
        // Time from the cancel until OK's handling returned, or -1 if the user timer never acted.
        const qint64 afterCancel = sinceCancel.isValid() ? sinceCancel.elapsed() : -1;
        user.stop();
        watchdog.stop();
        // The flag is cleared so the next way's probe is not ended at once.
        ResetShutdownRequestedForTests();

        EXPECT_TRUE(cancelShown);
        EXPECT_TRUE(closeButton);
        ASSERT_GE(afterCancel, 0);
        // Well under the eight-second watchdog, so the cancel itself ended the probe.
        EXPECT_LT(afterCancel, 1500) << "the probe went on after the cancel";
        EXPECT_TRUE(prompt.AskedSoFar().empty());
        EXPECT_FALSE(form.Busy()->Shown());
        EXPECT_EQ(form.isVisible(), !way.closesTheDialog);
        EXPECT_NE(form.result(), QDialog::Accepted);
        EXPECT_EQ(form.FeedURL()->text().toStdString(), url);
        EXPECT_EQ(form.FeedTitle()->text(), "Title");
    }
}

TEST_F(FeedPropertiesTest, NewModeClosesWithoutAFetchEvenWithAnEmptyAddress) {
    test::ScriptedDialogRunner dialogs;
    dialogs.OnModal([&](QDialog& d) {
        auto& form = dynamic_cast<TFeedPropertiesForm&>(d);
        EXPECT_TRUE(form.NewMode());
        EXPECT_EQ(form.FeedURL()->text(), "");
        Click(form.OKBtn());
    });
    // New mode accepts even an empty address. No request, busy window or prompt follows.
    const auto values = AskNewFeed(nullptr, "");
    ASSERT_TRUE(values.has_value());
    EXPECT_EQ(values->url, "");
    EXPECT_EQ(server.RequestCount(), 0u);
    EXPECT_FALSE(sawBusyWindow);
    EXPECT_TRUE(prompt.AskedSoFar().empty());
}

TEST_F(FeedPropertiesTest, AskNewFeedGivesWhatTheAddDialogHolds) {
    test::ScriptedDialogRunner dialogs;
    dialogs.OnModal([&](QDialog& d) {
        auto& form = dynamic_cast<TFeedPropertiesForm&>(d);
        EXPECT_EQ(form.FeedURL()->text(), "http://example.org/rss");
        form.FeedTitle()->setText(QString::fromUtf8("Ράδιο"));
        form.DownloadEpisodesRadio()->SetItemIndex(0);
        Click(form.UseSpecificIntervalCheck());
        form.RefreshEdit()->SetValue(3);
        Click(form.OnlyFreshCheck());
        Click(form.OKBtn());
    });
    // This second script is used by the AskNewFeed call at the end of the test, whose Cancel gives
    // no value.
    dialogs.OnModal([&](QDialog& d) { Click(dynamic_cast<TFeedPropertiesForm&>(d).CancelBtn()); });

    const auto values = AskNewFeed(nullptr, "http://example.org/rss");
    ASSERT_TRUE(values.has_value());
    EXPECT_EQ(values->url, "http://example.org/rss");
    EXPECT_EQ(values->title, "Ράδιο");
    EXPECT_EQ(values->downloadChoice, 0);
    EXPECT_FALSE(values->useDefaultInterval);
    // Three hours come back as the day fraction 0.125.
    EXPECT_EQ(values->interval, HoursToDateTime(3));
    EXPECT_TRUE(values->onlyNewlyPublished);
    EXPECT_EQ(dialogs.Calls()[0].dialog, "FeedPropertiesForm");

    EXPECT_FALSE(AskNewFeed(nullptr, "http://example.org/rss").has_value());
}

// The Help button and F1, wherever the focus is, open the mode's page.
TEST_F(FeedPropertiesTest, HelpOpensTheModesPage) {
    // The help pages sit under help/HTML/Forms in the folder given to SetApplicationHelpFolder.
    tmp.WriteFile("help/HTML/Forms/newfeed.html", "<html>new</html>");
    tmp.WriteFile("help/HTML/Forms/feedproperties.html", "<html>properties</html>");
    SetApplicationHelpFolder(tmp / "help/");
    std::vector<std::string> opened;
    HelpViewer viewer([&](const std::string& file) { opened.push_back(file); });
    SetHelpViewer(&viewer);
    TFeedPropertiesForm form(nullptr);
    form.InitNew("");
    Click(form.HelpBtn());
    EXPECT_TRUE(test::PressKeyAt(*form.FeedURL()->Edit(), Qt::Key_F1));
    EXPECT_TRUE(test::PressKeyAt(*form.OKBtn(), Qt::Key_F1));
    form.InitEdit("http://example.org/feed", "T", false, -1);
    Click(form.HelpBtn());
    EXPECT_TRUE(test::PressKeyAt(*form.FeedTitle()->Edit(), Qt::Key_F1));
    SetHelpViewer(nullptr);
    SetApplicationHelpFolder({});
    const std::string newFeed = tmp / "help/HTML/Forms/newfeed.html";
    const std::string properties = tmp / "help/HTML/Forms/feedproperties.html";
    // New mode opened newfeed three times (button and two F1 presses). After InitEdit, the same
    // form opened feedproperties twice.
    EXPECT_EQ(opened, (std::vector<std::string>{newFeed, newFeed, newFeed, properties, properties}));
}

// Tab from the title enters the download choice at the checked entry, and
// Shift+Tab from the interval does too; the arrow keys move the choice.
TEST_F(FeedPropertiesTest, TabIntoTheDownloadChoiceFocusesTheCheckedEntry) {
    TFeedPropertiesForm form(nullptr);
    form.InitNew("");
    TNWSettingsRadioGroup* choice = form.DownloadEpisodesRadio();
    ASSERT_EQ(choice->ItemIndex(), 1); // "Just the latest episode"
    // Each index is checked in turn, so the focus must follow the check and not a fixed button.
    for (const int checked : {1, 0, 2}) {
        choice->SetItemIndex(checked);
        ASSERT_TRUE(test::PressKeyAt(*form.FeedTitle()->Edit(), Qt::Key_Tab));
        EXPECT_EQ(QApplication::focusWidget(), choice->Button(checked)) << checked;
        ASSERT_TRUE(test::PressKeyAt(*form.UseSpecificIntervalCheck(), Qt::Key_Tab, Qt::ShiftModifier));
        EXPECT_EQ(QApplication::focusWidget(), choice->Button(checked)) << checked;
    }
    // Down moves both the focus and the checked entry, from 1 to 2. The next Tab then lands on
    // entry 2.
    ASSERT_TRUE(test::PressKeyAt(*choice->Button(1), Qt::Key_Down));
    EXPECT_EQ(QApplication::focusWidget(), choice->Button(2));
    EXPECT_EQ(choice->ItemIndex(), 2);
    ASSERT_TRUE(test::PressKeyAt(*form.FeedTitle()->Edit(), Qt::Key_Tab));
    EXPECT_EQ(QApplication::focusWidget(), choice->Button(2));
}

TEST_F(FeedPropertiesTest, TranslatedWhenCreatedTheBusyTextsToo) {
    TNWBabelServer server;
    server.Languages().Add(0x041D);
    auto& texts = server.Forms().Add("TFeedPropertiesForm");
    texts.Add("OKBtn\001Caption", TNWOneTranslation({"OK", "Okej"}));
    // The address edit's label is translated through a nested key, FeedURL then Caption.Caption.
    texts.Add("FeedURL\001Caption.Caption", TNWOneTranslation({"URL", "Adress"}));
    texts.Add("DownloadEpisodesRadio\001Items",
              test::ListTranslation(
                  {{"All episodes in the podcast", "Just the latest episode", "Don't download anything"},
                   {"Alla avsnitt", "Bara det senaste", "Inget"}}));
    // The busy window's texts are translated through Busy keys. Message2 has no entry, so it stays
    // in English.
    texts.Add("Busy\001Message1", TNWOneTranslation({"Checking feed", "Kontrollerar"}));
    texts.Add("Busy\001Caption", TNWOneTranslation({"Feed properties", "Egenskaper"}));
    TFeedPropertiesForm form(&server);
    EXPECT_EQ(form.OKBtn()->text(), "Okej");
    EXPECT_EQ(form.FeedURL()->Caption(), "Adress");
    EXPECT_EQ(form.DownloadEpisodesRadio()->Items(),
              (QStringList{"Alla avsnitt", "Bara det senaste", "Inget"}));
    // Translating the items keeps the default choice at index 1.
    EXPECT_EQ(form.DownloadEpisodesRadio()->ItemIndex(), 1);
    EXPECT_EQ(form.Busy()->Message1(), "Kontrollerar");
    EXPECT_EQ(form.Busy()->Message2(), "Please wait...");
    EXPECT_EQ(form.Busy()->Caption(), "Egenskaper");
}

// ---- OK of the feed-properties action, over a real database

class RecordingRows : public FeedRowUpdater {
public:
    // Records each call, then passes it on to DataFeedRowUpdater, so the database row really
    // changes.
    void UpdateFeedRow(int feedID, const std::string& url, double interval, bool onlyNewlyPublished,
                       const std::string& title) override {
        calls.push_back({feedID, url, interval, onlyNewlyPublished, title});
        DataFeedRowUpdater().UpdateFeedRow(feedID, url, interval, onlyNewlyPublished, title);
    }
    struct Call {
        int feedID;
        std::string url;
        double interval;
        bool onlyNew;
        std::string title;
    };
    std::vector<Call> calls;
};

class FeedPropertiesEditTest : public FeedPropertiesTest {
protected:
    void SetUp() override {
        FeedPropertiesTest::SetUp();
        // The database lives in tmp/data/, the same folder the settings use.
        SetData(std::make_unique<TData>(test::SyncDataOptions(tmp / "data/")));
        feedID = static_cast<int>(Data().AddFeed("http://old.example.org/feed", "Old title"));
        // The watcher starts with last checked 45000.5, an interval of 2 hours and
        // only-newly-published on. The form's initial state and the failure test check these
        // values.
        watcher = TRSSWatcher::Create("http://old.example.org/feed", feedID, 45000.5, HoursToDateTime(2),
                                      false, "Old title", true);
    }
    void TearDown() override {
        // The watcher is dropped before the database it belongs to is removed.
        watcher.reset();
        SetData(nullptr);
        FeedPropertiesTest::TearDown();
    }
    struct Row {
        std::string url, title, onlyNew;
        double interval;
    };
    // Finds the feed's row by FeedID under the data lock. A missing row fails the test and returns
    // an empty Row.
    Row StoredRow() {
        DataLock lock(Data());
        TSQLiteTable t = Data().SelectFeeds();
        for (; !t.Eof(); t.Next())
            if (t.FieldAsInteger("FeedID") == feedID)
                return {t.FieldAsString("URL"), t.FieldAsString("Title"),
                        t.FieldAsString("OnlyNewlyPublished"), t.FieldAsDouble("RefreshInterval")};
        ADD_FAILURE() << "no row";
        return {};
    }

    int feedID = 0;
    std::shared_ptr<TRSSWatcher> watcher;
    RecordingRows rows;
    std::vector<FeedPropertiesValues> nodes;
    // Checks that the row update happens before the node callback: exactly one stored call when
    // the node hears of the change.
    std::function<void(const FeedPropertiesValues&)> nodeChanged = [this](const FeedPropertiesValues& v) {
        EXPECT_EQ(rows.calls.size(), 1u); // the node follows the stored row
        nodes.push_back(v);
    };
};

TEST_F(FeedPropertiesEditTest, OKUpdatesRowWatcherAndNodeAndChecksAtTheNextTick) {
    test::ScriptedDialogRunner dialogs;
    const std::string newURL = server.Url("/feed.xml");
    dialogs.OnModal([&](QDialog& d) {
        auto& form = dynamic_cast<TFeedPropertiesForm&>(d);
        EXPECT_EQ(form.FeedURL()->text(), "http://old.example.org/feed");
        EXPECT_EQ(form.FeedTitle()->text(), "Old title");
        EXPECT_TRUE(form.UseSpecificIntervalCheck()->isChecked());
        EXPECT_EQ(form.RefreshEdit()->Value(), 2);
        EXPECT_TRUE(form.OnlyFreshCheck()->isChecked());
        form.FeedURL()->setText(QString::fromStdString(newURL));
        form.FeedTitle()->setText(QString::fromUtf8("Νέος τίτλος"));
        form.RefreshEdit()->SetValue(3);
        Click(form.OnlyFreshCheck());
        Click(form.OKBtn());
    });
    ASSERT_TRUE(EditFeedProperties(nullptr, *watcher, rows, nodeChanged));

    const Row row = StoredRow();
    EXPECT_EQ(row.url, newURL);
    EXPECT_EQ(row.title, "Νέος τίτλος");
    // Clicking the check box turned only-newly-published off, and it is stored as "N".
    EXPECT_EQ(row.onlyNew, "N");
    EXPECT_DOUBLE_EQ(row.interval, HoursToDateTime(3));
    EXPECT_EQ(watcher->GetURL(), newURL);
    EXPECT_EQ(watcher->GetTitle(), "Νέος τίτλος");
    EXPECT_FALSE(watcher->OnlyNewlyPublished);
    EXPECT_DOUBLE_EQ(watcher->RefreshInterval, HoursToDateTime(3));
    // LastChecked reset to 0 makes the watcher check at the next tick.
    EXPECT_EQ(watcher->LastChecked, 0);
    ASSERT_EQ(nodes.size(), 1u);
    EXPECT_EQ(nodes[0].title, "Νέος τίτλος");
    EXPECT_EQ(nodes[0].url, newURL);
    // The one request is OK's probe of the new address.
    EXPECT_EQ(server.RequestCount(), 1u); // probed once, before closing
}

TEST_F(FeedPropertiesEditTest, UncheckedStoresMinusOneAndTheWatcherTakesTheDefault) {
    test::ScriptedDialogRunner dialogs;
    dialogs.OnModal([&](QDialog& d) {
        auto& form = dynamic_cast<TFeedPropertiesForm&>(d);
        form.FeedURL()->setText(QString::fromStdString(server.Url("/feed.xml")));
        Click(form.UseSpecificIntervalCheck());
        Click(form.OKBtn());
    });
    ASSERT_TRUE(EditFeedProperties(nullptr, *watcher, rows, nodeChanged));
    // An unchecked interval is stored as -1. The watcher then takes the six-hour default from
    // settings.
    EXPECT_EQ(StoredRow().interval, -1);
    EXPECT_EQ(StoredRow().onlyNew, "Y");
    EXPECT_DOUBLE_EQ(watcher->RefreshInterval, HoursToDateTime(kDefaultHours));
    EXPECT_EQ(watcher->LastChecked, 0);
}

TEST_F(FeedPropertiesEditTest, CancelAndAFailedProbeChangeNothing) {
    test::ScriptedDialogRunner dialogs;
    dialogs.OnModal([&](QDialog& d) {
        auto& form = dynamic_cast<TFeedPropertiesForm&>(d);
        form.FeedURL()->setText(QString::fromStdString(server.Url("/status/404")));
        Click(form.OKBtn()); // warns, stays open
        EXPECT_TRUE(form.isVisible());
        Click(form.CancelBtn());
    });
    // The failed probe warns once. Cancel then returns false and leaves the row, the watcher and
    // the node as they were.
    EXPECT_FALSE(EditFeedProperties(nullptr, *watcher, rows, nodeChanged));
    EXPECT_EQ(prompt.AskedSoFar().size(), 1u);
    EXPECT_TRUE(rows.calls.empty());
    EXPECT_TRUE(nodes.empty());
    EXPECT_EQ(StoredRow().url, "http://old.example.org/feed");
    EXPECT_EQ(watcher->GetURL(), "http://old.example.org/feed");
    // The watcher's last-checked time is untouched, so no early check is scheduled.
    EXPECT_EQ(watcher->LastChecked, 45000.5);
}

} // namespace
} // namespace lumen
