/*
 * Tests DownloadURLToFile and the background downloader threads against a loopback HTTP server,
 * checking each call's result, its error text, the bytes written and that no other file is left in
 * the temporary folder. Every test uses the fixture's folder and server. The pumping test installs
 * a main thread and a message pump, and removes both before it returns so that later tests run
 * without them.
 */
#include "engine/url_downloader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "core/main_thread.h"
#include "core/message_pump.h"
#include "engine/common_helpers.h"
#include "tests/support/loopback_http_server.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace lumen {
namespace {

using namespace std::chrono_literals;
using test::LoopbackHttpServer;
using test::PatternBytes;

// Each test gets a fresh temporary folder from TempDirTest and its own loopback server.
class URLDownloaderTest : public test::TempDirTest {
protected:
    // Serves the paths used below: /bytes/N, /status/N, /short/N/M and /stall/N, plus any handler
    // added with Handle.
    LoopbackHttpServer server;

    // Names in the folder, so that no temporary file is left behind unnoticed.
    std::vector<std::string> FolderNames() const {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(tmp.Path()))
            names.push_back(e.path().filename().string());
        // Sorted so that the comparisons with a vector literal do not depend on the directory
        // iteration order.
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_F(URLDownloaderTest, BlockingDownloadResults) {
    // One expected outcome per server path, with the exact error text the call must leave behind.
    struct Case {
        std::string path;
        bool ok;
        std::string error;
    } const cases[] = {
        {"/bytes/4000", true, ""},
        {"/status/404", false, "404"},
        {"/status/500", false, "500"},
        {"/short/4000/1000", false, ""}, // a short file: failure without a text
    };
    // Runs every case twice, once blocking without pumping and once pumping messages while it
    // waits; both modes must give the same results.
    for (const bool pump : {false, true}) {
        for (const auto& c : cases) {
            // Starts non-empty so that the check below shows the call overwrites the error text on
            // every path, even success (""), e.g. "not cleared" must become "404".
            std::string error = "not cleared";
            const bool ok = DownloadURLToFile(server.Url(c.path), tmp / "list.opml", pump, error);
            EXPECT_EQ(ok, c.ok) << c.path;
            EXPECT_EQ(error, c.error) << c.path;
            if (c.ok) {
                EXPECT_EQ(tmp.ReadFile("list.opml"), PatternBytes(0, 4000));
                EXPECT_EQ(FolderNames(), std::vector<std::string>{"list.opml"});
                // Removed so that the next case starts with an empty folder; the failure branch
                // relies on this.
                std::filesystem::remove(tmp / "list.opml");
            } else {
                EXPECT_TRUE(FolderNames().empty()) << c.path;
            }
        }
    }
    // Only the last request is checked, but every case went through the same call.
    EXPECT_EQ(server.Requests().back().userAgent, GetProductTitle());
}

TEST_F(URLDownloaderTest, AStaleFileIsReplacedByAFreshCopyNeverResumed) {
    tmp.WriteFile("feed.xml", "stale text from an earlier run");
    std::string error;
    EXPECT_TRUE(DownloadURLToFile(server.Url("/bytes/3000"), tmp / "feed.xml", false, error)) << error;
    EXPECT_EQ(tmp.ReadFile("feed.xml"), PatternBytes(0, 3000));
    // An empty Range header shows the download started from byte 0 and did not try to resume the
    // stale file's length.
    EXPECT_EQ(server.Requests().back().range, "");
    EXPECT_EQ(FolderNames(), std::vector<std::string>{"feed.xml"});
}

TEST_F(URLDownloaderTest, AFailureRemovesAnOldFileToo) {
    tmp.WriteFile("feed.xml", "old");
    std::string error;
    EXPECT_FALSE(DownloadURLToFile(server.Url("/status/404"), tmp / "feed.xml", false, error));
    EXPECT_EQ(error, "404");
    EXPECT_TRUE(FolderNames().empty());
}

TEST_F(URLDownloaderTest, WaitingWithMessagesKeepsTheMainThreadServing) {
    QueuedMainThread mainThread;
    SetMainThread(&mainThread);
    // The pump lets the test thread run queued main-thread work while it is blocked inside
    // DownloadURLToFile.
    SetMessagePump([&](std::chrono::milliseconds wait) { mainThread.WaitAndPump(wait); });
    server.Handle("/post", [&](const httplib::Request& req, httplib::Response& res) {
        // Work that the main thread must run before the answer can be sent.
        const bool ran = mainThread.InvokeAndWait([] {}, 20s);
        // The body is 'y' only if the invocation ran within 20 seconds; since the test thread is
        // blocked in the download, only the pump can have run it.
        LoopbackHttpServer::AnswerWithRanges(req, res, 10, [ran](std::int64_t, std::int64_t n) {
            return std::string(static_cast<std::size_t>(n), ran ? 'y' : 'n');
        });
    });
    std::string error;
    const bool ok = DownloadURLToFile(server.Url("/post"), tmp / "a.xml", true, error);
    // Reset before the checks so that no later test inherits this main thread or pump.
    SetMessagePump({});
    SetMainThread(nullptr);
    EXPECT_TRUE(ok) << error;
    EXPECT_EQ(tmp.ReadFile("a.xml"), std::string(10, 'y'));
}

TEST_F(URLDownloaderTest, BackgroundThreadsArePolledAndPutTheFileInPlaceBeforeDone) {
    TURLDownloaderThreadList list;
    list.Add(StartURLDownloaderThread(server.Url("/bytes/1000"), tmp / "one.xml"));
    list.Add(StartURLDownloaderThread(server.Url("/status/404"), tmp / "two.xml"));
    // /stall/10 never finishes within this test, so it stays not Done until it is deleted.
    list.Add(StartURLDownloaderThread(server.Url("/stall/10"), tmp / "three.xml"));
    ASSERT_EQ(list.Count(), 3u);
    EXPECT_EQ(list.Items(0)->URL, server.Url("/bytes/1000"));

    // Waits only for the first two; the stalled third one would never satisfy this.
    ASSERT_TRUE(test::WaitUntil([&] { return list.Items(0)->Done && list.Items(1)->Done; }, 30s));
    EXPECT_TRUE(list.Items(0)->Success);
    EXPECT_EQ(tmp.ReadFile("one.xml"), PatternBytes(0, 1000));
    EXPECT_FALSE(list.Items(1)->Success);
    EXPECT_EQ(list.Items(1)->ErrorText(), "404");
    EXPECT_FALSE(list.Items(2)->Done);

    // Deleting from the highest index down means each index still names the same item, whatever
    // Delete does to later ones.
    list.Delete(2); // stops the stalled one and waits for it
    list.Delete(1);
    list.Delete(0);
    EXPECT_EQ(list.Count(), 0u);
    // Neither the failed download nor the stopped one leaves a file or a temporary file behind.
    EXPECT_EQ(FolderNames(), std::vector<std::string>{"one.xml"});
}

TEST_F(URLDownloaderTest, AMissingFolderIsAFailureWithAReason) {
    std::string error;
    EXPECT_FALSE(DownloadURLToFile(server.Url("/bytes/10"), tmp / "missing/feed.xml", false, error));
    EXPECT_FALSE(error.empty());
}

} // namespace
} // namespace lumen
