/*
 * Tests the dialog that lists the episodes named in a flood report and lets the user choose which
 * ones to take. SetUp serves a four-item RSS feed from a loopback server and registers it in a
 * fresh data store. It then runs one check on a watcher so the watcher knows its items, and makes
 * that watcher the only entry in the watcher list. Report() builds the same TFlooder for every
 * test, naming the keys g2, gone and g0 in that order. Each test either calls Setup on a form
 * directly or goes through ShowFloodDialog with a scripted modal runner. It then reads back from
 * the data store the force or never flag of each key and the watcher's LastChecked.
 */
#include "ui/dialogs/handle_flood_form.h"

#include <gtest/gtest.h>

#include <QHeaderView>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/babel_server.h"
#include "engine/data.h"
#include "engine/episode_row.h"
#include "engine/flooder.h"
#include "engine/rss_watcher.h"
#include "engine/settings_dm.h"
#include "engine/watcher_list.h"
#include "tests/core/gui/qt_app.h"
#include "tests/support/loopback_http_server.h"
#include "tests/support/scripted_dialog_runner.h"
#include "tests/support/sync_pool.h"
#include "tests/support/temp_dir.h"
#include "tests/ui/widget_lookup.h"

namespace lumen {
namespace {

// Four episodes g0..g3; only g2 carries a date.
std::string FeedOfFour() {
    // The channel title "Night Show" is what the dialog's caption appends. Each item i gets the
    // title "Episode i", the guid gi and an enclosure ending in epi.mp3.
    std::string s = "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>Night Show</title>";
    for (int i = 0; i < 4; ++i) {
        s += "<item><title>Episode " + std::to_string(i) + "</title><guid>g" + std::to_string(i) + "</guid>";
        // Only item 2 is dated, so one shown row has a Published text and the other has an empty
        // one.
        if (i == 2)
            s += "<pubDate>Tue, 21 Jun 2005 16:25:00 GMT</pubDate>";
        s += "<enclosure url=\"http://media.example/show/ep" + std::to_string(i) +
             ".mp3\" length=\"1000\" type=\"audio/mpeg\"/></item>";
    }
    return s + "</channel></rss>";
}

class HandleFloodFormTest : public test::TempDirTest {
protected:
    // TestApp comes first so that widgets can be built. The data folder is created before the
    // settings and the data store are constructed on it.
    void SetUp() override {
        test::TestApp();
        IsolateEnvironment();
        std::filesystem::create_directories(tmp / "data");
        settings = std::make_unique<TSettingsDM>(tmp / "data");
        SetData(std::make_unique<TData>(test::SyncDataOptions(tmp / "data/")));

        server.ServeBody("/feed", FeedOfFour(), "application/rss+xml");
        const std::string url = server.Url("/feed");
        // AddFeed's id is kept so that Flag() can look up the flags under the same feed.
        feedID = static_cast<int>(Data().AddFeed(url, "Night Show"));
        // A new subscription that takes nothing: the check only publishes the items.
        watcher = TRSSWatcher::Create(url, feedID, 0, 1, true, "Night Show", false);
        watcher->InitialChoice = 2;
        watcher->CheckFeed();
        // Stops here if the check did not yield four items, so that a failed fetch is not later
        // misread as a wrong row count.
        ASSERT_EQ(watcher->Items()->Count(), 4);
        // Clearing before Add leaves exactly this watcher in the list, and TearDown clears it
        // again so that nothing carries over into the next test.
        WatcherList().Clear();
        WatcherList().Add(watcher);
    }
    void TearDown() override {
        WatcherList().Clear();
        SetData(nullptr);
    }

    // "gone" matches no feed item, so the dialog shows two rows: g2 first and then g0. The rows
    // follow the report's order, not the feed's.
    TFlooder Report() { return TFlooder(watcher, {"g2", "gone", "g0"}); }

    static QTreeWidget& LV(QDialog& d) { return *test::Child<QTreeWidget>(d, "LV"); }
    static void ClickOK(QDialog& d) { test::Child<QPushButton>(d, "OKBtn")->click(); }

    // The flags of a key: "" none, "force", "never".
    std::string Flag(const std::string& key) {
        bool force = false, never = false;
        Data().GetFlags(feedID, key, force, never);
        // Force is tested first, so a key carrying both flags reads as "force".
        return force ? "force" : never ? "never" : "";
    }
    // The order is fixed as g0, g1, g2, g3, gone, so tests can compare against a five-element
    // vector.
    std::vector<std::string> Flags() {
        return {Flag("g0"), Flag("g1"), Flag("g2"), Flag("g3"), Flag("gone")};
    }

