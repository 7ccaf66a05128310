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

#include <cstdint>
#include <optional>
#include <string>

namespace lumen {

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

private:
    int m_netlink = -1;
    std::uint32_t m_sequence = 0;
};

// The two ways of asking, for tests. The /proc way reads the given tables.
std::optional<uid_t> TcpPeerOwnerBySockDiag(int fd);
std::optional<uid_t> TcpPeerOwnerFromProcNet(int fd, const std::string& tcpTable = "/proc/net/tcp",
                                             const std::string& tcp6Table = "/proc/net/tcp6");

} // namespace lumen
