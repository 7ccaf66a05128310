/*
 * Tests the feed import wizard. It is built on FakeSubscriptions, or in ImportProbesTest on the
 * engine's own service, and on ImportWizardOptions whose base addresses point at a loopback HTTP
 * server. The helpers step from the welcome page to a source page, press Next, wait for any load
 * to end and read the feed list model back as rows. For each source — local OPML, online OPML, the
 * channel list, a favorites file and the audiobook site — the tests check whether the list is
 * filled, appended to or replaced, and which message a failure shows; the messages are captured by
 * ScriptedPrompt. ImportFinishTest starts from a list of three ticked rows and checks what Finish
 * subscribes. Later tests cover Cancel during fetches and probes, help, the dialog runner and the
 * page layout.
 */
#include "ui/wizard/import_form.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QTimer>
#include <QTreeView>
#include <QWizardPage>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <set>
#include <tuple>

#include "controls/caption_edits.h"
#include "controls/settings_radio_group.h"
#include "core/babel_server.h"
#include "core/gui/help_viewer.h"
#include "core/gui/qt_main_thread.h"
#include "core/message_pump.h"
#include "core/program_files.h"
#include "engine/data.h"
#include "engine/engine_subscriptions.h"
#include "engine/settings_dm.h"
#include "engine/subscriptions.h"
#include "engine/watcher_list.h"
#include "engine/worker_pool.h"
#include "tests/core/gui/pressed_key.h"
#include "tests/core/gui/qt_app.h"
#include "tests/support/captured_log.h"
#include "tests/support/loopback_http_server.h"
#include "tests/support/scripted_dialog_runner.h"
#include "tests/support/scripted_prompt.h"
#include "tests/support/sync_pool.h"
#include "tests/support/temp_dir.h"
#include "tests/support/translation_fixture.h"
#include "ui/wizard/import_list_model.h"

namespace lumen {
namespace {

using Rows = std::vector<TImportNodeData>;

// Records what the wizard subscribes; an address it has seen is a duplicate.
class FakeSubscriptions : public Subscriptions {
public:
    // Every call is recorded first. A failing probe is checked before the known set, so such an
    // address never becomes known and fails again on a retry. A first sighting is Added, with
    // feedID equal to the number of known addresses: 1 for the first, 2 for the second. Any later
    // sighting is a Duplicate. onAdd runs after the outcome is decided, so a test can act in the
    // middle of Finish.
    AddResult Add(const NewSubscription& s) override {
        calls.push_back(s);
        AddResult result;
        if (failProbe.count(s.url)) {
            result.outcome = AddResult::ProbeFailed;
        } else if (!known.insert(s.url).second) {
            result.outcome = AddResult::Duplicate;
        } else {
            result.outcome = AddResult::Added;
            result.feedID = static_cast<int>(known.size());
        }
        if (onAdd)
            onAdd();
        return result;
    }
    // The wizard only adds, so these do nothing.
    bool Update(int, const SubscriptionUpdate&) override { return false; }
    bool Delete(int) override { return false; }
    std::shared_ptr<TRSSWatcher> FindByURL(const std::string&) const override { return nullptr; }
    void AddListener(SubscriptionListener*) override {}
    void RemoveListener(SubscriptionListener*) override {}

    // calls keeps every address in call order, duplicates included; known holds the addresses that
    // were added; failProbe holds those whose probe is made to fail.
    std::vector<NewSubscription> calls;
    std::set<std::string> known;
    std::set<std::string> failProbe;
    std::function<void()> onAdd;
};

// A source whose login and feeds are scripted.
class FakeSource : public IFeedSource {
public:
    FakeSource(bool login, TNewFeedList feeds, bool raise)
        : m_login(login), m_feeds(std::move(feeds)), m_raise(raise) {}
    bool Login(const std::string&, const std::string&) override { return m_login; }
    // Appends to the list it is given rather than replacing it. With raise set it throws before
    // adding anything, the way a page that can no longer be read would.
    bool GetFeeds(TNewFeedList& list) override {
        if (m_raise)
            throw std::runtime_error("page changed");
        list.insert(list.end(), m_feeds.begin(), m_feeds.end());
        return true;
    }
    std::string GetName() override { return "Fake"; }
    // Sets both setting pointers to nullptr.
    void GetSettings(TNWSettingString*& u, TNWSettingString*& p) override { u = p = nullptr; }

private:
    bool m_login;
    TNewFeedList m_feeds;
    bool m_raise;
};

// A minimal OPML 1.1 document with the given outlines as its body.
std::string Opml(const std::string& outlines) {
    return "<?xml version=\"1.0\"?><opml version=\"1.1\"><head/><body>" + outlines + "</body></opml>";
}
// One feed outline. The type is the lowercase "rss" that the wizard accepts.
std::string Outline(const std::string& title, const std::string& url) {
    return "<outline type=\"rss\" text=\"" + title + "\" xmlUrl=\"" + url + "\"/>";
}

// An XML-RPC methodResponse holding an array with one struct per channel. The name goes in without
// a string element, so a caller can wrap it in one itself, as the channel list test does.
std::string MashboardAnswer(const std::vector<std::pair<std::string, std::string>>& channels) {
    std::string values;
    for (const auto& [name, rss] : channels)
        values += "<value><struct><member><name>channel_name</name><value>" + name +
                  "</value></member><member><name>channel_rss</name><value><string>" + rss +
                  "</string></value></member></struct></value>";
    return "<?xml version=\"1.0\"?><methodResponse><params><param><value><array><data>" + values +
           "</data></array></value></param></params></methodResponse>";
}

// An XML-RPC fault response, for the channel list's error path.
const char kFault[] = "<?xml version=\"1.0\"?><methodResponse><fault><value><struct>"
                      "<member><name>faultCode</name><value><int>4</int></value></member>"
                      "<member><name>faultString</name><value><string>Bad login</string></value></member>"
                      "</struct></value></fault></methodResponse>";

class ImportFormTest : public test::TempDirTest {
protected:
    // Both base addresses point at the loopback server, so the two online sources are enabled and
    // reach it.
    void SetUp() override {
        test::TestApp();
        IsolateEnvironment();
        mainThread = std::make_unique<QtMainThread>();
        SetMainThread(mainThread.get());
        options.channelListBase = server.BaseUrl();
        options.audiobookSiteBase = server.BaseUrl();
    }
    // The form is destroyed and the remaining events are handled while the dispatcher is still
    // installed, so nothing it posted is left undelivered.
    void TearDown() override {
        form.reset();
        QApplication::processEvents();
        SetMainThread(nullptr);
        mainThread.reset();
    }

