// Cancel downloads, download now, the address actions and the show notes.
#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>

#include "core/gui/qt_main_thread.h"
#include "tests/support/fake_download.h"
#include "tests/support/loopback_http_server.h"
#include "tests/support/recording_web_opener.h"
#include "tests/ui/main/main_actions_fixture.h"
#include "ui/dialogs/cancel_downloads_form.h"

namespace lumen {
namespace {

using test::MainActionsTest;

// Three download rows cover the cases cancel tells apart. One is bound to a live engine task. One
// comes from the database and has no feed or key. One has a feed and a key but no task. kLiveTask
// is the only id in liveTasks.
constexpr std::uint64_t kLiveRow = 1;
constexpr std::uint64_t kDatabaseRow = 2;
constexpr std::uint64_t kFinishedRow = 3;
constexpr std::uint64_t kLiveTask = 42;
constexpr int kFeed = 7;

// Each test picks a cancel choice through Choose and triggers the cancel action. It then reads
// both the host's recorded calls and the flags written to the database.
class CancelTest : public test::MainActionsTest {
protected:
    void SetUp() override {
        MainActionsTest::SetUp();
        host->downloadRows[kLiveRow] = {kLiveTask, kFeed, "g-live", "http://m.example/live.mp3"};
        host->downloadRows[kDatabaseRow] = {0, 0, "", "http://m.example/old.mp3"};
        host->downloadRows[kFinishedRow] = {0, kFeed, "g-failed", "http://m.example/failed.mp3"};
        host->liveTasks = {kLiveTask};
    }
    // Scripts the next modal dialog, which must be the cancel form. The choice is set before
    // accept, so the action reads it once the dialog closes.
    void Choose(int choice) {
        dialogs.OnModal([choice](QDialog& d) {
            dynamic_cast<TCancelDownloadsForm&>(d).SetItemIndex(choice);
            d.accept();
        });
    }
    // Puts the force flag, the never flag and history membership into one value, so a single
    // expectation covers all three.
    struct Flags {
        bool force = false, never = false, history = false;
        bool operator==(const Flags&) const = default;
    };
    // A key never flagged leaves all three false, which equals Flags{}.
    static Flags FlagsOf(const std::string& key) {
        Flags f;
        Data().GetFlags(kFeed, key, f.force, f.never);
        f.history = Data().InHistory(kFeed, key);
        return f;
    }
};

// Cancelling a forced live download with never again clears force, sets never and puts the key in
// history.
TEST_F(CancelTest, NeverAgainOnALiveTask) {
    Data().SetFlag(kFeed, "g-live", true); // a forced download, cancelled
    host->selectedDownloads = {kLiveRow};
    Choose(TCancelDownloadsForm::NeverDownload);
    actions->CancelDownloadsAction->trigger();
    EXPECT_EQ(FlagsOf("g-live"), (Flags{false, true, true}));
    // The row lets go of its task before it goes; the pump stays off meanwhile.
    EXPECT_EQ(host->calls, (std::vector<std::string>{"timer off", "begin update", "cancel 42", "forget 1",
                                                     "delete 1", "end update", "timer on"}));
    EXPECT_FALSE(host->downloadRows.count(kLiveRow));
}

// Next check cancels the task with the offer-again flag and writes no flag, so the episode can
// come back at the next check.
TEST_F(CancelTest, NextCheckOnALiveTaskWritesNothing) {
    host->selectedDownloads = {kLiveRow};
    Choose(TCancelDownloadsForm::DownloadOnNextCheck);
    actions->CancelDownloadsAction->trigger();
    EXPECT_EQ(FlagsOf("g-live"), Flags{});
    EXPECT_TRUE(host->liveTasks.empty()); // cancelled, the episode left unseen
    EXPECT_NE(std::find(host->calls.begin(), host->calls.end(), "cancel 42 for the next check"),
              host->calls.end());
    EXPECT_FALSE(host->downloadRows.count(kLiveRow));
}

// Keep returns before any host call, so neither the pump timer nor any row is touched.
TEST_F(CancelTest, KeepChangesNothing) {
    host->selectedDownloads = {kLiveRow, kFinishedRow};
    Choose(TCancelDownloadsForm::KeepDownloads);
    actions->CancelDownloadsAction->trigger();
    EXPECT_TRUE(host->calls.empty());
    EXPECT_EQ(host->downloadRows.size(), 3u);
    EXPECT_EQ(FlaggedRows(), 0);
}

// The finished row gets never but no history entry, unlike a live one. Both selected rows are
// removed, leaving only kLiveRow.
TEST_F(CancelTest, NeverAgainOnRowsWithoutATask) {
    // A row from the database knows neither its feed nor its key: no flag at all.
    host->selectedDownloads = {kDatabaseRow, kFinishedRow};
    Choose(TCancelDownloadsForm::NeverDownload);
    actions->CancelDownloadsActionExecute();
    EXPECT_EQ(FlagsOf("g-failed"), (Flags{false, true, false}));
    EXPECT_EQ(FlaggedRows(), 1);
    EXPECT_EQ(host->downloadRows.size(), 1u);
}

// Row 4 still names task 99, so cancel is asked for it and the host answers false. The row is
// still forgotten and deleted, and its flags come from the row's own feed and key, without
// history.
TEST_F(CancelTest, ARowWhoseTaskHasEndedIsFlaggedFromTheRow) {
    host->downloadRows[4] = {99, kFeed, "g-ended", "http://m.example/ended.mp3"}; // no live task 99
    host->selectedDownloads = {4};
    Choose(TCancelDownloadsForm::NeverDownload);
    actions->CancelDownloadsActionExecute();
    EXPECT_EQ(FlagsOf("g-ended"), (Flags{false, true, false}));
    EXPECT_EQ(host->calls, (std::vector<std::string>{"timer off", "begin update", "cancel 99", "forget 4",
                                                     "delete 4", "end update", "timer on"}));
}

// Neither row is flagged, yet both selected rows are deleted, so only the unselected kLiveRow
// remains.
TEST_F(CancelTest, NextCheckOnRowsWithoutATaskOnlyRemovesThem) {
    host->selectedDownloads = {kDatabaseRow, kFinishedRow};
    Choose(TCancelDownloadsForm::DownloadOnNextCheck);
    actions->CancelDownloadsActionExecute();
    EXPECT_EQ(FlaggedRows(), 0);
    EXPECT_EQ(host->downloadRows.size(), 1u);
}

// The action reads the selected rows before the dialog runs, so a selection changed inside the
// dialog does not change which row is removed.
TEST_F(CancelTest, TheSelectionIsTakenBeforeTheDialog) {
    host->selectedDownloads = {kLiveRow};
    dialogs.OnModal([&](QDialog& d) {
        host->selectedDownloads = {kDatabaseRow}; // the rows re-sort meanwhile
        dynamic_cast<TCancelDownloadsForm&>(d).SetItemIndex(TCancelDownloadsForm::DownloadOnNextCheck);
        d.accept();
    });
    actions->CancelDownloadsActionExecute();
    EXPECT_FALSE(host->downloadRows.count(kLiveRow));
    EXPECT_TRUE(host->downloadRows.count(kDatabaseRow));
}

// With no SetItemIndex, the dialog's preset applies. The vanished live row is skipped, so its task
// stays in liveTasks while the finished row still gets its never flag.
TEST_F(CancelTest, ARowThatWentDuringTheDialogIsPassedOver) {
    host->selectedDownloads = {kLiveRow, kFinishedRow};
    dialogs.OnModal([&](QDialog& d) {
        host->downloadRows.erase(kLiveRow);
        d.accept(); // the preset: never again
    });
    actions->CancelDownloadsActionExecute();
    EXPECT_EQ(host->liveTasks.size(), 1u);
    EXPECT_EQ(FlagsOf("g-failed").never, true);
}

// With PumpBusy true, the edit is put off rather than done at once. The loop pumps Qt events in 20
// ms slices for up to five seconds until the row goes, and afterwards the pump timer is on again.
TEST_F(CancelTest, WhileThePumpTicksTheEditWaitsForTheEventLoop) {
    host->selectedDownloads = {kLiveRow};
    host->pumpBusy = true;
    Choose(TCancelDownloadsForm::DownloadOnNextCheck);
    actions->CancelDownloadsActionExecute();
    EXPECT_TRUE(host->downloadRows.count(kLiveRow));
    host->pumpBusy = false;
    QElapsedTimer t;
    t.start();
    while (host->downloadRows.count(kLiveRow) && t.elapsed() < 5000)
        ProcessQtEvents(std::chrono::milliseconds(20));
    EXPECT_FALSE(host->downloadRows.count(kLiveRow));
    EXPECT_TRUE(host->pumpTimerActive);
}

// With no row selected, the action returns before the dialog.
TEST_F(CancelTest, NothingSelectedShowsNoDialog) {
    actions->CancelDownloadsActionExecute();
    EXPECT_TRUE(dialogs.Calls().empty());
}

// ---- download now

TEST_F(MainActionsTest, DownloadNowTwiceGivesOneTask) {
    // Two episodes triggered twice yield two requests, one per guid, so the second trigger makes
    // no new task. Both keys end up marked as forced.
    std::vector<TDownloadRequest> requests;
    SetNewDownloadFactory([&](const TDownloadRequest& r) {
        requests.push_back(r);
        return std::make_shared<test::FakeDownload>(r.Key, r.URL);
    });
    auto watcher = SelectFeed(kFeed);
    host->selectedEpisodes = {Episode("g1", "http://m.example/one.mp3"),
                              Episode("g2", "http://m.example/two.mp3")};
    actions->DownloadNowAction->trigger();
    actions->DownloadNowAction->trigger();
    // Cleared before the captured vector goes out of scope.
    SetNewDownloadFactory({});
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].Key, "g1");
    EXPECT_EQ(requests[1].Key, "g2");
    EXPECT_EQ(watcher->DownloadCount(), 2);
    EXPECT_TRUE(Data().IsForcedDownload(kFeed, "g1"));
    EXPECT_TRUE(Data().IsForcedDownload(kFeed, "g2"));
}

