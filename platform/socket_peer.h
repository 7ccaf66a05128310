#pragma once
// Who is on the other end of a TCP connection on this machine. The kernel
// records the user that created every socket; for a connection between two
// sockets of this machine (loopback), the peer's socket is the one whose local
// address is our remote address and whose remote address is our local one.
#include <sys/types.h>

#include <optional>

namespace lumen {

// The user owning the peer socket of the connected TCP socket fd, when the
// peer lives on this machine (in this network namespace); nothing when it
// cannot be found (a remote peer, a peer already gone, no way to ask).
// Asks the sock_diag netlink interface first, then reads /proc/net/tcp and
// /proc/net/tcp6.
std::optional<uid_t> TcpPeerOwner(int fd);

// The two ways of asking, for tests.
std::optional<uid_t> TcpPeerOwnerBySockDiag(int fd);
std::optional<uid_t> TcpPeerOwnerFromProcNet(int fd);

} // namespace lumen
