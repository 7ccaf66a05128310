// The podcast directory sheet offscreen, against a loopback server that counts
// the requests it sees.
#include "ui/directory/directory_frame.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QHeaderView>
#include <QMenu>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>
#include <algorithm>
#include <atomic>
#include <filesystem>

#include "controls/web_page_view.h"
#include "core/babel_server.h"
#include "core/nw_utils.h"
#include "core/web_link.h"
#include "engine/directory/channel_page.h"
#include "engine/settings_dm.h"
#include "tests/core/gui/qt_app.h"
#include "tests/support/captured_log.h"
#include "tests/support/loopback_http_server.h"
#include "tests/support/process.h"
#include "tests/support/scripted_prompt.h"
#include "tests/support/temp_dir.h"
#include "tests/ui/trees/episode_rows.h"
#include "ui/directory/directory_tree_model.h"
#include "ui/directory/preview_podcast_frame.h"
#include "ui/trees/episodes_model.h"
#include "ui/trees/tree_view.h"

namespace lumen {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Three items: a dated Older, an Undated one without an enclosure, and a dated Newest whose
// length, 3000000000, exceeds a signed 32-bit int. This text is served and also written as cached
// copies, and every preview of it lists three episodes.
const char kFeed[] = "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>Show</title>"
                     "<link>http://show.example/</link><description>About the show</description>"
                     "<item><title>Older</title><pubDate>Tue, 02 Jan 2024 10:00:00 +0000</pubDate>"
                     "<enclosure url=\"http://e/1.mp3\" length=\"10\"/></item>"
                     "<item><title>Undated</title></item>"
                     "<item><title>Newest</title><pubDate>Mon, 04 Mar 2024 10:00:00 +0000</pubDate>"
                     "<enclosure url=\"http://e/3.mp3\" length=\"3000000000\"/></item>"
                     "</channel></rss>";

// What the platform sends for a double click: press, release, press, double
// click, release.
void DoubleClick(QWidget* widget, QPoint at) {
    // Each event carries both the local and the global position. A release reports NoButton, since
    // no button is held after it.
    const QPointF local(at);
    const QPointF global(widget->mapToGlobal(at));
    auto send = [&](QEvent::Type type, Qt::MouseButtons buttons) {
        QMouseEvent event(type, local, global, Qt::LeftButton, buttons, Qt::NoModifier);
        QCoreApplication::sendEvent(widget, &event);
    };
    send(QEvent::MouseButtonPress, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, Qt::NoButton);
    send(QEvent::MouseButtonPress, Qt::LeftButton);
    send(QEvent::MouseButtonDblClick, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, Qt::NoButton);
}

class DirectoryFrameTest : public test::TempDirTest {
protected:
    // Declared before the server, so it outlives the server's handlers.
    std::atomic<bool> release{false};
    test::LoopbackHttpServer server;
    std::unique_ptr<TSettingsDM> settings;
    std::unique_ptr<TDirectoryFrame> frame;
    std::string data;

    // data keeps its trailing separator and is what Init receives.
    void SetUp() override {
        test::TestApp();
        IsolateEnvironment();
        fs::create_directories(tmp / "data");
        settings = std::make_unique<TSettingsDM>(tmp / "data");
        data = tmp / "data/";
    }
    // release is set before the frame goes, so held handlers return and the frame and server can
    // be torn down.
    void TearDown() override {
        release = true;
        frame.reset();
    }

