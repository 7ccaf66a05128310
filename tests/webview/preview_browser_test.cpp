/*
 * Tests the directory's preview frame with the real browser: a cached feed copy shown as the
 * channel page, a summary that asks for a refresh, and an information address. Each test gets a
 * fresh TPreviewPodcastFrame, settings under the temporary folder, and a loopback server that
 * serves the channel picture. The RecordingWebOpener member collects the addresses handed to the
 * desktop's browser. ShowAndLoad shows the frame, so its browser is made, and waits for the page.
 * Scripts run in the page and the server's request log then decide each check.
 */
#include <gtest/gtest.h>

#include <memory>

#include "controls/web_page_view.h"
#include "core/nw_utils.h"
#include "engine/directory/channel_page.h"
#include "engine/settings_dm.h"
#include "tests/core/gui/qt_app.h"
#include "tests/support/loopback_http_server.h"
#include "tests/support/recording_web_opener.h"
#include "tests/support/temp_dir.h"
#include "tests/webview/browser_fixture.h"
#include "ui/directory/preview_podcast_frame.h"
#include "ui/trees/episodes_model.h"

namespace lumen {
namespace {

using test::EngineView;
using test::PageText;
using test::RunInPage;
using test::ShowAndLoad;

class PreviewBrowserTest : public test::TempDirTest {
protected:
    void SetUp() override {
        test::TestApp();
        IsolateEnvironment();
        settings = std::make_unique<TSettingsDM>(tmp / "data");
        server.ServeBody("/art.png", test::PngPicture(), "image/png");
        // Both parents are null, so the test owns the frame through the unique_ptr alone.
        frame = std::make_unique<TPreviewPodcastFrame>(nullptr, nullptr);
    }
    // The frame and its browser go first, while the server and the temporary folder are still
    // there.
    void TearDown() override { frame.reset(); }

    // A copy of a feed in the cache, as the directory downloads it.
    PreviewFeed CachedFeed() {
        // The title is entity-escaped, so the page must show the ampersand and angle brackets as
        // text. The summary is escaped markup, so the page shows its words without the tags.
        const std::string copy = tmp.WriteFile(
            "cache/copy.xml",
            "<?xml version=\"1.0\"?><rss version=\"2.0\" "
            "xmlns:itunes=\"http://www.itunes.com/dtds/podcast-1.0.dtd\">"
            "<channel><title>Show &amp; Tell &lt;live&gt;</title><link>http://show.example/</link>"
            "<itunes:image href=\"" +
                server.Url("/art.png") +
                "\"/><itunes:summary>&lt;p&gt;About the &lt;b&gt;show&lt;/b&gt;&lt;/p&gt;</itunes:summary>"
                "<item><title>E1</title><enclosure url=\"http://e/1.mp3\" length=\"10\"/></item>"
                "</channel></rss>");
        return ShowFeed(copy, tmp / "cache/");
    }

    std::unique_ptr<TSettingsDM> settings;
    test::LoopbackHttpServer server;
    test::RecordingWebOpener webOpener;
    std::unique_ptr<TPreviewPodcastFrame> frame;
};

TEST_F(PreviewBrowserTest, TheChannelPageShowsTheChannelPicture) {
    frame->ShowFeed(CachedFeed());
    // No browser exists while the frame is hidden. ShowAndLoad is what makes it.
    EXPECT_EQ(frame->WB()->Browser(), nullptr); // until the sheet shows
    ASSERT_TRUE(ShowAndLoad(*frame, *frame->WB()));
    QWebEngineView& view = *EngineView(*frame->WB());

    // The page is built locally, so the channel picture is the only thing fetched from the server.
    EXPECT_EQ(test::RequestedPaths(server), std::vector<std::string>{"/art.png"});
    EXPECT_EQ(RunInPage(view, "document.images[0].naturalWidth").toInt(), 7);
    const QString text = PageText(view);
    EXPECT_TRUE(text.contains("Show & Tell <live>")) << text.toStdString();
    EXPECT_TRUE(text.contains("About the show")) << text.toStdString();
    EXPECT_EQ(frame->Episodes()->rowCount(), 1);

    // The channel's link opens in the desktop's browser.
    test::ClickElement(view, "a");
    // The click reaches the opener asynchronously, so the test waits for it.
    ASSERT_TRUE(test::WaitFor([&] { return !webOpener.opened.empty(); }));
    EXPECT_EQ(webOpener.opened, std::vector<std::string>{"http://show.example/"});

    // The spy is set before ClearPreview, so the load that it starts cannot be missed.
    QSignalSpy loaded(&view, &QWebEngineView::loadFinished);
    frame->ClearPreview();
    ASSERT_TRUE(loaded.wait(test::kBrowserTimeoutMs));
    EXPECT_EQ(PageText(view), "");
}

// The channel's summary is the feed's text: a refresh in it moves nothing.
TEST_F(PreviewBrowserTest, ARefreshInTheChannelSummaryLeavesThePageWhereItIs) {
    test::ServeRefreshTargets(server);
    server.ServeBody("/pic.png", test::PngPicture(), "image/png");
    const std::string copy = tmp.WriteFile(
        "cache/refresh.xml",
        "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>Show</title><description>" +
            XMLEscape(test::RefreshingPage(server)) + "</description></channel></rss>");
    frame->ShowFeed(ShowFeed(copy, tmp / "cache/"));
    ASSERT_TRUE(ShowAndLoad(*frame, *frame->WB()));
    test::ExpectPageStaysPut(*EngineView(*frame->WB()), server);
}

TEST_F(PreviewBrowserTest, AnInformationAddressShowsThatPage) {
    server.ServeBody("/info.html", "<html><body><p>All about the show</p></body></html>", "text/html");
    frame->ShowInfo(server.Url("/info.html"));
    ASSERT_TRUE(ShowAndLoad(*frame, *frame->WB()));
    QWebEngineView& view = *EngineView(*frame->WB());
    EXPECT_EQ(view.url(), QUrl(QString::fromStdString(server.Url("/info.html"))));
    EXPECT_TRUE(PageText(view).contains("All about the show"));
    // An information page carries no episodes, so the list stays empty.
    EXPECT_EQ(frame->Episodes()->rowCount(), 0);

    // Any other address is only named.
    QSignalSpy loaded(&view, &QWebEngineView::loadFinished);
    // An address that is not on the web loads nothing. The page only shows the address as text,
    // under the program's own scheme.
    frame->ShowInfo("file:///etc/passwd");
    ASSERT_TRUE(loaded.wait(test::kBrowserTimeoutMs));
    EXPECT_EQ(PageText(view).trimmed(), "file:///etc/passwd");
    EXPECT_EQ(view.url().scheme(), "lumenvale-page");
}

} // namespace
} // namespace lumen