// A selected feed with no selected episode writes no flag.
TEST_F(MainActionsTest, DownloadNowWithoutAnEpisodeDoesNothing) {
    SelectFeed(kFeed);
    actions->DownloadNowActionExecute();
    EXPECT_EQ(FlaggedRows(), 0);
}

// ---- addresses and show notes

TEST_F(MainActionsTest, OnlyWebAddressesReachTheOpener) {
    // The recording opener captures what would be opened. Each address goes through both the
    // episode and the download open actions, so an accepted address is expected twice and a file
    // path or file URL never. The uppercase HTTPS case shows the scheme check ignores case.
    test::RecordingWebOpener opener;
    const char* cases[][2] = {
        {"http://m.example/a.mp3", "yes"},
        {"HTTPS://m.example/b.mp3", "yes"},
        {"file:///etc/passwd", "no"},
        {"/home/user/evil.desktop", "no"},
    };
    std::vector<std::string> expected;
    for (const auto& c : cases) {
        host->selectedEpisodes = {Episode("g", c[0])};
        actions->OpenEpisodeAction->trigger();
        // Row 9 is rewritten each round with the current address, as a database row without feed
        // or key.
        host->downloadRows[9] = {0, 0, "", c[0]};
        host->selectedDownloads = {9};
        actions->OpenDownloadEpisodeAction->trigger();
        if (std::string(c[1]) == "yes") {
            expected.push_back(c[0]);
            expected.push_back(c[0]);
        }
    }
    EXPECT_EQ(opener.opened, expected);
}

