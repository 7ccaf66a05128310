#include "core/gui/help_viewer.h"

#include <gtest/gtest.h>

#include "core/program_files.h"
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
    ~HelpViewerTest() override {
        SetHelpViewer(nullptr);
        SetApplicationHelpFolder({});
    }
    std::vector<std::string> opened;
    HelpViewer viewer{[this](const std::string& file) { opened.push_back(file); }};
};

TEST_F(HelpViewerTest, TopicsKeywordsContextsAndContents) {
    ShowHelpTopic("HTML\\Forms\\newfeed.html");
    ShowHelpTopic("intro");
    ShowHelpContents();
    ShowHelpKeyword("subscriptions");
    viewer.DisplayHelpByContext(42);
    EXPECT_EQ(opened, (std::vector<std::string>{tmp / "help/HTML/Forms/newfeed.html", tmp / "help/intro.htm",
                                                tmp / "help/index.html", tmp / "help/index.html",
                                                tmp / "help/index.html"}));
}

TEST_F(HelpViewerTest, MissingPagesAndFoldersOpenNothing) {
    ShowHelpTopic("HTML\\settings.html");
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
    viewer.DisplayHelpByContext(1, tmp / "other");
    EXPECT_EQ(opened, (std::vector<std::string>{tmp / "other/index.html"}));
}

TEST_F(HelpViewerTest, ViewerAnswers) {
    EXPECT_EQ(HelpViewer::ViewerName(), "HtmlHelp");
    EXPECT_EQ(viewer.UnderstandsKeyword("x"), 1);
    EXPECT_EQ(viewer.GetHelpStrings("Feeds"), (std::vector<std::string>{"HtmlHelp: Feeds"}));
    viewer.ShutDown();
    ShowHelpContents();
    EXPECT_TRUE(opened.empty());
}

} // namespace
} // namespace lumen
