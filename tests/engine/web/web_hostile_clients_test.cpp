// The local web server against clients that try to take it from the user:
// bodies that never end, slow readers, floods of connections from another
// user, connections closed before they are looked at, and the choice of the
// connection that makes room. Real sockets on 127.0.0.1 throughout.
#include <gtest/gtest.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <fstream>
#include <future>
#include <random>
#include <set>
#include <thread>

#include "engine/web/web_connections.h"
#include "platform/open_file_limit.h"
#include "platform/socket_peer.h"
#include "tests/engine/web/web_server_fixture.h"
#include "tests/support/captured_log.h"
#include "tests/support/other_user.h"
#include "tests/support/process.h"

namespace lumen {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using test::ParseAnswer;
using test::RawAnswer;
using test::ReadToEnd;

// This process's resident memory.
std::int64_t ResidentBytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stoll(line.substr(6)) * 1024;
    return 0;
}

// True when fd has something to read (or was closed) within wait.
bool Readable(int fd, std::chrono::milliseconds wait) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, static_cast<int>(wait.count())) > 0;
}

// The connection has been ended by the server (closed or reset).
bool EndedByServer(int fd) {
    tcp_info info{};
    socklen_t length = sizeof info;
    return ::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &length) == 0 && info.tcpi_state != TCP_ESTABLISHED;
}

// One request on a connection of its own, answered within `seconds` or not
// at all (status 0).
RawAnswer GetWithin(int port, const std::string& target, int seconds) {
    const int fd = test::ConnectLoopback(port);
    if (fd < 0)
        return {};
    const timeval wait{seconds, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    const std::string request = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    RawAnswer answer = ParseAnswer(ReadToEnd(fd));
    ::close(fd);
    return answer;
}

// Connections between two sockets of this process, count of them, held while
// the object lives: the system's tables of connections grow by twice that.
class LoopbackConnections {
public:
    explicit LoopbackConnections(int count) {
        RaiseOpenFileLimit();
        const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t n = sizeof a;
        if (::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            ::listen(listener, 128) != 0 ||
            ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &n) != 0) {
            ::close(listener);
            return;
        }
        for (int i = 0; i < count; ++i) {
            const int client = test::ConnectLoopback(ntohs(a.sin_port));
            const int served = client >= 0 ? ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC) : -1;
            for (const int fd : {client, served})
                if (fd >= 0)
                    m_fds.push_back(fd);
            if (served < 0)
                break;
        }
        ::close(listener);
    }
    ~LoopbackConnections() {
        for (const int fd : m_fds)
            ::close(fd);
    }
    std::size_t Sockets() const { return m_fds.size(); }

private:
    std::vector<int> m_fds;
};

// The log lines of refused connections: (the count they tell, -1 for none;
// the line's values).
std::vector<std::pair<int, std::vector<std::string>>> RefusalLines(const test::CapturedLog& log) {
    std::vector<std::pair<int, std::vector<std::string>>> lines;
    const std::string start = "Web server: refused ";
    for (const auto& values : log.Lines()) {
        if (values.empty() || values[0].rfind(start, 0) != 0)
            continue;
        int count = -1;
        const char* digits = values[0].data() + start.size();
        std::from_chars(digits, values[0].data() + values[0].size(), count);
        lines.emplace_back(count, values);
    }
    return lines;
}

class WebHostileClientsTest : public test::WebServerTest {
protected:
    int Connect() {
        const int fd = test::ConnectLoopbackWithTimeout(port);
        EXPECT_GE(fd, 0);
        return fd;
    }
    // Asks for the add-podcast form of url on the connection fd, keeping it
    // open: true once the whole form has come.
    bool AskKeptAlive(int fd, const std::string& url) {
        const std::string ask = "GET /addpodcast?url=" + url + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
        ::send(fd, ask.data(), ask.size(), MSG_NOSIGNAL);
        std::string received;
        char buffer[4096];
        while (received.find(Form(url)) == std::string::npos) {
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0)
                return false;
            received.append(buffer, static_cast<std::size_t>(n));
        }
        return true;
    }
    // The same as the connection's last request: true when the form was all that came.
    bool AskLast(int fd, const std::string& url) {
        const std::string ask =
            "GET /addpodcast?url=" + url + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
        ::send(fd, ask.data(), ask.size(), MSG_NOSIGNAL);
        const RawAnswer answer = ParseAnswer(ReadToEnd(fd));
        return answer.status == 200 && answer.body == Form(url);
    }
    // A file of size bytes below the download folder (sparse: no disk is used).
    void WriteLargeFile(const std::string& name, off_t size) {
        const std::string file = tmp.WriteFile("dl/" + name, "");
        ASSERT_EQ(::truncate(file.c_str(), size), 0);
    }
};