    // Created and shown on first use, so a test can change options or service before the wizard
    // reads them.
    TImportForm& Form() {
        if (!form) {
            form = std::make_unique<TImportForm>(nullptr, service ? *service : subs, options);
            form->show();
        }
        return *form;
    }

    // Handles events until cond holds (false after the time is up).
    static bool WaitFor(const std::function<bool()>& cond,
                        std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        QElapsedTimer timer;
        timer.start();
        while (!cond()) {
            if (timer.elapsed() > limit.count())
                return false;
            ProcessQtEvents(std::chrono::milliseconds(10));
        }
        return true;
    }

    // Chooses a source on the welcome page and goes to its page.
    void ToSource(TImportForm::Source source) {
        // Must start on the welcome page; a test that visits several sources goes back to it
        // between them.
        ASSERT_EQ(Form().currentId(), Form().WelcomePageId());
        Form().SourceRadio()->SetItemIndex(source);
        Form().next();
        ASSERT_EQ(Form().currentId(), Form().SourcePageId(source));
    }
    // Next on a source page, waiting for its load to end.
    void NextAndWait() {
        Form().next();
        ASSERT_TRUE(WaitFor([&] { return !Form().Loading(); }));
    }

    // Fills the list with one row "Old" from a local file, then goes back to
    // the welcome page.
    void StartWithOldRow() {
        const std::string opml = tmp.WriteFile("old.opml", Opml(Outline("Old", "http://old/")));
        ToSource(TImportForm::LocalOPML);
        Form().LocalOPMLEdit()->SetFileName(QString::fromStdString(opml));
        Form().next();
        ASSERT_EQ(ListRows(), (Rows{{"Old", "http://old/"}}));
        // The first Back leads from the list to the source page, the second to the welcome page.
        Form().back();
        Form().back();
    }

    Rows ListRows() {
        Rows rows;
        for (int i = 0; i < Form().Model().rowCount(); ++i)
            rows.push_back(Form().Model().Row(i));
        return rows;
    }
    // Only the texts of all prompts asked so far, in order.
    std::vector<std::string> Messages() const {
        std::vector<std::string> texts;
        for (const auto& asked : prompt.AskedSoFar())
            texts.push_back(asked.text);
        return texts;
    }

    // Replaces the handler for the XML-RPC address, so a test can switch answers between two
    // presses of Next.
    void ServeChannels(const std::string& body, int status = 200) {
        server.Handle("/xmlrpc/mashboard", [body, status](const httplib::Request&, httplib::Response& res) {
            res.status = status;
            res.set_content(body, "text/xml");
        });
    }

