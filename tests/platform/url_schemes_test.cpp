/*
 * Tests how the program registers itself as the handler of the URL schemes pcast and podcast. It
 * does so through desktop entries and the [Default Applications] group of the user's
 * mimeapps.list. When the installed lumenvale.desktop runs the same program, through PATH, as the
 * given command, the associations name it and no entry of ours is written. Otherwise
 * lumenvale-local.desktop is written in the user's applications folder: the installed entry's text
 * with Exec, TryExec and MimeType set for this program. Unregistering removes our associations and
 * the local entry once no scheme uses it. ReplaceEarlierSchemeHandlerEntry takes over entries left
 * by earlier versions, and GLib checks run where GLib is available.
 */
#include <gtest/gtest.h>

#include "platform/url_schemes.h"

#include "tests/platform/glib_desktop_entry.h"
#include "tests/support/desktop_exec.h"
#include "tests/support/temp_dir.h"
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <sys/stat.h>

using namespace lumen;

namespace {

const std::string kCommand = "\"/opt/lumenvale/lumenvale\" %1";

// The entry that is installed with the program.
std::string InstalledEntryText() {
    // Reads the entry from the source tree's desktop folder, next to the test data. Binary mode
    // keeps its bytes as they are for exact comparison.
    std::ifstream in(std::string(LUMEN_TEST_DATA_DIR) + "/../desktop/lumenvale.desktop", std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The keys of an entry's [Desktop Entry] group.
std::map<std::string, std::string> EntryKeys(const std::string& text) {
    // A line that begins with '[' changes the group, and only lines of [Desktop Entry] are kept.
    // Each kept line is split at its first '=', so a value may itself contain '='. A repeated key
    // keeps its last value.
    std::map<std::string, std::string> keys;
    std::istringstream in(text);
    std::string line;
    bool inGroup = false;
    while (std::getline(in, line)) {
        if (!line.empty() && line.front() == '[')
            inGroup = line == "[Desktop Entry]";
        else if (const std::size_t eq = line.find('='); inGroup && eq != std::string::npos)
            keys[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return keys;
}

// What an earlier version wrote to $XDG_DATA_HOME/applications/lumenvale.desktop.
std::string EarlierEntry(const std::string& exec, const std::string& types) {
    // Holds Exec and MimeType as given, so cases can vary exactly those two or add keys after
    // them.
    return "[Desktop Entry]\nType=Application\nName=Lumenvale\nComment=podcast feeds\nExec=" + exec +
           "\nIcon=lumenvale\nTerminal=false\nMimeType=" + types + "\n";
}

class UrlSchemesTest : public test::TempDirTest {
protected:
    void SetUp() override {
        // The schemes are then looked up under the temporary folder, where the "home/..." paths of
        // the helpers below lie.
        IsolateEnvironment();
        // No entry of the machine's own takes part.
        tmp.WriteFile("share/.keep", "");
        env.Set("XDG_DATA_DIRS", tmp / "share");
    }
    std::string MimeApps() const { return tmp.ReadFile(MimeAppsListFile()); }
    std::string Entry() const { return tmp.ReadFile(SchemeHandlerEntryFile()); }
    bool EntryExists() const { return tmp.Exists("home/.local/share/applications/lumenvale-local.desktop"); }
    bool EarlierEntryExists() const { return tmp.Exists("home/.local/share/applications/lumenvale.desktop"); }
    // The user's own entries: none but what we write.
    std::vector<std::string> UserEntries() const { return tmp.List("home/.local/share/applications"); }

    // A program at relative (a script), and its command.
    std::string Program(const std::string& relative) {
        const std::string program = tmp.WriteFile(relative, "#!/bin/sh\n");
        ::chmod(program.c_str(), 0755);
        return program;
    }
    static std::string CommandOf(const std::string& program) { return "\"" + program + "\" %1"; }
    // The installed entry in the system's folder; its Exec names "lumenvale",
    // found through PATH in folder.
    std::string InstallEntry(const std::string& pathFolder) {
        const char* path = std::getenv("PATH");
        // The temporary folder goes first on PATH, so the installed entry's "lumenvale" resolves
        // to the program there. An unset PATH falls back to /usr/bin:/bin.
        env.Set("PATH", tmp / pathFolder + ":" + (path ? path : "/usr/bin:/bin"));
        return tmp.WriteFile("share/applications/lumenvale.desktop", InstalledEntryText());
    }
};

} // namespace

TEST(ExecFromCommand, TurnsTheOpenCommandIntoAnExecLine) {
    struct Case {
        std::string command, exec;
    };
    const Case cases[] = {
        {"\"/opt/lumenvale/lumenvale\" %1", "\"/opt/lumenvale/lumenvale\" %u"},
        {"\"/home/a b/lumenvale\" %1", "\"/home/a b/lumenvale\" %u"},
        // Inside quotes $ ` \ are escaped for Exec, and the backslash once more for the file.
        {"\"/x/$HOME`/a\\b\" %1", "\"/x/\\\\$HOME\\\\`/a\\\\\\\\b\" %u"},
        {"\"/x/100%/lumenvale\" %1", "\"/x/100%%/lumenvale\" %u"},
        // A double quote in the path is part of it, escaped like $ ` \.
        {"\"/x/say \"hi\"/lumenvale\" %1", "\"/x/say \\\\\"hi\\\\\"/lumenvale\" %u"},
        {"\"/x/\"\" %1", "\"/x/\\\\\"\" %u"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ExecFromCommand(c.command), c.exec) << c.command;
}

TEST_F(UrlSchemesTest, TheHandlerRunsTheProgramWhateverItsPathHolds) {
    // Each awkward folder name must survive the Exec quoting. Splitting the written Exec must give
    // back the program path unchanged, followed by %u.
    for (const char* folder : test::kAwkwardProgramFolders) {
        SCOPED_TRACE(folder);
        const std::string program = tmp.WriteFile(std::string("bin/") + folder + "/lumenvale", "#!/bin/sh\n");
        ::chmod(program.c_str(), 0755);
        const std::string command = "\"" + program + "\" %1";
        ASSERT_TRUE(RegisterProtocol("pcast", command, "podcast feeds"));
        EXPECT_TRUE(IsProtocolOwner("pcast", command));
        const std::vector<std::string> expected{program, "%u"};
        EXPECT_EQ(test::SplitDesktopExecValue(test::DesktopEntryExec(Entry())), expected) << Entry();
        // GLib's own reading of the entry is checked only where it can run programs from that
        // folder.
        if (test::GlibRunsProgramsIn(folder)) {
            EXPECT_EQ(test::GlibExecArguments(SchemeHandlerEntryFile()), expected) << Entry();
        }
    }
}

TEST_F(UrlSchemesTest, RegisterMakesUsTheOwnerOfExactlyThatCommand) {
    // Before registering, the command owns nothing.
    EXPECT_FALSE(IsProtocolOwner("pcast", kCommand));
    ASSERT_TRUE(RegisterProtocol("pcast", kCommand, "podcast feeds"));
    EXPECT_TRUE(IsProtocolOwner("pcast", kCommand));
    EXPECT_FALSE(IsProtocolOwner("podcast", kCommand));
    // Ownership is tied to the exact command, with case kept: another scheme, another case or
    // another path is not the owner.
    EXPECT_FALSE(IsProtocolOwner("pcast", "\"/opt/lumenvale/LUMENVALE\" %1"));
    EXPECT_FALSE(IsProtocolOwner("pcast", "\"/other/lumenvale\" %1"));

    ASSERT_TRUE(RegisterProtocol("podcast", kCommand, "podcast feeds"));
    EXPECT_TRUE(IsProtocolOwner("podcast", kCommand));
    // Not installed: an entry of its own, the installed one's with this program.
    std::string expected = InstalledEntryText();
    for (const auto& [key, value] : {std::pair<std::string, std::string>{"Exec", "lumenvale %u"},
                                     {"TryExec", "lumenvale"},
                                     {"MimeType", "x-scheme-handler/pcast;x-scheme-handler/podcast;"}})
        ASSERT_NE(expected.find("\n" + key + "=" + value + "\n"), std::string::npos) << key;
    // 17 is the length of "Exec=lumenvale %u", and also of "TryExec=lumenvale" below. Since no
    // installed entry exists, the local entry is the installed text with the quoted program in
    // Exec and its bare path in TryExec.
    expected.replace(expected.find("Exec=lumenvale %u"), 17, "Exec=\"/opt/lumenvale/lumenvale\" %u");
    expected.replace(expected.find("TryExec=lumenvale"), 17, "TryExec=/opt/lumenvale/lumenvale");
    EXPECT_EQ(Entry(), expected);
    // With no mimeapps.list present, one is created holding only our two default associations.
    EXPECT_EQ(MimeApps(), "[Default Applications]\n"
                          "x-scheme-handler/pcast=lumenvale-local.desktop;\n"
                          "x-scheme-handler/podcast=lumenvale-local.desktop;\n");
    // The local entry is the only file in the user's applications folder, so no lumenvale.desktop
    // hides the installed one.
    EXPECT_EQ(UserEntries(), std::vector<std::string>{"lumenvale-local.desktop"});
}

TEST_F(UrlSchemesTest, OtherLinesOfMimeAppsStayAsTheyWere) {
    const std::string before = "# my associations\n"
                               "[Added Associations]\n"
                               "text/html=firefox.desktop;\n"
                               "\n"
                               "[Default Applications]\n"
                               "x-scheme-handler/http=firefox.desktop;\n"
                               "x-scheme-handler/pcast=other.desktop;\n"
                               "\n"
                               "[Removed Associations]\n"
                               "image/png=gimp.desktop;\n";
    tmp.WriteFile("home/.config/mimeapps.list", before);
    ASSERT_TRUE(RegisterProtocol("pcast", kCommand, "podcast feeds"));
    ASSERT_TRUE(RegisterProtocol("podcast", kCommand, "podcast feeds"));
    // Only the scheme lines in [Default Applications] change. other.desktop is replaced by our
    // entry and podcast is added after pcast, while comments, other groups and blank lines stay.
    EXPECT_EQ(MimeApps(), "# my associations\n"
                          "[Added Associations]\n"
                          "text/html=firefox.desktop;\n"
                          "\n"
                          "[Default Applications]\n"
                          "x-scheme-handler/http=firefox.desktop;\n"
                          "x-scheme-handler/pcast=lumenvale-local.desktop;\n"
                          "x-scheme-handler/podcast=lumenvale-local.desktop;\n"
                          "\n"
                          "[Removed Associations]\n"
                          "image/png=gimp.desktop;\n");
    UnregisterProtocol("pcast");
    UnregisterProtocol("podcast");
    // Unregistering removes our two lines but keeps the group header and the blank line after it,
    // and the local entry goes with them.
    EXPECT_EQ(MimeApps(), "# my associations\n"
                          "[Added Associations]\n"
                          "text/html=firefox.desktop;\n"
                          "\n"
                          "[Default Applications]\n"
                          "x-scheme-handler/http=firefox.desktop;\n"
                          "\n"
                          "[Removed Associations]\n"
                          "image/png=gimp.desktop;\n");
    EXPECT_FALSE(EntryExists());
}

TEST_F(UrlSchemesTest, AnotherProgramsAssociationIsNeitherOursNorRemoved) {
    ASSERT_TRUE(RegisterProtocol("pcast", kCommand, "podcast feeds"));
    const std::string foreign =
        "[Default Applications]\nx-scheme-handler/pcast=other.desktop;lumenvale.desktop;\n";
    tmp.WriteFile("home/.config/mimeapps.list", foreign);
    // An association that lists another entry first is not ours.
    EXPECT_FALSE(IsProtocolOwner("pcast", kCommand));
    UnregisterProtocol("pcast");
    // Unregistering still removes lumenvale.desktop from the list and leaves other.desktop in
    // place.
    EXPECT_EQ(MimeApps(), "[Default Applications]\nx-scheme-handler/pcast=other.desktop;\n");
}

TEST_F(UrlSchemesTest, UnregisterKeepsTheEntryWhileAnotherSchemeUsesIt) {
    ASSERT_TRUE(RegisterProtocol("pcast", kCommand, "podcast feeds"));
    ASSERT_TRUE(RegisterProtocol("podcast", kCommand, "podcast feeds"));
    UnregisterProtocol("pcast");
    EXPECT_FALSE(IsProtocolOwner("pcast", kCommand));
    EXPECT_TRUE(IsProtocolOwner("podcast", kCommand));
    // The local entry stays, with MimeType narrowed to the scheme still registered. Unregistering
    // the last scheme removes it.
    EXPECT_NE(Entry().find("MimeType=x-scheme-handler/podcast;\n"), std::string::npos);
    UnregisterProtocol("podcast");
    EXPECT_FALSE(EntryExists());
    EXPECT_FALSE(IsProtocolOwner("podcast", kCommand));
}

TEST_F(UrlSchemesTest, UnregisterOfAnUnknownSchemeChangesNothing) {
    const std::string before = "[Default Applications]\nx-scheme-handler/http=firefox.desktop;\n";
    tmp.WriteFile("home/.config/mimeapps.list", before);
    UnregisterProtocol("pcast");
    // With nothing of ours in it, the file is left byte for byte as it was, and no entry is
    // created.
    EXPECT_EQ(MimeApps(), before);
    EXPECT_FALSE(EntryExists());
}

TEST_F(UrlSchemesTest, AnEntryChangedByHandIsNotOurs) {
    ASSERT_TRUE(RegisterProtocol("pcast", kCommand, "podcast feeds"));
    std::string entry = Entry();
    entry.replace(entry.find("%u"), 2, "--other %u");
    tmp.WriteFile("home/.local/share/applications/lumenvale-local.desktop", entry);
    // Ownership depends on the entry's content: an Exec that differs from the one we write makes
    // us not the owner.
    EXPECT_FALSE(IsProtocolOwner("pcast", kCommand));
}

TEST_F(UrlSchemesTest, TheInstalledEntryHandlesTheLinksAndNoEntryOfOursHidesIt) {
    const std::string installed = InstallEntry("bin");
    const std::string command = CommandOf(Program("bin/lumenvale"));
    // The installed entry offers both schemes.
    EXPECT_EQ(EntryKeys(InstalledEntryText())["MimeType"],
              "x-scheme-handler/pcast;x-scheme-handler/podcast;");

    ASSERT_TRUE(RegisterProtocol("pcast", command, "podcast feeds"));
    ASSERT_TRUE(RegisterProtocol("podcast", command, "podcast feeds"));
    // The installed entry runs the same program through PATH, so it is the one chosen and its path
    // is returned.
    EXPECT_EQ(InstalledSchemeHandlerEntry(command), installed);
    EXPECT_TRUE(IsProtocolOwner("pcast", command));
    EXPECT_TRUE(IsProtocolOwner("podcast", command));
    EXPECT_FALSE(IsProtocolOwner("pcast", kCommand));
    EXPECT_EQ(MimeApps(), "[Default Applications]\n"
                          "x-scheme-handler/pcast=lumenvale.desktop;\n"
                          "x-scheme-handler/podcast=lumenvale.desktop;\n");
    // The message is built only when the expectation fails, so front() is read only when the list
    // is not empty.
    EXPECT_TRUE(UserEntries().empty()) << UserEntries().front();
    // The installed entry is never rewritten.
    EXPECT_EQ(tmp.ReadFile(installed), InstalledEntryText());
    // The desktop opens pcast: links with the installed entry.
    if (const auto glibDefault = test::GlibDefaultForScheme("pcast")) {
        EXPECT_EQ(*glibDefault, installed);
    }

    UnregisterProtocol("pcast");
    EXPECT_FALSE(IsProtocolOwner("pcast", command));
    EXPECT_TRUE(IsProtocolOwner("podcast", command));
    UnregisterProtocol("podcast");
    EXPECT_FALSE(IsProtocolOwner("podcast", command));
    // After both schemes are unregistered, only the empty group header is left.
    EXPECT_EQ(MimeApps(), "[Default Applications]\n");
    EXPECT_EQ(tmp.ReadFile(installed), InstalledEntryText());
    EXPECT_TRUE(UserEntries().empty());
}

TEST_F(UrlSchemesTest, ACopyThatIsNotInstalledGetsAnEntryOfItsOwnWithTheInstalledOnesFields) {
    // An entry is installed, but PATH finds another program for it.
    InstallEntry("other");
    Program("other/lumenvale");
    const std::string program = Program("build/lumenvale");
    const std::string command = CommandOf(program);
    ASSERT_TRUE(RegisterProtocol("pcast", command, "podcast feeds"));
    EXPECT_EQ(InstalledSchemeHandlerEntry(command), "");
    EXPECT_TRUE(IsProtocolOwner("pcast", command));
    EXPECT_EQ(MimeApps(), "[Default Applications]\nx-scheme-handler/pcast=lumenvale-local.desktop;\n");
    // Under its own name, so the installed entry stays the one of its name.
    EXPECT_EQ(UserEntries(), std::vector<std::string>{"lumenvale-local.desktop"});

    // The listed keys must all exist in the installed entry. Otherwise the comparison below could
    // pass with keys missing from both.
    std::map<std::string, std::string> expected = EntryKeys(InstalledEntryText());
    for (const char* key : {"Name", "GenericName", "Comment", "Categories", "Keywords", "Icon",
                            "StartupWMClass", "Terminal", "Type", "MimeType"})
        EXPECT_TRUE(expected.count(key)) << key;
    std::map<std::string, std::string> local = EntryKeys(Entry());
    EXPECT_EQ(local["TryExec"], program);
    EXPECT_EQ(local["MimeType"], "x-scheme-handler/pcast;");
    EXPECT_EQ(test::SplitDesktopExecValue(local["Exec"]), (std::vector<std::string>{program, "%u"}));
    for (auto* keys : {&expected, &local})
        for (const char* key : {"Exec", "TryExec", "MimeType"})
            keys->erase(key);
    // Apart from Exec, TryExec and MimeType, the local entry holds exactly the installed entry's
    // keys and values.
    EXPECT_EQ(local, expected);
    if (test::GlibRunsProgramsIn(program)) {
        EXPECT_EQ(test::GlibExecArguments(SchemeHandlerEntryFile()),
                  (std::vector<std::string>{program, "%u"}));
    }
}

TEST_F(UrlSchemesTest, AnEntryAnEarlierVersionWroteGivesWayAndWhatItHandledStaysOurs) {
    const std::string program = Program("bin/lumenvale");
    const std::string command = CommandOf(program);
    const std::string both = "x-scheme-handler/pcast;x-scheme-handler/podcast;";
    struct Case {
        const char* name;
        bool installed;
        std::string earlier;
        bool removed;
        std::string mimeApps;
    };
    const std::string ours = "[Default Applications]\nx-scheme-handler/pcast=lumenvale.desktop;\n"
                             "x-scheme-handler/podcast=lumenvale.desktop;\n";
    const std::string local = "[Default Applications]\nx-scheme-handler/pcast=lumenvale-local.desktop;\n"
                              "x-scheme-handler/podcast=lumenvale-local.desktop;\n";
    // An earlier entry goes when it matches EarlierEntry exactly for both schemes, whichever
    // program its Exec names. An extra key or other schemes keep it. When it goes and nothing is
    // installed, the associations move to a new local entry.
    const Case cases[] = {
        {"installed", true, EarlierEntry(ExecFromCommand(command), both), true, ours},
        {"not installed", false, EarlierEntry(ExecFromCommand(command), both), true, local},
        // Another copy's: it goes all the same (it hid the installed entry);
        // that copy registers itself when it runs.
        {"another program's", true, EarlierEntry("\"/elsewhere/lumenvale\" %u", both), true, ours},
        // Changed since (or never ours): it stays.
        {"changed", true, EarlierEntry(ExecFromCommand(command), both) + "Categories=Audio;\n", false, ours},
        {"another scheme", true, EarlierEntry(ExecFromCommand(command), "x-scheme-handler/http;"), false,
         ours},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts without an installed entry or a local one, so nothing carries over from
        // the case before.
        std::filesystem::remove_all(tmp / "share/applications");
        if (c.installed)
            InstallEntry("bin");
        std::filesystem::remove(SchemeHandlerEntryFile());
        tmp.WriteFile("home/.local/share/applications/lumenvale.desktop", c.earlier);
        tmp.WriteFile("home/.config/mimeapps.list", ours);

        ReplaceEarlierSchemeHandlerEntry(command);
        EXPECT_EQ(EarlierEntryExists(), !c.removed);
        EXPECT_EQ(MimeApps(), c.mimeApps);
        // A local entry is written only when the earlier one went and no installed entry can take
        // its place.
        EXPECT_EQ(EntryExists(), c.removed && !c.installed);
        if (c.removed) {
            // Whatever the earlier entry handled stays with us after it is removed.
            EXPECT_TRUE(IsProtocolOwner("pcast", command));
            EXPECT_TRUE(IsProtocolOwner("podcast", command));
        }
    }
}

// A copy that is not installed ran once (its entry lists both schemes); the
// installed program then takes the schemes back. Its entry is the only
// "Lumenvale" left: the copy's goes, and no association names it any more.
TEST_F(UrlSchemesTest, WhenTheInstalledEntryTakesOverTheCopysEntryGoes) {
    const std::string build = CommandOf(Program("build/lumenvale"));
    // The copy's associations sit in [Added Associations]. pcast also lists other.desktop, and the
    // other two lines must stay as they are.
    tmp.WriteFile("home/.config/mimeapps.list",
                  "[Added Associations]\n"
                  "x-scheme-handler/pcast=lumenvale-local.desktop;other.desktop;\n"
                  "x-scheme-handler/podcast=lumenvale-local.desktop;\n"
                  "text/html=firefox.desktop;\n");
    ASSERT_TRUE(RegisterProtocol("pcast", build, "podcast feeds"));
    ASSERT_TRUE(RegisterProtocol("podcast", build, "podcast feeds"));
    ASSERT_TRUE(EntryExists());

    const std::string installed = InstallEntry("bin");
    const std::string command = CommandOf(Program("bin/lumenvale"));
    // Registering the installed program for pcast alone removes the copy's local entry.
    ASSERT_TRUE(RegisterProtocol("pcast", command, "podcast feeds"));
    EXPECT_FALSE(EntryExists()) << Entry();
    EXPECT_TRUE(UserEntries().empty());
    // The copy's entry is dropped from every association, and a podcast line left with no entry is
    // removed. The new default goes into a [Default Applications] group added after a blank line.
    EXPECT_EQ(MimeApps(), "[Added Associations]\n"
                          "x-scheme-handler/pcast=other.desktop;\n"
                          "text/html=firefox.desktop;\n"
                          "\n"
                          "[Default Applications]\n"
                          "x-scheme-handler/pcast=lumenvale.desktop;\n");
    EXPECT_TRUE(IsProtocolOwner("pcast", command));
    // Once the local entry is gone, the copy no longer owns podcast either.
    EXPECT_FALSE(IsProtocolOwner("podcast", build));

    ASSERT_TRUE(RegisterProtocol("podcast", command, "podcast feeds"));
    EXPECT_TRUE(IsProtocolOwner("podcast", command));
    EXPECT_TRUE(UserEntries().empty());
    // The installed entry is left unchanged after the takeover and the second registration.
    EXPECT_EQ(tmp.ReadFile(installed), InstalledEntryText());
    if (const auto glibDefault = test::GlibDefaultForScheme("podcast")) {
        EXPECT_EQ(*glibDefault, installed);
    }
}
