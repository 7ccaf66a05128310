/*
 * Tests the OPML export action. A scripted save dialog supplies the target path, the action writes
 * the current watcher list there, and a scripted prompt and a captured log record what the user
 * would see. Each test starts from one watcher whose title holds an ampersand.
 */
#include "ui/opml_export_action.h"

#include <gtest/gtest.h>

#include <string>

#include "core/nw_utils.h"
#include "engine/opml_export.h"
#include "engine/rss_watcher.h"
#include "engine/watcher_list.h"
#include "tests/core/gui/qt_app.h"
#include "tests/support/captured_log.h"
#include "tests/support/scripted_dialog_runner.h"
#include "tests/support/scripted_prompt.h"
#include "tests/support/temp_dir.h"
#include "ui/guarded.h"

namespace lumen {
namespace {

class ExportOPMLTest : public test::TempDirTest {
protected:
    void SetUp() override {
        test::TestApp();
        // Clearing first keeps watchers left by other tests out of the export, so the one added
        // next is the only entry the expected OPML holds.
        WatcherList().Clear();
        WatcherList().Add(TRSSWatcher::Create("http://a.example/rss", 1, 0, 1, false, "A & B", false));
    }
    // Clearing again keeps this watcher from reaching later tests in the same process.
    void TearDown() override { WatcherList().Clear(); }

    test::ScriptedDialogRunner dialogs;
    test::ScriptedPrompt prompt;
    test::CapturedLog log;
};

TEST_F(ExportOPMLTest, WritesTheChosenFileAndSaysSo) {
    const std::string file = tmp / "mine.opml";
    dialogs.Answer(QString::fromStdString(file));
    EXPECT_TRUE(ExportOPML(nullptr));
    // The written file must match the exporter's own text for the single title and address,
    // ampersand included.
    EXPECT_EQ(ReadFileToString(file), BuildOPMLText({{"A & B", "http://a.example/rss"}}));
    ASSERT_EQ(dialogs.Calls().size(), 1u);
    const auto& request = dialogs.Calls()[0];
    EXPECT_EQ(request.kind, test::ScriptedDialogRunner::Kind::SaveFile);
    EXPECT_EQ(request.file.filter, "OPML files (*.OPML *.opml)");
    EXPECT_EQ(request.file.defaultExt, "opml");
    const auto asked = prompt.AskedSoFar();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].text, "The OPML file has now been generated");
    EXPECT_EQ(asked[0].caption, "Done");
    EXPECT_EQ(asked[0].flags, 64);
}

TEST_F(ExportOPMLTest, ACancelledDialogDoesNothing) {
    // No answer is scripted, so the dialog returns nothing: the action reports false, prompts
    // nothing and writes nothing.
    EXPECT_FALSE(ExportOPML(nullptr));
    EXPECT_TRUE(prompt.AskedSoFar().empty());
    EXPECT_TRUE(tmp.List().empty());
}

TEST_F(ExportOPMLTest, AFailedExportIsLoggedOnceAndShowsNothing) {
    dialogs.Answer(QString::fromStdString(tmp / "missing/mine.opml"));
    // The target's parent folder does not exist, so the export throws. RunGuarded turns that into
    // false and one two-field log line that names the path.
    EXPECT_FALSE(RunGuarded([] { ExportOPML(nullptr); }));
    const auto lines = log.Lines();
    ASSERT_EQ(lines.size(), 1u);
    ASSERT_EQ(lines[0].size(), 2u);
    EXPECT_EQ(lines[0][0], "Exception");
    EXPECT_NE(lines[0][1].find("missing/mine.opml"), std::string::npos);
    EXPECT_TRUE(prompt.AskedSoFar().empty());
    EXPECT_FALSE(tmp.Exists("missing"));
}

} // namespace
} // namespace lumen
