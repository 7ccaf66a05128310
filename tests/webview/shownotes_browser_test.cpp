/*
 * Tests the show-notes window's browser on TViewShownotesForm alone. It checks when the browser
 * process starts, and how markup notes, titles and notes that are an address are shown. It also
 * checks that refreshes, page scripts and local files get nowhere, that clicked links go to the
 * RecordingWebOpener, and that views share one off-the-record profile. Each test hands an item to
 * ShowNotes, then ShowAndLoad shows the form and waits for the page. Scripts run in the page and
 * the loopback server's request log then decide. Helpers list this process's children from /proc
 * and build notes whose scripts would call /beacon.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QWebEngineProfile>

#include <dirent.h>
#include <unistd.h>

#include <fstream>

#include "controls/web_page_view.h"
#include "engine/rss.h"
#include "tests/core/gui/qt_app.h"
#include "tests/support/loopback_http_server.h"
#include "tests/support/recording_web_opener.h"
#include "tests/support/temp_dir.h"
#include "tests/webview/browser_fixture.h"
#include "ui/dialogs/view_shownotes_form.h"

namespace lumen {
namespace {

using test::EngineView;
using test::PageText;
using test::RunInPage;
using test::ShowAndLoad;

// Only the title and description are set. The description holds either markup or an address.
TRSSItem Item(const std::string& title, const std::string& description) {
    TRSSItem item;
    item.Title = title;
    item.Description = description;
    return item;
}

// Names of the processes whose parent is this one.
std::vector<std::string> ChildProcessNames() {
    std::vector<std::string> names;
    DIR* proc = ::opendir("/proc");
    // Without /proc the list is empty, which the first test reads as no children.
    if (!proc)
        return names;
    while (const dirent* e = ::readdir(proc)) {
        // Entries that are not processes have no stat file, so getline fails and they are skipped.
        std::ifstream stat(std::string("/proc/") + e->d_name + "/stat");
        std::string text;
        if (!std::getline(stat, text))
            continue;
        // pid (comm) state ppid ...
        const auto open = text.find('('), close = text.rfind(')');
        if (open == std::string::npos || close == std::string::npos)
            continue;
        int ppid = 0;
        char state = 0;
        // After ')' come the state letter and the parent pid. For example, "812 (QtWebEngineProc)
        // S 700 ..." counts when getpid() is 700. The kernel cuts names to 15 characters, which
        // "QtWebEngineProc" fits.
        if (std::sscanf(text.c_str() + close + 1, " %c %d", &state, &ppid) == 2 && ppid == ::getpid())
            names.push_back(text.substr(open + 1, close - open - 1));
    }
    ::closedir(proc);
    return names;
}

class ShownotesBrowserTest : public test::TempDirTest {
protected:
    void SetUp() override {
        test::TestApp();
        IsolateEnvironment();
        server.ServeBody("/pic.png", test::PngPicture(), "image/png");
    }

    test::LoopbackHttpServer server;
    test::RecordingWebOpener webOpener;
};

TEST_F(ShownotesBrowserTest, TheBrowserStartsOnlyWhenANotesWindowOpens) {
    // ctest runs each test in a process of its own.
    if (!ChildProcessNames().empty())
        GTEST_SKIP() << "an earlier test of this process started the browser";
    TViewShownotesForm form(nullptr);
    form.ShowNotes(Item("T", "<p>Notes</p>"));
    EXPECT_EQ(form.WB()->Browser(), nullptr);
    // ShowNotes alone makes neither a view nor a child process.
    EXPECT_TRUE(ChildProcessNames().empty());

    ASSERT_TRUE(ShowAndLoad(form, *form.WB()));
    const auto children = ChildProcessNames();
    // Showing the form starts the browser's helper process as a child of this one.
    EXPECT_NE(std::find(children.begin(), children.end(), "QtWebEngineProc"), children.end());
}

TEST_F(ShownotesBrowserTest, APictureInTheNotesLoadsAndTheTitleStaysText) {
    TViewShownotesForm form(nullptr);
    form.ShowNotes(
        Item("Ep <b>1</b> & Καλημέρα",
             "<p>Notes with a picture, Γειά σου</p><img id=\"pic\" src=\"" + server.Url("/pic.png") + "\">"));
    ASSERT_TRUE(ShowAndLoad(form, *form.WB()));
    QWebEngineView& view = *EngineView(*form.WB());

    EXPECT_EQ(test::RequestedPaths(server), std::vector<std::string>{"/pic.png"});
    EXPECT_EQ(RunInPage(view, "document.getElementById('pic').naturalWidth").toInt(), 7);
    EXPECT_TRUE(PageText(view).contains(QString::fromUtf8("Notes with a picture, Γειά σου")));
    // The window title is the item's title exactly, with its tags and Greek text kept as text.
    EXPECT_EQ(view.title(), QString::fromUtf8("Ep <b>1</b> & Καλημέρα"));
}

TEST_F(ShownotesBrowserTest, NotesThatAreAnAddressShowThatPage) {
    server.ServeBody("/notes.html",
                     "<html><head><title>Remote notes</title></head><body><p>From the show's site</p>"
                     "<img src=\"/pic.png\"></body></html>",
                     "text/html");
    TViewShownotesForm form(nullptr);
    form.ShowNotes(Item("T", server.Url("/notes.html")));
    ASSERT_TRUE(ShowAndLoad(form, *form.WB()));
    QWebEngineView& view = *EngineView(*form.WB());

    EXPECT_EQ(view.url(), QUrl(QString::fromStdString(server.Url("/notes.html"))));
    EXPECT_TRUE(PageText(view).contains("From the show's site"));
    // The picture's relative address resolves against the notes page, so both requests reach this
    // server.
    EXPECT_EQ(test::RequestedPaths(server), (std::vector<std::string>{"/notes.html", "/pic.png"}));
    EXPECT_TRUE(webOpener.opened.empty()); // shown, not handed to the desktop
}

// A page never moves the notes window on its own: it shows what the program
// gave it until the window closes or a click opens the desktop's browser.
TEST_F(ShownotesBrowserTest, ARefreshInTheNotesLeavesThemWhereTheyAre) {
    test::ServeRefreshTargets(server);
    TViewShownotesForm form(nullptr);
    form.ShowNotes(Item("T", test::RefreshingPage(server)));
    ASSERT_TRUE(ShowAndLoad(form, *form.WB()));
    test::ExpectPageStaysPut(*EngineView(*form.WB()), server);
}

// Notes that are an address: the server may send the program's request on,
// the page it sends may not.
TEST_F(ShownotesBrowserTest, NotesAtAnAddressFollowTheServerButNotThePage) {
    test::ServeRefreshTargets(server);
    server.ServeBody("/notes.html", "<html><body>" + test::RefreshingPage(server) + "</body></html>",
                     "text/html");
    TViewShownotesForm form(nullptr);
    form.ShowNotes(Item("T", server.Url("/redirect?to=" + server.Url("/notes.html"))));
    ASSERT_TRUE(ShowAndLoad(form, *form.WB()));
    QWebEngineView& view = *EngineView(*form.WB());
    // The view ends on the redirect's target, so the server's redirect was followed.
    EXPECT_EQ(view.url(), QUrl(QString::fromStdString(server.Url("/notes.html"))));
    test::ExpectPageStaysPut(view, server);
}

// Each of these would call the server's /beacon if a script of the page ran.
const char* const kHostileNotes = R"(
<script>new Image().src = "BEACON/script";</script>
<img src="missing.png" onerror="new Image().src = 'BEACON/onerror'">
<svg onload="new Image().src = 'BEACON/svg'"></svg>
<iframe src="javascript:new Image().src = 'BEACON/iframe'"></iframe>
<body onload="new Image().src = 'BEACON/onload'">
<p>Harmless text</p>
<img id="last" src="LAST">
)";

// Fills in the placeholders, so every script's request would start with the server's /beacon path.
std::string HostileNotes(const test::LoopbackHttpServer& server) {
    QString html = QString::fromUtf8(kHostileNotes);
    html.replace("BEACON", QString::fromStdString(server.Url("/beacon")));
    html.replace("LAST", QString::fromStdString(server.Url("/pic.png")));
    return html.toStdString();
}

// rfind with position 0 is a prefix test, so "/beacon/svg" and the other paths all count.
bool BeaconCalled(const test::LoopbackHttpServer& server) {
    for (const auto& path : test::RequestedPaths(server))
        if (path.rfind("/beacon", 0) == 0)
            return true;
    return false;
}

TEST_F(ShownotesBrowserTest, AHostileNoteRunsNoScript) {
    // The same notes in a browser that runs scripts do call it.
    {
        // This is a control: a plain view with its own profile runs the same markup, and the
        // beacon must then be called. That shows the markup does fire when scripts are allowed.
        QWebEngineProfile profile;
        QWebEngineView plain;
        plain.setPage(new QWebEnginePage(&profile, &plain));
        QSignalSpy loaded(&plain, &QWebEngineView::loadFinished);
        plain.setHtml(QString::fromStdString(HostileNotes(server)));
        ASSERT_TRUE(loaded.wait(test::kBrowserTimeoutMs));
        ASSERT_TRUE(test::WaitFor([&] { return BeaconCalled(server); }));
    }
    // A second server keeps the control's beacon requests out of the check below.
    test::LoopbackHttpServer quiet;
    quiet.ServeBody("/pic.png", test::PngPicture(), "image/png");
    TViewShownotesForm form(nullptr);
    form.ShowNotes(Item("T", HostileNotes(quiet)));
    ASSERT_TRUE(ShowAndLoad(form, *form.WB()));
    QWebEngineView& view = *EngineView(*form.WB());
    EXPECT_TRUE(PageText(view).contains("Harmless text"));
    // The last picture came in after everything above it had its chance.
    EXPECT_EQ(RunInPage(view, "document.getElementById('last').naturalWidth").toInt(), 7);
    // On failure the message prints every path the quiet server saw.
    EXPECT_FALSE(BeaconCalled(quiet)) << ::testing::PrintToString(test::RequestedPaths(quiet));
}

TEST_F(ShownotesBrowserTest, LocalFilesAreRefused) {
    const std::string picture = tmp / "secret.png";
    // A real, decodable picture is written, so a zero width below can only mean the file was
    // refused.
    ASSERT_TRUE(QImage::fromData(QByteArray::fromStdString(test::PngPicture()))
                    .save(QString::fromStdString(picture)));
    const std::string text = tmp.WriteFile("secret.txt", "TOP SECRET");
    TViewShownotesForm form(nullptr);
    form.ShowNotes(
        Item("T", "<img id=\"local\" src=\"file://" + picture + "\"><iframe id=\"frame\" src=\"file://" +
                      text + "\"></iframe><p><a id=\"link\" href=\"file://" + text +
                      "\">a local file</a> <a id=\"web\" href=\"http://example.invalid/\">web</a></p>"));
    ASSERT_TRUE(ShowAndLoad(form, *form.WB()));
    QWebEngineView& view = *EngineView(*form.WB());
    const QUrl page = view.url();

    // naturalWidth stays 0 until an image has loaded.
    EXPECT_EQ(RunInPage(view, "document.getElementById('local').naturalWidth").toInt(), 0);
    // A frame that had loaded the file would be another origin's, closed to us.
    EXPECT_EQ(RunInPage(view, "(d => d ? d.documentElement.innerText : 'loaded')"
                              "(document.getElementById('frame').contentDocument)")
                  .toString(),
              "");
    // The file link is clicked first. Had it been passed on, it would come before the web address
    // in the opener's list.
    test::ClickElement(view, "#link");
    test::ClickElement(view, "#web");
    ASSERT_TRUE(test::WaitFor([&] { return !webOpener.opened.empty(); }));
    EXPECT_EQ(webOpener.opened, std::vector<std::string>{"http://example.invalid/"});
    // Neither click navigated the view itself.
    EXPECT_EQ(view.url(), page);

    // Nor is a local page shown when asked for by its address.
    QSignalSpy loaded(&view, &QWebEngineView::loadFinished);
    // Asking for a local file by address leaves the view on about:blank.
    form.WB()->ShowAddress(QUrl::fromLocalFile(QString::fromStdString(text)));
    ASSERT_TRUE(loaded.wait(test::kBrowserTimeoutMs));
    EXPECT_EQ(view.url(), QUrl("about:blank"));
    EXPECT_FALSE(PageText(view).contains("TOP SECRET"));
}

TEST_F(ShownotesBrowserTest, ClickedLinksOpenInTheDesktopBrowser) {
    TViewShownotesForm form(nullptr);
    form.ShowNotes(
        Item("T", "<p><a id=\"here\" href=\"http://example.invalid/here\">here</a></p>"
                  "<p><a id=\"new\" target=\"_blank\" href=\"https://example.invalid/new\">new</a></p>"));
    ASSERT_TRUE(ShowAndLoad(form, *form.WB()));
    QWebEngineView& view = *EngineView(*form.WB());
    const QUrl page = view.url();

    test::ClickElement(view, "#here");
    // Each click is awaited before the next, so the list's order follows the clicks.
    ASSERT_TRUE(test::WaitFor([&] { return webOpener.opened.size() == 1; }));
    test::ClickElement(view, "#new");
    ASSERT_TRUE(test::WaitFor([&] { return webOpener.opened.size() == 2; }));
    EXPECT_EQ(webOpener.opened,
              (std::vector<std::string>{"http://example.invalid/here", "https://example.invalid/new"}));
    // Both links, one of them opening a new window, went to the desktop, and the view never left
    // its page.
    EXPECT_EQ(view.url(), page); // the notes stay
}

TEST_F(ShownotesBrowserTest, EveryViewSharesOneProfileThatKeepsNothingOnDisk) {
    // The cookie and cache headers ask to be kept for a day, so a profile that stored to disk
    // would leave files behind.
    server.Handle("/cookie.html", [](const httplib::Request&, httplib::Response& res) {
        res.set_header("Set-Cookie", "visit=1; Max-Age=86400");
        res.set_header("Cache-Control", "max-age=86400");
        res.set_content("<p>Cookie page</p>", "text/html");
    });
    // Two forms are made, to show that their views use the same profile object.
    TViewShownotesForm first(nullptr), second(nullptr);
    first.ShowNotes(Item("T", server.Url("/cookie.html")));
    second.ShowNotes(Item("T", "<img src=\"" + server.Url("/pic.png") + "\">"));
    ASSERT_TRUE(ShowAndLoad(first, *first.WB()));
    ASSERT_TRUE(ShowAndLoad(second, *second.WB()));
    QWebEngineProfile* profile = EngineView(*first.WB())->page()->profile();
    EXPECT_EQ(EngineView(*second.WB())->page()->profile(), profile);
    EXPECT_TRUE(profile->isOffTheRecord());
    // Nothing was written below the home folder under the temporary folder. On failure the found
    // paths are printed.
    EXPECT_TRUE(test::FilesBelow(tmp / "home").empty())
        << ::testing::PrintToString(test::FilesBelow(tmp / "home"));
}

} // namespace
} // namespace lumen
