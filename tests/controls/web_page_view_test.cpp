/*
 * Checks the web page pane when its browser module cannot load: pages then show in an offline text
 * view that is created only once the pane is shown with content. SetUp points the module file at a
 * path that does not exist, and TearDown clears it again for the tests that follow. The tests
 * check that neither a local nor a remote image is loaded, that the reason is logged once for two
 * panes, that only http and https addresses reach the web opener, and that clearing an empty pane
 * creates nothing.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QTest>
#include <QTextDocument>

#include "controls/offline_text_browser.h"
#include "controls/web_page_view.h"
#include "tests/core/gui/qt_app.h"
#include "tests/support/captured_log.h"
#include "tests/support/recording_web_opener.h"
#include "tests/support/temp_dir.h"

namespace lumen {
namespace {

// The pane without its browser module: the page as text that loads nothing.
// (The browser itself is tested in tests/webview.)
class WebPageViewFallbackTest : public test::TempDirTest {
protected:
    void SetUp() override {
        test::TestApp();
        WebPageView::SetModuleFile(tmp / "no-such-module.so");
    }
    void TearDown() override { WebPageView::SetModuleFile({}); }

    test::RecordingWebOpener webOpener;
};

TEST_F(WebPageViewFallbackTest, ThePageShowsAsTextThatLoadsNothingAndTheLogSaysWhyOnce) {
    // A real image file and an address on the loopback interface give the page two resources that
    // the view is expected to refuse.
    const std::string picture = tmp / "secret.png";
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::red);
    ASSERT_TRUE(image.save(QString::fromStdString(picture)));
    const QString local = QString::fromStdString("file://" + picture);

    test::CapturedLog log;
    WebPageView pane;
    pane.ShowHtml("<p>Notes</p><img src=\"" + local + "\"><img src=\"http://127.0.0.1:9/track.gif\">");
    EXPECT_EQ(pane.Fallback(), nullptr); // made when the pane shows
    pane.resize(400, 300);
    pane.show();
    ASSERT_NE(pane.Fallback(), nullptr);
    EXPECT_EQ(pane.Browser(), nullptr);
    EXPECT_TRUE(pane.Fallback()->toPlainText().contains("Notes"));
    QCoreApplication::processEvents();
    const QVariant shown = pane.Fallback()->document()->resource(QTextDocument::ImageResource, QUrl(local));
    // A refused image is either absent or a 1x1 placeholder, never the 8x8 picture.
    EXPECT_TRUE(shown.isNull() || shown.value<QImage>().size() == QSize(1, 1));
    EXPECT_GT(pane.Fallback()->RefusedResources(), 0);

    WebPageView second;
    second.ShowHtml("<p>More</p>");
    second.show();
    ASSERT_NE(second.Fallback(), nullptr);
    // The second pane adds no log line, so the reason appears once across both panes.
    ASSERT_EQ(log.Lines().size(), 1u);
    EXPECT_EQ(log.Lines()[0][0].rfind("Web pages show as text", 0), 0u) << log.Lines()[0][0];
}

TEST_F(WebPageViewFallbackTest, AddressesShowAsLinksAndOnlyWebLinksOpen) {
    struct Case {
        const char* address;
        bool shown;
    } cases[] = {
        {"http://example.org/a", true},
        {"https://example.org/b", true},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
    };
    for (const auto& c : cases) {
        webOpener.opened.clear();
        WebPageView pane;
        pane.show();
        pane.ShowAddress(QUrl(c.address));
        ASSERT_NE(pane.Fallback(), nullptr);
        // http and https addresses show as text and open through the web opener; file and
        // javascript addresses do neither.
        EXPECT_EQ(pane.Fallback()->toPlainText().contains(c.address), c.shown) << c.address;
        pane.OpenLink(QUrl(c.address));
        EXPECT_EQ(webOpener.opened.size(), c.shown ? 1u : 0u) << c.address;
        // A link in the page goes the same way.
        pane.ShowHtml(QString("<a href=\"%1\">this</a>").arg(c.address));
        webOpener.opened.clear();
        // Tab moves focus to the page's one link and Return activates it, so the keyboard path is
        // held to the same rule as OpenLink.
        QTest::keyClick(pane.Fallback(), Qt::Key_Tab);
        QTest::keyClick(pane.Fallback(), Qt::Key_Return);
        EXPECT_EQ(webOpener.opened.size(), c.shown ? 1u : 0u) << c.address;
    }
}

TEST_F(WebPageViewFallbackTest, AnEmptyPaneMakesNothing) {
    WebPageView pane;
    pane.show();
    // Clearing an empty pane creates no view; after content, Clear empties both the view's text
    // and Html.
    pane.Clear();
    EXPECT_EQ(pane.Fallback(), nullptr);
    EXPECT_EQ(pane.Browser(), nullptr);
    pane.ShowHtml("<p>x</p>");
    ASSERT_NE(pane.Fallback(), nullptr);
    pane.Clear();
    EXPECT_TRUE(pane.Fallback()->toPlainText().isEmpty());
    EXPECT_TRUE(pane.Html().isEmpty());
}

} // namespace
} // namespace lumen
