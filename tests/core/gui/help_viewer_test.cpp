/*
 * Checks how help requests turn into files to open. The fixture writes a small help folder,
 * installs it as the application help folder, and installs a HelpViewer whose opener only records
 * paths. Topics with backslash separators resolve inside that folder, and a name without an
 * extension finds the .htm page. Contents, keywords and context numbers open index.html. Missing
 * pages, topics that climb out of the folder, an unset folder or a shut-down viewer open nothing;
 * a failing opener produces one message box and a log line.
 */
#include "core/gui/help_viewer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

#include "core/main_thread.h"
#include "core/program_files.h"
#include "platform/process_launcher.h"
#include "tests/core/gui/qt_app.h"
#include "tests/support/captured_log.h"
#include "tests/support/process.h"
#include "tests/support/scripted_prompt.h"
#include "tests/support/temp_dir.h"

namespace lumen {
namespace {

class HelpViewerTest : public test::TempDirTest {
protected:
    HelpViewerTest() {
        tmp.WriteFile("help/index.html", "<html>contents</html>");
        tmp.WriteFile("help/intro.htm", "<html>intro</html>");
        tmp.WriteFile("help/HTML/Forms/newfeed.html", "<html>new feed</html>");
        SetApplicationHelpFolder(tmp / "help/");
        SetHelpViewer(&viewer);
    }
    // Uninstalls the viewer and clears the folder so that nothing keeps pointing at this fixture's
    // members after they are destroyed.
    ~HelpViewerTest() override {
        SetHelpViewer(nullptr);
        SetApplicationHelpFolder({});
    }
    std::vector<std::string> opened;
    HelpViewer viewer{[this](const std::string& file) { opened.push_back(file); }};
};

TEST_F(HelpViewerTest, TopicsKeywordsContextsAndContents) {
    // Backslashes act as folder separators; intro has no extension and resolves to intro.htm.
    ShowHelpTopic("HTML\\Forms\\newfeed.html");
    ShowHelpTopic("intro");
    ShowHelpContents();
    ShowHelpKeyword("subscriptions");
    // A context number opens index.html here.
    viewer.DisplayHelpByContext(42);
    EXPECT_EQ(opened, (std::vector<std::string>{tmp / "help/HTML/Forms/newfeed.html", tmp / "help/intro.htm",
                                                tmp / "help/index.html", tmp / "help/index.html",
                                                tmp / "help/index.html"}));
}

TEST_F(HelpViewerTest, MissingPagesAndFoldersOpenNothing) {
    ShowHelpTopic("HTML\\settings.html");
    // A topic that climbs out of the help folder with .. opens nothing.
    ShowHelpTopic("..\\..\\etc\\passwd.html");
    SetApplicationHelpFolder(tmp / "nohelp/");
    ShowHelpContents();
    ShowHelpTopic("intro");
    SetApplicationHelpFolder({});
    ShowHelpContents();
    EXPECT_TRUE(opened.empty());
}

TEST_F(HelpViewerTest, AContextRequestMayNameItsFolder) {
    tmp.WriteFile("other/index.html", "<html></html>");
    // The second argument names the folder to search instead of the installed one.
    viewer.DisplayHelpByContext(1, tmp / "other");
    EXPECT_EQ(opened, (std::vector<std::string>{tmp / "other/index.html"}));
}

TEST_F(HelpViewerTest, ViewerAnswers) {
    EXPECT_EQ(HelpViewer::ViewerName(), "HtmlHelp");
    // For "x" the keyword is understood, and help strings are prefixed with the viewer name.
    EXPECT_EQ(viewer.UnderstandsKeyword("x"), 1);
    EXPECT_EQ(viewer.GetHelpStrings("Feeds"), (std::vector<std::string>{"HtmlHelp: Feeds"}));
    // After ShutDown, a contents request opens nothing.
    viewer.ShutDown();
    ShowHelpContents();
    EXPECT_TRUE(opened.empty());
}

// "No program can show help": the desktop's opener is missing, or it ends
// telling that it found nothing to show the page with. Either way a message
// box says so, naming the page and the reason.
TEST_F(HelpViewerTest, WhenNoProgramCanShowAPageAMessageSaysSo) {
    test::TestApp();
    test::ScriptedPrompt prompt;
    test::CapturedLog log;
    // This opener reports failure for every page through the Failure callback, with the reason "no
    // browser".
    HelpViewer failing([](const std::string&, const HelpViewer::Failure& failed) { failed("no browser"); });
    SetHelpViewer(&failing);
    ShowHelpTopic("HTML\\Forms\\newfeed.html");
    auto asked = prompt.AskedSoFar();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_NE(asked[0].text.find(tmp / "help/HTML/Forms/newfeed.html"), std::string::npos) << asked[0].text;
    EXPECT_NE(asked[0].text.find("no browser"), std::string::npos) << asked[0].text;
    // rfind at position 0 checks that the text starts with this sentence.
    EXPECT_EQ(asked[0].text.rfind("No program could show the help page", 0), 0u);
    EXPECT_EQ(asked[0].caption, "Help");
    EXPECT_EQ(asked[0].flags, 0x30);
    ASSERT_FALSE(log.Lines().empty());
    EXPECT_EQ(log.Lines().back()[0], "Help: no program can show the page");

    // A missing page is no such case: nothing is shown.
    ShowHelpTopic("HTML\\nothing.html");
    EXPECT_EQ(prompt.AskedSoFar().size(), 1u);

    // The program's opener: a command that cannot start tells at once; one
    // that ends with another code than 0 tells when it has ended, on the main
    // thread.
    CommandFileLauncher missing({"lumenvale-no-such-opener"});
    HelpViewer noOpener(LauncherHelpOpener(missing));
    SetHelpViewer(&noOpener);
    ShowHelpContents();
    asked = prompt.AskedSoFar();
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_NE(asked[1].text.find("lumenvale-no-such-opener"), std::string::npos) << asked[1].text;

    QueuedMainThread mainThread;
    SetMainThread(&mainThread);
    // sh runs "exit 3" with xdg-open as $0 and ends with code 3. The report returns through the
    // queued main thread, so the wait pumps it until a third prompt appears, for up to 10 seconds.
    CommandFileLauncher nothingFound({"sh", "-c", "exit 3", "xdg-open"});
    HelpViewer opener(LauncherHelpOpener(nothingFound));
    SetHelpViewer(&opener);
    ShowHelpContents();
    EXPECT_TRUE(test::WaitUntil(
        [&] {
            mainThread.Pump();
            return prompt.AskedSoFar().size() == 3;
        },
        std::chrono::seconds(10)));
    asked = prompt.AskedSoFar();
    ASSERT_EQ(asked.size(), 3u);
    EXPECT_NE(asked[2].text.find("ended with code 3"), std::string::npos) << asked[2].text;
    EXPECT_NE(asked[2].text.find(tmp / "help/index.html"), std::string::npos) << asked[2].text;

    // Removes the main thread and reinstalls the recording viewer so that the destructor and later
    // tests find the usual state.
    SetMainThread(nullptr);
    SetHelpViewer(&viewer);
}

} // namespace
} // namespace lumen
