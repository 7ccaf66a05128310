/*
 * Tests DirectoryBrowser, which holds a directory tree built from directories.lst and a preview
 * that downloads focused podcast feeds into a Cache folder under the data path. A loopback HTTP
 * server serves the directories and feeds, and background work is driven by calling Tick
 * repeatedly. Each Tick reports the roots whose loading ended and any new preview view. Several
 * tests hold a feed response until the release flag is set, so that the state during a download
 * can be checked. Init comes before any tree or preview use, FocusChanged starts downloads, Tick
 * collects their results, and ShutDown ends transfers and blocks new ones.
 */
#include "engine/directory/directory_browser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "engine/rss.h"
#include "tests/support/captured_log.h"
#include "tests/support/loopback_http_server.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace lumen {
namespace {

using namespace std::chrono_literals;
using Kind = PreviewView::Kind;

// A minimal feed with one episode whose enclosure length is 10, used by the held, cached and plain
// served feed tests.
const char kFeed[] = "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>Show</title>"
                     "<item><title>E1</title><enclosure url=\"http://e/1.mp3\" length=\"10\"/></item>"
                     "</channel></rss>";

class DirectoryBrowserTest : public test::TempDirTest {
protected:
    // Declared before the server, so it outlives the server's handlers.
    std::atomic<bool> release{false};
    test::LoopbackHttpServer server;
    // The data path ends with a slash. Init reads directories.lst from it and creates the Cache
    // folder under it.
    std::string data = tmp.Path() + "/";
    DirectoryBrowser browser;