    // Podcast A, a folder holding one podcast, and a podcast with an information page.
    std::string Opml(const std::string& aPath = "/a.xml") const {
        // Root 0 gets three children: Podcast A (feed at aPath), Folder holding Inner, and Info
        // with an infoUrl. The XML comment yields no row.
        return "<?xml version=\"1.0\"?><opml version=\"1.1\"><body>\n"
               "  <outline text=\"Podcast A\" xmlUrl=\"" +
               server.Url(aPath) +
               "\"/>\n"
               "  <!-- a comment makes no row -->\n"
               "  <outline text=\"Folder\"><outline text=\"Inner\" xmlUrl=\"" +
               server.Url("/inner.xml") +
               "\"/></outline>\n"
               "  <outline text=\"Info\" xmlUrl=\"" +
               server.Url("/info.xml") +
               "\" infoUrl=\"http://info.example/page\"/>\n"
               "</body></opml>\n";
    }
    // directories.lst is written before Init reads it. The resize gives the views a size to lay
    // rows out on.
    void Start(const std::string& list) {
        tmp.WriteFile("data/directories.lst", list);
        frame = std::make_unique<TDirectoryFrame>(nullptr, nullptr);
        frame->resize(900, 500);
        frame->Init(data);
    }
    // One directory with the outline of Opml(aPath), expanded and loaded.
    void StartLoaded(const std::string& aPath = "/a.xml") {
        // The directory is expanded and ticked until idle, so the three children exist before the
        // test goes on.
        server.ServeBody("/dir.opml", Opml(aPath), "text/xml");
        Start("Directory=" + server.Url("/dir.opml") + "\n");
        Expand(RootIndex(0));
        TickUntilIdle();
        ASSERT_EQ(Model()->rowCount(RootIndex(0)), 3);
    }
    void ServeHeldFeed(const std::string& path) {
        // The response waits until release is set, for at most 10 s, so the transfer stays in
        // flight meanwhile.
        server.Handle(path, [this](const httplib::Request&, httplib::Response& res) {
            test::WaitUntil([this] { return release.load(); }, 10s);
            res.set_content(kFeed, "application/rss+xml");
        });
    }

    TreeView* TV() const { return frame->TV(); }
    DirectoryTreeModel* Model() const { return frame->Model(); }
    QModelIndex RootIndex(int i) const { return Model()->index(i, 0); }
    // A, FolderIndex and InfoIndex are rows 0, 1 and 2 under the first root, in Opml() order.
    QModelIndex A() const { return Model()->index(0, 0, RootIndex(0)); }
    QModelIndex FolderIndex() const { return Model()->index(1, 0, RootIndex(0)); }
    QModelIndex InfoIndex() const { return Model()->index(2, 0, RootIndex(0)); }
    std::string UrlOf(const QModelIndex& index) const { return Model()->Node(index)->FeedURL; }
    void Focus(const QModelIndex& index) { TV()->setCurrentIndex(index); }
    // As a click on the expand mark does it: on a laid-out view.
    void Expand(const QModelIndex& index) {
        // The layout runs before expand, so expand acts as it would on a shown view.
        TV()->doItemsLayout();
        TV()->expand(index);
    }