    std::unique_ptr<QtMainThread> mainThread;
    test::LoopbackHttpServer server;
    test::ScriptedPrompt prompt;
    FakeSubscriptions subs;
    // The service the wizard subscribes through (nullptr: subs).
    Subscriptions* service = nullptr;
    ImportWizardOptions options;
    std::unique_ptr<TImportForm> form;
};

// The exact texts the wizard must show.
const char kNoFile[] = "You must select an OPML file first!";
const char kBadOPML[] = "Unable to read OPML file - invalid or corrupted?";
const char kDownloadFailed[] = "Unable to download OPML file - please check the URL and retry!";
const char kChannelList[] = "Unable to login to podshow and/or retrieve your channels!";
const char kNothingTicked[] = "You must select at least one podcast feed to import!";
const char kBadFavorites[] = "Unable to read favorites file - invalid or corrupted?";

TEST_F(ImportFormTest, TheFormCarriesTheComponentNamesAndStartsOnTheWelcomePage) {
    TImportForm& f = Form();
    EXPECT_EQ(f.objectName(), "ImportForm");
    EXPECT_EQ(f.windowTitle(), "Import of podcast feeds");
    for (const char* name : {"WelcomePage", "SourceRadio", "LocalOPMLPage", "LocalOPMLEdit", "OnlineOPMLPage",
                             "OnlineOPMLFileEdit", "PodshowPage", "PodshowUserEdit", "PodshowPassEdit",
                             "SpecialPage", "PodiobooksUserEdit", "PodiobooksPassEdit", "JuiceFavPage",
                             "JuiceFavFileEdit", "SelectFeedsPage", "ImportVT", "DownloadEpisodesRadio"})
        EXPECT_NE(f.findChild<QWidget*>(name), nullptr) << name;
    EXPECT_EQ(f.currentId(), f.WelcomePageId());
    EXPECT_EQ(f.SourceRadio()->ItemIndex(), 0);
    EXPECT_EQ(f.DownloadEpisodesRadio()->ItemIndex(), 1);
    EXPECT_EQ(f.PodshowPassEdit()->echoMode(), QLineEdit::Password);
    EXPECT_EQ(f.PodiobooksPassEdit()->echoMode(), QLineEdit::Password);
    EXPECT_TRUE(f.JuiceFavFileEdit()->FileName().isEmpty());
    EXPECT_EQ(f.LocalOPMLEdit()->Filter(), "OPML and XML files (*.OPML, *.XML)|*.OPML;*.XML|OPML files "
                                           "(*.OPML)|*.OPML|XML files (*.XML)|*.XML|All files (*.*)|*.*");
    EXPECT_EQ(f.JuiceFavFileEdit()->Filter(), f.LocalOPMLEdit()->Filter());
    EXPECT_EQ(f.Texts.Count(), 8);
    EXPECT_EQ(f.buttonText(QWizard::BackButton), "< &Back");
    EXPECT_EQ(f.buttonText(QWizard::NextButton), "&Next >");
    EXPECT_EQ(f.buttonText(QWizard::FinishButton), "&Finish");
    // Sorting stays off so the list keeps the order of its source.
    EXPECT_FALSE(f.ImportVT()->isSortingEnabled());
}

// An empty base address disables its source, while any address, with or without a port, enables
// it. The three file-based sources are always enabled.
TEST_F(ImportFormTest, AServiceWithoutABaseAddressHasItsItemDisabled) {
    struct Case {
        std::string channelList, audiobookSite;
        bool podshow, podiobooks;
    };
    for (const Case& c : {Case{"", "", false, false}, Case{"http://h", "", true, false},
                          Case{"", "https://h:8443", false, true}}) {
        options.channelListBase = c.channelList;
        options.audiobookSiteBase = c.audiobookSite;
        TImportForm f(nullptr, subs, options);
        EXPECT_EQ(f.SourceRadio()->Button(TImportForm::Podshow)->isEnabled(), c.podshow) << c.channelList;
        EXPECT_EQ(f.SourceRadio()->Button(TImportForm::Podiobooks)->isEnabled(), c.podiobooks)
            << c.audiobookSite;
        for (int local : {TImportForm::LocalOPML, TImportForm::OnlineOPML, TImportForm::JuiceFavorites})
            EXPECT_TRUE(f.SourceRadio()->Button(local)->isEnabled());
        // A greyed source says why, and names the setting that would let it in.
        const QString podshowTip = f.SourceRadio()->Button(TImportForm::Podshow)->toolTip();
        const QString podiobooksTip = f.SourceRadio()->Button(TImportForm::Podiobooks)->toolTip();
        EXPECT_EQ(podshowTip.contains("ChannelListBaseURL"), !c.podshow) << podshowTip.toStdString();
        EXPECT_EQ(podiobooksTip.contains("AudiobookSiteBaseURL"), !c.podiobooks)
            << podiobooksTip.toStdString();
        // Only a disabled source has a tip, and it says the address is not set.
        if (!c.podshow) {
            EXPECT_TRUE(podshowTip.contains("not set"));
        }
    }
}

// The translation makes the source items anew: the unavailable ones stay
// greyed, with their tip in the language.
TEST_F(ImportFormTest, TranslatedTheUnavailableSourcesStayGreyedWithTheirTipInTheLanguage) {
    TNWBabelServer server;
    server.Languages().Add(0x041D);
    auto& texts = server.Forms().Add("TImportForm");
    texts.Add("SourceRadio\001Items",
              test::ListTranslation({{"Local", "Online", "Podshow", "Juice", "Podiobooks"},
                                     {"Lokal", "P\u00e5 n\u00e4tet", "Podshow", "Juice", "Podiobooks"}}));
    texts.Add("SourceHints\001Texts", test::ListTranslation({{"Not set: %1"}, {"Inte angiven: %1"}}));
    texts.Add("WelcomePage\001Header.Title.Text", TNWOneTranslation({"Import", "Import av poddfl\u00f6den"}));
    // With no channel list address that source is disabled, and its tip is built from the
    // translated hint with %1 replaced by the setting's name.
    options.channelListBase.clear();
    TImportForm f(&server, subs, options);
    QAbstractButton* podshow = f.SourceRadio()->Button(TImportForm::Podshow);
    EXPECT_EQ(f.SourceRadio()->Button(TImportForm::OnlineOPML)->text(), QString("P\u00e5 n\u00e4tet"));
    EXPECT_FALSE(podshow->isEnabled());
    EXPECT_EQ(podshow->toolTip(), QString("Inte angiven: ChannelListBaseURL"));
    EXPECT_TRUE(f.SourceRadio()->Button(TImportForm::Podiobooks)->isEnabled());
    // An enabled source gets no tip in any language.
    EXPECT_TRUE(f.SourceRadio()->Button(TImportForm::Podiobooks)->toolTip().isEmpty());
    EXPECT_EQ(f.page(f.WelcomePageId())->title(), QString("Import av poddfl\u00f6den"));
}

// Every source page leads next to the feed list page, and Back returns to the welcome page without
// a message.
TEST_F(ImportFormTest, NextRoutesToTheChosenSourcesPageAndBackReturns) {
    for (const auto source : {TImportForm::LocalOPML, TImportForm::OnlineOPML, TImportForm::Podshow,
                              TImportForm::JuiceFavorites, TImportForm::Podiobooks}) {
        SCOPED_TRACE(source);
        ToSource(source);
        EXPECT_EQ(Form().nextId(), Form().SelectFeedsPageId());
        if (source == TImportForm::Podiobooks) {
            EXPECT_EQ(Form().currentPage()->title(), "Podiobooks");
        }
        Form().back();
        EXPECT_EQ(Form().currentId(), Form().WelcomePageId());
    }
    EXPECT_TRUE(prompt.AskedSoFar().empty());
}

// Cases: a missing file; an unfinished document; a root in capitals; a valid OPML with no
// outlines; a favorites file whose last title has no address; an empty favorites file. Each case
// must stay on the source page with its error message.
TEST_F(ImportFormTest, LocalFilesFailWithTheirMessageAndStay) {
    struct Case {
        TImportForm::Source source;
        std::string content; // "" with missing: no file at all
        bool missing;
        const char* message;
    };
    const Case cases[] = {
        {TImportForm::LocalOPML, "", true, kNoFile},
        {TImportForm::LocalOPML, "<opml><body><outline", false, kBadOPML},
        {TImportForm::LocalOPML, "<OPML><body>" + Outline("A", "http://a/") + "</body></OPML>", false,
         kBadOPML},
        {TImportForm::LocalOPML, Opml(""), false, kBadOPML},
        {TImportForm::JuiceFavorites, "", true, kNoFile},
        {TImportForm::JuiceFavorites, "# A\nhttp://a/\n# B\n", false, kBadFavorites},
        {TImportForm::JuiceFavorites, "", false, kBadFavorites},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content);
        // The name uses n before the increment and the file is written under n - 1, so both refer
        // to the same file.
        const std::string name = tmp / ("file" + std::to_string(n++));
        if (!c.missing)
            tmp.WriteFile("file" + std::to_string(n - 1), c.content);
        ToSource(c.source);
        auto* edit = c.source == TImportForm::LocalOPML ? Form().LocalOPMLEdit() : Form().JuiceFavFileEdit();
        edit->SetFileName(QString::fromStdString(name));
        Form().next();
        EXPECT_EQ(Form().currentId(), Form().SourcePageId(c.source));
        ASSERT_FALSE(prompt.AskedSoFar().empty());
        const auto asked = prompt.AskedSoFar().back();
        EXPECT_EQ(asked.text, c.message);
        EXPECT_EQ(asked.caption, "Error");
        // The flags are checked as the exact number the prompt received.
        EXPECT_EQ(asked.flags, 48);
        // What was typed survives going back.
        Form().back();
        Form().next();
        EXPECT_EQ(edit->FileName().toStdString(), name);
        Form().back();
    }
    // No failure may subscribe anything.
    EXPECT_TRUE(subs.calls.empty());
}

// Outlines nested in groups come out as one flat list in document order. "Group" and "Inner" have
// no address and give no row, and "C", whose type is in capitals, is dropped. That leaves A, B and
// D, all ticked.
TEST_F(ImportFormTest, ALocalOPMLFileFillsTheListFlatInOrderAllTicked) {
    const std::string file = tmp.WriteFile(
        "feeds.opml",
        Opml("<outline text=\"Group\">" + Outline("A", "http://a/") + "<outline text=\"Inner\">" +
             Outline("B", "http://b/") + "</outline></outline>" +
             "<outline type=\"RSS\" text=\"C\" xmlUrl=\"http://c/\"/>" + Outline("D", "http://d/")));
    ToSource(TImportForm::LocalOPML);
    Form().LocalOPMLEdit()->SetFileName(QString::fromStdString(file));
    Form().next();
    ASSERT_EQ(Form().currentId(), Form().SelectFeedsPageId());
    EXPECT_EQ(ListRows(), (Rows{{"A", "http://a/"}, {"B", "http://b/"}, {"D", "http://d/"}}));
    QAbstractItemModel* shown = Form().ImportVT()->model();
    ASSERT_EQ(shown->rowCount(), 3);
    for (int row = 0; row < 3; ++row)
        EXPECT_EQ(shown->index(row, 0).data(Qt::CheckStateRole).toInt(), Qt::Checked);
    EXPECT_EQ(shown->index(1, 1).data().toString(), "http://b/");
    EXPECT_EQ(shown->headerData(0, Qt::Horizontal).toString(), "Podcast");
    EXPECT_EQ(shown->headerData(1, Qt::Horizontal).toString(), "URL");
    // Back leads to the source page, then to the welcome page.
    Form().back();
    EXPECT_EQ(Form().currentId(), Form().SourcePageId(TImportForm::LocalOPML));
    Form().back();
    EXPECT_EQ(Form().currentId(), Form().WelcomePageId());
}

// Favorites use CRLF line ends and a title line before each address. They replace the earlier
// "Old" row, and the 317-character address comes through whole.
TEST_F(ImportFormTest, FavoritesReplaceTheListAndALongAddressStaysWhole) {
    const std::string longUrl = "http://b.example/" + std::string(300, 'x');
    const std::string fav = tmp.WriteFile("favorites.txt", "# A\r\nhttp://a/\r\n# B\r\n" + longUrl + "\r\n");
    StartWithOldRow();
    ToSource(TImportForm::JuiceFavorites);
    Form().JuiceFavFileEdit()->SetFileName(QString::fromStdString(fav));
    Form().next();
    ASSERT_EQ(Form().currentId(), Form().SelectFeedsPageId());
    EXPECT_EQ(ListRows(), (Rows{{"A", "http://a/"}, {"B", longUrl}}));
}

// The handler blocks on a locked mutex until the test unlocks it, which keeps the load in progress
// while the test checks the buttons and the cursor.
TEST_F(ImportFormTest, AnOnlineOPMLFileIsFetchedOnTheWorkerAndReplacesTheList) {
    std::mutex gate;
    gate.lock();
    server.Handle("/slow.opml", [&](const httplib::Request&, httplib::Response& res) {
        std::lock_guard wait(gate);
        res.set_content(Opml(Outline("A", "http://a/") + Outline("B", "http://b/")), "text/xml");
    });
    ToSource(TImportForm::OnlineOPML);
    Form().OnlineOPMLFileEdit()->setText(QString::fromStdString(server.Url("/slow.opml")));
    Form().next();
    // While it runs: still on the page, only Cancel usable, a busy cursor.
    EXPECT_TRUE(Form().Loading());
    EXPECT_EQ(Form().currentId(), Form().SourcePageId(TImportForm::OnlineOPML));
    EXPECT_FALSE(Form().button(QWizard::BackButton)->isEnabled());
    EXPECT_FALSE(Form().button(QWizard::NextButton)->isEnabled());
    EXPECT_FALSE(Form().button(QWizard::HelpButton)->isEnabled());
    EXPECT_TRUE(Form().button(QWizard::CancelButton)->isEnabled());
    EXPECT_EQ(Form().cursor().shape(), Qt::BusyCursor);
    Form().next(); // pressed again meanwhile: nothing more starts
    gate.unlock();
    ASSERT_TRUE(WaitFor([&] { return !Form().Loading(); }));
    EXPECT_EQ(Form().currentId(), Form().SelectFeedsPageId());
    EXPECT_EQ(ListRows(), (Rows{{"A", "http://a/"}, {"B", "http://b/"}}));
    // The second Next during the load started no second request.
    EXPECT_EQ(server.RequestCount(), 1u);
    EXPECT_TRUE(Form().button(QWizard::BackButton)->isEnabled());
    EXPECT_TRUE(Form().button(QWizard::HelpButton)->isEnabled());
    EXPECT_EQ(Form().cursor().shape(), Qt::ArrowCursor);

    // Going back and loading again replaces the list.
    server.ServeBody("/other.opml", Opml(Outline("C", "http://c/")), "text/xml");
    Form().back();
    Form().OnlineOPMLFileEdit()->setText(QString::fromStdString(server.Url("/other.opml")));
    NextAndWait();
    EXPECT_EQ(ListRows(), (Rows{{"C", "http://c/"}}));
    EXPECT_TRUE(prompt.AskedSoFar().empty());
}

// A 404 or 500 status means the download failed. An HTML page means the OPML could not be read.
// After each failure Next and Back are enabled again.
TEST_F(ImportFormTest, AnOnlineOPMLFailureShowsItsMessageAndStays) {
    server.ServeBody("/not.opml", "<html><body>moved</body></html>", "text/html");
    struct Case {
        std::string path;
        const char* message;
    };
    for (const Case& c : {Case{"/status/404", kDownloadFailed}, Case{"/status/500", kDownloadFailed},
                          Case{"/not.opml", kBadOPML}}) {
        SCOPED_TRACE(c.path);
        // After the first case the wizard stays on the online page, so ToSource only runs the
        // first time.
        if (Form().currentId() == Form().WelcomePageId())
            ToSource(TImportForm::OnlineOPML);
        Form().OnlineOPMLFileEdit()->setText(QString::fromStdString(server.Url(c.path)));
        NextAndWait();
        EXPECT_EQ(Form().currentId(), Form().SourcePageId(TImportForm::OnlineOPML));
        ASSERT_FALSE(Messages().empty());
        EXPECT_EQ(Messages().back(), c.message);
        EXPECT_TRUE(Form().button(QWizard::NextButton)->isEnabled());
        EXPECT_TRUE(Form().button(QWizard::BackButton)->isEnabled());
    }
}

TEST_F(ImportFormTest, TheChannelListAppendsAfterBackAndNext) {
    // The first name arrives wrapped in a string element and must still come out as "One".
    ServeChannels(MashboardAnswer({{"<string>One</string>", "http://one/"}, {"Two", "http://two/"}}));
    ToSource(TImportForm::Podshow);
    Form().PodshowUserEdit()->setText("me@example.org");
    Form().PodshowPassEdit()->setText("a&b<c");
    NextAndWait();
    ASSERT_EQ(Form().currentId(), Form().SelectFeedsPageId());
    EXPECT_EQ(ListRows(), (Rows{{"One", "http://one/"}, {"Two", "http://two/"}}));
    const auto seen = server.Requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "POST");
    // The password's & and < must be escaped in the XML request body.
    EXPECT_NE(seen[0].body.find("a&amp;b&lt;c"), std::string::npos);

