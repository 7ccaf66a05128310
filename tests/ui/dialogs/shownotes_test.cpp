/*
 * Checks how an episode's shownotes become what the viewer shows. BuildShownotesPage wraps a title
 * and a description in a fixed UTF-8 HTML page with CR LF line ends. IsShownotesAddress decides
 * when a description is a web address rather than notes. TViewShownotesForm gives its browser
 * control either that page as HTML or the address as a URL, and ShowShownotes runs the form
 * through the modal runner. The last test sets whether the browser engine may run and points it at
 * a missing module, so the form falls back to a text view.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>

#include "controls/offline_text_browser.h"
#include "controls/web_page_view.h"
#include "engine/rss.h"
#include "tests/core/gui/qt_app.h"
#include "tests/support/scripted_dialog_runner.h"
#include "tests/support/temp_dir.h"
#include "ui/dialogs/shownotes_page.h"
#include "ui/dialogs/view_shownotes_form.h"

namespace lumen {
namespace {

// Every built page starts with this prefix. It declares utf-8 and stops right after <title>, so
// each expected string simply appends the title.
const std::string kHead = "<html>\r\n<head>\r\n<meta http-equiv=\"Content-Type\" content=\"text/html; "
                          "charset=utf-8\">\r\n<title>";

// Each case carries its name, which is printed when its comparison fails.
TEST(ShownotesPage, Table) {
    struct Case {
        const char* name;
        std::string title, description, expected;
    } cases[] = {
        {"an empty description: the title and an empty body", "Episode 1", "",
         kHead + "Episode 1</title>\r\n</head>\r\n<body>\r\n</body></html>\r\n"},
        {"CR, LF and CR LF all end lines with CR LF", "T", "a\rb\nc\r\nd\n\ne",
         kHead + "T</title>\r\n</head>\r\n<body>a\r\nb\r\nc\r\nd\r\n\r\ne\r\n</body></html>\r\n"},
        {"a title holding %title% is inserted once, not expanded", "%title% & %title%", "x",
         kHead + "%title% &amp; %title%</title>\r\n</head>\r\n<body>x\r\n</body></html>\r\n"},
        {"the title is text; the description stays markup, escaped entities included", "<b>Bold</b> \"q\"",
         "&lt;b&gt; is <i>markup</i>",
         kHead + "&lt;b&gt;Bold&lt;/b&gt; &quot;q&quot;</title>\r\n</head>\r\n<body>&lt;b&gt; is "
                 "<i>markup</i>\r\n</body></html>\r\n"},
        {"Greek text stays UTF-8", "Καλημέρα", "Γειά σου κόσμε",
         kHead + "Καλημέρα</title>\r\n</head>\r\n<body>Γειά σου κόσμε\r\n</body></html>\r\n"},
    };
    // Traced through case two: "a\rb\nc\r\nd\n\ne" gives a, b, c and d each ended by CR LF, then
    // an empty line from the second \n, then e with its own trailing CR LF.
    for (const auto& c : cases)
        EXPECT_EQ(BuildShownotesPage(c.title, c.description), c.expected) << c.name;
}

TEST(ShownotesPage, WhichDescriptionsAreAddresses) {
    struct Case {
        const char* description;
        bool address;
    } cases[] = {
        {"http://example.org/notes", true},   {"https://example.org/notes", true},
        {"HTTP://example.org/notes", false},  {"Https://example.org/notes", false},
        {" http://example.org", false},       {"http:/example.org", false},
        {"<p>http://example.org</p>", false}, {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsShownotesAddress(c.description), c.address) << c.description;
}

class ShownotesFormTest : public test::TempDirTest {
protected:
    void SetUp() override {
        test::TestApp();
        IsolateEnvironment();
    }

    // Only Title and Description are set; the other TRSSItem fields keep their defaults.
    static TRSSItem Item(const std::string& title, const std::string& description) {
        TRSSItem item;
        item.Title = title;
        item.Description = description;
        return item;
    }
};

// What the browser is given; the browser itself is tested in tests/webview.
TEST_F(ShownotesFormTest, NotesGoToTheBrowserAsAPageAndAddressesAsThemselves) {
    // In each case exactly one of html and address is expected to be set, and the other stays
    // empty.
    struct Case {
        const char* name;
        std::string description;
        QString html;
        QUrl address;
    } cases[] = {
        {"notes",
         "<p>Γειά <b>σου</b></p>",
         QString::fromStdString(BuildShownotesPage("Ep <1>", "<p>Γειά <b>σου</b></p>")),
         {}},
        {"an http address", "http://example.org/show/1", {}, QUrl("http://example.org/show/1")},
        {"an https address with a line break after it",
         "https://example.org/show/1\n",
         {},
         QUrl("https://example.org/show/1")},
        {"an address in capitals is notes",
         "HTTP://EXAMPLE.ORG/show",
         QString::fromStdString(BuildShownotesPage("Ep <1>", "HTTP://EXAMPLE.ORG/show")),
         {}},
    };
    for (const auto& c : cases) {
        TViewShownotesForm form(nullptr);
        // The object name is what the modal runner records as the dialog's name.
        EXPECT_EQ(form.objectName(), "ViewShownotesForm");
        EXPECT_EQ(form.windowTitle(), "Shownotes");
        form.ShowNotes(Item("Ep <1>", c.description));
        EXPECT_EQ(form.WB()->Html(), c.html) << c.name;
        EXPECT_EQ(form.WB()->Address(), c.address) << c.name;
        // Made when the window opens, not before.
        EXPECT_EQ(form.WB()->Browser(), nullptr);
        EXPECT_EQ(form.WB()->Fallback(), nullptr);
    }
    // Nothing was written for the page.
    EXPECT_TRUE(tmp.List("tmp").empty());
}

// The page is captured inside the modal callback, while the form still exists. Clicking Button1,
// captioned "&Close", must hide the dialog and end the single modal run.
TEST_F(ShownotesFormTest, ShowShownotesRunsTheViewModallyAndCloseEndsIt) {
    test::ScriptedDialogRunner dialogs;
    QString shown;
    dialogs.OnModal([&](QDialog& d) {
        auto& form = dynamic_cast<TViewShownotesForm&>(d);
        shown = form.WB()->Html();
        auto* close = form.findChild<QPushButton*>("Button1");
        ASSERT_NE(close, nullptr);
        EXPECT_EQ(close->text(), "&Close");
        close->click();
        EXPECT_FALSE(d.isVisible());
    });
    ShowShownotes(nullptr, Item("T", "The notes"));
    ASSERT_EQ(dialogs.Calls().size(), 1u);
    EXPECT_EQ(dialogs.Calls()[0].dialog, "ViewShownotesForm");
    EXPECT_TRUE(shown.contains("The notes"));
}

// Where the browser engine may not run (as root with its sandbox on) the
// window itself says why its page shows as text, in a line above the text.
TEST_F(ShownotesFormTest, AsRootTheWindowSaysWhyItsPageShowsAsText) {
    // With engineCanRun false the notice must be visible. With it true the notice stays hidden,
    // yet the missing module still forces the text fallback.
    struct Case {
        const char* name;
        bool engineCanRun;
        bool said;
    } cases[] = {
        {"as root with the sandbox on", false, true},
        {"without the browser module", true, false},
    };
    // The module path names a file that does not exist, so no browser loads in either case and
    // Fallback() must be non-null.
    WebPageView::SetModuleFile(tmp / "no-such-module.so");
    for (const auto& c : cases) {
        WebPageView::SetBrowserEngineCanRunForTests(c.engineCanRun);
        TViewShownotesForm form(nullptr);
        form.ShowNotes(Item("T", "<p>The notes</p>"));
        form.resize(600, 400);
        form.show();
        const OfflineTextBrowser* text = form.WB()->Fallback();
        ASSERT_NE(text, nullptr) << c.name;
        EXPECT_TRUE(text->toPlainText().contains("The notes")) << c.name;
        const QLabel* notice = form.findChild<QLabel*>("BrowserNoticeLabel");
        ASSERT_NE(notice, nullptr);
        EXPECT_EQ(notice->isVisible(), c.said) << c.name;
        if (c.said) {
            EXPECT_EQ(notice->text(),
                      "Pages show as text because the web browser does not run as root with its sandbox on.");
            // The notice's bottom edge, mapped into form coordinates, is at or above the text
            // view's top edge.
            EXPECT_LE(notice->mapTo(&form, QPoint(0, notice->height())).y(),
                      text->mapTo(&form, QPoint(0, 0)).y());
            EXPECT_GT(notice->height(), 0);
        }
    }
    // Both overrides are cleared so that later tests get the normal engine and module detection.
    WebPageView::SetBrowserEngineCanRunForTests(std::nullopt);
    WebPageView::SetModuleFile({});
}

} // namespace
} // namespace lumen
