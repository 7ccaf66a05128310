#pragma once
// Waiting for and looking into the embedded browser of a WebPageView.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QEventLoop>
#include <QImage>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineView>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "controls/web_browser.h"
#include "controls/web_page_view.h"
#include "tests/support/loopback_http_server.h"

namespace lumen::test {

// A bound for the browser's answers, never a measure.
constexpr int kBrowserTimeoutMs = 30000;

// Processes events until cond holds; false when the bound passed first.
inline bool WaitFor(const std::function<bool()>& cond) {
    return QTest::qWaitFor(cond, kBrowserTimeoutMs);
}

inline QWebEngineView* EngineView(const WebPageView& pane) {
    return pane.Browser() ? qobject_cast<QWebEngineView*>(pane.Browser()->Widget()) : nullptr;
}

// Shows window (which holds pane) and waits until pane's page has loaded;
// the load's result.
inline bool ShowAndLoad(QWidget& window, const WebPageView& pane) {
    window.resize(640, 480);
    window.show();
    QWebEngineView* view = EngineView(pane);
    if (!view)
        return false;
    QSignalSpy loaded(view, &QWebEngineView::loadFinished);
    if (!loaded.wait(kBrowserTimeoutMs))
        return false;
    return loaded.takeFirst().at(0).toBool();
}

// Runs a script of ours in the page (our scripts run apart from the page's,
// which never run) and gives its result.
inline QVariant RunInPage(QWebEngineView& view, const QString& script) {
    QVariant result;
    QEventLoop loop;
    view.page()->runJavaScript(script, QWebEngineScript::ApplicationWorld, [&](const QVariant& v) {
        result = v;
        loop.quit();
    });
    QTimer::singleShot(kBrowserTimeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
    return result;
}

inline QString PageText(QWebEngineView& view) {
    QString text;
    QEventLoop loop;
    view.page()->toPlainText([&](const QString& t) {
        text = t;
        loop.quit();
    });
    QTimer::singleShot(kBrowserTimeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
    return text;
}

// A click of the mouse on the middle of the first element that the CSS
// selector picks, as the user makes it.
inline void ClickElement(QWebEngineView& view, const QString& selector) {
    const QVariantList box =
        RunInPage(view, "(function(){const r=document.querySelector('" + selector +
                            "').getBoundingClientRect();return [r.left+r.width/2,r.top+r.height/2];})()")
            .toList();
    ASSERT_EQ(box.size(), 2) << selector.toStdString();
    QWidget* target = view.focusProxy() ? view.focusProxy() : &view;
    QTest::mouseClick(target, Qt::LeftButton, {}, QPoint(box[0].toInt(), box[1].toInt()));
}

// A red PNG picture of 7 × 5 pixels.
inline std::string PngPicture() {
    QImage image(7, 5, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toStdString();
}

// The paths the server was asked for, in order.
inline std::vector<std::string> RequestedPaths(const LoopbackHttpServer& server) {
    std::vector<std::string> paths;
    for (const auto& r : server.Requests())
        paths.push_back(r.path);
    return paths;
}

// A page that asks, without a script, to go elsewhere at once: a refresh of
// the main frame to /away. Its frame refreshes itself to /frame-moved a
// second later, which tells that the main frame's moment has passed (and
// that this browser does refresh). The picture /pic.png is the page's own.
inline std::string RefreshingPage(const LoopbackHttpServer& server) {
    return "<meta http-equiv=\"refresh\" content=\"0;url=" + server.Url("/away") +
           "\"><p>The notes stay</p><img id=\"pic\" src=\"" + server.Url("/pic.png") + "\"><iframe src=\"" +
           server.Url("/frame.html") + "\"></iframe>";
}

// Serves what RefreshingPage asks for (the picture is the test's).
inline void ServeRefreshTargets(LoopbackHttpServer& server) {
    server.ServeBody("/away", "<p>Somewhere else</p>", "text/html");
    server.ServeBody("/frame.html",
                     "<meta http-equiv=\"refresh\" content=\"1;url=" + server.Url("/frame-moved") +
                         "\"><p>frame</p>",
                     "text/html");
    server.ServeBody("/frame-moved", "<p>frame moved</p>", "text/html");
}

inline bool Requested(const LoopbackHttpServer& server, const std::string& path) {
    const auto paths = RequestedPaths(server);
    return std::find(paths.begin(), paths.end(), path) != paths.end();
}

// The view shows a RefreshingPage: it stays where it is, its picture loaded,
// until its frame has moved on its own.
inline void ExpectPageStaysPut(QWebEngineView& view, const LoopbackHttpServer& server) {
    const QUrl page = view.url();
    ASSERT_TRUE(WaitFor([&] { return Requested(server, "/frame-moved") || Requested(server, "/away"); }));
    EXPECT_FALSE(Requested(server, "/away")) << ::testing::PrintToString(RequestedPaths(server));
    EXPECT_EQ(view.url(), page);
    EXPECT_TRUE(PageText(view).contains("The notes stay"));
    EXPECT_EQ(RunInPage(view, "document.getElementById('pic').naturalWidth").toInt(), 7);
}

// The regular files below folder (none when it does not exist).
inline std::vector<std::string> FilesBelow(const std::string& folder) {
    std::vector<std::string> files;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
        if (it->is_regular_file())
            files.push_back(it->path().string());
    return files;
}

} // namespace lumen::test