    // A tick removed before going back must survive a second load that appends to the list.
    Form().Model().SetChecked(0, false);
    Form().back();
    EXPECT_EQ(Form().PodshowUserEdit()->text(), "me@example.org");
    NextAndWait();
    ASSERT_EQ(
        ListRows(),
        (Rows{
            {"One", "http://one/"}, {"Two", "http://two/"}, {"One", "http://one/"}, {"Two", "http://two/"}}));
    // Earlier rows keep their ticks; the new ones start ticked.
    EXPECT_FALSE(Form().Model().IsChecked(0));
    EXPECT_TRUE(Form().Model().IsChecked(2));
}

// A fault answer shows the channel list message. A 500 answer shows nothing more and is only
// logged, once, without the password.
TEST_F(ImportFormTest, AChannelListFaultShowsItsMessageAndATransferFailureIsOnlyLogged) {
    test::CapturedLog log;
    ToSource(TImportForm::Podshow);
    Form().PodshowPassEdit()->setText("secret-pass");
    ServeChannels(kFault);
    NextAndWait();
    EXPECT_EQ(Form().currentId(), Form().SourcePageId(TImportForm::Podshow));
    EXPECT_EQ(Messages(), std::vector<std::string>{kChannelList});

    ServeChannels("server error", 500);
    NextAndWait();
    EXPECT_EQ(Form().currentId(), Form().SourcePageId(TImportForm::Podshow));
    EXPECT_EQ(Messages().size(), 1u);
    const auto lines = log.JoinedLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("channel list"), std::string::npos) << lines[0];
    EXPECT_EQ(lines[0].find("secret-pass"), std::string::npos);
    EXPECT_TRUE(Form().button(QWizard::NextButton)->isEnabled());
}

