/*
 * Tests the lookup of which user owns the far end of a loopback TCP connection, given the socket a
 * server accepted. Most tests connect a client to a Listener and accept it. They then ask every
 * way in kLookups (sock_diag, the /proc/net tables, and the one labelled either) for the owner of
 * the served socket. The answer must be the client's user, or nullopt when there is no connection
 * or no owner can be told. Further tests feed TcpPeerOwnerFromProcNet and TcpPeersFromProcNet
 * hand-written tables and run the batch TcpPeerOwnerLookup with sock_diag refused and not. One
 * test checks that RaiseOpenFileLimit lifts the soft limit on open descriptors.
 */
#include "platform/socket_peer.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include "platform/open_file_limit.h"
#include "tests/support/free_port.h"
#include "tests/support/other_user.h"
#include "tests/support/temp_dir.h"

using namespace lumen;

namespace {

// A listening socket on 127.0.0.1 with a port of the system's choice.
class Listener {
public:
    // The zeroed sin_port binds port 0, so the kernel picks a free port, and getsockname reads it
    // back. If bind, listen or getsockname fails, m_port stays 0, which the tests check before
    // connecting.
    Listener() {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t n = sizeof a;
        if (::bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(m_fd, 8) == 0 &&
            ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &n) == 0)
            m_port = ntohs(a.sin_port);
    }
    ~Listener() { ::close(m_fd); }
    int Port() const { return m_port; }
    // Blocks until a client has connected, and returns -1 on failure. The tests check this with
    // ASSERT_GE.
    int Accept() const { return ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC); }

private:
    int m_fd = -1;
    int m_port = 0;
};

// An IPv6 socket that reaches the IPv4 listener through ::ffff:127.0.0.1.
int ConnectMapped(int port) {
    // Returns -1 when no IPv6 socket can be made or the mapped address cannot be reached. The
    // caller treats that as a system without IPv6.
    const int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    a.sin6_port = htons(static_cast<std::uint16_t>(port));
    ::inet_pton(AF_INET6, "::ffff:127.0.0.1", &a.sin6_addr);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

using Lookup = std::optional<uid_t> (*)(int);
// The /proc/net way is wrapped in a lambda that calls it with the socket alone. It is also called
// with a table and a second path, so a plain pointer to it would not match Lookup.
const std::pair<const char*, Lookup> kLookups[] = {
    {"sock_diag", &TcpPeerOwnerBySockDiag},
    {"/proc/net", [](int fd) { return TcpPeerOwnerFromProcNet(fd); }},
    {"either", &TcpPeerOwner},
};

} // namespace

TEST(TcpPeerOwner, ALoopbackPeerOfOursIsOurs) {
    Listener listener;
    ASSERT_NE(listener.Port(), 0);
    // Runs once with a plain IPv4 client and once with an IPv4-mapped IPv6 client. Only the mapped
    // one may be skipped.
    for (const auto connect : {&test::ConnectLoopback, &ConnectMapped}) {
        const int client = connect(listener.Port());
        if (client < 0 && connect == &ConnectMapped) {
            std::cout << "no IPv6 here: the mapped case is skipped\n";
            continue;
        }
        ASSERT_GE(client, 0);
        const int served = listener.Accept();
        ASSERT_GE(served, 0);
        for (const auto& [name, lookup] : kLookups) {
            SCOPED_TRACE(name);
            // The client was made by this process, so every way must report this process's
            // effective user.
            EXPECT_EQ(lookup(served), ::geteuid());
        }
        ::close(served);
        ::close(client);
    }
}

TEST(TcpPeerOwner, NothingForWhatIsNoConnection) {
    Listener listener;
    const int unconnected = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    // An unconnected socket, the read end of a pipe and an invalid descriptor must each give
    // nullopt from every way.
    for (const int fd : {unconnected, pipeFds[0], -1}) {
        for (const auto& [name, lookup] : kLookups) {
            SCOPED_TRACE(name);
            EXPECT_EQ(lookup(fd), std::nullopt);
        }
    }
    ::close(unconnected);
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
}

TEST(TcpPeerOwner, APeerOfAnotherUserIsTheirs) {
    if (!test::CanActAsOtherUser())
        GTEST_SKIP() << "acting as another user needs root";
    Listener listener;
    // The client runs on another thread as test::kOtherUid, because Accept below blocks until it
    // connects. The future yields whatever that client reads back.
    auto exchange = std::async(std::launch::async,
                               [&] { return test::ExchangeAsUser(test::kOtherUid, listener.Port(), "x"); });
    const int served = listener.Accept();
    ASSERT_GE(served, 0);
    for (const auto& [name, lookup] : kLookups) {
        SCOPED_TRACE(name);
        EXPECT_EQ(lookup(served), test::kOtherUid);
    }
    ::send(served, "ok", 2, MSG_NOSIGNAL);
    ::close(served);
    EXPECT_EQ(exchange.get(), "ok");
}

