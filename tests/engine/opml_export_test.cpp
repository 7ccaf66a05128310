/*
 * Tests the OPML export. ExportOPMLFile either takes explicit outlines or reads the watcher list,
 * and its output is compared byte for byte with golden files. Further cases cover a failed write,
 * and a process killed after the temporary file is written but before the rename. They also cover
 * the note in the data folder that lets RemoveLeftoverTempFiles find such leftovers at the next
 * start. The last test covers the escaping done by EscapeXmlLatin1.
 */
#include "engine/opml_export.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/nw_utils.h"
#include "engine/rss_watcher.h"
#include "engine/settings_dm.h"
#include "engine/startup.h"
#include "engine/watcher_list.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace lumen {
namespace {

// Reads a golden file from the engine's OPML test data.
std::string Expected(const std::string& name) {
    return ReadFileToString(std::string(LUMEN_TEST_DATA_DIR) + "/engine/data/opml/" + name);
}

class OPMLExportTest : public test::TempDirTest {};

struct ExportCase {
    const char* expectedFile;
    std::vector<OPMLOutline> outlines;
};

TEST_F(OPMLExportTest, WritesTheExpectedBytes) {
    // escaped.opml is also the golden file for the watcher-list test, so both paths must produce
    // the same bytes.
    const std::vector<ExportCase> cases = {
        {"empty.opml", {}},
        {"escaped.opml",
         {{"A & B <C>", "http://a.example/feed?x=1&y=2"},
          {"Tom &amp; Jerry", "http://b.example/rss"},
          {"It's \"live\"", "http://c.example/\"q\""}}},
        // é is one byte, Ω and a character beyond the basic plane are
        // references, a control character and U+FFFE are left out.
        {"latin1.opml",
         {{"Caf\xC3\xA9 \xCE\xA9 \xF0\x9F\x8E\x99\x01\x1F Be\xEF\xBF\xBEll", "http://d.example/\xC3\xBC"
                                                                             "ber"}}},
    };
    for (const ExportCase& c : cases) {
        SCOPED_TRACE(c.expectedFile);
        const std::string file = tmp / c.expectedFile;
        ExportOPMLFile(file, c.outlines);
        EXPECT_EQ(ReadFileToString(file), Expected(c.expectedFile));
    }
}

// List order: neither the feed numbers nor the titles are in order.
TEST_F(OPMLExportTest, ExportsTheWatcherListInListOrder) {
    // Clearing before and after keeps the shared watcher list from leaking into other tests.
    WatcherList().Clear();
    WatcherList().Add(
        TRSSWatcher::Create("http://a.example/feed?x=1&y=2", 3, 0, 1, false, "A & B <C>", false));
    WatcherList().Add(TRSSWatcher::Create("http://b.example/rss", 1, 0, 1, false, "Tom &amp; Jerry", false));
    WatcherList().Add(TRSSWatcher::Create("http://c.example/\"q\"", 2, 0, 1, false, "It's \"live\"", false));
    const std::string file = tmp / "list.opml";
    // With no outlines given, the export reads the watcher list. The result matches escaped.opml,
    // whose outlines follow the order of the Add calls.
    ExportOPMLFile(file);
    WatcherList().Clear();
    EXPECT_EQ(ReadFileToString(file), Expected("escaped.opml"));

    // The list is now empty, and this export replaces the earlier file with the empty document.
    ExportOPMLFile(file);
    EXPECT_EQ(ReadFileToString(file), Expected("empty.opml"));
}

TEST_F(OPMLExportTest, AFailedWriteLeavesNoFile) {
    const std::string missing = tmp / "missing/podcasts.opml";
    // With the parent folder missing, the export throws TNWException and does not create the
    // folder.
    EXPECT_THROW(ExportOPMLFile(missing, {{"A", "http://a.example/"}}), TNWException);
    EXPECT_FALSE(tmp.Exists("missing"));

    // A folder in the way: it stays, and no temporary file is left beside it.
    std::filesystem::create_directories(tmp / "out/taken.opml");
    EXPECT_THROW(ExportOPMLFile(tmp / "out/taken.opml", {}), TNWException);
    EXPECT_EQ(tmp.List("out"), std::vector<std::string>{"taken.opml"});
    EXPECT_TRUE(std::filesystem::is_directory(tmp / "out/taken.opml"));
}

TEST_F(OPMLExportTest, AKillBeforeTheRenameLeavesATemporaryFileTheNextStartRemoves) {
    std::filesystem::create_directories(tmp / "data");
    std::filesystem::create_directories(tmp / "Documents");
    tmp.WriteFile("Documents/podcasts.opml", "old");
    tmp.WriteFile("Documents/.lumenvale-tmp-notes", "not ours: not six letters");
    // The export runs until it is killed after writing its temporary file and before renaming it.
    // The third argument is the folder where the export keeps its note while it runs.
    ASSERT_TRUE(test::KilledAtCrashPoint("replace-written", [&] {
        ExportOPMLFile(tmp / "Documents/podcasts.opml", {{"A", "http://a.example/"}}, tmp / "data/");
    }));
    EXPECT_EQ(tmp.List("Documents").size(), 3u) << "the export's temporary file is left";
    EXPECT_TRUE(tmp.Exists(std::string("data/") + kOPMLExportNoteName));

    TSettingsDM settings(tmp / "data");
    settings.DLPathSetting.SetAsString(tmp / "dl");
    settings.PlayerRootPathSetting.SetAsString(tmp / "player");
    // Cleanup reports one removal, the export's temporary file. The file that only shares its
    // prefix stays, the old podcasts.opml keeps its content, and the note is gone.
    EXPECT_EQ(RemoveLeftoverTempFiles(settings, tmp / "data/"), 1);
    EXPECT_EQ(tmp.List("Documents"), (std::vector<std::string>{".lumenvale-tmp-notes", "podcasts.opml"}));
    EXPECT_EQ(tmp.ReadFile("Documents/podcasts.opml"), "old");
    EXPECT_FALSE(tmp.Exists(std::string("data/") + kOPMLExportNoteName));
}

TEST_F(OPMLExportTest, EveryEndOfAnExportRemovesItsNote) {
    std::filesystem::create_directories(tmp / "data");
    std::filesystem::create_directories(tmp / "out/taken.opml");
    // A failing export and a succeeding one must both remove the note, which leaves the data
    // folder empty.
    EXPECT_THROW(ExportOPMLFile(tmp / "out/taken.opml", {}, tmp / "data/"), TNWException);
    EXPECT_EQ(tmp.List("out"), std::vector<std::string>{"taken.opml"});
    ExportOPMLFile(tmp / "out/fine.opml", {}, tmp / "data/");
    EXPECT_TRUE(tmp.List("data").empty());
}

TEST(EscapeXmlLatin1Test, EscapesAmpersandFirstAndEncodes) {
    // The ampersand is escaped first, so an existing entity gets its & escaped once and its other
    // characters are not escaped again.
    EXPECT_EQ(EscapeXmlLatin1("&lt;"), "&amp;lt;");
    EXPECT_EQ(EscapeXmlLatin1("<>\"'"), "&lt;&gt;&quot;&apos;");
    // U+00FF becomes the single byte FF, while U+0100 has no Latin-1 byte and becomes a numeric
    // reference. Tab and DEL pass through. A lone FF byte is not valid UTF-8 and becomes &#65533;.
    EXPECT_EQ(EscapeXmlLatin1("\xC3\xBF\xC4\x80"), "\xFF&#256;");
    EXPECT_EQ(EscapeXmlLatin1("a\tb\x7F"), "a\tb\x7F");
    EXPECT_EQ(EscapeXmlLatin1("x\xFFy"), "x&#65533;y");
}

} // namespace
} // namespace lumen