// login.php sets a session cookie and redirects. The subscription page links one feed by absolute
// address and one by a path only; only the absolute one becomes a row, titled from its feed's
// channel title. It replaces the "Old" row.
TEST_F(ImportFormTest, TheAudiobookSiteLogsInAndReplacesTheList) {
    const std::string base = server.BaseUrl();
    server.Handle("/login.php", [&](const httplib::Request&, httplib::Response& res) {
        res.set_header("Set-Cookie", "session=abc; Path=/");
        res.set_redirect(server.Url("/index.php"), 302);
    });
    server.Handle("/index.php", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("hi", "text/html");
    });
    server.ServeBody("/account/subscriptions.php",
                     "<html><body><a href=\"" + base +
                         "/bookfeed/1.xml\">One</a><a href=\"/bookfeed/2.xml\">rel</a>"
                         "</body></html>",
                     "text/html");
    server.ServeBody("/bookfeed/1.xml", "<rss><channel><title>Book One</title></channel></rss>", "text/xml");
    StartWithOldRow();

    ToSource(TImportForm::Podiobooks);
    Form().PodiobooksUserEdit()->setText("reader");
    Form().PodiobooksPassEdit()->setText("a&b=c+d");
    NextAndWait();
    ASSERT_EQ(Form().currentId(), Form().SelectFeedsPageId());
    EXPECT_EQ(ListRows(), (Rows{{"Book One", base + "/bookfeed/1.xml"}}));
    EXPECT_TRUE(prompt.AskedSoFar().empty());
}