// With two episodes selected, only the first address is copied; the download action then puts row
// 9's address on the clipboard in its place.
TEST_F(MainActionsTest, CopyPutsTheFirstSelectedAddressOnTheClipboard) {
    host->selectedEpisodes = {Episode("g1", "http://m.example/one.mp3"),
                              Episode("g2", "http://m.example/two.mp3")};
    actions->CopyEpisodeURLAction->trigger();
    EXPECT_EQ(QApplication::clipboard()->text(), "http://m.example/one.mp3");
    host->downloadRows[9] = {0, 0, "", "http://m.example/dl.mp3"};
    host->selectedDownloads = {9};
    actions->CopyDownloadURLAction->trigger();
    EXPECT_EQ(QApplication::clipboard()->text(), "http://m.example/dl.mp3");
}

// The list keeps no notes: they are read from the selected subscription's
// feed; an episode the feed no longer lists gets the warning.
TEST_F(MainActionsTest, ShowNotesOfTheSelectedEpisodeComeFromItsFeed) {
    // g1 is in the served feed, so ViewShownotesForm runs without a prompt. g2 is not, so the
    // second trigger opens no dialog and raises one prompt, with the same flags as the download
    // warning below.
    test::LoopbackHttpServer server;
    server.ServeBody("/feed.xml",
                     R"(<?xml version="1.0"?><rss version="2.0"><channel><title>Cast</title>
<item><title>One</title><guid>g1</guid><description>Notes of one</description>
<enclosure url="http://m.example/one.mp3" length="10" type="audio/mpeg"/></item></channel></rss>)",
                     "application/rss+xml");
    host->selectedFeeds = {TRSSWatcher::Create(server.Url("/feed.xml"), kFeed, 0, 1, false, "Cast", false)};
    host->selectedEpisodes = {Episode("g1", "http://m.example/one.mp3")};
    actions->ViewShownotesAction->trigger();
    ASSERT_EQ(dialogs.Calls().size(), 1u);
    EXPECT_EQ(dialogs.Calls()[0].dialog, "ViewShownotesForm");
    EXPECT_TRUE(prompt.AskedSoFar().empty());

    host->selectedEpisodes = {Episode("g2", "http://m.example/two.mp3")};
    actions->ViewShownotesAction->trigger();
    EXPECT_EQ(dialogs.Calls().size(), 1u);
    ASSERT_EQ(prompt.AskedSoFar().size(), 1u);
    EXPECT_EQ(prompt.AskedSoFar()[0].flags, 48);
}

