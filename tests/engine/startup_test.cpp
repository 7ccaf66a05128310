/*
 * Tests the start-up helpers. These cover switch and feed-address detection in the command-line
 * parameters, the choice of start road with its single-instance check, and the hand-off files
 * passed to a running instance. They also cover the uninstall path with its folder guard and
 * prompt, and the removal of temporary files left after a crash. Most tests are table-driven, and
 * each case prints its input on failure. File tests work in a temporary folder. The uninstall
 * tests also place the data folder there and answer prompts through ScriptedPrompt, which records
 * every question asked.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <sys/stat.h>
#include <thread>

#include "core/nw_utils.h"
#include "core/user_prompt.h"
#include "engine/common_helpers.h"
#include "engine/lang.h"
#include "engine/settings_dm.h"
#include "engine/startup.h"
#include "platform/url_schemes.h"
#include "tests/support/scripted_prompt.h"
#include "tests/support/temp_dir.h"

using namespace lumen;

using Params = std::vector<std::string>;

// A switch matches only a whole parameter equal to it, ignoring case. A value suffix, a different
// prefix or a leading space prevents a match, and an empty list never matches.
TEST(HasSwitch, AWholeParameterInAnyCaseAtAnyPosition) {
    struct Case {
        Params params;
        bool found;
    };
    const Case cases[] = {
        {{"/mini"}, true},    {{"/MINI"}, true},
        {{"/Mini"}, true},    {{"http://x/feed", "/debug", "/mini"}, true},
        {{"/mini=1"}, false}, {{"-mini"}, false},
        {{"mini"}, false},    {{" /mini"}, false},
        {{}, false},
    };
    for (const auto& c : cases) {
        std::string shown;
        for (const auto& p : c.params)
            shown += "[" + p + "]";
        EXPECT_EQ(HasSwitch(c.params, "/mini"), c.found) << shown;
    }
    // Case folding covers non-ASCII letters too, so Ü matches ü.
    EXPECT_TRUE(HasSwitch({"/ÜBER"}, "/über"));
}

TEST(HasSwitch, LooksAtTheParametersOfThisStart) {
    // The one-argument HasSwitch reads the parameters stored by SetCommandLineParameters. That
    // store is shared state, so the test clears it again at the end.
    SetCommandLineParameters({"/Debug"});
    EXPECT_TRUE(HasSwitch("/debug"));
    EXPECT_FALSE(HasSwitch("/mini"));
    SetCommandLineParameters({});
    EXPECT_FALSE(HasSwitch("/debug"));
}

TEST(FeedAddressFromParameter, WhatCountsAsAFeedAddress) {
    struct Case {
        std::string param, address;
    };
    const Case cases[] = {
        {"http://host/feed.xml", "http://host/feed.xml"},
        {"https://host/feed.xml", "https://host/feed.xml"},
        {"HTTP://host/feed.xml", ""},
        {"Https://host/feed.xml", ""},
        // Taken whole, front part included.
        {"feed:http://host/feed.xml", "feed:http://host/feed.xml"},
        {"itpc://host/x?u=http://host/feed", "itpc://host/x?u=http://host/feed"},
        // The schemes we are registered for.
        {"pcast://host/feed.xml", "http://host/feed.xml"},
        {"PCast://host/feed.xml", "http://host/feed.xml"},
        {"podcast://host/feed.xml", "http://host/feed.xml"},
        {"pcast:http://host/feed.xml", "http://host/feed.xml"},
        {"podcast:https://host/feed.xml", "https://host/feed.xml"},
        {"PODCAST:https://host/feed.xml", "https://host/feed.xml"},
        {"pcast:host/feed.xml", ""},
        {"/mini", ""},
        {"", ""},
        {"host/feed.xml", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FeedAddressFromParameter(c.param), c.address) << c.param;
}

TEST(DecideStartRoad, TheRoadsOfAStart) {
    struct Case {
        const char* name;
        Params params;
        bool firstInstance;
        StartRoad road;
        std::string address;
        int asks; // how often the single-instance test is made
    };
    const std::string feed = "http://host/feed.xml";
    // Only the first parameter is checked for an address, so a feed after /mini is ignored.
    // /uninstall decides the road without the single-instance check unless the first parameter is
    // an address. In that case the check runs: a second instance hands off and a first instance
    // uninstalls. A second instance with nothing to hand off gets Popup.
    const Case cases[] = {
        {"nothing, first", {}, true, StartRoad::Normal, "", 1},
        {"nothing, second", {}, false, StartRoad::Popup, "", 1},
        {"address, second", {feed}, false, StartRoad::HandOff, feed, 1},
        {"address, first", {feed}, true, StartRoad::Normal, feed, 1},
        {"capital scheme, second", {"HTTP://host/feed.xml"}, false, StartRoad::Popup, "", 1},
        {"capital scheme, first", {"HTTP://host/feed.xml"}, true, StartRoad::Normal, "", 1},
        {"address behind another word", {"x:" + feed}, false, StartRoad::HandOff, "x:" + feed, 1},
        {"address second parameter, second", {"/mini", feed}, false, StartRoad::Popup, "", 1},
        {"address second parameter, first", {"/mini", feed}, true, StartRoad::Normal, "", 1},
        {"pcast link, second", {"pcast://host/feed.xml"}, false, StartRoad::HandOff, feed, 1},
        {"uninstall, first", {"/uninstall", "/data"}, true, StartRoad::Uninstall, "", 0},
        {"uninstall, second", {"/uninstall", "/data"}, false, StartRoad::Uninstall, "", 0},
        {"uninstall any case", {"/UnInstall"}, false, StartRoad::Uninstall, "", 0},
        {"address and uninstall, second", {feed, "/uninstall"}, false, StartRoad::HandOff, feed, 1},
        {"address and uninstall, first", {feed, "/uninstall"}, true, StartRoad::Uninstall, "", 1},
        {"cleanflagged, second", {"/cleanflagged"}, false, StartRoad::Popup, "", 1},
        {"cleanflagged, first", {"/cleanflagged"}, true, StartRoad::Normal, "", 1},
        {"mini, first", {"/MINI"}, true, StartRoad::Normal, "", 1},
        {"mini=1, second", {"/mini=1"}, false, StartRoad::Popup, "", 1},
    };
    for (const auto& c : cases) {
        int asks = 0;
        // The lambda counts its calls, so each case can require the check to be skipped or run
        // exactly once.
        const StartDecision d = DecideStartRoad(c.params, [&] {
            ++asks;
            return c.firstInstance;
        });
        EXPECT_EQ(d.road, c.road) << c.name;
        EXPECT_EQ(d.feedAddress, c.address) << c.name;
        EXPECT_EQ(asks, c.asks) << c.name;
    }
}

namespace {
class HandOffTest : public test::TempDirTest {};
} // namespace

// The file is named after the number with a .sub ending and holds the address followed by CRLF. A
// trailing slash on the folder is accepted.
TEST_F(HandOffTest, WritesTheAddressAndCrLfUnderTheNumber) {
    EXPECT_EQ(WriteHandOffFile(tmp.Path(), 1, "http://host/feed.xml"), 1);
    EXPECT_EQ(tmp.ReadFile("1.sub"), "http://host/feed.xml\r\n");
    EXPECT_EQ(WriteHandOffFile(tmp.Path() + "/", 2, "http://host/ä.xml"), 2);
    EXPECT_EQ(tmp.ReadFile("2.sub"), "http://host/ä.xml\r\n");
}

// Starting at 7 with 7 and 8 taken, the writer skips both, leaves those files untouched and
// returns 9.
TEST_F(HandOffTest, AnExistingFileIsKeptAndTheNextNumberTaken) {
    tmp.WriteFile("7.sub", "http://old/\r\n");
    tmp.WriteFile("8.sub", "http://older/\r\n");
    EXPECT_EQ(WriteHandOffFile(tmp.Path(), 7, "http://new/"), 9);
    EXPECT_EQ(tmp.ReadFile("7.sub"), "http://old/\r\n");
    EXPECT_EQ(tmp.ReadFile("8.sub"), "http://older/\r\n");
    EXPECT_EQ(tmp.ReadFile("9.sub"), "http://new/\r\n");
}

// All eight threads start at number 1. The test needs eight distinct numbers, each file holding
// its own writer's address.
TEST_F(HandOffTest, HandOffsAtTheSameMomentNeverOverwriteEachOther) {
    constexpr int kWriters = 8;
    std::vector<std::int64_t> numbers(kWriters);
    std::vector<std::thread> writers;
    for (int i = 0; i < kWriters; ++i)
        writers.emplace_back(
            [&, i] { numbers[i] = WriteHandOffFile(tmp.Path(), 1, "http://host/" + std::to_string(i)); });
    for (auto& t : writers)
        t.join();
    const std::set<std::int64_t> distinct(numbers.begin(), numbers.end());
    EXPECT_EQ(distinct.size(), static_cast<std::size_t>(kWriters));
    for (int i = 0; i < kWriters; ++i)
        EXPECT_EQ(tmp.ReadFile(std::to_string(numbers[i]) + ".sub"),
                  "http://host/" + std::to_string(i) + "\r\n");
}

TEST_F(HandOffTest, AFolderThatCannotBeWrittenIsAnError) {
    EXPECT_THROW(WriteHandOffFile(tmp / "missing", 1, "http://host/"), TNWException);
}

// The folder is the second parameter with surrounding quotes removed. A lone quote, an empty
// parameter or a missing parameter gives empty text.
TEST(UninstallFolderParameter, TheSecondParameterWithoutQuotes) {
    struct Case {
        Params params;
        std::string folder;
    };
    const Case cases[] = {
        {{"/uninstall", "/home/u/data"}, "/home/u/data"},
        {{"/uninstall", "\"/home/u/my data\""}, "/home/u/my data"},
        {{"/uninstall", "\""}, ""},
        {{"/uninstall", ""}, ""},
        {{"/uninstall"}, ""},
        {{}, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(UninstallFolderParameter(c.params), c.folder);
}

// ---- leftovers of a crash

TEST(RemoveLeftoverTempFiles, TakesTheProgramsOwnLeftoversAndNothingElse) {
    test::TempDir tmp;
    // The settings point the download, player and backup folders into the temporary tree, next to
    // the data folder passed below.
    TSettingsDM settings(tmp / "data");
    settings.DLPathSetting.SetAsString(tmp / "dl");
    settings.PlayerRootPathSetting.SetAsString(tmp / "player/Podcasts/");
    settings.BackupHistorySetting.SetAsBoolean(true);
    settings.BackupHistoryPathSetting.SetAsString(tmp / "backup");
    // Each leftover matches one of these forms: the hidden temporary prefix plus six characters, a
    // known file name plus a six-character suffix, the same with a second six-character suffix, or
    // an MP3 or ID3TMP name ending in .tmp.
    const std::vector<std::string> leftovers = {
        "data/.lumenvale-tmp-AAAAAA",
        "data/settings.xml.Ab12Cd",
        "data/stats.dat.Zz9999",
        "data/Lumenvale.db.123456",
        "data/Lumenvale.log.abcdef",
        "backup/.lumenvale-tmp-BBBBBB",
        "backup/Lumenvale.db.Ab12Cd",
        "dl/Show/.lumenvale-tmp-CCCCCC",
        "player/Podcasts/.lumenvale-tmp-DDDDDD",
        "player/Podcasts/Podcasts.m3u.Ab12Cd",
        "player/Podcasts/Show/.lumenvale-tmp-EEEEEE",
        // Earlier versions: a copy of a cut-off copy, and the tag repair's file.
        "data/Lumenvale.db.Ab12Cd.XyZ789",
        "backup/Lumenvale.log.000000.111111",
        "dl/Show/MP3Ab12Cd.tmp",
        "player/Podcasts/Show/ID3TMPzz99AA.tmp",
    };
    // The kept names show where the patterns stop: a two-character or three-character suffix, a
    // name the program does not own, a download part file, a lower-case mp3 prefix, and MP3.tmp
    // without characters between.
    const std::vector<std::string> kept = {
        "data/stats.dat",
        "data/stats.dat.bak",
        "data/notes.txt.Ab12Cd",
        "backup/Lumenvale.db",
        "dl/Show/ep.mp3",
        "dl/Show/ep.mp3.dl",
        "dl/Show/ep.mp3.Ab12Cd",
        "player/Podcasts/Podcasts.m3u",
        "player/Podcasts/Show/ep.mp3",
        "player/Podcasts/.lumenvale-tmp-DD",
        "data/Lumenvale.db.Ab12Cd.XyZ",
        "dl/Show/MP3.tmp",
        "dl/Show/MP3Ab12Cd.mp3",
        "dl/Show/mp3Ab12Cd.tmp",
    };
    for (const auto& name : leftovers)
        tmp.WriteFile(name, "x");
    for (const auto& name : kept)
        tmp.WriteFile(name, "x");

    // 15 is the number of leftovers. The data folder is given separately with a trailing slash.
    EXPECT_EQ(RemoveLeftoverTempFiles(settings, tmp / "data/"), 15);
    for (const auto& name : leftovers)
        EXPECT_FALSE(tmp.Exists(name)) << name;
    for (const auto& name : kept)
        EXPECT_TRUE(tmp.Exists(name)) << name;

    // Without backups the backup folder is not the program's to clean.
    settings.BackupHistorySetting.SetAsBoolean(false);
    tmp.WriteFile("backup/.lumenvale-tmp-FFFFFF", "x");
    // With BackupHistory off, the backup folder is not searched, so the new leftover stays and the
    // count is 0.
    EXPECT_EQ(RemoveLeftoverTempFiles(settings, tmp / "data/"), 0);
    EXPECT_TRUE(tmp.Exists("backup/.lumenvale-tmp-FFFFFF"));
}

namespace {

class UninstallTest : public test::TempDirTest {
protected:
    // The data folder is created under the isolated home and set as the program's data folder, so
    // the uninstall code's own folder lies inside the temporary tree.
    void SetUp() override {
        IsolateEnvironment();
        data = tmp / "home/.local/share/Nordwick Software/Lumenvale 2.0";
        ASSERT_TRUE(ForceFolders(data, 0700));
        tmp.WriteFile("home/.local/share/Nordwick Software/Lumenvale 2.0/settings.xml", "x");
        OverrideDataFolder(data);
    }
    // Runs the cleanup with the default uninstall texts, so the prompt texts can be compared word
    // for word.
    void Run(const Params& params) {
        TNWTextContainer texts("UninstallTexts", TLang::DefaultUninstallTexts());
        RunUninstallCleanup(params, texts);
    }
    std::string data;
};

} // namespace

TEST_F(UninstallTest, OnlyTheDataFolderItselfCounts) {
    // A symlink to the data folder also counts, as does a path through ../, so paths are compared
    // after resolving.
    ASSERT_EQ(::symlink(data.c_str(), (tmp / "link").c_str()), 0);
    struct Case {
        std::string folder;
        bool own;
    };
    // A parent folder, a file inside, the home folder, the root, a missing path and empty text
    // never count.
    const Case cases[] = {
        {data, true},
        {data + "/", true},
        {data + "/../Lumenvale 2.0", true},
        {tmp / "link", true},
        {tmp / "home/.local/share/Nordwick Software", false},
        {data + "/settings.xml", false},
        {tmp / "home", false},
        {"/", false},
        {tmp / "missing", false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsOwnDataFolder(c.folder, data), c.own) << c.folder;
    // Not even when the data folder is the home folder or the root.
    EXPECT_FALSE(IsOwnDataFolder(tmp / "home", tmp / "home"));
    EXPECT_FALSE(IsOwnDataFolder("/", "/"));
}

TEST_F(UninstallTest, YesDeletesTheDataFolderButNothingALinkPointsTo) {
    tmp.WriteFile("outside/keep.txt", "keep");
    // The data folder holds a link to a folder outside it. The deletion removes the link and
    // leaves the folder it points to.
    ASSERT_EQ(::symlink((tmp / "outside").c_str(), (data + "/linked").c_str()), 0);
    test::ScriptedPrompt prompt;
    prompt.Answer(IDYES);
    // The folder is passed in quotes, which UninstallFolderParameter strips.
    Run({"/uninstall", "\"" + data + "\""});
    const auto asked = prompt.AskedSoFar();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].caption, "Uninstall");
    EXPECT_EQ(asked[0].flags, 292);
    // The question is the default text with the data folder appended.
    EXPECT_EQ(asked[0].text, "Do you want to completely delete all user data for Lumenvale, including\\nyour "
                             "subscriptions, downloads and history of the program?" +
                                 data);
    EXPECT_FALSE(FolderExists(data));
    EXPECT_EQ(tmp.ReadFile("outside/keep.txt"), "keep");
}

TEST_F(UninstallTest, NoKeepsEverything) {
    test::ScriptedPrompt prompt;
    // Answering no deletes nothing after the single question.
    prompt.Answer(IDNO);
    Run({"/uninstall", data});
    EXPECT_EQ(prompt.AskedSoFar().size(), 1u);
    EXPECT_TRUE(FileExists(data + "/settings.xml"));
}

TEST_F(UninstallTest, AnyOtherFolderIsRefusedWithoutAQuestion) {
    tmp.WriteFile("home/notes.txt", "mine");
    // For the home folder, the root, no folder, or a parent of the data folder, the only prompt is
    // a warning. This holds even though the scripted answer is yes.
    for (const Params& params : {Params{"/uninstall", tmp / "home"}, Params{"/uninstall", "/"},
                                 Params{"/uninstall"}, Params{"/uninstall", tmp / "home/.local/share"}}) {
        test::ScriptedPrompt prompt;
        prompt.Answer(IDYES);
        Run(params);
        const auto asked = prompt.AskedSoFar();
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0].flags, MB_ICONWARNING);
        EXPECT_EQ(asked[0].caption, "Uninstall");
        // rfind with start position 0 returns 0 only when the text begins with the phrase.
        EXPECT_EQ(asked[0].text.rfind("Nothing was deleted", 0), 0u);
    }
    EXPECT_EQ(tmp.ReadFile("home/notes.txt"), "mine");
    EXPECT_TRUE(FileExists(data + "/settings.xml"));
}

TEST_F(UninstallTest, RemovesOurSchemeHandlersAndTempFilesOnly) {
    // The program registers itself for pcast, while the podcast entry names another program.
    // Uninstall must remove only its own entry.
    ASSERT_TRUE(RegisterProtocol("pcast", ProtocolCommand(), "podcast feeds"));
    // podcast: belongs to another program.
    tmp.WriteFile("home/.config/mimeapps.list", "[Default Applications]\n"
                                                "x-scheme-handler/pcast=lumenvale-local.desktop;\n"
                                                "x-scheme-handler/podcast=other.desktop;\n");
    const std::string temp = GetTempFolder();
    ASSERT_FALSE(temp.empty());
    // The temporary folder lies under tmp here. The part after tmp's path and its separator is the
    // relative name WriteFile takes.
    tmp.WriteFile(temp.substr(tmp.Path().size() + 1) + "PAT1.tmp", "x");
    tmp.WriteFile(temp.substr(tmp.Path().size() + 1) + "keep.dat", "x");
    test::ScriptedPrompt prompt;
    Run({"/uninstall", data});
    EXPECT_FALSE(IsProtocolOwner("pcast", ProtocolCommand()));
    EXPECT_EQ(tmp.ReadFile("home/.config/mimeapps.list"),
              "[Default Applications]\nx-scheme-handler/podcast=other.desktop;\n");
    // Only the program's own kind of temporary file goes: PAT1.tmp is removed and keep.dat stays.
    EXPECT_FALSE(FileExists(temp + "PAT1.tmp"));
    EXPECT_TRUE(FileExists(temp + "keep.dat"));
}

TEST(ProtocolCommand, IsTheQuotedProgramAndPercentOne) {
    // The registered command quotes the program path, so paths with spaces work, and passes the
    // link as %1.
    EXPECT_EQ(ProtocolCommand(), "\"" + GetProgramFileName() + "\" %1");
}

namespace lumen {
namespace {

TEST(OwnTempFiles, OnlyOurRegularFilesGoNeverDescendingNorFollowingLinks) {
    test::TempDir tmp;
    for (const char* name : {"PAT1A2B.tmp", "ID3TMPxyz.TMP", "TMPabc.tmp", "BSY9.tmp", "foo.tmp", "PAT.txt",
                             "sub/PAT2.tmp", "elsewhere/MP3x.tmp"})
        tmp.WriteFile(name, "x");
    std::filesystem::create_symlink(tmp / "elsewhere/MP3x.tmp", tmp / "MP3link.tmp");
    // Only top-level names are checked. The four with an own prefix and a .tmp ending in any case
    // are deleted. foo.tmp, PAT.txt, the file in sub/ and the link MP3link.tmp stay; the link
    // stays because it is not a regular file.
    EXPECT_EQ(DeleteOwnTempFiles(tmp.Path()), 4);
    EXPECT_EQ(tmp.List(),
              (std::vector<std::string>{"MP3link.tmp", "PAT.txt", "elsewhere", "foo.tmp", "sub"}));
    EXPECT_TRUE(tmp.Exists("sub/PAT2.tmp"));
    EXPECT_TRUE(tmp.Exists("elsewhere/MP3x.tmp"));
}

} // namespace
} // namespace lumen