    std::size_t Requests(const std::string& path) const {
        // Counts every request the server has recorded for this path, whatever its outcome.
        const auto seen = server.Requests();
        return static_cast<std::size_t>(
            std::count_if(seen.begin(), seen.end(), [&](const auto& r) { return r.path == path; }));
    }
    // Runs the timer's work until no directory loads and no copy downloads.
    void TickUntilIdle() {
        // No event loop drives the timer here, so the handler is called directly until the tree is
        // not busy and the preview has no downloads. The check fails after 10 s.
        EXPECT_TRUE(test::WaitUntil(
            [&] {
                frame->CheckDownloadsTimerTimer();
                return !frame->Browser().Tree().Busy() && frame->Browser().Preview().DownloadCount() == 0;
            },
            10s));
    }
    // The page the preview's browser shows (made when the sheet shows).
    std::string PageText() const { return frame->Preview()->WB()->Html().toStdString(); }
    int EpisodeCount() const { return frame->Preview()->Episodes()->rowCount(); }
    // The busy cursor on the tree's viewport is what shows that a directory is loading.
    bool Busy() const { return TV()->viewport()->cursor().shape() == Qt::BusyCursor; }
    void WriteCopy(const std::string& url, const std::string& text = kFeed) {
        // Puts the text where the preview looks for url's cached copy, so showing it needs no
        // request.
        WriteFileAtomic(frame->Browser().Preview().CacheFileName(url), text);
    }
};

TEST_F(DirectoryFrameTest, RootsComeFromTheListInFileOrder) {
    // Lines end in CR LF. An entry without "=" becomes a root with an empty title. Port 1 is never
    // contacted, because nothing is expanded.
    Start("Music=http://127.0.0.1:1/m\r\nTalk=http://127.0.0.1:1/t\r\nhttp://127.0.0.1:1/x\r\n");
    ASSERT_EQ(Model()->rowCount(), 3);
    EXPECT_EQ(RootIndex(0).data().toString(), "Music");
    EXPECT_EQ(RootIndex(1).data().toString(), "Talk");
    EXPECT_EQ(RootIndex(2).data().toString(), "");
    // A root reports children before loading, although it has no rows yet.
    EXPECT_TRUE(Model()->hasChildren(RootIndex(0)));
    EXPECT_EQ(Model()->rowCount(RootIndex(0)), 0); // nothing loads before an expand
    EXPECT_TRUE(fs::is_directory(tmp / "data/Cache"));
}

// The OPML is held, so the root stays busy across a timer tick until release. Collapsing and
// expanding again afterwards must not fetch it a second time.
TEST_F(DirectoryFrameTest, ExpandingARootFillsIt) {
    server.Handle("/dir.opml", [this](const httplib::Request&, httplib::Response& res) {
        test::WaitUntil([this] { return release.load(); }, 10s);
        res.set_content(Opml(), "text/xml");
    });
    Start("Directory=" + server.Url("/dir.opml") + "\n");
    EXPECT_FALSE(Busy());
    Expand(RootIndex(0));
    EXPECT_TRUE(Busy());
    ASSERT_TRUE(test::WaitUntil([&] { return Requests("/dir.opml") == 1; }, 10s));
    frame->CheckDownloadsTimerTimer();
    EXPECT_TRUE(Busy()); // still loading
    release = true;
    TickUntilIdle();
    EXPECT_FALSE(Busy());
    ASSERT_EQ(Model()->rowCount(RootIndex(0)), 3);
    EXPECT_EQ(A().data().toString(), "Podcast A");
    EXPECT_EQ(FolderIndex().data().toString(), "Folder");
    EXPECT_EQ(InfoIndex().data().toString(), "Info");
    EXPECT_EQ(Model()->parent(A()), RootIndex(0));
    EXPECT_TRUE(Model()->hasChildren(FolderIndex()));
    EXPECT_FALSE(Model()->hasChildren(A()));
    Expand(FolderIndex());
    const QModelIndex inner = Model()->index(0, 0, FolderIndex());
    EXPECT_EQ(inner.data().toString(), "Inner");
    EXPECT_EQ(Model()->parent(inner), FolderIndex());

    TV()->collapse(RootIndex(0));
    Expand(RootIndex(0));
    TickUntilIdle();
    EXPECT_EQ(Requests("/dir.opml"), 1u);
}

// A 404 and a truncated OPML both leave roots that report no children and cannot fetch more.
// Neither prompts, and neither is fetched again on a later expand.
TEST_F(DirectoryFrameTest, FailedDirectoryHasNoChildrenNoMessageAndNoSecondRequest) {
    server.ServeBody("/bad.opml", "<opml><body><outline text=\"x\">");
    test::ScriptedPrompt prompt;
    Start("Missing=" + server.Url("/status/404") + "\nBad=" + server.Url("/bad.opml") + "\n");
    Expand(RootIndex(0));
    Expand(RootIndex(1));
    TickUntilIdle();
    for (int i : {0, 1}) {
        EXPECT_EQ(Model()->rowCount(RootIndex(i)), 0);
        EXPECT_FALSE(Model()->hasChildren(RootIndex(i)));
        EXPECT_FALSE(Model()->canFetchMore(RootIndex(i)));
        TV()->collapse(RootIndex(i));
        Expand(RootIndex(i));
    }
    TickUntilIdle();
    EXPECT_EQ(Requests("/status/404"), 1u);
    EXPECT_EQ(Requests("/bad.opml"), 1u);
    EXPECT_TRUE(prompt.AskedSoFar().empty());
    EXPECT_FALSE(Busy());
}

// Focusing A again while its feed is held reuses the running download, so DownloadCount stays 1.
// The page and the episodes appear only after the timer sees the finished copy.
TEST_F(DirectoryFrameTest, FocusingAPodcastTwiceDuringItsDownloadMakesOneRequest) {
    ServeHeldFeed("/a.xml");
    StartLoaded();
    Focus(A());
    ASSERT_TRUE(test::WaitUntil([&] { return Requests("/a.xml") == 1; }, 10s));
    EXPECT_TRUE(frame->CanSubscribe());
    Focus(FolderIndex());
    EXPECT_FALSE(frame->CanSubscribe());
    Focus(A());
    EXPECT_EQ(frame->Browser().Preview().DownloadCount(), 1u);
    EXPECT_EQ(PageText(), "");
    frame->CheckDownloadsTimerTimer();
    EXPECT_EQ(EpisodeCount(), 0);

    release = true;
    TickUntilIdle();
    EXPECT_NE(PageText().find("Show"), std::string::npos);
    EXPECT_NE(PageText().find("About the show"), std::string::npos);
    EXPECT_EQ(EpisodeCount(), 3);
    EXPECT_EQ(Requests("/a.xml"), 1u);
}

// The copy is still cached after the focus moves away, but the preview is not filled for a node no
// longer focused.
TEST_F(DirectoryFrameTest, MovingTheFocusToAFolderBeforeCompletionLeavesThePreviewEmpty) {
    ServeHeldFeed("/a.xml");
    StartLoaded();
    Focus(A());
    Focus(FolderIndex());
    release = true;
    TickUntilIdle();
    EXPECT_EQ(PageText(), "");
    EXPECT_EQ(EpisodeCount(), 0);
    EXPECT_TRUE(frame->Browser().Preview().IsCached(UrlOf(A())));
}

// The info node shows its infoUrl even though a cached copy exists. Focusing A with a copy fills
// the episodes at once, before any tick.
TEST_F(DirectoryFrameTest, InfoPagesAndCachedCopiesMakeNoRequests) {
    StartLoaded();
    WriteCopy(UrlOf(InfoIndex()));
    Focus(InfoIndex());
    TickUntilIdle();
    // The information page itself.
    EXPECT_EQ(frame->Preview()->WB()->Address(), QUrl("http://info.example/page"));
    EXPECT_EQ(PageText(), "");
    EXPECT_EQ(EpisodeCount(), 0);
    EXPECT_TRUE(frame->CanSubscribe());

    WriteCopy(UrlOf(A()));
    Focus(A());
    EXPECT_EQ(EpisodeCount(), 3);
    EXPECT_NE(PageText().find("Show"), std::string::npos);
    TickUntilIdle();
    EXPECT_EQ(Requests("/info.xml"), 0u);
    EXPECT_EQ(Requests("/a.xml"), 0u);
}

// While A stays focused, ticks do not retry the failed copy. Leaving and refocusing A does, which
// gives the second request.
TEST_F(DirectoryFrameTest, AFailedCopyIsAskedOnceWhileFocusedAndAgainAfterARefocus) {
    StartLoaded("/status/404");
    Focus(A());
    TickUntilIdle();
    for (int i = 0; i < 5; ++i)
        frame->CheckDownloadsTimerTimer();
    EXPECT_EQ(Requests("/status/404"), 1u);
    EXPECT_EQ(PageText(), "");
    Focus(FolderIndex());
    Focus(A());
    TickUntilIdle();
    frame->CheckDownloadsTimerTimer();
    EXPECT_EQ(Requests("/status/404"), 2u);
}

// An HTML error page sent with status 200 produces one log line, and its cached file is removed.
TEST_F(DirectoryFrameTest, AMalformedCopyGivesOneLogLineAndIsDeleted) {
    server.ServeBody("/a.xml", "<html><body>Oops, an error page sent with 200", "text/html");
    StartLoaded();
    test::CapturedLog log;
    Focus(A());
    TickUntilIdle();
    frame->CheckDownloadsTimerTimer();
    EXPECT_EQ(log.Lines().size(), 1u);
    EXPECT_FALSE(frame->Browser().Preview().IsCached(UrlOf(A())));
    EXPECT_EQ(PageText(), "");
    EXPECT_EQ(EpisodeCount(), 0);
}

TEST_F(DirectoryFrameTest, ASecondShowReusesThePageAndFillsTheEpisodes) {
    StartLoaded();
    const std::string url = UrlOf(A());
    WriteCopy(url);
    Focus(A());
    const std::string& cache = frame->Browser().Preview().CacheFolder();
    // The channel page is a file derived from the cached copy's name inside the cache folder.
    const std::string pageFile = ChannelPageFileName(frame->Browser().Preview().CacheFileName(url), cache);
    ASSERT_TRUE(FileExists(pageFile));
    std::string page = ReadFileToString(pageFile);
    page.insert(page.find("<h1>"), "<p>MARKER</p>");
    WriteFileAtomic(pageFile, page);

    Focus(FolderIndex());
    EXPECT_EQ(EpisodeCount(), 0);
    Focus(A());
    // The second focus reuses the page file as it stands, so the inserted MARKER survives and is
    // shown.
    EXPECT_EQ(ReadFileToString(pageFile), page);
    EXPECT_NE(PageText().find("MARKER"), std::string::npos);
    EXPECT_EQ(EpisodeCount(), 3);
}

// Only the http link reaches the opener; the file: URL is dropped. The opener is reset afterwards
// so that other tests are unaffected.
TEST_F(DirectoryFrameTest, PageLinksOpenInTheBrowserWebAddressesOnly) {
    std::vector<std::string> opened;
    SetWebOpener([&](const std::string& address, std::string&) {
        opened.push_back(address);
        return true;
    });
    StartLoaded();
    WriteCopy(UrlOf(A()));
    Focus(A());
    ASSERT_TRUE(frame->Preview()->WB()->Html().contains("href=\"http://show.example/\""));
    // Where the browser hands the links the user follows.
    frame->Preview()->WB()->OpenLink(QUrl("http://show.example/"));
    frame->Preview()->WB()->OpenLink(QUrl("file:///etc/passwd"));
    SetWebOpener({});
    EXPECT_EQ(opened, std::vector<std::string>{"http://show.example/"});
}

TEST_F(DirectoryFrameTest, PreviewListSortsNewestFirstAndKeepsItsState) {
    StartLoaded();
    WriteCopy(UrlOf(A()));
    Focus(A());
    TreeView* list = frame->Preview()->EpisodesVT();
    // Newest comes first and the undated item last.
    EXPECT_EQ(test::ShownTitles(*list->model()), (std::vector<std::string>{"Newest", "Older", "Undated"}));
    EXPECT_EQ(list->header()->count(), 5);
    // After this single header click, the Size column sorts descending.
    list->HeaderClick(EpisodesModel::ColumnSize);
    list->setColumnWidth(0, 321);
    // ShutDown, then a fresh frame, must bring back the sort column, its order and column 0's
    // width.
    EXPECT_TRUE(frame->ShutDown());
    frame.reset();

    frame = std::make_unique<TDirectoryFrame>(nullptr, nullptr);
    frame->Init(data);
    EXPECT_EQ(frame->Preview()->EpisodesVT()->SortColumn(), EpisodesModel::ColumnSize);
    EXPECT_EQ(frame->Preview()->EpisodesVT()->SortOrder(), Qt::DescendingOrder);
    EXPECT_EQ(frame->Preview()->EpisodesVT()->columnWidth(0), 321);
}

TEST_F(DirectoryFrameTest, ShutDownWithStalledTransfersEndsWithinItsBound) {
    // A's feed and the Stalled root both point at stalling paths, so two transfers hang when
    // ShutDown is called.
    server.ServeBody("/dir.opml", Opml("/stall/20"), "text/xml");
    Start("Directory=" + server.Url("/dir.opml") + "\nStalled=" + server.Url("/stall/10") + "\n");
    Expand(RootIndex(0));
    TickUntilIdle();
    Focus(A());
    Expand(RootIndex(1));
    ASSERT_TRUE(
        test::WaitUntil([&] { return Requests("/stall/10") == 1 && Requests("/stall/20") == 1; }, 10s));
    EXPECT_TRUE(Busy());
    // Every transfer ended within the bound (kShutDownBound, below 2 s).
    static_assert(TDirectoryFrame::kShutDownBound < 2s);
    EXPECT_TRUE(frame->ShutDown());
    EXPECT_TRUE(frame->Browser().IsShutDown());
    EXPECT_EQ(frame->Browser().Preview().DownloadCount(), 0u);
    EXPECT_FALSE(Busy());
    // Calling ShutDown a second time also returns true.
    EXPECT_TRUE(frame->ShutDown());
}

// The four routes are the Return key, a double click, Subscribe1 and the main window's action.
// Each must emit once, with the podcast's URL, for a podcast and never for a root or folder.
TEST_F(DirectoryFrameTest, EverySubscribeRouteEmitsOnceForAPodcastOnly) {
    server.ServeBody("/a.xml", kFeed, "application/rss+xml");
    StartLoaded();
    Expand(FolderIndex());
    frame->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(frame.get()));
    QSignalSpy subscribed(frame.get(), &TDirectoryFrame::SubscribeRequested);
    QAction action; // the main window's AddFeedFromDirectoryAction
    QObject::connect(&action, &QAction::triggered, frame.get(), &TDirectoryFrame::AddFeedFromDirectory);