// What came of sending a request head and then body bytes as fast as the
// server takes them, for up to a given time.
struct BodyRun {
    std::string answer;
    std::int64_t bodySent = 0;
    Clock::duration answeredAfter{};
};

BodyRun SendBodyUntilAnswered(int fd, const std::string& head, const std::string& piece,
                              std::chrono::milliseconds giveUp) {
    BodyRun run;
    const auto start = Clock::now();
    ::send(fd, head.data(), head.size(), MSG_NOSIGNAL);
    while (Clock::now() - start < giveUp) {
        if (Readable(fd, 0ms)) {
            run.answeredAfter = Clock::now() - start;
            run.answer = ReadToEnd(fd);
            return run;
        }
        const ssize_t n = ::send(fd, piece.data(), piece.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0)
            run.bodySent += n;
        else
            Readable(fd, 10ms);
    }
    run.answeredAfter = Clock::now() - start;
    return run;
}

TEST_F(WebHostileClientsTest, OtherMethodsGet405FromTheirHeadWithoutTheirBodyBeingRead) {
    const std::string hostLine = "Host: 127.0.0.1\r\n";
    struct Case {
        const char* what;
        std::string head;
        std::string piece; // sent again and again after the head
    };
    const std::string chunk = "10000\r\n" + std::string(0x10000, 'c') + "\r\n";
    const Case cases[] = {
        {"a length far beyond any cap",
         "POST /addpodcast HTTP/1.1\r\n" + hostLine + "Content-Length: 1000000000\r\n\r\n",
         std::string(0x10000, 'b')},
        {"chunked", "POST /doaddpodcast HTTP/1.1\r\n" + hostLine + "Transfer-Encoding: chunked\r\n\r\n",
         chunk},
        {"neither length nor chunks", "POST / HTTP/1.1\r\n" + hostLine + "\r\n", std::string(0x10000, 'n')},
        {"expecting to continue",
         "PUT /local/x.mp3 HTTP/1.1\r\n" + hostLine +
             "Expect: 100-continue\r\nContent-Length: 1000000000\r\n\r\n",
         std::string(0x10000, 'p')},
        {"a method of no one", "BREW /pot HTTP/1.1\r\n" + hostLine + "Content-Length: 1000000000\r\n\r\n",
         std::string(0x10000, 'x')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::int64_t before = ResidentBytes();
        const int fd = Connect();
        const BodyRun run = SendBodyUntilAnswered(fd, c.head, c.piece, 3000ms);
        ::close(fd);
        RawAnswer answer = ParseAnswer(run.answer);
        EXPECT_EQ(answer.status, 405) << run.answer.substr(0, 200);
        EXPECT_EQ(answer.headers["allow"], "GET, HEAD");
        EXPECT_EQ(answer.headers["connection"], "close");
        EXPECT_EQ(answer.headers["x-frame-options"], "DENY");
        // At once, while the body is still coming, and nothing of it kept.
        EXPECT_LT(run.answeredAfter, 1000ms);
        EXPECT_LT(ResidentBytes() - before, 32 << 20) << run.bodySent << " bytes of body sent";
    }
    EXPECT_EQ(host.calls, 0);
    EXPECT_TRUE(subscribed.empty());
    EXPECT_EQ(Raw("/addpodcast?url=a").status, 200);
}

TEST_F(WebHostileClientsTest, AnAnswerNotTakenInItsTimeIsCut) {
    WebServerLimits limits;
    limits.writeTimeout = 30s; // each write finds room in time
    limits.answerTimeFloor = 1s;
    limits.minAnswerRate = 16 << 20; // 8 MiB in half a second: 1.5 s in all
    RestartWith(limits);
    WriteLargeFile("large.mp3", 8 << 20);

    // Takes 4 KiB every 50 ms (80 KiB/s): steady, and far too slow.
    const int fd = Connect();
    const std::string request =
        "GET /local/large.mp3 HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    const auto start = Clock::now();
    std::int64_t received = 0;
    char buffer[4096];
    while (Clock::now() - start < 6s) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            break;
        received += n;
        std::this_thread::sleep_for(50ms);
    }
    const auto ended = Clock::now() - start;
    ::close(fd);
    EXPECT_LT(received, 8 << 20);
    EXPECT_GE(ended, 1000ms);
    EXPECT_LT(ended, 4s);

    // A reader that takes its answer at a real pace gets all of it.
    const int fast = Connect();
    ::send(fast, request.data(), request.size(), MSG_NOSIGNAL);
    const RawAnswer whole = ParseAnswer(ReadToEnd(fast));
    ::close(fast);
    EXPECT_EQ(whole.status, 200);
    EXPECT_EQ(whole.body.size(), std::size_t{8} << 20);
}