TEST(OpenFileLimit, TheSoftLimitIsRaisedToTheHardOne) {
    rlimit before{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
    rlimit lowered = before;
    // Lowers the soft limit to at most 256, or to the hard limit if that is smaller. Example: with
    // a hard limit of 4096 the soft limit becomes 256, and RaiseOpenFileLimit must return 4096 and
    // set the soft limit to it.
    lowered.rlim_cur = std::min<rlim_t>(before.rlim_max, 256);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
    EXPECT_EQ(RaiseOpenFileLimit(), before.rlim_max);
    rlimit after{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &after), 0);
    EXPECT_EQ(after.rlim_cur, before.rlim_max);
    EXPECT_EQ(after.rlim_max, before.rlim_max);
    ::setrlimit(RLIMIT_NOFILE, &before);
}

TEST(TcpPeerOwner, APeerThatHasClosedHasNoOwnerThatCanBeTold) {
    // A closed socket that still ends a connection belongs to nobody: the
    // kernel reports it with no inode and as user 0, which must not pass for
    // root (or for a program that runs as root).
    Listener listener;
    const int client = test::ConnectLoopback(listener.Port());
    ASSERT_GE(client, 0);
    const int served = listener.Accept();
    ASSERT_GE(served, 0);
    ::send(client, "GET / HTTP/1.1\r\n\r\n", 18, MSG_NOSIGNAL);
    ::close(client); // now in FIN-WAIT-2, orphaned
    for (const auto& [name, lookup] : kLookups) {
        SCOPED_TRACE(name);
        // Every way must say nothing here, rather than report the user 0 that the kernel shows for
        // such a socket.
        EXPECT_EQ(lookup(served), std::nullopt);
    }
    ::close(served);
}

TEST(TcpPeerOwner, TheProcTablesTellAnOwnerOnlyForASocketWithAFile) {
    Listener listener;
    const int client = test::ConnectLoopback(listener.Port());
    ASSERT_GE(client, 0);
    const int served = listener.Accept();
    ASSERT_GE(served, 0);
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    ASSERT_EQ(::getsockname(client, reinterpret_cast<sockaddr*>(&peer), &length), 0);
    // The peer's line: its end first (127.0.0.1 as the kernel prints it), then ours.
    char ends[64];
    // Builds the client's end and then the listener's, each as the kernel's hex address and a
    // four-digit upper-case hex port. Example: port 8080 prints as 1F90.
    std::snprintf(ends, sizeof ends, "0100007F:%04X 0100007F:%04X", ntohs(peer.sin_port), listener.Port());
    // Ports 0x50 and 0x51, which the two sockets of this test don't use, so this line describes
    // some other connection.
    const std::string other = "0100007F:0050 0100007F:0051";
    struct Case {
        const char* what;
        std::string ends;
        const char* state;
        const char* uid;
        const char* inode;
        std::optional<uid_t> owner;
    };
    // The cases show that an owner is given only when the line's ends match the peer, the state is
    // not 05 or 06, and the inode is non-zero. Uid 0 is reported as root when an inode is present,
    // while TIME-WAIT gives nothing even with an inode.
    const Case cases[] = {
        {"a user's socket", ends, "01", "1000", "4711", 1000},
        {"root's socket", ends, "01", "0", "4711", 0},
        {"closed by its program", ends, "05", "0", "0", std::nullopt},
        {"in TIME-WAIT", ends, "06", "0", "0", std::nullopt},
        {"TIME-WAIT with an inode", ends, "06", "1000", "4711", std::nullopt},
        {"another connection", other, "01", "1000", "4711", std::nullopt},
    };
    test::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string table = dir.WriteFile(
            "tcp",
            std::string("  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  "
                        "timeout inode\n   0: ") +
                c.ends + " " + c.state + " 00000000:00000000 00:00000000 00000000  " + c.uid + "        0 " +
                c.inode + " 1 0000000000000000 20 4 30 10 -1\n");
        // The table holds only the one written line, and the second path is never created, so the
        // answer rests on that line alone.
        EXPECT_EQ(TcpPeerOwnerFromProcNet(served, table, dir / "missing"), c.owner);
    }
    ::close(served);
    ::close(client);
}