    std::unique_ptr<TSettingsDM> settings;
    test::LoopbackHttpServer server;
    test::ScriptedDialogRunner dialogs;
    int feedID = 0;
    std::shared_ptr<TRSSWatcher> watcher;
};

// Expects rows only for keys found in the feed, in report order. The Published text must match
// EpisodePublishedText for the item's date. The key and the address sit in hidden columns.
TEST_F(HandleFloodFormTest, ShowsOneUncheckedRowPerKeyFoundInTheFeed) {
    THandleFloodForm form(nullptr);
    ASSERT_TRUE(form.Setup(Report()));
    EXPECT_EQ(form.windowTitle(), "Flooding podcast - Night Show");
    QTreeWidget& lv = LV(form);
    ASSERT_EQ(lv.topLevelItemCount(), 2);
    const QTreeWidgetItem* first = lv.topLevelItem(0);
    EXPECT_EQ(first->text(0), "Episode 2");
    EXPECT_EQ(first->text(1).toStdString(), EpisodePublishedText(watcher->Items()->GetItem(2).PubDate));
    EXPECT_FALSE(first->text(1).isEmpty());
    EXPECT_EQ(first->text(2), "g2");
    // The enclosure address without the extension of its last part.
    EXPECT_EQ(first->text(3), "//media.example/show/ep2");
    EXPECT_EQ(lv.topLevelItem(1)->text(0), "Episode 0");
    EXPECT_EQ(lv.topLevelItem(1)->text(1), "");
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(lv.topLevelItem(i)->checkState(0), Qt::Unchecked);
    EXPECT_FALSE(lv.isColumnHidden(0));
    EXPECT_FALSE(lv.isColumnHidden(1));
    // Columns 2 and 3 hold the key and the address; they are hidden but still filled.
    EXPECT_TRUE(lv.isColumnHidden(2));
    EXPECT_TRUE(lv.isColumnHidden(3));
    // Published fits its text; Title has the rest.
    form.show();
    // Lets the shown form lay out before section sizes are read. Without this the header still has
    // its unshown sizes.
    QCoreApplication::processEvents();
    EXPECT_GE(lv.header()->sectionSize(1), lv.fontMetrics().horizontalAdvance(first->text(1)));
    // The two visible sections together take exactly the viewport's width.
    EXPECT_EQ(lv.header()->sectionSize(0) + lv.header()->sectionSize(1), lv.viewport()->width());
}

TEST_F(HandleFloodFormTest, TheTranslatedCaptionGetsTheChannelTitle) {
    TNWBabelServer server;
    // A second language is added, so each TNWOneTranslation pair below supplies the default text
    // and its translation.
    server.Languages().Add(0x041D);
    auto& texts = server.Forms().Add("THandleFloodForm");
    texts.Add("\001Caption", TNWOneTranslation({"Flooding podcast", "Översvämmad podcast"}));
    texts.Add("LV\001Columns@Caption.1", TNWOneTranslation({"Published", "Publicerad"}));
    THandleFloodForm form(&server);
    ASSERT_TRUE(form.Setup(Report()));
    // Only the fixed part of the caption is translated; " - Night Show" is still appended after
    // it.
    EXPECT_EQ(form.windowTitle(), "Översvämmad podcast - Night Show");
    EXPECT_EQ(LV(form).headerItem()->text(1), "Publicerad");
}

// Row 1 is g0. Checking it and pressing OK forces g0 and sets never on g2, the shown row left
// unchecked. g1, g3 and gone were not shown, so they keep no flag. LastChecked drops to 0.
TEST_F(HandleFloodFormTest, OKForcesTheCheckedNeverTheOthersAndMakesTheFeedDue) {
    // The check in SetUp must have set LastChecked, or its later drop to 0 would prove nothing.
    ASSERT_NE(watcher->LastChecked.load(), 0);
    dialogs.OnModal([](QDialog& d) {
        LV(d).topLevelItem(1)->setCheckState(0, Qt::Checked);
        ClickOK(d);
        EXPECT_FALSE(d.isVisible());
    });
    EXPECT_TRUE(ShowFloodDialog(Report()));
    EXPECT_EQ(Flags(), (std::vector<std::string>{"force", "", "never", "", ""}));
    EXPECT_EQ(watcher->LastChecked.load(), 0);
    ASSERT_EQ(dialogs.Calls().size(), 1u);
    EXPECT_EQ(dialogs.Calls()[0].dialog, "THandleFloodForm");
}

// Escape, close() and reject() all leave the dialog open. Only RejectFloodDialogsForShutdown hides
// it, and then the checked row writes no flag and LastChecked stays as it was. ShowFloodDialog
// still returns true because the dialog did run.
TEST_F(HandleFloodFormTest, EscAndCloseLeaveItOpenAndAShutdownClosesItApplyingNothing) {
    const DateTime checked = watcher->LastChecked;
    dialogs.OnModal([](QDialog& d) {
        LV(d).topLevelItem(0)->setCheckState(0, Qt::Checked);
        QTest::keyClick(&d, Qt::Key_Escape);
        EXPECT_TRUE(d.isVisible());
        EXPECT_FALSE(d.close());
        EXPECT_TRUE(d.isVisible());
        d.reject();
        EXPECT_TRUE(d.isVisible());
        RejectFloodDialogsForShutdown();
        EXPECT_FALSE(d.isVisible());
    });
    EXPECT_TRUE(ShowFloodDialog(Report()));
    EXPECT_EQ(Flags(), (std::vector<std::string>(5, "")));
    EXPECT_EQ(watcher->LastChecked.load(), checked);
}

TEST_F(HandleFloodFormTest, ADeletedSubscriptionsReportShowsNothing) {
    // The report is built while the watcher is still listed.
    const TFlooder report = Report();
    WatcherList().Remove(watcher);
    EXPECT_FALSE(ShowFloodDialog(report));
    // Freed altogether.
    watcher.reset();
    EXPECT_FALSE(ShowFloodDialog(report));
    // Neither call reached the modal runner.
    EXPECT_TRUE(dialogs.Calls().empty());
}

// The subscription is removed while the dialog is open. OK still hides the dialog, but no flag is
// written and LastChecked is untouched.
TEST_F(HandleFloodFormTest, OKWritesNothingWhenTheSubscriptionWasDeletedMeanwhile) {
    const DateTime checked = watcher->LastChecked;
    dialogs.OnModal([this](QDialog& d) {
        LV(d).topLevelItem(0)->setCheckState(0, Qt::Checked);
        WatcherList().RemoveByFeedID(feedID);
        ClickOK(d);
        EXPECT_FALSE(d.isVisible());
    });
    EXPECT_TRUE(ShowFloodDialog(Report()));
    EXPECT_EQ(Flags(), (std::vector<std::string>(5, "")));
    EXPECT_EQ(watcher->LastChecked.load(), checked);
}

} // namespace
} // namespace lumen