TEST_F(WebHostileClientsTest, WhenEverySlotIsBusyTheSlowestPeerMakesRoomForTheUser) {
    WebServerLimits limits;
    limits.writeTimeout = 60s; // nothing ends on its own here
    RestartWith(limits);
    WriteLargeFile("large.mp3", 32 << 20);

    // One request that waits for the main thread: busy, through no fault of its peer.
    const int busy = Connect();
    const std::string downloads = "GET /downloads HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    ::send(busy, downloads.data(), downloads.size(), MSG_NOSIGNAL);
    ASSERT_TRUE(test::WaitUntil([&] { return mainThread->Pending() > 0; }, 30s));
    // Every other slot: a large file that its reader does not take.
    const std::string request =
        "GET /local/large.mp3 HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    std::vector<int> slow;
    for (std::size_t i = 1; i < limits.maxConnections; ++i) {
        slow.push_back(Connect());
        ::send(slow.back(), request.data(), request.size(), MSG_NOSIGNAL);
        char byte;
        ASSERT_EQ(::recv(slow.back(), &byte, 1, MSG_PEEK), 1); // its answer has begun
        if (i == 1)
            std::this_thread::sleep_for(300ms); // the first has stalled well before the others
    }

    // The user's request is answered, at once.
    const auto start = Clock::now();
    const RawAnswer answer = test::RawGet(port, "/addpodcast?url=a", "127.0.0.1");
    EXPECT_EQ(answer.status, 200);
    EXPECT_LT(Clock::now() - start, 2s);
    // One reader made room for it: the one that has kept its slot longest without taking anything.
    EXPECT_TRUE(test::WaitUntil([&] { return EndedByServer(slow.front()); }, 5s));
    int cut = 0;
    for (const int fd : slow)
        cut += EndedByServer(fd) ? 1 : 0;
    EXPECT_EQ(cut, 1);
    for (const int fd : slow)
        ::close(fd);
    // The busy one was left alone.
    mainThread->Pump();
    EXPECT_EQ(ParseAnswer(ReadToEnd(busy)).status, 200);
    ::close(busy);
}

TEST_F(WebHostileClientsTest, AtTheCapTheConnectionWaitingLongestSinceItsLastRequestMakesRoom) {
    WebServerLimits limits;
    limits.maxConnections = 4;
    limits.idleWait = limits.requestDeadline = 120s; // nothing ends on its own here
    RestartWith(limits);

    // The user's kept-alive connection comes first (an answer shows it was taken on)...
    const int user = Connect();
    ASSERT_TRUE(AskKeptAlive(user, "t"));
    // ...then others that are answered once, begin their next request and go
    // silent, until every slot is taken.
    std::vector<int> waiting;
    const std::string begun = "GET /addpodcast?url=a HTTP/1.1\r\n";
    for (std::size_t i = 1; i < limits.maxConnections; ++i) {
        waiting.push_back(Connect());
        ASSERT_TRUE(AskKeptAlive(waiting.back(), "w"));
        ::send(waiting.back(), begun.data(), begun.size(), MSG_NOSIGNAL);
    }
    // The user asks and is answered: from now on it waits for its next request.
    ASSERT_TRUE(AskKeptAlive(user, "u"));
    // Bytes not read yet may be a request that has come: the server reads them first.
    ASSERT_TRUE(test::WaitUntil(
        [&] {
            return std::all_of(waiting.begin(), waiting.end(),
                               [](int fd) { return test::ServerHasRead(fd); });
        },
        30s));

    // A new request: the connection that has waited longest for its request goes for it.
    EXPECT_EQ(Raw("/addpodcast?url=b").status, 200);
    EXPECT_TRUE(test::WaitUntil([&] { return EndedByServer(waiting.front()); }, 5s));
    EXPECT_FALSE(EndedByServer(user));
    EXPECT_TRUE(AskLast(user, "v"));
    ::close(user);
    for (const int fd : waiting)
        ::close(fd);
}