// The watcher must be in the fixture's list and checked so that its items hold g1; the row's feed
// id and key locate it there.
TEST_F(MainActionsTest, ADownloadsShowNotesComeFromItsSubscriptionsItems) {
    test::LoopbackHttpServer server;
    server.ServeBody("/feed.xml",
                     R"(<?xml version="1.0"?><rss version="2.0"><channel><title>Cast</title>
<item><title>One</title><guid>g1</guid><description>Notes</description>
<enclosure url="http://127.0.0.1/one.mp3" length="10" type="audio/mpeg"/></item></channel></rss>)",
                     "application/rss+xml");
    // A new subscription that fetches nothing: the check only reads the items.
    auto watcher = TRSSWatcher::Create(server.Url("/feed.xml"), kFeed, 0, 1, true, "Cast", false);
    watcher->InitialChoice = 2;
    watchers.Add(watcher);
    watcher->CheckFeed();
    ASSERT_EQ(watcher->Items()->Count(), 1);
    host->downloadRows[9] = {0, kFeed, "g1", "http://127.0.0.1/one.mp3"};
    host->selectedDownloads = {9};
    actions->DownloadsViewShownotesAction->trigger();
    ASSERT_EQ(dialogs.Calls().size(), 1u);
    EXPECT_EQ(dialogs.Calls()[0].dialog, "ViewShownotesForm");
    EXPECT_TRUE(prompt.AskedSoFar().empty());
}

// A row with feed 0 and an empty key finds no subscription, so no dialog runs and the prompt
// carries this exact text, caption and flags.
TEST_F(MainActionsTest, ADownloadsShowNotesThatCannotBeFoundWarn) {
    // A row from the database names no subscription.
    host->downloadRows[9] = {0, 0, "", "http://m.example/old.mp3"};
    host->selectedDownloads = {9};
    actions->DownloadsViewShownotesAction->trigger();
    EXPECT_TRUE(dialogs.Calls().empty());
    const auto asked = prompt.AskedSoFar();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].text, "Unable to retrieve shownotes. The episode may no longer be in the feed, or the "
                             "podcast has been deleted! ");
    EXPECT_EQ(asked[0].caption, "Error");
    EXPECT_EQ(asked[0].flags, 48);
}

} // namespace
} // namespace lumen
