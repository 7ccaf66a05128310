#include <gtest/gtest.h>

#include <QImage>
#include <QPushButton>
#include <QTest>
#include <QTextBrowser>

#include "controls/offline_text_browser.h"
#include "core/web_link.h"
#include "engine/rss.h"
#include "tests/core/gui/qt_app.h"
#include "tests/support/captured_log.h"
#include "tests/support/recording_web_opener.h"
#include "tests/support/scripted_dialog_runner.h"
#include "tests/support/temp_dir.h"
#include "ui/dialogs/shownotes_page.h"
#include "ui/dialogs/view_shownotes_form.h"

namespace lumen {
namespace {

const std::string kHead = "<html>\r\n<head>\r\n<meta http-equiv=\"Content-Type\" content=\"text/html; "
                          "charset=utf-8\">\r\n<title>";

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
    EXPECT_EQ(BuildShownotesLinkPage("T", "https://example.org/?a=1&b=\"2\""),
              kHead +
                  "T</title>\r\n</head>\r\n<body><a href=\"https://example.org/?a=1&amp;b=&quot;2&quot;\">"
                  "https://example.org/?a=1&amp;b=&quot;2&quot;</a>\r\n</body></html>\r\n");
}

class ShownotesFormTest : public test::TempDirTest {
protected:
    void SetUp() override {
        test::TestApp();
        IsolateEnvironment();
    }

    static TRSSItem Item(const std::string& title, const std::string& description) {
        TRSSItem item;
        item.Title = title;
        item.Description = description;
        return item;
    }
    // Walks the links with the keyboard and activates the current one.
    static void ActivateNextLink(QTextBrowser* browser) {
        QTest::keyClick(browser, Qt::Key_Tab);
        QTest::keyClick(browser, Qt::Key_Return);
    }

    test::RecordingWebOpener webOpener;
    std::vector<std::string>& opened = webOpener.opened;
};

TEST_F(ShownotesFormTest, NotesShowAsTextWithTheTitleEscapedAndUnicodeKept) {
    TViewShownotesForm form(nullptr);
    EXPECT_EQ(form.objectName(), "ViewShownotesForm");
    EXPECT_EQ(form.windowTitle(), "Shownotes");
    form.ShowNotes(Item("Ep <1> Καλημέρα", "<p>&lt;b&gt; not bold, <b>bold</b>, Γειά σου</p>"));
    const QString text = form.WB()->toPlainText();
    EXPECT_TRUE(text.contains(QString::fromUtf8("<b> not bold, bold, Γειά σου"))) << text.toStdString();
    EXPECT_EQ(form.WB()->documentTitle(), QString::fromUtf8("Ep <1> Καλημέρα"));
    // Nothing was written for the page.
    EXPECT_TRUE(tmp.List("tmp").empty());
}

TEST_F(ShownotesFormTest, AnAddressShowsAsALinkThatOpensInTheDesktopBrowser) {
    for (const std::string address : {"http://example.org/show/1", "https://example.org/show/1"}) {
        opened.clear();
        TViewShownotesForm form(nullptr);
        form.show();
        form.ShowNotes(Item("T", address));
        EXPECT_TRUE(form.WB()->toPlainText().contains(QString::fromStdString(address)));
        EXPECT_TRUE(opened.empty()); // shown, not opened on its own
        ActivateNextLink(form.WB());
        EXPECT_EQ(opened, std::vector<std::string>{address});
    }
    TViewShownotesForm form(nullptr);
    form.ShowNotes(Item("T", "HTTP://EXAMPLE.ORG/show"));
    EXPECT_TRUE(form.WB()->toPlainText().contains("HTTP://EXAMPLE.ORG/show")); // plain text of a page
}

TEST_F(ShownotesFormTest, OnlyWebLinksOpen) {
    struct Case {
        const char* href;
        bool opens;
    } cases[] = {
        {"http://example.org/a", true},
        {"https://example.org/b", true},
        {"file:///etc/passwd", false},
        {"file:///usr/share/applications/evil.desktop", false},
        {"/usr/share/applications/evil.desktop", false},
        {"javascript:alert(1)", false},
    };
    for (const auto& c : cases) {
        opened.clear();
        test::CapturedLog log;
        TViewShownotesForm form(nullptr);
        form.show();
        form.ShowNotes(Item("T", std::string("<p>See <a href=\"") + c.href + "\">this</a></p>"));
        ActivateNextLink(form.WB());
        if (c.opens) {
            EXPECT_EQ(opened, std::vector<std::string>{c.href});
        } else {
            EXPECT_TRUE(opened.empty()) << c.href;
            ASSERT_EQ(log.Lines().size(), 1u) << c.href;
            EXPECT_EQ(log.Lines()[0][0], "Refused to open an address that is not http or https");
        }
    }
}

TEST_F(ShownotesFormTest, NoResourceIsLoadedLocalOrRemote) {
    const std::string picture = tmp / "secret.png";
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::red);
    ASSERT_TRUE(image.save(QString::fromStdString(picture)));
    const QString local = QString::fromStdString("file://" + picture);
    const std::string html = "<link rel=\"stylesheet\" href=\"http://127.0.0.1:9/style.css\">"
                             "<img src=\"" +
                             local.toStdString() + "\"><img src=\"http://127.0.0.1:9/track.gif\">";

    // A plain browser would read the local picture.
    QTextBrowser plain;
    plain.setHtml(QString::fromStdString(html));
    ASSERT_FALSE(plain.document()->resource(QTextDocument::ImageResource, QUrl(local)).isNull());

    TViewShownotesForm form(nullptr);
    form.ShowNotes(Item("T", html));
    form.resize(600, 400);
    form.show();
    QCoreApplication::processEvents();
    QTextDocument* doc = form.WB()->document();
    // What stands in for a picture is an empty placeholder, never the file's content.
    const auto notLoaded = [doc](const QUrl& url) {
        const QVariant r = doc->resource(QTextDocument::ImageResource, url);
        const QImage img = r.value<QImage>();
        return r.isNull() || (img.size() == QSize(1, 1) && img.pixelColor(0, 0).alpha() == 0);
    };
    EXPECT_TRUE(notLoaded(QUrl(local)));
    EXPECT_TRUE(notLoaded(QUrl("http://127.0.0.1:9/track.gif")));
    EXPECT_GT(form.WB()->RefusedResources(), 0);
}

TEST_F(ShownotesFormTest, ShowShownotesRunsTheViewModallyAndCloseEndsIt) {
    test::ScriptedDialogRunner dialogs;
    QString shown;
    dialogs.OnModal([&](QDialog& d) {
        auto& form = dynamic_cast<TViewShownotesForm&>(d);
        shown = form.WB()->toPlainText();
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

} // namespace
} // namespace lumen
