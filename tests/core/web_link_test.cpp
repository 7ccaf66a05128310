#include "core/web_link.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "core/nw_utils.h"
#include "tests/support/captured_log.h"
#include "tests/support/process.h"
#include "tests/support/recording_web_opener.h"
#include "tests/support/temp_dir.h"

namespace lumen {
namespace {

class WebLinkTest : public test::TempDirTest {
protected:
    test::RecordingWebOpener webOpener;
    std::vector<std::string>& opened = webOpener.opened;
};

TEST_F(WebLinkTest, OnlyHttpAndHttpsReachTheOpener) {
    struct Case {
        const char* address;
        bool opened;
    } cases[] = {
        {"http://example.org/show/1", true},
        {"https://example.org/show/1", true},
        {"HTTP://EXAMPLE.ORG/", true},
        {"HtTpS://example.org/", true},
        {"file:///etc/passwd", false},
        {"file:///usr/share/applications/evil.desktop", false},
        {"/home/user/evil.desktop", false},
        {"javascript:alert(1)", false},
        {"ftp://example.org/x", false},
        {"mailto:someone@example.org", false},
        {" http://example.org/", false},
        {"http:/example.org", false},
        {"", false},
    };
    for (const auto& c : cases) {
        opened.clear();
        test::CapturedLog log;
        EXPECT_EQ(OpenWebAddress(c.address), c.opened) << c.address;
        EXPECT_EQ(IsWebAddress(c.address), c.opened) << c.address;
        if (c.opened) {
            EXPECT_EQ(opened, std::vector<std::string>{c.address});
            EXPECT_TRUE(log.Lines().empty());
        } else {
            EXPECT_TRUE(opened.empty()) << c.address;
            ASSERT_EQ(log.Lines().size(), 1u) << c.address;
            EXPECT_EQ(log.Lines()[0][0], "Refused to open an address that is not http or https");
        }
    }
}

TEST_F(WebLinkTest, RefusalsAndFailuresLogNoPassword) {
    test::CapturedLog log;
    SetWebOpener([](const std::string&, std::string& error) {
        error = "no browser";
        return false;
    });
    EXPECT_FALSE(OpenWebAddress("https://user:secret@example.org/notes"));
    ASSERT_EQ(log.Lines().size(), 1u);
    EXPECT_EQ(log.Lines()[0], (std::vector<std::string>{"Unable to open the address",
                                                        "https://example.org/notes", "no browser"}));
    EXPECT_FALSE(OpenWebAddress("ftp://user:secret@example.org/"));
    for (const auto& line : log.JoinedLines())
        EXPECT_EQ(line.find("secret"), std::string::npos) << line;
}

TEST_F(WebLinkTest, TheDesktopOpenerGetsTheAddressAsOneArgument) {
    SetWebOpener({});
    const std::string bin = tmp / "bin";
    const std::string record = tmp / "args.txt";
    tmp.WriteFile("bin/xdg-open", "#!/bin/sh\nprintf '%s|' \"$#\" \"$@\" > \"" + record + ".part\" && mv \"" +
                                      record + ".part\" \"" + record + "\"\n");
    ::chmod((bin + "/xdg-open").c_str(), 0755);
    env.Set("PATH", bin + ":/usr/bin:/bin");

    const std::string address = "https://example.org/a b;$(touch x)&c=1";
    EXPECT_TRUE(OpenWebAddress(address));
    ASSERT_TRUE(test::WaitUntil([&] { return tmp.Exists("args.txt"); }, std::chrono::seconds(10)));
    EXPECT_EQ(ReadFileToString(record), "1|" + address + "|");
}

} // namespace
} // namespace lumen