TEST_F(WebHostileClientsTest, AnotherUsersConnectionIsClosedWhenItIsAccepted) {
    if (!test::CanActAsOtherUser())
        GTEST_SKIP() << "acting as another user needs root";
    WebServerLimits limits;
    limits.idleWait = limits.requestDeadline = 60s; // what a connection let in could wait for its request
    RestartWith(limits);
    // Silent: refused at once, with 403, not after waiting for a request.
    const auto start = Clock::now();
    const auto data = test::ExchangeAsUser(test::kOtherUid, port, "");
    ASSERT_TRUE(data);
    EXPECT_EQ(ParseAnswer(*data).status, 403);
    EXPECT_LT(Clock::now() - start, 10s);
}

TEST_F(WebHostileClientsTest, AFloodOfSilentConnectionsFromAnotherUserTakesNoPlace) {
    if (!test::CanActAsOtherUser())
        GTEST_SKIP() << "acting as another user needs root";
    WebServerLimits limits;
    limits.maxConnections = 4;
    limits.idleWait = limits.requestDeadline = 60s; // nothing ends on its own here
    RestartWith(limits);
    // The user's kept-alive connection, waiting for its next request.
    const int user = Connect();
    ASSERT_TRUE(AskKeptAlive(user, "u"));
    {
        test::SilentFloodAsUser flood(test::kOtherUid, port, 4);
        ASSERT_TRUE(flood.Started());
        // While it floods, the user's new requests are answered.
        for (int i = 0; i < 5; ++i) {
            SCOPED_TRACE(i);
            const auto start = Clock::now();
            EXPECT_EQ(test::RawGet(port, "/addpodcast?url=a", "127.0.0.1").status, 200);
            EXPECT_LT(Clock::now() - start, 5s);
            std::this_thread::sleep_for(100ms);
        }
    }
    // None of the flood took the place of the user's waiting connection.
    EXPECT_FALSE(EndedByServer(user));
    EXPECT_TRUE(AskLast(user, "v"));
    ::close(user);
}

TEST_F(WebHostileClientsTest, AnotherUsersRequestIsRefusedAlsoWhenItsSocketIsClosedAtOnce) {
    if (!test::CanActAsOtherUser())
        GTEST_SKIP() << "acting as another user needs root";
    // The request is all there when the server looks; the socket that sent it is gone.
    const std::string requests[] = {
        "GET /downloads HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n",
        "GET /doaddpodcast?url=http%3A%2F%2Fevil.example%2Ff&dlwhat=all&token=" + server->Token() +
            " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n",
    };
    for (const std::string& request : requests)
        ASSERT_TRUE(Pumped([&] { return test::SendAndCloseAsUser(test::kOtherUid, port, request, 25); }));
    // Whatever was let in would be waiting for the main thread.
    const auto until = Clock::now() + 500ms;
    while (Clock::now() < until)
        mainThread->WaitAndPump(10ms);
    EXPECT_EQ(host.calls, 0);
    EXPECT_TRUE(subscribed.empty());
    EXPECT_EQ(Raw("/addpodcast?url=a").status, 200);
}

TEST_F(WebHostileClientsTest, ARequestThatHasComeIsNeverTheOneThatMakesRoom) {
    WebServerLimits limits;
    limits.maxConnections = 2;
    limits.idleWait = limits.requestDeadline = 60s; // nothing ends on its own here
    RestartWith(limits);
    // The first connection's thread is kept from reading its request once it
    // has come, as the system keeps a thread waiting under load.
    std::atomic<bool> first{true};
    std::promise<void> reached;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    SetWebConnectionReadHookForTests([&] {
        if (first.exchange(false)) {
            reached.set_value();
            released.wait_for(30s);
        }
    });
    const int early = Connect();
    const std::string request =
        "GET /addpodcast?url=early HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    ::send(early, request.data(), request.size(), MSG_NOSIGNAL);
    ASSERT_EQ(reached.get_future().wait_for(30s), std::future_status::ready);
    // A later connection, answered, that waits for its next request.
    const int later = Connect();
    ASSERT_TRUE(AskKeptAlive(later, "later"));

    // At the cap, a new request: the connection whose peer keeps it waiting
    // makes room, not the one whose request has come.
    EXPECT_EQ(test::RawGet(port, "/addpodcast?url=new", "127.0.0.1").status, 200);
    release.set_value();
    SetWebConnectionReadHookForTests({});
    const RawAnswer answer = ParseAnswer(ReadToEnd(early));
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.body, Form("early"));
    EXPECT_TRUE(test::WaitUntil([&] { return EndedByServer(later); }, 5s));
    ::close(early);
    ::close(later);
}

