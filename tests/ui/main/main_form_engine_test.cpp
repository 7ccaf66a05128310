// The main window over a running engine, put together by the program's own
// wiring (ProgramWindow: the tree loader, the pages, the web server, the
// window's own status pump), with
// feeds and episodes on the loopback server: subscribing through the add-feed
// dialog, cancelling a running download from the Downloads list, and the
// shutdown while a download runs. No exec(): the tests pump the event loop
// until a condition holds or a deadline passes; dialogs answer from a script.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QItemSelectionModel>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QTest>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "controls/caption_edits.h"
#include "controls/settings_caption_edits.h"
#include "controls/settings_radio_group.h"
#include "controls/web_page_view.h"
#include "core/clock.h"
#include "core/gui/qt_main_thread.h"
#include "core/main_thread.h"
#include "core/message_pump.h"
#include "core/shutdown_flag.h"
#include "engine/data.h"
#include "engine/engine.h"
#include "engine/rss_watcher.h"
#include "engine/settings_dm.h"
#include "engine/sqlite_db.h"
#include "engine/subscriptions.h"
#include "engine/watcher_list.h"
#include "engine/web/web_server.h"
#include "tests/core/gui/qt_app.h"
#include "tests/core/gui/tick_counter.h"
#include "tests/support/captured_log.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/free_port.h"
#include "tests/support/loopback_http_server.h"
#include "tests/support/recent_date.h"
#include "tests/support/recording_web_opener.h"
#include "tests/support/scoped_http_timeouts.h"
#include "tests/support/scripted_dialog_runner.h"
#include "tests/support/scripted_prompt.h"
#include "tests/ui/main/test_window_options.h"
#include "tests/ui/widget_lookup.h"
#include "ui/dialogs/cancel_downloads_form.h"
#include "ui/dialogs/feed_properties_form.h"
#include "ui/dialogs/view_shownotes_form.h"
#include "ui/main/main_actions.h"
#include "ui/main/main_form.h"
#include "ui/main/main_pages.h"
#include "ui/main/main_pump.h"
#include "ui/main/main_tree_loader.h"
#include "ui/main/program_window.h"
#include "ui/player/player_frame.h"
#include "ui/trees/downloads_model.h"
#include "ui/trees/feeds_model.h"
#include "ui/trees/tree_view.h"

namespace lumen {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::PatternBytes;

constexpr std::int64_t kEpisodeSize = 4000;
// The slow episode never ends within a test: a piece every 40 ms.
constexpr std::int64_t kSlowSize = 8'000'000;
constexpr std::int64_t kSlowPiece = 4096;
constexpr auto kSlowPause = 40ms;
constexpr const char* kSlowPath = "/media/slow.mp3";
constexpr int kPumpIntervalMs = 50;

class MainFormEngineTest : public test::EngineTestBase {
protected:
    void SetUp() override {
        EngineTestBase::SetUp();
        test::TestApp();
        ResetShutdownRequestedForTests();
        TMainForm::SetTopLoopLevel(0); // the tests pump without exec()
        settings->ShowTipOfDaySetting.SetAsBoolean(false);
        mainThread = std::make_unique<QtMainThread>();
        SetMainThread(mainThread.get());
        SetMessagePump(ProcessQtEvents);
        // Sends pieces until the client leaves, which it notes.
        server.Handle(kSlowPath, [this](const httplib::Request&, httplib::Response& res) {
            ++slowRequests;
            res.set_content_provider(
                static_cast<std::size_t>(kSlowSize), "audio/mpeg",
                [this](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                    std::this_thread::sleep_for(kSlowPause);
                    const std::string piece = PatternBytes(static_cast<std::int64_t>(offset), kSlowPiece);
                    if (serverEnding || !sink.is_writable() || !sink.write(piece.data(), piece.size())) {
                        clientLeft = true;
                        return false;
                    }
                    slowBytesSent += static_cast<std::int64_t>(piece.size());
                    return true;
                });
        });
    }
    void TearDown() override {
        if (form && !form->ShutdownDone()) {
            form->RequestShutdown();
            EXPECT_TRUE(QTest::qWaitFor([&] { return form->ShutdownDone(); }, 10000));
        }
        DropWindow();
        engine.reset();
        serverEnding = true;
        server.Stop();
        SetMessagePump({});
        SetMainThread(nullptr);
        mainThread.reset();
        ResetShutdownRequestedForTests();
        TMainForm::SetTopLoopLevel(1);
    }

    // A feed whose items are the episodes at these paths of the server.
    void ServeFeed(const std::vector<std::string>& paths) {
        std::string rss = "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>Loop Show</title>";
        for (const std::string& path : paths)
            rss += "<item><title>Episode " + path + "</title><guid>" + path + "</guid><pubDate>" +
                   test::RecentRfc822Date() + "</pubDate><enclosure url=\"" + server.Url(path) +
                   "\" length=\"" + std::to_string(kEpisodeSize) + "\" type=\"audio/mpeg\"/></item>";
        server.ServeBody("/feed.xml", rss + "</channel></rss>", "application/rss+xml");
    }