    // Counts the recorded requests for exactly this path, so tests can prove a download or fetch
    // was made only once.
    std::size_t Requests(const std::string& path) const {
        const auto seen = server.Requests();
        return static_cast<std::size_t>(
            std::count_if(seen.begin(), seen.end(), [&](const auto& r) { return r.path == path; }));
    }
    // Writes the list file before Init, so the roots come from the given text.
    void InitWith(const std::string& list) {
        tmp.WriteFile("directories.lst", list);
        browser.Init(data);
    }
    // Serves the feed once the test sets release.
    void ServeHeldFeed(const std::string& path) {
        // The handler blocks its server thread until release is set, bounded by ten seconds,
        // before sending kFeed.
        server.Handle(path, [this](const httplib::Request&, httplib::Response& res) {
            test::WaitUntil([this] { return release.load(); }, 10s);
            res.set_content(kFeed, "application/rss+xml");
        });
    }
    // A podcast node as the tree would hold it.
    static DirectoryNode Podcast(const std::string& url, const std::string& info = {}) {
        DirectoryNode n;
        n.Kind = DirectoryNodeKind::Podcast;
        n.Title = "P";
        n.FeedURL = url;
        n.InfoURL = info;
        return n;
    }
    // Ticks until the copies have ended; returns the last view that was not Keep.
    PreviewView TickUntilIdle() {
        // Keep means the view is unchanged, so only other kinds are recorded. If no download ends
        // within ten seconds the expectation fails and the last recorded view is returned anyway.
        PreviewView shown;
        EXPECT_TRUE(test::WaitUntil(
            [&] {
                auto r = browser.Tick();
                if (r.preview.kind != Kind::Keep)
                    shown = r.preview;
                return browser.Preview().DownloadCount() == 0;
            },
            10s));
        return shown;
    }
    std::vector<std::size_t> TickUntilLoaded() {
        // Collects the root indices each tick reports until the tree stops being busy, so a load
        // that ends on any tick is caught.
        std::vector<std::size_t> loaded;
        EXPECT_TRUE(test::WaitUntil(
            [&] {
                for (auto i : browser.Tick().loadedRoots)
                    loaded.push_back(i);
                return !browser.Tree().Busy();
            },
            10s));
        return loaded;
    }
};

TEST_F(DirectoryBrowserTest, RootsComeFromTheListFile) {
    // Each line is split at its first equals sign, and a bare address gives an empty title. Roots
    // report children before they are loaded, and Init also creates the Cache folder.
    InitWith("Music=http://a\r\nTalk=http://b\r\nhttp://c\r\n");
    ASSERT_EQ(browser.Tree().RootCount(), 3u);
    EXPECT_EQ(browser.Tree().Root(0).Title, "Music");
    EXPECT_EQ(browser.Tree().Root(1).FeedURL, "http://b");
    EXPECT_EQ(browser.Tree().Root(2).Title, "");
    EXPECT_TRUE(browser.Tree().Root(0).HasChildren());
    EXPECT_EQ(browser.Tree().RootIndex(&browser.Tree().Root(1)), 1);
    EXPECT_TRUE(tmp.Exists("Cache"));
}

TEST_F(DirectoryBrowserTest, NoListFileGivesNoRoots) {
    browser.Init(data);
    EXPECT_EQ(browser.Tree().RootCount(), 0u);
}

TEST_F(DirectoryBrowserTest, ExpandingARootFillsIt) {
    // The body holds one podcast and one folder that contains a podcast, giving two top-level
    // children and one nested child.
    server.ServeBody("/dir.opml",
                     "<opml><body>\n  <outline text=\"Pod\" xmlUrl=\"http://p\"/>\n"
                     "  <outline text=\"Folder\"><outline text=\"In\" xmlUrl=\"http://i\"/></outline>\n"
                     "</body></opml>");
    InitWith("Dir=" + server.Url("/dir.opml") + "\n");
    EXPECT_TRUE(browser.Tree().CanFetchMore(0));
    EXPECT_TRUE(browser.Tree().FetchMore(0));
    EXPECT_TRUE(browser.Tree().Busy());
    // While the root is loading, FetchMore still returns true but starts nothing, as the single
    // recorded request at the end shows.
    EXPECT_TRUE(browser.Tree().FetchMore(0)); // still loading: no second request
    EXPECT_EQ(TickUntilLoaded(), std::vector<std::size_t>{0});
    const DirectoryNode& root = browser.Tree().Root(0);
    EXPECT_EQ(browser.Tree().State(0), DirectoryTree::LoadState::Loaded);
    EXPECT_FALSE(browser.Tree().CanFetchMore(0));
    ASSERT_EQ(root.Children.size(), 2u);
    EXPECT_EQ(root.Children[0].Title, "Pod");
    // Parent pointers link each child to the node that holds it, at every depth.
    EXPECT_EQ(root.Children[0].Parent, &root);
    EXPECT_EQ(root.Children[1].Children.at(0).Parent, &root.Children[1]);
    EXPECT_FALSE(browser.Tree().FetchMore(0));
    EXPECT_EQ(Requests("/dir.opml"), 1u);
}

TEST_F(DirectoryBrowserTest, FailedDirectoryHasNoChildrenAndIsNotAskedAgain) {
    // The OPML is cut off, so parsing fails even though the server answered with success.
    server.ServeBody("/bad.opml", "<opml><body><outline text=\"x\">");
    InitWith("Missing=" + server.Url("/status/404") + "\nBad=" + server.Url("/bad.opml") + "\n");
    test::CapturedLog log;
    browser.Tree().FetchMore(0);
    browser.Tree().FetchMore(1);
    const auto loaded = TickUntilLoaded();
    EXPECT_EQ(loaded.size(), 2u);
    // Both the 404 root and the malformed one end as Failed, with no children and no further
    // fetching. The extra tick afterwards must not resend either request, and each failure writes
    // one log line.
    for (std::size_t i : {0u, 1u}) {
        EXPECT_EQ(browser.Tree().State(i), DirectoryTree::LoadState::Failed);
        EXPECT_TRUE(browser.Tree().Root(i).Children.empty());
        EXPECT_FALSE(browser.Tree().CanFetchMore(i));
        EXPECT_FALSE(browser.Tree().FetchMore(i));
    }
    browser.Tick();
    EXPECT_EQ(Requests("/status/404"), 1u);
    EXPECT_EQ(Requests("/bad.opml"), 1u);
    EXPECT_EQ(log.Lines().size(), 2u);
}

TEST_F(DirectoryBrowserTest, OversizedDirectoryFails) {
    // The body of about 5000 bytes exceeds the 1000-byte cap set after Init, so the load fails
    // even though the OPML is well-formed.
    server.ServeBody("/big.opml", "<opml><body>" + std::string(5000, ' ') + "</body></opml>");
    InitWith("Big=" + server.Url("/big.opml") + "\n");
    browser.Tree().SetSizeCap(1000);
    browser.Tree().FetchMore(0);
    TickUntilLoaded();
    EXPECT_EQ(browser.Tree().State(0), DirectoryTree::LoadState::Failed);
}

// The cache name is the data path, then "Cache/", then the uppercase MD5 hex of the URL, then
// ".xml". IsCached only checks that this file exists.
TEST_F(DirectoryBrowserTest, CacheNames) {
    browser.Init(data);
    EXPECT_EQ(MD5Hex("abc"), "900150983CD24FB0D6963F7D28E17F72");
    EXPECT_EQ(browser.Preview().CacheFileName("abc"), data + "Cache/900150983CD24FB0D6963F7D28E17F72.xml");
    EXPECT_FALSE(browser.Preview().IsCached("abc"));
    tmp.WriteFile("Cache/900150983CD24FB0D6963F7D28E17F72.xml", "x");
    EXPECT_TRUE(browser.Preview().IsCached("abc"));
}

TEST_F(DirectoryBrowserTest, FocusingTwiceDuringTheDownloadMakesOneRequest) {
    ServeHeldFeed("/feed.xml");
    browser.Init(data);
    const DirectoryNode pod = Podcast(server.Url("/feed.xml"));
    auto& preview = browser.Preview();
    // Focusing an uncached podcast clears the view and starts one download. The second focus
    // during that download adds none, and ticks return Keep while the response is held.
    EXPECT_EQ(preview.FocusChanged(&pod, true).kind, Kind::Clear);
    EXPECT_TRUE(preview.CanSubscribe());
    EXPECT_EQ(preview.FocusedURL(), pod.FeedURL);
    EXPECT_TRUE(preview.IsDownloading(pod.FeedURL));
    EXPECT_EQ(preview.FocusChanged(&pod, true).kind, Kind::Clear);
    EXPECT_EQ(preview.DownloadCount(), 1u);
    EXPECT_EQ(browser.Tick().preview.kind, Kind::Keep);
    release = true;
    const PreviewView shown = TickUntilIdle();
    ASSERT_EQ(shown.kind, Kind::Feed);
    EXPECT_EQ(shown.Feed.Title, "Show");
    ASSERT_EQ(shown.Feed.Episodes.size(), 1u);
    EXPECT_EQ(shown.Feed.Episodes[0].URL, "http://e/1.mp3");
    // The page name is the MD5 hex of the cache file path, the same naming ShowFeed uses for its
    // page.
    EXPECT_TRUE(tmp.Exists("Cache/" + MD5Hex(preview.CacheFileName(pod.FeedURL)) + ".htm"));
    EXPECT_EQ(Requests("/feed.xml"), 1u);

    // Cached now: a new focus shows it without a request.
    EXPECT_EQ(preview.FocusChanged(&pod, true).kind, Kind::Feed);
    EXPECT_EQ(Requests("/feed.xml"), 1u);
}

// Moving focus to a folder clears the view and the subscribe address. The held download still
// finishes and is cached, but it changes no view because its podcast is no longer focused.
TEST_F(DirectoryBrowserTest, MovingToAFolderBeforeCompletionLeavesThePreviewEmpty) {
    ServeHeldFeed("/feed.xml");
    browser.Init(data);
    const DirectoryNode pod = Podcast(server.Url("/feed.xml"));
    DirectoryNode folder;
    folder.Kind = DirectoryNodeKind::Folder;
    folder.Children.push_back(Podcast("http://x"));
    auto& preview = browser.Preview();
    preview.FocusChanged(&pod, true);
    EXPECT_EQ(preview.FocusChanged(&folder, true).kind, Kind::Clear);
    EXPECT_FALSE(preview.CanSubscribe());
    EXPECT_EQ(preview.FocusedURL(), "");
    release = true;
    EXPECT_EQ(TickUntilIdle().kind, Kind::Keep);
    EXPECT_TRUE(preview.IsCached(pod.FeedURL));
}

TEST_F(DirectoryBrowserTest, FocusRules) {
    browser.Init(data);
    auto& preview = browser.Preview();
    const DirectoryNode pod = Podcast("http://127.0.0.1:1/never", "http://info");
    DirectoryNode leaf;
    leaf.Kind = DirectoryNodeKind::Leaf;
    DirectoryNode emptyFeed = Podcast("");

    // A podcast with an info address shows the Info view with no download and can still be
    // subscribed to.
    EXPECT_EQ(preview.FocusChanged(&pod, true).kind, Kind::Info);
    EXPECT_TRUE(preview.CanSubscribe());
    // No node: nothing subscribable, the preview keeps what it shows.
    EXPECT_EQ(preview.FocusChanged(nullptr, true).kind, Kind::Keep);
    EXPECT_FALSE(preview.CanSubscribe());
    // Both a leaf and a podcast with an empty feed address clear the view and cannot be subscribed
    // to.
    EXPECT_EQ(preview.FocusChanged(&leaf, true).kind, Kind::Clear);
    EXPECT_EQ(preview.FocusChanged(&emptyFeed, true).kind, Kind::Clear);
    EXPECT_FALSE(preview.CanSubscribe());
    // Several nodes selected.
    EXPECT_EQ(preview.FocusChanged(&pod, false).kind, Kind::Clear);
    EXPECT_FALSE(preview.CanSubscribe());
    EXPECT_EQ(preview.FocusedURL(), "");
    // A root is never a podcast to subscribe to.
    InitWith("Dir=http://127.0.0.1:1/dir\n");
    EXPECT_EQ(browser.Preview().FocusChanged(&browser.Tree().Root(0), true).kind, Kind::Clear);
    EXPECT_EQ(browser.Preview().DownloadCount(), 0u);
}

// The info address takes precedence over the cache. Even after a cache file is written, focus
// gives Info and the server sees no request at all.
TEST_F(DirectoryBrowserTest, InfoURLMakesNoRequestEvenWhenCached) {
    server.ServeBody("/feed.xml", kFeed);
    browser.Init(data);
    auto& preview = browser.Preview();
    const DirectoryNode pod = Podcast(server.Url("/feed.xml"), "http://info/page");
    const PreviewView first = preview.FocusChanged(&pod, true);
    EXPECT_EQ(first.kind, Kind::Info);
    EXPECT_EQ(first.InfoURL, "http://info/page");
    tmp.WriteFile("Cache/" + MD5Hex(pod.FeedURL) + ".xml", kFeed);
    EXPECT_EQ(preview.FocusChanged(&pod, true).kind, Kind::Info);
    EXPECT_EQ(preview.DownloadCount(), 0u);
    EXPECT_EQ(server.RequestCount(), 0u);
}

TEST_F(DirectoryBrowserTest, CachedPodcastMakesNoRequest) {
    server.ServeBody("/feed.xml", kFeed);
    browser.Init(data);
    const DirectoryNode pod = Podcast(server.Url("/feed.xml"));
    // With the cache file already present, focus returns the Feed view built from it at once, with
    // no download.
    tmp.WriteFile("Cache/" + MD5Hex(pod.FeedURL) + ".xml", kFeed);
    const PreviewView view = browser.Preview().FocusChanged(&pod, true);
    EXPECT_EQ(view.kind, Kind::Feed);
    EXPECT_EQ(view.Feed.Episodes.size(), 1u);
    EXPECT_EQ(server.RequestCount(), 0u);
}

TEST_F(DirectoryBrowserTest, FailedCopyIsAskedOnceWhileFocusedAndAgainAfterARefocus) {
    browser.Init(data);
    auto& preview = browser.Preview();
    const DirectoryNode pod = Podcast(server.Url("/status/404"));
    // After the 404 the view goes from Clear to Keep. Further ticks while focus stays do not
    // retry, and no partial file is left in Cache.
    EXPECT_EQ(preview.FocusChanged(&pod, true).kind, Kind::Clear);
    EXPECT_EQ(TickUntilIdle().kind, Kind::Keep);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(browser.Tick().preview.kind, Kind::Keep);
    EXPECT_EQ(preview.DownloadCount(), 0u);
    EXPECT_EQ(Requests("/status/404"), 1u);
    EXPECT_FALSE(preview.IsCached(pod.FeedURL));
    EXPECT_EQ(tmp.List("Cache"), std::vector<std::string>{}); // no partial file

    // A fresh focus on the same podcast is what allows a second request.
    EXPECT_EQ(preview.FocusChanged(&pod, true).kind, Kind::Clear);
    TickUntilIdle();
    browser.Tick();
    EXPECT_EQ(Requests("/status/404"), 2u);
}

TEST_F(DirectoryBrowserTest, MalformedCopyIsLoggedOnceAndDeleted) {
    // A 200 response with HTML fails to parse. The view is cleared, one line is logged, the
    // downloaded file is removed and no retry follows.
    server.ServeBody("/feed.xml", "<html><body>Oops, an error page sent with 200");
    browser.Init(data);
    auto& preview = browser.Preview();
    const DirectoryNode pod = Podcast(server.Url("/feed.xml"));
    test::CapturedLog log;
    preview.FocusChanged(&pod, true);
    EXPECT_EQ(TickUntilIdle().kind, Kind::Clear);
    EXPECT_EQ(log.Lines().size(), 1u);
    EXPECT_FALSE(preview.IsCached(pod.FeedURL));
    EXPECT_EQ(tmp.List("Cache"), std::vector<std::string>{});
    EXPECT_EQ(Requests("/feed.xml"), 1u);
}

TEST_F(DirectoryBrowserTest, ShutDownWithAStalledRouteEndsWithinItsBound) {
    server.ServeBody("/dir.opml", "<opml><body/></opml>");
    // Both the directory fetch and the feed download go to stall routes, so each has a live
    // transfer when ShutDown is called.
    InitWith("Stalled=" + server.Url("/stall/10") + "\n");
    browser.Tree().FetchMore(0);
    const DirectoryNode pod = Podcast(server.Url("/stall/20"));
    browser.Preview().FocusChanged(&pod, true);
    ASSERT_TRUE(
        test::WaitUntil([&] { return Requests("/stall/10") == 1 && Requests("/stall/20") == 1; }, 10s));
    EXPECT_TRUE(browser.ShutDown(2s)); // every transfer ended within the bound
    EXPECT_TRUE(browser.IsShutDown());
    EXPECT_EQ(browser.Preview().DownloadCount(), 0u);
    // A second ShutDown still returns true, and Tick after shutdown reports no loaded roots.
    EXPECT_TRUE(browser.ShutDown(2s));
    EXPECT_TRUE(browser.Tick().loadedRoots.empty());
    // Nothing starts after the shutdown.
    const DirectoryNode late = Podcast(server.Url("/feed-after-shutdown.xml"));
    browser.Preview().FocusChanged(&late, true);
    EXPECT_EQ(browser.Preview().DownloadCount(), 0u);
    EXPECT_EQ(tmp.List("Cache"), std::vector<std::string>{});
}

} // namespace
} // namespace lumen
