#include <gtest/gtest.h>

#include "platform/url_schemes.h"

#include "tests/platform/glib_desktop_entry.h"
#include "tests/support/desktop_exec.h"
#include "tests/support/temp_dir.h"
#include <sys/stat.h>

using namespace lumen;

namespace {

const std::string kCommand = "\"/opt/lumenvale/lumenvale\" %1";

class UrlSchemesTest : public test::TempDirTest {
protected:
    void SetUp() override { IsolateEnvironment(); }
    std::string MimeApps() const { return tmp.ReadFile(MimeAppsListFile()); }
    std::string Entry() const { return tmp.ReadFile(SchemeHandlerEntryFile()); }
    bool EntryExists() const { return tmp.Exists("home/.local/share/applications/lumenvale.desktop"); }
};

} // namespace

TEST(ExecFromCommand, TurnsTheWindowsCommandIntoAnExecLine) {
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
    for (const char* folder : test::kAwkwardProgramFolders) {
        SCOPED_TRACE(folder);
        const std::string program = tmp.WriteFile(std::string("bin/") + folder + "/lumenvale", "#!/bin/sh\n");
        ::chmod(program.c_str(), 0755);
        const std::string command = "\"" + program + "\" %1";
        ASSERT_TRUE(RegisterProtocol("pcast", command, "podcast feeds"));
        EXPECT_TRUE(IsProtocolOwner("pcast", command));
        const std::vector<std::string> expected{program, "%u"};
        EXPECT_EQ(test::SplitDesktopExecValue(test::DesktopEntryExec(Entry())), expected) << Entry();
        if (test::GlibRunsProgramsIn(folder)) {
            EXPECT_EQ(test::GlibExecArguments(SchemeHandlerEntryFile()), expected) << Entry();
        }
    }
}

TEST_F(UrlSchemesTest, RegisterMakesUsTheOwnerOfExactlyThatCommand) {
    EXPECT_FALSE(IsProtocolOwner("pcast", kCommand));
    ASSERT_TRUE(RegisterProtocol("pcast", kCommand, "podcast feeds"));
    EXPECT_TRUE(IsProtocolOwner("pcast", kCommand));
    EXPECT_FALSE(IsProtocolOwner("podcast", kCommand));
    EXPECT_FALSE(IsProtocolOwner("pcast", "\"/opt/lumenvale/LUMENVALE\" %1"));
    EXPECT_FALSE(IsProtocolOwner("pcast", "\"/other/lumenvale\" %1"));

    ASSERT_TRUE(RegisterProtocol("podcast", kCommand, "podcast feeds"));
    EXPECT_TRUE(IsProtocolOwner("podcast", kCommand));
    EXPECT_EQ(Entry(), "[Desktop Entry]\n"
                       "Type=Application\n"
                       "Name=Lumenvale\n"
                       "Comment=podcast feeds\n"
                       "Exec=\"/opt/lumenvale/lumenvale\" %u\n"
                       "Icon=lumenvale\n"
                       "Terminal=false\n"
                       "MimeType=x-scheme-handler/pcast;x-scheme-handler/podcast;\n");
    EXPECT_EQ(MimeApps(), "[Default Applications]\n"
                          "x-scheme-handler/pcast=lumenvale.desktop;\n"
                          "x-scheme-handler/podcast=lumenvale.desktop;\n");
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
    EXPECT_EQ(MimeApps(), "# my associations\n"
                          "[Added Associations]\n"
                          "text/html=firefox.desktop;\n"
                          "\n"
                          "[Default Applications]\n"
                          "x-scheme-handler/http=firefox.desktop;\n"
                          "x-scheme-handler/pcast=lumenvale.desktop;\n"
                          "x-scheme-handler/podcast=lumenvale.desktop;\n"
                          "\n"
                          "[Removed Associations]\n"
                          "image/png=gimp.desktop;\n");
    UnregisterProtocol("pcast");
    UnregisterProtocol("podcast");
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
    EXPECT_FALSE(IsProtocolOwner("pcast", kCommand));
    UnregisterProtocol("pcast");
    EXPECT_EQ(MimeApps(), "[Default Applications]\nx-scheme-handler/pcast=other.desktop;\n");
}

TEST_F(UrlSchemesTest, UnregisterKeepsTheEntryWhileAnotherSchemeUsesIt) {
    ASSERT_TRUE(RegisterProtocol("pcast", kCommand, "podcast feeds"));
    ASSERT_TRUE(RegisterProtocol("podcast", kCommand, "podcast feeds"));
    UnregisterProtocol("pcast");
    EXPECT_FALSE(IsProtocolOwner("pcast", kCommand));
    EXPECT_TRUE(IsProtocolOwner("podcast", kCommand));
    EXPECT_NE(Entry().find("MimeType=x-scheme-handler/podcast;\n"), std::string::npos);
    UnregisterProtocol("podcast");
    EXPECT_FALSE(EntryExists());
    EXPECT_FALSE(IsProtocolOwner("podcast", kCommand));
}

TEST_F(UrlSchemesTest, UnregisterOfAnUnknownSchemeChangesNothing) {
    const std::string before = "[Default Applications]\nx-scheme-handler/http=firefox.desktop;\n";
    tmp.WriteFile("home/.config/mimeapps.list", before);
    UnregisterProtocol("pcast");
    EXPECT_EQ(MimeApps(), before);
    EXPECT_FALSE(EntryExists());
}

TEST_F(UrlSchemesTest, AnEntryChangedByHandIsNotOurs) {
    ASSERT_TRUE(RegisterProtocol("pcast", kCommand, "podcast feeds"));
    std::string entry = Entry();
    entry.replace(entry.find("%u"), 2, "--other %u");
    tmp.WriteFile("home/.local/share/applications/lumenvale.desktop", entry);
    EXPECT_FALSE(IsProtocolOwner("pcast", kCommand));
}