    auto everyRoute = [&](const QModelIndex& index) {
        // A double click on a root or folder folds it; open them again.
        Expand(RootIndex(0));
        Expand(FolderIndex());
        Focus(index);
        // true stands for a shown sheet. With a podcast focused it enables both actions.
        frame->UpdateActions(&action, true);
        QTest::keyClick(TV(), Qt::Key_Return);
        DoubleClick(TV()->viewport(), TV()->visualRect(index).center());
        frame->Subscribe1()->trigger();
        action.trigger();
    };
    everyRoute(A());
    ASSERT_EQ(subscribed.count(), 4);
    for (const auto& args : subscribed)
        EXPECT_EQ(args.at(0).toString().toStdString(), UrlOf(A()));
    EXPECT_TRUE(action.isEnabled());
    EXPECT_TRUE(frame->Subscribe1()->isEnabled());
    frame->UpdateActions(&action, false); // the sheet is hidden
    EXPECT_FALSE(action.isEnabled());
    EXPECT_FALSE(frame->Subscribe1()->isEnabled());

    subscribed.clear();
    for (const QModelIndex& index : {RootIndex(0), FolderIndex()}) {
        everyRoute(index);
        // Even direct calls to the double-click and add handlers emit nothing for a root or
        // folder.
        frame->TVDblClick();
        frame->AddFeedFromDirectory();
        EXPECT_FALSE(action.isEnabled());
    }
    EXPECT_EQ(subscribed.count(), 0);
    // A podcast inside a folder subscribes too.
    everyRoute(Model()->index(0, 0, FolderIndex()));
    EXPECT_EQ(subscribed.count(), 4);
}