TEST_F(WebHostileClientsTest, RefusalsAreLoggedByCauseAtABoundedRateAndTheUsersResetsAreNone) {
    if (!test::CanActAsOtherUser())
        GTEST_SKIP() << "acting as another user needs root";
    test::CapturedLog log;
    WebServerLimits limits;
    limits.refusalLogInterval = 300ms;
    RestartWith(limits);
    // The user's own connections, reset at once (as a browser gives up requests).
    for (int i = 0; i < 50; ++i) {
        const int fd = test::ConnectLoopback(port);
        ASSERT_GE(fd, 0);
        const linger reset{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        ::close(fd);
    }
    // Answered after all of them were looked at.
    EXPECT_EQ(Raw("/addpodcast?url=a").status, 200);
    EXPECT_TRUE(RefusalLines(log).empty()) << testing::PrintToString(log.JoinedLines());

    // Another user's connections, one after another.
    constexpr int kRefused = 60;
    const auto start = Clock::now();
    ASSERT_EQ(test::CountAnswersAsUser(test::kOtherUid, port, "HTTP/1.1 403 ", kRefused), kRefused);
    const auto took = Clock::now() - start;
    ASSERT_TRUE(server->SetActive(false)); // tells what was counted and not told yet
    const auto lines = RefusalLines(log);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front().first, 1) << "the first at once";
    int told = 0;
    for (const auto& [count, values] : lines) {
        SCOPED_TRACE(testing::PrintToString(values));
        told += count;
        EXPECT_NE(values[0].find("from another user of this computer"), std::string::npos);
        ASSERT_EQ(values.size(), 2u);
        EXPECT_NE(values[1].find("uid " + std::to_string(test::kOtherUid)), std::string::npos);
    }
    EXPECT_EQ(told, kRefused);
    // One line at once, then at most one per interval, and the last at the stop.
    EXPECT_LE(lines.size(), 2 + static_cast<std::size_t>(took / limits.refusalLogInterval));
}

TEST_F(WebHostileClientsTest,
       WithoutSocketDiagnosticsAStormOfAnotherUserNeitherLocksTheUserOutNorHoldsTheStop) {
    if (!test::CanActAsOtherUser())
        GTEST_SKIP() << "acting as another user needs root";
    // Owners are looked up in the system's tables, which hold many sockets.
    SetSockDiagRefusedForTests(true);
    struct Restore {
        ~Restore() { SetSockDiagRefusedForTests(false); }
    } restore;
    LoopbackConnections crowd(3000);
    ASSERT_EQ(crowd.Sockets(), 6000u);
    test::CapturedLog log;
    WebServerLimits limits;
    limits.refusalLogInterval = 100ms; // a line now and then tells that the storm goes on
    RestartWith(limits);
    {
        test::SilentFloodAsUser storm(test::kOtherUid, port, 4);
        ASSERT_TRUE(storm.Started());
        ASSERT_TRUE(test::WaitUntil([&] { return !RefusalLines(log).empty(); }, 30s));
        // While it goes on, the user is answered. The storm keeps the
        // system's queue of connections to be accepted full at times, and a
        // connection that finds it full is tried again by the system after
        // 1, 3, 7 s: under a heavy load of the machine the user may meet that.
        for (int i = 0; i < 8; ++i) {
            SCOPED_TRACE(i);
            const auto start = Clock::now();
            EXPECT_EQ(GetWithin(port, "/addpodcast?url=a", 16).status, 200);
            EXPECT_LT(Clock::now() - start, 15s);
            std::cout << "answered during the storm in "
                      << std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count()
                      << " ms\n";
            std::this_thread::sleep_for(200ms);
        }
    }
    int refusedInStorm = 0;
    for (const auto& line : RefusalLines(log))
        refusedInStorm += line.first;
    std::cout << refusedInStorm << " connections of the storm refused while the user was answered\n";
    // And right after it.
    const auto after = Clock::now();
    EXPECT_EQ(GetWithin(port, "/addpodcast?url=a", 6).status, 200);
    EXPECT_LT(Clock::now() - after, 5s);

    // Stopped in the middle of such a storm, the server ends promptly.
    log.Clear();
    test::SilentFloodAsUser storm(test::kOtherUid, port, 4);
    ASSERT_TRUE(storm.Started());
    ASSERT_TRUE(test::WaitUntil([&] { return !RefusalLines(log).empty(); }, 30s));
    const auto stop = Clock::now();
    ASSERT_TRUE(server->SetActive(false));
    EXPECT_LT(Clock::now() - stop, 3s);
    int refused = 0;
    for (const auto& line : RefusalLines(log))
        refused += line.first;
    std::cout << "stopped in "
              << std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - stop).count() << " ms; "
              << refused << " connections of the storm refused since it began\n";
}