// options.feedSource stands in for the site. The form is rebuilt each round so the new options
// apply. A refused login or an unreadable page keeps the list as it was; an empty result empties
// it, and all three show the same message.
TEST_F(ImportFormTest, AFailingAudiobookSourceShowsItsMessageAndStays) {
    struct Case {
        bool login, raise;
        TNewFeedList feeds;
        Rows after; // the list once the source is done
    };
    const Rows before{{"Old", "http://old/"}};
    const Case cases[] = {
        {false, false, {{"X", "http://x/"}}, before}, // refused login: list as it was
        {true, true, {{"X", "http://x/"}}, before},   // the page could not be read
        {true, false, {}, {}},                        // nothing found: the list is emptied
    };
    for (const Case& c : cases) {
        // Captures the case by value, because the source is created later, during the load.
        options.feedSource = [c](const std::string&, const std::atomic<bool>*) {
            return std::make_unique<FakeSource>(c.login, c.feeds, c.raise);
        };
        form.reset();
        StartWithOldRow();
        ToSource(TImportForm::Podiobooks);
        NextAndWait();
        EXPECT_EQ(Form().currentId(), Form().SourcePageId(TImportForm::Podiobooks));
        ASSERT_FALSE(Messages().empty());
        EXPECT_EQ(Messages().back(), "Unable to login to Podiobooks and/or retrieve your audiobooks!");
        EXPECT_EQ(ListRows(), c.after);
    }
}

// Each test starts on the list page with rows A, B and C, all ticked.
class ImportFinishTest : public ImportFormTest {
protected:
    void SetUp() override {
        ImportFormTest::SetUp();
        const std::string file =
            tmp.WriteFile("feeds.opml", Opml(Outline("A", "http://a/") + Outline("B", "http://b/") +
                                             Outline("C", "http://c/")));
        ToSource(TImportForm::LocalOPML);
        Form().LocalOPMLEdit()->SetFileName(QString::fromStdString(file));
        Form().next();
        ASSERT_EQ(Form().currentId(), Form().SelectFeedsPageId());
    }
    void Finish() {
        ASSERT_TRUE(Form().button(QWizard::FinishButton)->isVisible());
        Form().button(QWizard::FinishButton)->click();
    }
    std::vector<std::string> CalledUrls() const {
        std::vector<std::string> urls;
        for (const auto& call : subs.calls)
            urls.push_back(call.url);
        return urls;
    }
};

// With every row unticked, Finish only shows a message, calls nothing and stays on the list page.
TEST_F(ImportFinishTest, NothingTickedGivesTheMessageAndNoCall) {
    for (int row = 0; row < 3; ++row)
        Form().Model().SetChecked(row, false);
    Finish();
    EXPECT_EQ(Messages(), std::vector<std::string>{kNothingTicked});
    EXPECT_TRUE(subs.calls.empty());
    EXPECT_TRUE(Form().isVisible());
    EXPECT_EQ(Form().currentId(), Form().SelectFeedsPageId());
}