    // The engine with no subscription, or with the feed as its one stored
    // subscription, or (again) with the database as the last run left it;
    // then the window over it, made and shown as the program does.
    void OpenWindow(bool subscribed, bool again = false) {
        EngineOptions options = Options();
        options.joinBound = 3000ms; // the shutdown test's bound
        options.data.backupHistory = true;
        options.data.backupHistoryPath = tmp / "backup";
        fs::create_directories(tmp / "backup");
        engine = std::make_unique<Engine>(*settings, options);
        if (again) {
            // as the last run left it
        } else if (subscribed) {
            feedID = SubscribeOnly(*engine, server.Url("/feed.xml"));
        } else {
            DataLock lock(engine->Data());
            engine->Data().DB().ExecSQL("DELETE FROM Feeds");
        }
        ProgramWindowOptions window = test::WindowOptions(*settings);
        window.parts.hasSwitch = [this](const std::string& name) { return switches.count(name) > 0; };
        program = std::make_unique<ProgramWindow>(std::move(window));
        form = &program->Form();
        trees = program->Trees();
        pages = program->Pages();
        web = program->WebServer();
        form->FormCreate();
        form->show();
        ASSERT_NE(form->Pump(), nullptr);
        form->Pump()->Timers().UpdateStatus.setInterval(kPumpIntervalMs);
    }

    // The window with no subscription and its web server on a port of its own; the port.
    int OpenWindowWithWebServer() {
        const int port = test::FreeLoopbackPort();
        settings->WebServerPortSetting.SetAsInteger(port);
        settings->WebServerActiveSetting.SetAsBoolean(true);
        OpenWindow(false);
        EXPECT_TRUE(web->GetActive());
        return port;
    }
    // The add page's subscribe of url with its form's token, nothing to download.
    std::string SubscribeTarget(const std::string& url) {
        std::string encoded;
        for (const char c : url) {
            if (c == ':' || c == '/')
                encoded += c == ':' ? "%3A" : "%2F";
            else
                encoded += c;
        }
        return "/doaddpodcast?url=" + encoded + "&dlwhat=nothing&token=" + web->Token();
    }

    // The program ends: the window's shutdown, then everything it was made of.
    void CloseWindow() {
        form->RequestShutdown();
        ASSERT_TRUE(PumpUntil([&] { return form->ShutdownDone(); }, 10s));
        DropWindow();
        engine.reset();
        ResetShutdownRequestedForTests();
    }
    // The window and everything it was made of.
    void DropWindow() {
        program.reset();
        form = nullptr;
        trees = nullptr;
        pages = nullptr;
        web = nullptr;
    }

    bool PumpUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
        return QTest::qWaitFor(condition, static_cast<int>(timeout.count()));
    }
    // A few ticks of the pump and of the enabler pass.
    void LetTicksPass() {
        TMainTimers& timers = form->Pump()->Timers();
        test::TickCounter pumpTicks(timers.UpdateStatus);
        test::TickCounter enablerTicks(timers.Enabler);
        ASSERT_TRUE(pumpTicks.WaitFor(3));
        ASSERT_TRUE(enablerTicks.WaitForCount(2));
    }

    // The probe of the trickled feed at url ended before the feed came whole
    // (the server saw it leave), and the window handled what that end posted
    // (the pump ticked meanwhile): without the whole feed nothing can be
    // subscribed later.
    void ExpectProbeLeftAndNothingSubscribed(const std::string& url, const std::string& rss) {
        ASSERT_TRUE(PumpUntil([&] { return server.TrickleEnded("/slow.xml"); }, 20s)) << "the probe never ended";
        EXPECT_LT(server.TrickledBytes("/slow.xml"), static_cast<std::int64_t>(rss.size()));
        LetTicksPass();
        EXPECT_EQ(engine->Subs().FindByURL(url), nullptr);
        EXPECT_EQ(trees->Feeds().RowCount(), 0);
    }

