// The pages that show what the main window holds, asked for by many requests
// at once (a page in the user's browser can send them without end): the
// main thread reads each page once for every request that waits for it, so
// the work it holds for the web server stays bounded. Real sockets on
// 127.0.0.1 and the server's own main-thread queue.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "engine/web/web_pages.h"
#include "tests/engine/web/web_server_fixture.h"
#include "tests/support/process.h"

namespace lumen {
namespace {

using namespace std::chrono_literals;
using test::RawAnswer;

// Names of this machine that pass the Host check, as a page can use them.
const char* const kHostNames[] = {"localhost", "127.0.0.1", "localhost.", "[::ffff:7f00:1]", "0.0.0.0"};

class WebPageLoadTest : public test::WebServerTest {
protected:
    void SetUp() override {
        test::WebServerTest::SetUp();
        for (int i = 0; i < 3000; ++i) {
            const std::string n = std::to_string(i);
            host.rows.push_back(
                {"Podcast " + n, "Episode " + n + " & more", "2.5.2024", "http://x.example/" + n + ".mp3"});
        }
        host.items = {{"News", tmp / "dl/News/ep1.mp3", 0}, {"", tmp / "player/ep1.mp3", 1}};
    }
    // Asks for the downloads page (odd i) or the media page (even i), named as the i-th way.
    static RawAnswer Ask(int port, int i) {
        return test::RawGet(port, i % 2 ? "/downloads" : "/", kHostNames[i % std::size(kHostNames)]);
    }
};

TEST_F(WebPageLoadTest, RequestsThatWaitTogetherShareOneReadingOfTheirPage) {
    constexpr int kRequests = 48; // within the cap of connections
    std::vector<std::future<RawAnswer>> answers;
    for (int i = 0; i < kRequests; ++i)
        answers.push_back(std::async(std::launch::async, [this, i] { return Ask(port, i); }));
    // All of them wait for the main thread, which has not run meanwhile.
    ASSERT_TRUE(test::WaitUntil([&] { return server->WaitingForMainThread() == kRequests; }, 30s))
        << server->WaitingForMainThread() << " waiting";
    EXPECT_LE(mainThread->Pending(), 2u) << "one reading per page";
    while (std::any_of(answers.begin(), answers.end(),
                       [](auto& a) { return a.wait_for(0ms) != std::future_status::ready; }))
        mainThread->WaitAndPump(5ms);
    EXPECT_EQ(host.calls, 2);
    const std::string downloads = BuildDownloadsPage(host.rows);
    for (int i = 0; i < kRequests; ++i) {
        SCOPED_TRACE(i);
        const RawAnswer answer = answers[i].get();
        EXPECT_EQ(answer.status, 200);
        if (i % 2)
            EXPECT_EQ(answer.body, downloads);
        else
            EXPECT_NE(answer.body.find("<a href=\"/player/ep1.mp3\">ep1.mp3</a>"), std::string::npos);
    }
}

TEST_F(WebPageLoadTest, AStreamOfRequestsNeverQueuesMoreThanOneReadingPerPage) {
    // Clients that ask again as soon as they are answered, while the main
    // thread runs its loop.
    constexpr int kClients = 16;
    constexpr int kEach = 12;
    std::vector<std::future<int>> clients;
    for (int c = 0; c < kClients; ++c)
        clients.push_back(std::async(std::launch::async, [this, c] {
            int answered = 0;
            for (int i = 0; i < kEach; ++i)
                answered += Ask(port, c + i * kClients).status == 200 ? 1 : 0;
            return answered;
        }));
    std::size_t mostQueued = 0;
    while (std::any_of(clients.begin(), clients.end(),
                       [](auto& c) { return c.wait_for(0ms) != std::future_status::ready; })) {
        mostQueued = std::max(mostQueued, mainThread->Pending());
        mainThread->WaitAndPump(5ms);
    }
    for (auto& c : clients)
        EXPECT_EQ(c.get(), kEach);
    EXPECT_LE(mostQueued, 2u);
}

} // namespace
} // namespace lumen