// Unticking B through the view's own model must reach the list model. Choice 2 on the radio group
// becomes each call's initialChoice.
TEST_F(ImportFinishTest, TheTickedRowsAreSubscribedInOrderAndTheWizardStaysOpen) {
    // Unticked through the view, as the user does.
    QAbstractItemModel* shown = Form().ImportVT()->model();
    ASSERT_TRUE(shown->setData(shown->index(1, 0), Qt::Unchecked, Qt::CheckStateRole));
    Form().DownloadEpisodesRadio()->SetItemIndex(2);
    Finish();
    ASSERT_EQ(subs.calls.size(), 2u);
    for (const auto& [call, url, title] :
         {std::tuple{subs.calls[0], "http://a/", "A"}, std::tuple{subs.calls[1], "http://c/", "C"}}) {
        EXPECT_EQ(call.url, url);
        EXPECT_EQ(call.title, title);
        EXPECT_EQ(call.refreshInterval, -1);
        EXPECT_TRUE(call.onlyNewlyPublished);
        EXPECT_EQ(call.initialChoice, 2);
        EXPECT_TRUE(call.probe);
    }
    EXPECT_TRUE(Form().isVisible());
    // Finish subscribes but neither closes nor accepts the wizard.
    EXPECT_EQ(Form().result(), 0);
    EXPECT_EQ(Form().currentId(), Form().SelectFeedsPageId());

    // A second Finish asks again; the service passes the duplicates over silently.
    Finish();
    EXPECT_EQ(CalledUrls(), (std::vector<std::string>{"http://a/", "http://c/", "http://a/", "http://c/"}));
    EXPECT_EQ(subs.known.size(), 2u);
    EXPECT_TRUE(prompt.AskedSoFar().empty());
    EXPECT_TRUE(Form().isVisible());
}

// A and C fail their probes. All three are still called in order, B is added, and one warning
// lists each failure as "title (address)" on a line of its own.
TEST_F(ImportFinishTest, FeedsThatFailTheirProbeAreNamedInOneWarningAndTheOthersSubscribed) {
    subs.failProbe = {"http://a/", "http://c/"};
    Finish();
    EXPECT_EQ(CalledUrls(), (std::vector<std::string>{"http://a/", "http://b/", "http://c/"}));
    EXPECT_EQ(subs.known, std::set<std::string>{"http://b/"});
    ASSERT_EQ(prompt.AskedSoFar().size(), 1u);
    EXPECT_EQ(prompt.AskedSoFar()[0].text,
              "Unable to retrieve podcast information!\n\nA (http://a/)\nC (http://c/)");
    EXPECT_EQ(prompt.AskedSoFar()[0].caption, "Error");
    EXPECT_EQ(prompt.AskedSoFar()[0].flags, 48);
}

// The hook runs inside the first Add. Finish is disabled while subscribing, and reject stops the
// loop before B, so only A is called.
TEST_F(ImportFinishTest, CancelWhileSubscribingStopsAfterTheCurrentFeedAndCloses) {
    subs.onAdd = [&] {
        // As if the service handled events and the user pressed Cancel.
        EXPECT_FALSE(Form().button(QWizard::FinishButton)->isEnabled());
        Form().reject();
    };
    Finish();
    EXPECT_EQ(CalledUrls(), std::vector<std::string>{"http://a/"});
    EXPECT_FALSE(Form().isVisible());
    EXPECT_EQ(Form().result(), QDialog::Rejected);
}

// The server stalls the answer. Cancel must close within two seconds and end the loading state.
TEST_F(ImportFormTest, CancelDuringAStalledFetchClosesAtOnce) {
    ToSource(TImportForm::OnlineOPML);
    Form().OnlineOPMLFileEdit()->setText(QString::fromStdString(server.Url("/stall/10")));
    Form().next();
    ASSERT_TRUE(Form().Loading());
    ASSERT_TRUE(WaitFor([&] { return server.RequestCount() == 1; }));
    QElapsedTimer timer;
    timer.start();
    Form().button(QWizard::CancelButton)->click();
    EXPECT_LT(timer.elapsed(), 2000);
    EXPECT_FALSE(Form().isVisible());
    EXPECT_FALSE(Form().Loading());
    // The dropped result never reaches the closed wizard.
    ProcessQtEvents(std::chrono::milliseconds(50));
    EXPECT_TRUE(prompt.AskedSoFar().empty());
}

// The help button and F1, on the welcome page and on a source page, each open the same import
// page: four openings in all.
TEST_F(ImportFormTest, HelpOpensTheImportPageFromEveryPage) {
    tmp.WriteFile("help/HTML/import.html", "<html>import</html>");
    SetApplicationHelpFolder(tmp / "help/");
    std::vector<std::string> opened;
    HelpViewer viewer([&](const std::string& file) { opened.push_back(file); });
    SetHelpViewer(&viewer);
    Form().button(QWizard::HelpButton)->click();
    // F1 too, wherever the focus is.
    EXPECT_TRUE(test::PressKeyAt(*Form().SourceRadio()->Button(TImportForm::LocalOPML), Qt::Key_F1));
    ToSource(TImportForm::Podshow);
    Form().button(QWizard::HelpButton)->click();
    EXPECT_TRUE(test::PressKeyAt(*Form().PodshowUserEdit()->Edit(), Qt::Key_F1));
    SetHelpViewer(nullptr);
    SetApplicationHelpFolder({});
    EXPECT_EQ(opened, (std::vector<std::string>(4, tmp / "help/HTML/import.html")));
}

// The runner calls the script in place of a modal loop. The wizard is still visible after Finish,
// and the call is recorded under the form's object name.
TEST_F(ImportFormTest, ShowImportWizardRunsTheWizardThroughTheDialogRunner) {
    test::ScriptedDialogRunner dialogs;
    const std::string file = tmp.WriteFile("feeds.opml", Opml(Outline("A", "http://a/")));
    dialogs.OnModal([&](QDialog& dialog) {
        auto& wizard = dynamic_cast<TImportForm&>(dialog);
        wizard.next();
        wizard.LocalOPMLEdit()->SetFileName(QString::fromStdString(file));
        wizard.next();
        wizard.button(QWizard::FinishButton)->click();
        EXPECT_TRUE(wizard.isVisible());
    });
    ShowImportWizard(nullptr, subs, options);
    ASSERT_EQ(dialogs.Calls().size(), 1u);
    EXPECT_EQ(dialogs.Calls()[0].dialog, "ImportForm");
    ASSERT_EQ(subs.calls.size(), 1u);
    EXPECT_EQ(subs.calls[0].url, "http://a/");
}

