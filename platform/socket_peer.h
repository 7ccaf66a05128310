#pragma once
// Who is on the other end of a TCP connection on this machine. The kernel
// records the user that created every socket; for a connection between two
// sockets of this machine (loopback), the peer's socket is the one whose local
// address is our remote address and whose remote address is our local one.
//
// A peer socket that its program has closed while the connection still ends
// in it (FIN-WAIT, TIME-WAIT) has no file behind it: the kernel reports it as
// user 0 with inode 0. Its owner cannot be told, and it is reported as such,
// never as root.
#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace lumen {

// What is known of the other end of a connected TCP socket.
struct TcpPeer {
    enum class Kind {
        Owned,   // a socket on this machine that a program of user `uid` holds open
        Closed,  // its program has closed it, or the connection was reset: nobody
                 // is there to read an answer
        Unknown, // cannot be told: a remote peer, no such socket, no way to ask
    };
    Kind kind = Kind::Unknown;
    uid_t uid = 0; // Owned only
};

// The user owning the peer socket of the connected TCP socket fd, when the
// peer lives on this machine (in this network namespace) and is still held
// open by a program; nothing when that cannot be told (a remote peer, a peer
// already closed or gone, no way to ask). Asks the sock_diag netlink
// interface first, then reads /proc/net/tcp and /proc/net/tcp6.
std::optional<uid_t> TcpPeerOwner(int fd);

// The same, keeping its netlink socket from one look-up to the next: for a
// thread that asks for every connection it accepts. Not for several threads.
class TcpPeerOwnerLookup {
public:
    TcpPeerOwnerLookup() = default;
    ~TcpPeerOwnerLookup();
    TcpPeerOwnerLookup(const TcpPeerOwnerLookup&) = delete;
    TcpPeerOwnerLookup& operator=(const TcpPeerOwnerLookup&) = delete;

    std::optional<uid_t> Owner(int fd);

    // The peers of the sockets fds, in their order. sock_diag answers each
    // at a small cost; where the kernel refuses it, one read of the /proc
    // tables serves all of fds, and ends as soon as every peer asked for has
    // been found: its cost is shared by the connections that came while the
    // last one was read. A stop that turns true ends the read; what was not
    // found by then is Unknown.
    std::vector<TcpPeer> Peers(const std::vector<int>& fds, const std::atomic<bool>* stop = nullptr);

private:
    int m_netlink = -1;
    std::uint32_t m_sequence = 0;
};

// The two ways of asking, for tests. The /proc way reads the given tables.
std::optional<uid_t> TcpPeerOwnerBySockDiag(int fd);
std::optional<uid_t> TcpPeerOwnerFromProcNet(int fd, const std::string& tcpTable = "/proc/net/tcp",
                                             const std::string& tcp6Table = "/proc/net/tcp6");
// Peers(fds) from the given tables alone, for tests.
std::vector<TcpPeer> TcpPeersFromProcNet(const std::vector<int>& fds, const std::string& tcpTable,
                                         const std::string& tcp6Table);

// For tests: every look-up takes the /proc way, as where the kernel refuses
// socket diagnostics (in some containers and sandboxes).
void SetSockDiagRefusedForTests(bool refused);

} // namespace lumen