    DownloadsModel& Downloads() { return trees->Downloads(); }
    // The Downloads rows of an enclosure address.
    std::vector<int> RowsOf(const std::string& url) {
        std::vector<int> rows;
        for (int r = 0; r < Downloads().RowCount(); ++r)
            if (Downloads().Row(r).URL.toStdString() == url)
                rows.push_back(r);
        return rows;
    }
    // The one row of url showing a running task, or -1.
    int RunningRowOf(const std::string& url) {
        const std::vector<int> rows = RowsOf(url);
        if (rows.size() != 1)
            return -1;
        const DownloadNode& node = Downloads().Row(rows[0]);
        return node.DownloadID != 0 && node.Live.Running ? rows[0] : -1;
    }
    void SelectDownloadRow(int sourceRow) {
        TreeView* view = form->DownloadsVT();
        auto* proxy = qobject_cast<QSortFilterProxyModel*>(view->model());
        ASSERT_NE(proxy, nullptr);
        const QModelIndex shown = proxy->mapFromSource(Downloads().index(sourceRow, 0));
        view->selectionModel()->select(shown,
                                       QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
    // The slow episode's row shows its task running, and bytes flow.
    bool TransferRuns(const std::string& url) {
        return RunningRowOf(url) >= 0 && slowBytesSent > 4 * kSlowPiece;
    }
    // The one subscription, selected on the Podcasts sheet and deleted with Yes.
    void DeleteTheSubscription() {
        form->PC()->setCurrentIndex(FeedsSheet);
        form->FeedsVT()->selectionModel()->select(form->FeedsVT()->model()->index(0, 0),
                                                  QItemSelectionModel::ClearAndSelect |
                                                      QItemSelectionModel::Rows);
        ASSERT_TRUE(PumpUntil([&] { return form->Actions()->DeleteFeedAction->isEnabled(); }, 3s));
        prompt.Answer(IDYES);
        form->Actions()->DeleteFeedAction->trigger();
        EXPECT_EQ(trees->Feeds().RowCount(), 0);
        EXPECT_FALSE(Watcher());
    }
    std::shared_ptr<TRSSWatcher> Watcher() { return engine->Watchers().FindByFeedID(feedID); }
    // The watcher's last check has ended and left it idle.
    bool CheckEnded(const std::shared_ptr<TRSSWatcher>& w) {
        return w->LastChecked.load() != 0 && !w->Checking && !w->Queued;
    }
    std::string Folder() { return tmp / "dl/Loop Show/"; }
    std::int64_t RecordedDownloads() {
        DataLock lock(engine->Data());
        return engine->Data().DB().GetTableValue("SELECT COUNT(*) FROM Downloads");
    }
    bool InPlayerList(const std::string& path) {
        for (const MediaRow& row : pages->Player()->MediaRows())
            if (fs::path(row.path) == fs::path(path))
                return true;
        return false;
    }

    test::LoopbackHttpServer server;
    std::atomic<int> slowRequests{0};
    std::atomic<std::int64_t> slowBytesSent{0};
    std::atomic<bool> clientLeft{false};
    std::atomic<bool> serverEnding{false};
    test::CapturedLog log;
    test::ScriptedPrompt prompt;
    test::ScriptedDialogRunner dialogs;
    std::unique_ptr<QtMainThread> mainThread;
    std::unique_ptr<Engine> engine;
    std::unique_ptr<ProgramWindow> program;
    // The program's window and its parts.
    TMainForm* form = nullptr;
    MainTreeLoader* trees = nullptr;
    MainPages* pages = nullptr;
    TWebServer* web = nullptr;
    std::set<std::string> switches; // the command line's
    int feedID = 0;
};

TEST_F(MainFormEngineTest, ASubscriptionFromTheAddDialogFillsTheListsAndTheDownloadFolder) {
    const std::string ep1 = PatternBytes(0, kEpisodeSize);
    const std::string ep2 = PatternBytes(7, kEpisodeSize);
    server.ServeBody("/media/ep1.mp3", ep1, "audio/mpeg");
    server.ServeBody("/media/ep2.mp3", ep2, "audio/mpeg");
    ServeFeed({"/media/ep1.mp3", "/media/ep2.mp3"});
    OpenWindow(false);
    EXPECT_EQ(trees->Feeds().RowCount(), 0);

    // The address typed, every episode chosen, no title: the feed's own.
    dialogs.OnModal([&](QDialog& d) {
        auto& feed = dynamic_cast<TFeedPropertiesForm&>(d);
        feed.FeedURL()->setText(QString::fromStdString(server.Url("/feed.xml")));
        feed.DownloadEpisodesRadio()->SetItemIndex(0);
        feed.OKBtn()->click();
    });
    ASSERT_TRUE(PumpUntil([&] { return form->Actions()->AddFeedAction->isEnabled(); }, 3s));
    form->Actions()->AddFeedAction->trigger();
    ASSERT_EQ(dialogs.Calls().size(), 1u);
    EXPECT_TRUE(prompt.AskedSoFar().empty());

    // The Podcasts list shows the new subscription at once.
    ASSERT_EQ(trees->Feeds().RowCount(), 1);
    EXPECT_EQ(trees->Feeds().Row(0).Title.toStdString(), "Loop Show");
    EXPECT_EQ(trees->Feeds().Row(0).URL.toStdString(), server.Url("/feed.xml"));
    ASSERT_TRUE(trees->Feeds().Watcher(0));
    feedID = trees->Feeds().Watcher(0)->FeedID;
    EXPECT_EQ(Watcher(), trees->Feeds().Watcher(0));

    // The pump's ticks check the feed, show both tasks and their end.
    const std::vector<std::string> urls{server.Url("/media/ep1.mp3"), server.Url("/media/ep2.mp3")};
    const auto finished = [&] {
        for (const std::string& url : urls) {
            const std::vector<int> rows = RowsOf(url);
            if (rows.size() != 1 || Downloads().Row(rows[0]).DownloadID != 0)
                return false;
        }
        return true;
    };
    ASSERT_TRUE(PumpUntil(finished, 8s));
    for (const std::string& url : urls) {
        const DownloadNode& node = Downloads().Row(RowsOf(url)[0]);
        EXPECT_EQ(Downloads().CellText(node, DownloadsModel::ColumnStatus).toStdString(), "Downloaded")
            << url;
        EXPECT_FALSE(node.Failed);
        EXPECT_EQ(node.Podcast.toStdString(), "Loop Show");
        EXPECT_EQ(node.FeedID, feedID);
    }
    EXPECT_EQ(
        Downloads().CellText(Downloads().Row(RowsOf(urls[0])[0]), DownloadsModel::ColumnTitle).toStdString(),
        "Episode /media/ep1.mp3");

    // The files, their records and the player's media list.
    EXPECT_EQ(tmp.ReadFile("dl/Loop Show/ep1.mp3"), ep1);
    EXPECT_EQ(tmp.ReadFile("dl/Loop Show/ep2.mp3"), ep2);
    EXPECT_EQ(tmp.List("dl/Loop Show"), (std::vector<std::string>{"ep1.mp3", "ep2.mp3"}));
    EXPECT_TRUE(engine->Data().InHistory(feedID, "/media/ep1.mp3"));
    EXPECT_TRUE(engine->Data().InHistory(feedID, "/media/ep2.mp3"));
    EXPECT_EQ(RecordedDownloads(), 2);
    EXPECT_TRUE(PumpUntil(
        [&] { return InPlayerList(Folder() + "ep1.mp3") && InPlayerList(Folder() + "ep2.mp3"); }, 3s));
    for (const auto& line : log.JoinedLines())
        EXPECT_EQ(line.find("Exception"), std::string::npos) << line;

    // Unsubscribing from the Podcasts sheet takes the row away.
    ASSERT_NO_FATAL_FAILURE(DeleteTheSubscription());
}

// Cancelling a running download from the Downloads list, with each answer
// that cancels.
struct CancelCase {
    const char* name;
    int choice;
    bool fetchedAgain; // the next check of the subscription starts it again
};
void PrintTo(const CancelCase& c, std::ostream* os) {
    *os << c.name;
}

class CancelRunningDownloadTest : public MainFormEngineTest,
                                  public testing::WithParamInterface<CancelCase> {};

TEST_P(CancelRunningDownloadTest, TheTransferStopsTheRowGoesAndTheNextCheckFollowsTheAnswer) {
    const CancelCase& c = GetParam();
    ServeFeed({kSlowPath});
    OpenWindow(true);
    const std::string url = server.Url(kSlowPath);
    ASSERT_TRUE(PumpUntil([&] { return TransferRuns(url); }, 8s));
    SelectDownloadRow(RunningRowOf(url));
    // The Enabler lets the action run once the running row is selected.
    ASSERT_TRUE(PumpUntil([&] { return form->Actions()->CancelDownloadsAction->isEnabled(); }, 3s));

    dialogs.OnModal([&](QDialog& d) {
        auto& question = dynamic_cast<TCancelDownloadsForm&>(d);
        question.SetItemIndex(c.choice);
        test::Child<QAbstractButton>(question, "OKBtn")->click();
    });
    form->Actions()->CancelDownloadsAction->trigger();
    ASSERT_EQ(dialogs.Calls().size(), 1u);
    EXPECT_EQ(dialogs.Calls()[0].dialog, "TCancelDownloadsForm");
    EXPECT_TRUE(RowsOf(url).empty());

    // The server sees the client leave; the ended task leaves its watcher and
    // its row stays out of the list.
    EXPECT_TRUE(PumpUntil([&] { return clientLeft.load(); }, 5s));
    const auto watcher = Watcher();
    ASSERT_TRUE(watcher);
    ASSERT_TRUE(PumpUntil([&] { return watcher->DownloadCount() == 0; }, 5s));
    LetTicksPass();
    EXPECT_TRUE(RowsOf(url).empty());
    // Nothing passes for a finished download: no file, no record, no entry in
    // the player's list; the cancelled transfer's partial file is gone.
    EXPECT_EQ(tmp.List("dl/Loop Show"), std::vector<std::string>{});
    EXPECT_EQ(RecordedDownloads(), 0);
    EXPECT_FALSE(InPlayerList(Folder() + "slow.mp3"));
    EXPECT_EQ(slowRequests, 1);
    bool forced = false;
    bool never = false;
    engine->Data().GetFlags(feedID, kSlowPath, forced, never);
    EXPECT_EQ(never, !c.fetchedAgain);
    EXPECT_EQ(engine->Data().InHistory(feedID, kSlowPath), !c.fetchedAgain);

    // The next check.
    form->Actions()->CheckAllAction->trigger();
    if (c.fetchedAgain) {
        EXPECT_TRUE(PumpUntil([&] { return RunningRowOf(url) >= 0 && slowRequests >= 2; }, 8s));
        EXPECT_EQ(slowRequests, 2);
    } else {
        ASSERT_TRUE(PumpUntil([&] { return CheckEnded(watcher); }, 8s));
        LetTicksPass();
        EXPECT_TRUE(RowsOf(url).empty());
        EXPECT_EQ(watcher->DownloadCount(), 0);
        EXPECT_EQ(slowRequests, 1);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Answers, CancelRunningDownloadTest,
    testing::Values(CancelCase{"NeverDownload", TCancelDownloadsForm::NeverDownload, false},
                    CancelCase{"DownloadOnNextCheck", TCancelDownloadsForm::DownloadOnNextCheck, true}),
    [](const testing::TestParamInfo<CancelCase>& info) { return info.param.name; });

TEST_F(MainFormEngineTest, DuringADownloadExitAsksAndTheShutdownEndsInTimeKeepingThePartialFile) {
    ServeFeed({kSlowPath});
    OpenWindow(true);
    const std::string url = server.Url(kSlowPath);
    ASSERT_TRUE(PumpUntil([&] { return TransferRuns(url); }, 8s));

    // Exit asks first while the engine is busy; No leaves everything running.
    form->Actions()->ExitAction->trigger();
    ASSERT_EQ(prompt.AskedSoFar().size(), 1u);
    EXPECT_NE(prompt.AskedSoFar()[0].text.find("currently busy"), std::string::npos);
    EXPECT_FALSE(form->IsShutdownRequested());
    const std::int64_t sentBefore = slowBytesSent;
    EXPECT_TRUE(PumpUntil([&] { return slowBytesSent > sentBefore + 2 * kSlowPiece; }, 3s));
    EXPECT_GE(RunningRowOf(url), 0);

    QElapsedTimer took;
    took.start();
    form->RequestShutdown();
    ASSERT_TRUE(PumpUntil([&] { return form->ShutdownDone(); }, 8s));
    // The transfer ended on the stop request: the pools' join never waited its bound.
    EXPECT_LT(took.elapsed(), 3000);
    EXPECT_TRUE(PumpUntil([&] { return clientLeft.load(); }, 3s));

    EXPECT_TRUE(engine->Stopped());
    EXPECT_FALSE(engine->Data().DB().IsOpen());
    EXPECT_TRUE(fs::exists(tmp / "backup/Lumenvale.db"));
    ASSERT_TRUE(fs::exists(Folder() + "slow.mp3.dl"));
    EXPECT_GT(fs::file_size(Folder() + "slow.mp3.dl"), 0u);
    EXPECT_FALSE(fs::exists(Folder() + "slow.mp3"));
    // Nothing was recorded for the cut transfer.
    TSQLiteDatabase db(tmp / "data/Lumenvale.db");
    EXPECT_EQ(db.GetTableValue("SELECT COUNT(*) FROM Downloads"), 0);
    EXPECT_EQ(db.GetTableValue("SELECT COUNT(*) FROM History"), 0);
    EXPECT_TRUE(fs::exists(tmp / "data/settings.xml"));
}

TEST_F(MainFormEngineTest, DeletingASubscriptionDuringItsDownloadStopsTheTransferAndRecordsNothing) {
    ServeFeed({kSlowPath});
    OpenWindow(true);
    const std::string url = server.Url(kSlowPath);
    ASSERT_TRUE(PumpUntil([&] { return TransferRuns(url); }, 8s));

    ASSERT_EQ(trees->Feeds().RowCount(), 1);
    ASSERT_NO_FATAL_FAILURE(DeleteTheSubscription());

    // The row stays as a record of the cut download; later ticks leave it so.
    ASSERT_EQ(RowsOf(url).size(), 1u);
    const auto cutRow = [&] { return Downloads().Row(RowsOf(url)[0]); };
    EXPECT_EQ(cutRow().DownloadID, 0u);
    EXPECT_TRUE(cutRow().Failed);
    EXPECT_TRUE(PumpUntil([&] { return clientLeft.load(); }, 5s));
    LetTicksPass();
    ASSERT_EQ(RowsOf(url).size(), 1u);
    EXPECT_EQ(Downloads().CellText(cutRow(), DownloadsModel::ColumnStatus).toStdString(),
              "Partially downloaded");

    EXPECT_TRUE(PumpUntil([&] { return tmp.List("dl/Loop Show").empty(); }, 3s));
    EXPECT_EQ(RecordedDownloads(), 0);
    EXPECT_FALSE(engine->Data().InHistory(feedID, kSlowPath));
    DataLock lock(engine->Data());
    EXPECT_EQ(engine->Data().DB().GetTableValue("SELECT COUNT(*) FROM Feeds"), 0);
}

// After a restart the Downloads rows come from the database. The notes of
// such a row are those of its episode in the subscription's feed, read when
// asked for: here before the run's first check of the feed.
TEST_F(MainFormEngineTest, NotesOfADownloadsRowAfterARestartComeFromTheFeed) {
    server.ServeBody("/media/ep1.mp3", PatternBytes(0, kEpisodeSize), "audio/mpeg");
    const std::string url = server.Url("/media/ep1.mp3");
    server.ServeBody("/feed.xml",
                     "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>Loop Show</title>"
                     "<item><title>Episode one</title><guid>ep1</guid><pubDate>" +
                         test::RecentRfc822Date() +
                         "</pubDate><description><![CDATA[<p>What episode one is about</p>]]></description>"
                         "<enclosure url=\"" +
                         url + "\" length=\"" + std::to_string(kEpisodeSize) +
                         "\" type=\"audio/mpeg\"/></item></channel></rss>",
                     "application/rss+xml");
    OpenWindow(true);
    ASSERT_TRUE(PumpUntil(
        [&] { return RecordedDownloads() == 1 && RowsOf(url).size() == 1 && RunningRowOf(url) < 0; }, 8s));
    ASSERT_NO_FATAL_FAILURE(CloseWindow());

    OpenWindow(false, true);
    // No tick runs: the feed's first check of this run never happens.
    form->Pump()->Timers().UpdateStatus.stop();
    ASSERT_EQ(RowsOf(url).size(), 1u);
    ASSERT_EQ(Watcher()->Items()->Count(), 0);
    SelectDownloadRow(RowsOf(url)[0]);
    QString shown;
    dialogs.OnModal([&](QDialog& d) { shown = dynamic_cast<TViewShownotesForm&>(d).WB()->Html(); });
    form->Actions()->DownloadsViewShownotesActionExecute();
    EXPECT_TRUE(prompt.AskedSoFar().empty()) << prompt.AskedSoFar()[0].text;
    ASSERT_EQ(dialogs.Calls().size(), 1u);
    EXPECT_EQ(dialogs.Calls()[0].dialog, "ViewShownotesForm");
    EXPECT_TRUE(shown.contains("What episode one is about")) << shown.toStdString();

    // A feed that no longer lists the episode: the message says so.
    server.ServeBody("/feed.xml", "<rss version=\"2.0\"><channel><title>Loop Show</title></channel></rss>",
                     "application/rss+xml");
    Watcher()->LastChecked = AppClock().Now() + 1; // as if checked since the feed was read
    form->Actions()->DownloadsViewShownotesActionExecute();
    EXPECT_EQ(dialogs.Calls().size(), 1u);
    ASSERT_EQ(prompt.AskedSoFar().size(), 1u);
    EXPECT_NE(prompt.AskedSoFar()[0].text.find("Unable to retrieve shownotes"), std::string::npos);
}

TEST_F(MainFormEngineTest, CheckAndQuitEndsTheProgramOnceTheDownloadsAreDone) {
    const std::string body = PatternBytes(0, kEpisodeSize);
    server.ServeBody("/media/ep1.mp3", body, "audio/mpeg");
    ServeFeed({"/media/ep1.mp3"});
    switches = {"/caq"};
    OpenWindow(true);
    EXPECT_TRUE(form->CheckAndQuitMode);

    ASSERT_TRUE(PumpUntil([&] { return form->ShutdownDone(); }, 8s));
    EXPECT_EQ(tmp.ReadFile("dl/Loop Show/ep1.mp3"), body);
    EXPECT_TRUE(engine->Stopped());
    TSQLiteDatabase db(tmp / "data/Lumenvale.db");
    EXPECT_EQ(db.GetTableValue("SELECT COUNT(*) FROM Downloads"), 1);
}

// ---- faults a new user meets

// With the move to the player on and the player's folder missing, each
// finished file waits in the download folder: the Player sheet lists it there
// at once and, once the move takes it, under its place on the player.
TEST_F(MainFormEngineTest, NewEpisodesReachThePlayerSheetWhileTheyWaitForThePlayer) {
    // A player folder that cannot be made (its parent is a file), as a player
    // that is not plugged in.
    tmp.WriteFile("media", "not a folder");
    const std::string player = tmp / "media/PLAYER/";
    settings->MoverDoMoveSetting.SetAsBoolean(true);
    settings->PlayerRootPathSetting.SetAsString(player);
    server.ServeBody("/media/ep1.mp3", PatternBytes(0, kEpisodeSize), "audio/mpeg");
    ServeFeed({"/media/ep1.mp3"});
    OpenWindow(true);

    const std::string waiting = Folder() + "ep1.mp3";
    ASSERT_TRUE(PumpUntil([&] { return InPlayerList(waiting); }, 8s));
    EXPECT_TRUE(fs::exists(waiting));
    {
        DataLock lock(engine->Data());
        EXPECT_EQ(engine->Data().DB().GetTableValue("SELECT COUNT(*) FROM PendingMoves"), 1);
    }
    const auto rows = pages->Player()->MediaRows();
    EXPECT_EQ(
        std::count_if(rows.begin(), rows.end(), [](const MediaRow& r) { return r.podcast == "Loop Show"; }),
        1);

    // The player is plugged in: the mover thread takes the file.
    fs::remove(tmp / "media");
    fs::create_directories(player);
    const std::string moved = player + "Loop Show/ep1.mp3";
    ASSERT_TRUE(PumpUntil([&] { return InPlayerList(moved) && !InPlayerList(waiting); }, 10s));
    EXPECT_FALSE(fs::exists(waiting));
    EXPECT_TRUE(fs::exists(moved));
    EXPECT_EQ(pages->Player()->MediaRows().size(), 1u);
}

// The settings dialog of the main window knows the window's web server (its
// "Open in web browser" opens the running server) and its player page (OK
// reads the media list again from the download folder chosen).
TEST_F(MainFormEngineTest, TheSettingsDialogReachesTheWindowsWebServerAndPlayerPage) {
    const int port = test::FreeLoopbackPort();
    settings->WebServerPortSetting.SetAsInteger(port);
    settings->WebServerActiveSetting.SetAsBoolean(true);
    OpenWindow(false);
    ASSERT_TRUE(web->GetActive());
    const std::string other = tmp / "elsewhere/";
    tmp.WriteFile("elsewhere/Old Show/old.mp3", "x");
    ASSERT_FALSE(InPlayerList(other + "Old Show/old.mp3"));

    test::RecordingWebOpener opener;
    dialogs.OnModal([&](QDialog& d) {
        test::Child<QPushButton>(d, "OpenWebBtn")->click();
        test::Child<TNWSettingsCaptionPathEdit>(d, "DLPathEdit")->SetPath(QString::fromStdString(other));
        test::Child<QPushButton>(d, "OKBtn")->click();
    });
    form->Actions()->SettingsAction->trigger();
    ASSERT_EQ(dialogs.Calls().size(), 1u);
    for (const auto& asked : prompt.AskedSoFar())
        ADD_FAILURE() << "warned: " << asked.text;
    EXPECT_EQ(opener.opened, std::vector<std::string>{"http://localhost:" + std::to_string(port) + "/"});
    EXPECT_EQ(settings->DLPathSetting.AsString(), other);
    EXPECT_TRUE(InPlayerList(other + "Old Show/old.mp3"));
    EXPECT_TRUE(web->GetActive());
}

// A port another program holds: the window comes up with the server off, and
// the log says so once, with the reason.
TEST_F(MainFormEngineTest, AWebServerPortInUseIsLoggedOnceWithItsCause) {
    const int holder = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(holder, 1), 0);
    ASSERT_EQ(::getsockname(holder, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const int port = ntohs(address.sin_port);
    settings->WebServerPortSetting.SetAsInteger(port);
    settings->WebServerActiveSetting.SetAsBoolean(true);
    log.Clear();
    OpenWindow(false);
    EXPECT_FALSE(web->GetActive());
    std::vector<std::string> lines;
    for (const std::string& line : log.JoinedLines())
        if (line.find("Web server") != std::string::npos)
            lines.push_back(line);
    EXPECT_EQ(lines, std::vector<std::string>{"Web server could not start: cannot listen on 127.0.0.1:" +
                                              std::to_string(port) + ": Address already in use"});
    ::close(holder);
}

// The program's web server reads the window it was made with: its Downloads
// page lists the window's Downloads rows, its media page the player's list,
// and its add page subscribes through the window's own road, which the
// Podcasts list then shows.
TEST_F(MainFormEngineTest, TheWebServerShowsTheWindowsListsAndSubscribesThroughIt) {
    const int port = test::FreeLoopbackPort();
    settings->WebServerPortSetting.SetAsInteger(port);
    settings->WebServerActiveSetting.SetAsBoolean(true);
    server.ServeBody("/media/ep1.mp3", PatternBytes(0, kEpisodeSize), "audio/mpeg");
    ServeFeed({"/media/ep1.mp3"});
    server.ServeBody("/other.xml",
                     "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>Other</title><item>"
                     "<title>Other one</title><guid>o1</guid><enclosure url=\"" +
                         server.Url("/media/o1.mp3") +
                         "\" length=\"10\" type=\"audio/mpeg\"/></item>"
                         "</channel></rss>",
                     "application/rss+xml");
    OpenWindow(true);
    ASSERT_TRUE(web->GetActive());
    const std::string episode = Folder() + "ep1.mp3";
    ASSERT_TRUE(PumpUntil([&] { return RecordedDownloads() == 1 && InPlayerList(episode); }, 8s));

    // A page asked from a thread of its own while the window's loop runs, as
    // a browser asks it.
    const auto page = [&](const std::string& target) {
        auto answer = std::async(std::launch::async, [port, target] {
            httplib::Client client("127.0.0.1", port);
            const auto res = client.Get(target);
            return res && res->status == 200 ? res->body : std::string();
        });
        EXPECT_TRUE(PumpUntil([&] { return answer.wait_for(0s) == std::future_status::ready; }, 10s));
        return answer.get();
    };
    const std::string downloads = page("/downloads");
    EXPECT_NE(downloads.find("Episode /media/ep1.mp3"), std::string::npos) << downloads;
    EXPECT_NE(downloads.find("Loop Show"), std::string::npos) << downloads;
    EXPECT_NE(page("/").find("ep1.mp3"), std::string::npos);

    const std::string other = "http%3A%2F%2F127.0.0.1%3A" + std::to_string(server.Port()) + "%2Fother.xml";
    const std::string added = page("/doaddpodcast?url=" + other + "&dlwhat=nothing&token=" + web->Token());
    ASSERT_EQ(trees->Feeds().RowCount(), 2) << added;
    EXPECT_TRUE(engine->Subs().FindByURL(server.Url("/other.xml")));
}

// A GET of the local web server, sent before this returns (as a browser's
// request); the answer is read on a thread of its own, whole, as the status
// line and the body, within 20 s.
std::future<std::pair<std::string, std::string>> AskWebServer(int port, const std::string& target) {
    const int fd = test::ConnectLoopback(port);
    const std::string request = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                                "\r\nConnection: close\r\n\r\n";
    const bool sent = fd >= 0 && ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) ==
                                     static_cast<ssize_t>(request.size());
    return std::async(std::launch::async, [fd, sent] {
        std::string answer;
        if (sent) {
            timeval wait{20, 0};
            ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
            char buffer[4096];
            for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;)
                answer.append(buffer, static_cast<std::size_t>(n));
        }
        if (fd >= 0)
            ::close(fd);
        const std::size_t lineEnd = answer.find("\r\n");
        const std::size_t bodyStart = answer.find("\r\n\r\n");
        return std::pair(answer.substr(0, lineEnd),
                         bodyStart == std::string::npos ? std::string() : answer.substr(bodyStart + 4));
    });
}

// A feed with one episode whose server sends it in ten pieces, one each half
// second: whole after 4.5 s.
std::string TrickledFeed(test::LoopbackHttpServer& server, const std::string& path) {
    const std::string rss = "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>Slow</title><item>"
                            "<title>Slow one</title><guid>s1</guid><enclosure url=\"" +
                            server.Url("/media/s1.mp3") +
                            "\" length=\"10\" type=\"audio/mpeg\"/></item></channel></rss>";
    server.ServeTrickled(path, rss, "application/rss+xml", (rss.size() + 9) / 10, 500ms);
    return rss;
}

// The page's subscribe of a feed whose server trickles it: the probe ends at
// its own bound, before the feed would have come whole, and the page says the
// podcast could not be added (no 503 after a wait); nothing is subscribed later.
TEST_F(MainFormEngineTest, TheWebPagesSubscribeOfATricklingFeedFailsAndSubscribesNothingLater) {
    const test::ScopedHttpTimeouts bounds({5, 60, 60, /*probeSeconds*/ 2});
    const std::string rss = TrickledFeed(server, "/slow.xml");
    const int port = OpenWindowWithWebServer();
    const std::string slow = server.Url("/slow.xml");
    auto answer = AskWebServer(port, SubscribeTarget(slow));
    ASSERT_TRUE(PumpUntil([&] { return answer.wait_for(0s) == std::future_status::ready; }, 25s));
    EXPECT_LT(server.TrickledBytes("/slow.xml"), static_cast<std::int64_t>(rss.size()))
        << "the answer waited for the whole feed";
    const auto [status, body] = answer.get();
    EXPECT_EQ(status, "HTTP/1.1 200 OK");
    EXPECT_NE(body.find("couldn't be added"), std::string::npos) << body;
    ExpectProbeLeftAndNothingSubscribed(slow, rss);
}

// The page's request gives up waiting (503) while its probe still runs, as
// when the main thread came late to it: the probe ends then, and what it
// would have found is never subscribed.
TEST_F(MainFormEngineTest, AWebSubscribeAnswered503StopsItsProbeAndNeverSubscribes) {
    const test::ScopedHttpTimeouts bounds({5, 60, 60, /*probeSeconds*/ 6});
    const std::string rss = TrickledFeed(server, "/slow.xml");
    const int port = OpenWindowWithWebServer();
    WebServerLimits limits;
    limits.subscribeMargin = 200ms;
    web->SetLimits(limits);
    web->SetActive(false);
    ASSERT_TRUE(web->SetActive(true));
    const std::string slow = server.Url("/slow.xml");
    auto answer = AskWebServer(port, SubscribeTarget(slow));
    // The main thread is busy with a long task of its own: the request's
    // subscribe starts 3 s late, so the page's wait (6.2 s) ends before the
    // probe's feed would come whole (3 + 4.5 s), well within the probe's bound.
    std::this_thread::sleep_for(3s);
    ASSERT_TRUE(PumpUntil([&] { return answer.wait_for(0s) == std::future_status::ready; }, 25s));
    const auto [status, body] = answer.get();
    EXPECT_EQ(status, "HTTP/1.1 503 Service Unavailable") << body;
    ExpectProbeLeftAndNothingSubscribed(slow, rss);
}

// Opening the Podcasts sheet gives the list its focus and a current row; only
// a user's selection makes a subscription due.
TEST_F(MainFormEngineTest, OpeningThePodcastsSheetChecksNothing) {
    ServeFeed({});
    OpenWindow(true);
    const auto watcher = Watcher();
    ASSERT_TRUE(watcher);
    ASSERT_TRUE(PumpUntil([&] { return CheckEnded(watcher); }, 8s));
    const auto feedRequests = [&] {
        const auto seen = server.Requests();
        return std::count_if(seen.begin(), seen.end(), [](const auto& r) { return r.path == "/feed.xml"; });
    };
    ASSERT_EQ(feedRequests(), 1);
    const double checked = watcher->LastChecked;

    form->activateWindow();
    form->PC()->setCurrentIndex(FeedsSheet);
    QFocusEvent focusIn(QEvent::FocusIn, Qt::TabFocusReason);
    QCoreApplication::sendEvent(form->FeedsVT(), &focusIn);
    ASSERT_TRUE(PumpUntil([&] { return form->FeedsVT()->currentIndex().isValid(); }, 3s))
        << "the focus gives the list a current row";
    LetTicksPass();
    EXPECT_EQ(watcher->LastChecked.load(), checked);
    EXPECT_EQ(feedRequests(), 1);
    EXPECT_FALSE(form->SelectedWatcher());

    // The user's click selects it: due at once, and its episodes are shown.
    const QModelIndex row = form->FeedsVT()->model()->index(0, 0);
    form->FeedsVT()->selectionModel()->setCurrentIndex(row, QItemSelectionModel::ClearAndSelect |
                                                                QItemSelectionModel::Rows);
    EXPECT_TRUE(PumpUntil([&] { return feedRequests() == 2; }, 8s));
}

// After a delete nothing is selected: the next Ctrl+D finds no subscription
// the user did not choose, and none is made due on the way.
TEST_F(MainFormEngineTest, AfterADeleteNothingIsSelected) {
    ServeFeed({});
    server.ServeBody(
        "/other.xml",
        "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>Other</title></channel></rss>",
        "application/rss+xml");
    OpenWindow(true);
    NewSubscription add;
    add.url = server.Url("/other.xml");
    add.title = "Zulu";
    add.initialChoice = 2;
    add.probe = false;
    const AddResult added = engine->Subs().Add(add);
    ASSERT_EQ(added.outcome, AddResult::Added);
    const int other = added.feedID;
    ASSERT_EQ(trees->Feeds().RowCount(), 2);
    const auto second = engine->Watchers().FindByFeedID(other);
    ASSERT_TRUE(second);
    ASSERT_TRUE(PumpUntil([&] { return CheckEnded(second) && CheckEnded(Watcher()); }, 8s));
    const double checked = second->LastChecked;

    form->PC()->setCurrentIndex(FeedsSheet);
    const QModelIndex first = form->FeedsVT()->model()->index(0, 0);
    ASSERT_EQ(form->SelectedWatcher(), nullptr);
    form->FeedsVT()->selectionModel()->setCurrentIndex(first, QItemSelectionModel::ClearAndSelect |
                                                                  QItemSelectionModel::Rows);
    const auto chosen = form->SelectedWatcher();
    ASSERT_TRUE(chosen);
    ASSERT_NE(chosen, second);
    ASSERT_TRUE(PumpUntil([&] { return form->Actions()->DeleteFeedAction->isEnabled(); }, 3s));
    prompt.Answer(IDYES);
    form->Actions()->DeleteFeedAction->trigger();
    ASSERT_EQ(trees->Feeds().RowCount(), 1);
    EXPECT_FALSE(form->SelectedWatcher());
    EXPECT_FALSE(form->FeedsVT()->currentIndex().isValid());
    EXPECT_TRUE(form->FeedsVT()->selectionModel()->selectedRows().isEmpty());
    EXPECT_EQ(second->LastChecked.load(), checked) << "not made due";

    // Ctrl+D, Enter again: nothing to delete.
    LetTicksPass();
    EXPECT_FALSE(form->Actions()->DeleteFeedAction->isEnabled());
    prompt.Answer(IDYES);
    form->Actions()->DeleteFeedAction->trigger();
    EXPECT_EQ(trees->Feeds().RowCount(), 1);
    EXPECT_TRUE(engine->Watchers().FindByFeedID(other));
}

} // namespace
} // namespace lumen