TEST(TcpPeerOwnerLookup, PeersOfManyConnectionsAtOnceByEitherWay) {
    Listener listener;
    ASSERT_NE(listener.Port(), 0);
    // Ours, open.
    const int ours = test::ConnectLoopback(listener.Port());
    const int oursServed = listener.Accept();
    // Reset by its program before it is looked at (a browser giving up a request).
    const int reset = test::ConnectLoopback(listener.Port());
    const int resetServed = listener.Accept();
    // A linger of zero seconds makes the close below abort the connection with a reset instead of
    // an orderly close.
    const linger abortive{1, 0};
    ::setsockopt(reset, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
    ::close(reset);
    // Closed by its program after sending.
    const int closed = test::ConnectLoopback(listener.Port());
    const int closedServed = listener.Accept();
    ::send(closed, "x", 1, MSG_NOSIGNAL);
    ::close(closed);
    // No connection at all.
    const int unconnected = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(oursServed, 0);
    ASSERT_GE(resetServed, 0);
    ASSERT_GE(closedServed, 0);
    const std::vector<int> fds = {oursServed, resetServed, closedServed, unconnected};
    for (const bool refused : {false, true}) {
        SCOPED_TRACE(refused ? "/proc/net" : "sock_diag");
        // Switches the lookup between its two paths through a process-wide setting. The trace
        // labels the refused pass /proc/net.
        SetSockDiagRefusedForTests(refused);
        TcpPeerOwnerLookup lookup;
        // Results come back in the order of fds: the open peer is Owned by us, both ended peers
        // are Closed, and the unconnected socket is Unknown.
        const std::vector<TcpPeer> peers = lookup.Peers(fds);
        ASSERT_EQ(peers.size(), fds.size());
        EXPECT_EQ(peers[0].kind, TcpPeer::Kind::Owned);
        EXPECT_EQ(peers[0].uid, ::geteuid());
        EXPECT_EQ(peers[1].kind, TcpPeer::Kind::Closed);
        EXPECT_EQ(peers[2].kind, TcpPeer::Kind::Closed);
        EXPECT_EQ(peers[3].kind, TcpPeer::Kind::Unknown);
        // Owner must still answer for a single socket after Peers has run on the same lookup
        // object.
        EXPECT_EQ(lookup.Owner(oursServed), ::geteuid());
    }
    // Clears the setting so that tests run after this one use sock_diag again.
    SetSockDiagRefusedForTests(false);
    for (const int fd : {ours, oursServed, resetServed, closedServed, unconnected})
        ::close(fd);
}

TEST(TcpPeerOwnerLookup, OneReadOfTheTablesServesEveryConnectionAskedFor) {
    Listener listener;
    std::vector<int> clients, served;
    std::string lines;
    for (int i = 0; i < 3; ++i) {
        clients.push_back(test::ConnectLoopback(listener.Port()));
        served.push_back(listener.Accept());
        ASSERT_GE(served.back(), 0);
        sockaddr_in peer{};
        socklen_t length = sizeof peer;
        ASSERT_EQ(::getsockname(clients.back(), reinterpret_cast<sockaddr*>(&peer), &length), 0);
        // Each line is 200 bytes at most, which the fixed fields plus three numbers fit.
        char line[200];
        // Owners 1000, 1001 and one closed by its program; in the table's own order, not ours.
        std::snprintf(
            line, sizeof line,
            "   %d: 0100007F:%04X 0100007F:%04X %s 00000000:00000000 00:00000000 00000000  %d        0 "
            "%d 1 0000000000000000 20 4 30 10 -1\n",
            i, ntohs(peer.sin_port), listener.Port(), i == 2 ? "05" : "01", i == 2 ? 0 : 1000 + i,
            i == 2 ? 0 : 4711 + i);
        // Prepending puts the lines in the order 2, 1, 0, so the lookup cannot match lines to
        // sockets by position.
        lines = line + lines;
    }
    test::TempDir dir;
    const std::string table = dir.WriteFile(
        "tcp",
        "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n" +
            lines);
    // One call reads the table for all three sockets, and peers[i] belongs to served[i] whatever
    // the table's order.
    const std::vector<TcpPeer> peers = TcpPeersFromProcNet(served, table, dir / "missing");
    ASSERT_EQ(peers.size(), 3u);
    EXPECT_EQ(peers[0].kind, TcpPeer::Kind::Owned);
    EXPECT_EQ(peers[0].uid, 1000u);
    EXPECT_EQ(peers[1].kind, TcpPeer::Kind::Owned);
    EXPECT_EQ(peers[1].uid, 1001u);
    EXPECT_EQ(peers[2].kind, TcpPeer::Kind::Closed);
    for (const int fd : clients)
        ::close(fd);
    for (const int fd : served)
        ::close(fd);
}