// Every page at the wizard's own size: no text cut off, the list not squeezed.
// With LUMEN_SCREENSHOT_DIR set, each page is also saved there as a picture.
TEST_F(ImportFormTest, EveryPageShowsItsTextsWhole) {
    const std::string file =
        tmp.WriteFile("feeds.opml", Opml(Outline("A podcast with a long title", "http://a/") +
                                         Outline("B", "http://b.example/feed.xml")));
    const char* shots = std::getenv("LUMEN_SCREENSHOT_DIR");
    auto check = [&](const char* name) {
        SCOPED_TRACE(name);
        QApplication::processEvents();
        QWidget* page = Form().currentPage();
        for (QLabel* label : Form().findChildren<QLabel*>()) {
            if (!label->isVisible() || label->wordWrap() || label->text().isEmpty())
                continue;
            EXPECT_GE(label->width(), label->sizeHint().width()) << label->text().toStdString();
        }
        // Buttons with a text (the file edits' icon buttons are square on purpose).
        for (QAbstractButton* b : page->findChildren<QAbstractButton*>()) {
            if (!b->isVisible() || b->text().isEmpty())
                continue;
            EXPECT_GE(b->width(), b->sizeHint().width()) << b->text().toStdString();
        }
        if (shots)
            Form().grab().save(QString::fromLocal8Bit(shots) + "/import_" + name + ".png");
    };
    check("welcome");
    for (const auto& [source, name] : {std::pair{TImportForm::LocalOPML, "local"},
                                       {TImportForm::OnlineOPML, "online"},
                                       {TImportForm::Podshow, "podshow"},
                                       {TImportForm::JuiceFavorites, "juice"},
                                       {TImportForm::Podiobooks, "podiobooks"}}) {
        ToSource(source);
        check(name);
        Form().back();
    }
    ToSource(TImportForm::LocalOPML);
    Form().LocalOPMLEdit()->SetFileName(QString::fromStdString(file));
    Form().next();
    ASSERT_EQ(Form().currentId(), Form().SelectFeedsPageId());
    // The list must have room for at least three rows.
    EXPECT_GE(Form().ImportVT()->viewport()->height(), 3 * Form().ImportVT()->sizeHintForRow(0));
    check("list");
}

// The program's own subscriptions service, its probes on a pool of five
// threads like the checker pool.
class ImportProbesTest : public ImportFormTest {
protected:
    void SetUp() override {
        ImportFormTest::SetUp();
        std::filesystem::create_directories(tmp / "data");
        settings = std::make_unique<TSettingsDM>(tmp / "data");
        SetData(std::make_unique<TData>(test::SyncDataOptions(tmp / "data/")));
        SetMessagePump([](std::chrono::milliseconds wait) { ProcessQtEvents(wait); });
        SubscriptionsDeps deps(Data(), watchers);
        deps.probePool = pool.get();
        engineSubs = std::make_unique<EngineSubscriptions>(deps);
        service = engineSubs.get();
    }
    // The form is destroyed first, then the pool is shut down before the service it serves is
    // destroyed, and only then are the shared pump and data removed.
    void TearDown() override {
        ImportFormTest::TearDown();
        pool->Shutdown();
        engineSubs.reset();
        watchers.Clear();
        SetMessagePump({});
        SetData(nullptr);
        settings.reset();
    }

    std::shared_ptr<WorkerPool> pool = std::make_shared<WorkerPool>("Checkers", 5);
    std::unique_ptr<TSettingsDM> settings;
    TRSSWatcherList watchers;
    std::unique_ptr<EngineSubscriptions> engineSubs;
};

// Forty feeds of a server that never ends its answers: closing the wizard
// while they are probed ends the five transfers that run, the others never
// fetch, and the pool's shutdown is not held by any of them.
TEST_F(ImportProbesTest, ClosingTheWizardStopsItsProbes) {
    // Forty feeds, each on the stalling address with its own query. The five pool threads can
    // probe at most five at a time.
    std::string outlines;
    for (int i = 0; i < 40; ++i)
        outlines += Outline("Feed " + std::to_string(i), server.Url("/stall/0?feed=" + std::to_string(i)));
    const std::string file = tmp.WriteFile("many.opml", Opml(outlines));
    ToSource(TImportForm::LocalOPML);
    Form().LocalOPMLEdit()->SetFileName(QString::fromStdString(file));
    Form().next();
    ASSERT_EQ(Form().Model().rowCount(), 40);
    QTimer closer;
    // Every 10 ms, once five requests have arrived and the form is still open, the timer presses
    // Cancel. It fires during the event handling that the message pump does inside Finish.
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (server.RequestCount() >= 5 && Form().isVisible())
            Form().button(QWizard::CancelButton)->click();
    });
    closer.start(10);
    // Returns only when subscribing has stopped.
    Form().button(QWizard::FinishButton)->click();
    closer.stop();
    EXPECT_FALSE(Form().isVisible());
    EXPECT_EQ(Form().result(), QDialog::Rejected);
    // No feed was added.
    EXPECT_EQ(watchers.Count(), 0);
    EXPECT_TRUE(prompt.AskedSoFar().empty());
    QElapsedTimer timer;
    timer.start();
    // Shutting the pool down must not wait for the stalled transfers, and no feed beyond the first
    // five may have been requested.
    pool->Shutdown();
    EXPECT_LT(timer.elapsed(), 1000);
    EXPECT_EQ(server.RequestCount(), 5u);
}

} // namespace
} // namespace lumen
