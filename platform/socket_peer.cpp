#include "platform/socket_peer.h"

#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

namespace lumen {

namespace {

// An address in IPv6 form (IPv4 as ::ffff:a.b.c.d), as the kernel's 32-bit
// words in network order, and a port in network order.
struct Endpoint {
    std::array<std::uint32_t, 4> words{};
    std::uint16_t port = 0;

    bool IsV4() const { return words[0] == 0 && words[1] == 0 && words[2] == htonl(0xffff); }
};

std::optional<Endpoint> EndpointOf(const sockaddr_storage& address) {
    Endpoint e;
    if (address.ss_family == AF_INET) {
        const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
        e.words = {0, 0, htonl(0xffff), v4.sin_addr.s_addr};
        e.port = v4.sin_port;
        return e;
    }
    if (address.ss_family == AF_INET6) {
        const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
        std::memcpy(e.words.data(), &v6.sin6_addr, sizeof v6.sin6_addr);
        e.port = v6.sin6_port;
        return e;
    }
    return std::nullopt;
}

// Our end and the peer's end of fd.
bool Ends(int fd, Endpoint& local, Endpoint& peer) {
    sockaddr_storage a{};
    socklen_t n = sizeof a;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n) != 0)
        return false;
    const auto l = EndpointOf(a);
    a = {};
    n = sizeof a;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&a), &n) != 0)
        return false;
    const auto p = EndpointOf(a);
    if (!l || !p)
        return false;
    local = *l;
    peer = *p;
    return true;
}

// One exact look-up, over the netlink socket nl, of the socket whose local end
// is `self` and remote end `other`, in the given family's table.
std::optional<uid_t> AskSockDiag(int nl, int family, const Endpoint& self, const Endpoint& other) {

    struct {
        nlmsghdr header;
        inet_diag_req_v2 body;
    } request{};
    request.header.nlmsg_len = sizeof request;
    request.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    request.header.nlmsg_flags = NLM_F_REQUEST;
    request.header.nlmsg_seq = 1;
    request.body.sdiag_family = static_cast<std::uint8_t>(family);
    request.body.sdiag_protocol = IPPROTO_TCP;
    request.body.idiag_states = ~0u;
    request.body.id.idiag_sport = self.port;
    request.body.id.idiag_dport = other.port;
    if (family == AF_INET) {
        request.body.id.idiag_src[0] = self.words[3];
        request.body.id.idiag_dst[0] = other.words[3];
    } else {
        std::memcpy(request.body.id.idiag_src, self.words.data(), sizeof request.body.id.idiag_src);
        std::memcpy(request.body.id.idiag_dst, other.words.data(), sizeof request.body.id.idiag_dst);
    }
    request.body.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    request.body.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;

    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(nl, &request, sizeof request, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) !=
        static_cast<ssize_t>(sizeof request))
        return std::nullopt;
    alignas(nlmsghdr) char buffer[8192];
    const ssize_t received = ::recv(nl, buffer, sizeof buffer, 0);
    if (received <= 0)
        return std::nullopt;
    int left = static_cast<int>(received);
    for (auto* h = reinterpret_cast<nlmsghdr*>(buffer); NLMSG_OK(h, left); h = NLMSG_NEXT(h, left)) {
        if (h->nlmsg_type != SOCK_DIAG_BY_FAMILY || h->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg)))
            continue;
        const auto* answer = static_cast<const inet_diag_msg*>(NLMSG_DATA(h));
        // Only the socket asked for counts.
        if (answer->id.idiag_sport == self.port && answer->id.idiag_dport == other.port)
            return static_cast<uid_t>(answer->idiag_uid);
    }
    return std::nullopt;
}

// "0100007F:4959" (IPv4) or 32 hex digits and a port (IPv6): the kernel
// prints each 32-bit word of the address as it lies in memory, the port as a
// number.
bool ParseProcAddress(std::string_view text, bool v6, Endpoint& out) {
    const std::size_t colon = text.find(':');
    const std::size_t digits = v6 ? 32 : 8;
    if (colon != digits)
        return false;
    out = Endpoint{};
    for (std::size_t i = 0; i < digits / 8; ++i) {
        std::uint32_t word = 0;
        const char* from = text.data() + i * 8;
        const auto r = std::from_chars(from, from + 8, word, 16);
        if (r.ec != std::errc() || r.ptr != from + 8)
            return false;
        out.words[v6 ? i : 3] = word;
    }
    if (!v6)
        out.words = {0, 0, htonl(0xffff), out.words[3]};
    unsigned port = 0;
    const std::string_view portText = text.substr(colon + 1);
    const auto r = std::from_chars(portText.data(), portText.data() + portText.size(), port, 16);
    if (r.ec != std::errc() || r.ptr != portText.data() + portText.size() || port > 0xffff)
        return false;
    out.port = htons(static_cast<std::uint16_t>(port));
    return true;
}

bool SameEnd(const Endpoint& a, const Endpoint& b) {
    return a.words == b.words && a.port == b.port;
}

std::optional<uid_t> ScanProcNet(const char* file, bool v6, const Endpoint& self, const Endpoint& other) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line); // the column heads
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues, timer, retransmits, uid;
        if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid))
            continue;
        Endpoint l, r;
        if (!ParseProcAddress(local, v6, l) || !ParseProcAddress(remote, v6, r))
            continue;
        if (!SameEnd(l, self) || !SameEnd(r, other))
            continue;
        unsigned long value = 0;
        const auto parsed = std::from_chars(uid.data(), uid.data() + uid.size(), value);
        if (parsed.ec != std::errc() || parsed.ptr != uid.data() + uid.size())
            return std::nullopt;
        return static_cast<uid_t>(value);
    }
    return std::nullopt;
}

} // namespace

std::optional<uid_t> TcpPeerOwnerBySockDiag(int fd) {
    Endpoint local, peer;
    if (!Ends(fd, local, peer))
        return std::nullopt;
    const int nl = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (nl < 0)
        return std::nullopt;
    const timeval wait{1, 0}; // the kernel answers at once; never hang a connection on it
    ::setsockopt(nl, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    // The peer's socket has our ends the other way round. An IPv4 peer may
    // hold an IPv6 socket that reached us through a mapped address.
    std::optional<uid_t> uid;
    if (peer.IsV4() && local.IsV4())
        uid = AskSockDiag(nl, AF_INET, peer, local);
    if (!uid)
        uid = AskSockDiag(nl, AF_INET6, peer, local);
    ::close(nl);
    return uid;
}

std::optional<uid_t> TcpPeerOwnerFromProcNet(int fd) {
    Endpoint local, peer;
    if (!Ends(fd, local, peer))
        return std::nullopt;
    if (peer.IsV4() && local.IsV4()) {
        if (auto uid = ScanProcNet("/proc/net/tcp", false, peer, local))
            return uid;
    }
    return ScanProcNet("/proc/net/tcp6", true, peer, local);
}

std::optional<uid_t> TcpPeerOwner(int fd) {
    if (auto uid = TcpPeerOwnerBySockDiag(fd))
        return uid;
    return TcpPeerOwnerFromProcNet(fd);
}

} // namespace lumen