TEST_F(WebHostileClientsTest, MangledRequestsGetAnAnswerOrACloseAndTheServerGoesOn) {
    WebServerLimits limits;
    limits.idleWait = 200ms;
    limits.requestDeadline = 400ms;
    RestartWith(limits);
    using namespace std::string_literals;
    std::vector<std::string> requests = {
        "GET /" + std::string(limits.maxHeadBytes, 'a') + " HTTP/1.1\r\n\r\n",
        "GET /addpodcast?url=a HTTP/1.1\nHost: 127.0.0.1\n\n", // lone line feeds: refused at once
        "\0\0\0\0\r\n\r\n"s,
        "GET /\0 HTTP/1.1\r\n\r\n"s,
        "GET http://127.0.0.1/local/News/ep1.mp3 HTTP/1.0\r\n\r\n",
        "GET /addpodcast?url=a HTTP/1.1\r\nHost: 127.0.0.1\r\nExpect: 100-continue\r\nContent-Length: "
        "3\r\n\r\nabc",
        "\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03\r\n\r\n"s, // the start of a TLS handshake
        "PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n",
    };
    const std::string valid =
        "GET /local/News/ep1.mp3?x=1 HTTP/1.1\r\nHost: 127.0.0.1\r\nRange: bytes=0-4\r\n";
    std::mt19937 random(4711);
    for (int i = 0; i < 120; ++i) {
        std::string head = valid;
        for (int e = 0; e < 1 + static_cast<int>(random() % 5); ++e) {
            const std::size_t at = random() % head.size();
            if (random() % 2)
                head[at] = static_cast<char>(random() % 256);
            else
                head.insert(at, 1, "\r\n :%?#\0/"[random() % 9]);
        }
        requests.push_back(head + "\r\n");
    }
    const std::set<int> clear = {200, 206, 400, 403, 404, 405, 408, 416, 431};
    std::vector<std::string> transcripts(requests.size());
    std::vector<Clock::duration> took(requests.size());
    std::vector<std::thread> workers;
    for (std::size_t w = 0; w < 4; ++w)
        workers.emplace_back([&, w] {
            for (std::size_t i = w; i < requests.size(); i += 4) {
                const auto start = Clock::now();
                transcripts[i] = test::RawTranscript(port, requests[i]);
                took[i] = Clock::now() - start;
            }
        });
    for (auto& worker : workers)
        worker.join();
    for (std::size_t i = 0; i < requests.size(); ++i) {
        SCOPED_TRACE(testing::PrintToString(requests[i]));
        const std::string& t = transcripts[i];
        // An answer (after an interim 100), or the connection closed without one.
        const std::size_t at = t.rfind("HTTP/1.1 100 Continue\r\n\r\n", 0) == 0 ? 25 : 0;
        if (!t.empty()) {
            ASSERT_EQ(t.compare(at, 9, "HTTP/1.1 "), 0) << t.substr(0, 100);
            EXPECT_TRUE(clear.count(std::stoi(t.substr(at + 9, 3)))) << t.substr(0, 100);
        }
        EXPECT_LT(took[i], 3s);
    }
    EXPECT_EQ(host.calls, 0);
    EXPECT_EQ(Raw("/addpodcast?url=a").status, 200);
}

} // namespace
} // namespace lumen