TEST_F(DirectoryFrameTest, AMouseClickOnAPodcastFocusesAndPreviewsIt) {
    StartLoaded();
    WriteCopy(UrlOf(A()));
    frame->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(frame.get()));
    Focus(FolderIndex());
    EXPECT_FALSE(frame->CanSubscribe());
    // The view moves the focus before it selects the clicked row.
    QTest::mouseClick(TV()->viewport(), Qt::LeftButton, {}, TV()->visualRect(A()).center());
    EXPECT_EQ(TV()->currentIndex(), A());
    EXPECT_TRUE(frame->CanSubscribe());
    EXPECT_EQ(EpisodeCount(), 3);
}

TEST_F(DirectoryFrameTest, TypingFindsTheShownNodesByTitle) {
    StartLoaded();
    Expand(FolderIndex());
    Focus(RootIndex(0));
    // Shown in this order: Directory, Podcast A, Folder, Inner, Info.
    TV()->keyboardSearch("IN");
    EXPECT_EQ(TV()->currentIndex(), Model()->index(0, 0, FolderIndex()));
    EXPECT_TRUE(frame->CanSubscribe()); // the found podcast has the focus
}

// One babel server serves both frames, each reading its own form entry.
TEST_F(DirectoryFrameTest, BothFramesAreTranslated) {
    TNWBabelServer babel;
    babel.Languages().Add(0x041D);
    babel.Forms()
        .Add("TDirectoryFrame")
        .Add("Subscribe1\001Caption", TNWOneTranslation({"&Subscribe", "&Prenumerera"}));
    babel.Forms()
        .Add("TPreviewPodcastFrame")
        .Add("EpisodesVT\001Columns@Caption.0", TNWOneTranslation({"Episode", "Avsnitt"}));
    TDirectoryFrame translated(&babel, nullptr);
    EXPECT_EQ(translated.Subscribe1()->text(), "&Prenumerera");
    EXPECT_EQ(translated.Preview()->EpisodesVT()->model()->headerData(0, Qt::Horizontal).toString(),
              "Avsnitt");
}

} // namespace
} // namespace lumen
