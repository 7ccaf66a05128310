#include "platform/socket_peer.h"

#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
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

// What a table says of one socket: nothing (no such socket), or the socket
// and its owner when that can be told.
struct Entry {
    std::optional<uid_t> owner;
};

// A socket with no file behind it (closed by its program, or in TIME-WAIT)
// is reported as user 0: that is nobody's, never root's.
std::optional<uid_t> OwnerOf(unsigned state, std::uint64_t inode, uid_t uid) {
    if (state == TCP_TIME_WAIT || inode == 0)
        return std::nullopt;
    return uid;
}

// One exact look-up, over the netlink socket nl, of the socket whose local end
// is `self` and remote end `other`, in the given family's table. Nothing when
// the kernel did not answer.
std::optional<std::optional<Entry>> AskSockDiag(int nl, std::uint32_t seq, int family, const Endpoint& self,
                                                const Endpoint& other) {
    struct {
        nlmsghdr header;
        inet_diag_req_v2 body;
    } request{};
    request.header.nlmsg_len = sizeof request;
    request.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    request.header.nlmsg_flags = NLM_F_REQUEST;
    request.header.nlmsg_seq = seq;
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
    // Answers to earlier questions that came too late are passed over.
    for (;;) {
        const ssize_t received = ::recv(nl, buffer, sizeof buffer, 0);
        if (received <= 0)
            return std::nullopt;
        int left = static_cast<int>(received);
        for (auto* h = reinterpret_cast<nlmsghdr*>(buffer); NLMSG_OK(h, left); h = NLMSG_NEXT(h, left)) {
            if (h->nlmsg_seq != seq)
                continue;
            if (h->nlmsg_type != SOCK_DIAG_BY_FAMILY || h->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg)))
                return std::optional<Entry>(); // an error: no such socket
            const auto* answer = static_cast<const inet_diag_msg*>(NLMSG_DATA(h));
            // Only the socket asked for counts.
            if (answer->id.idiag_sport != self.port || answer->id.idiag_dport != other.port)
                return std::optional<Entry>();
            return std::optional<Entry>(Entry{
                OwnerOf(answer->idiag_state, answer->idiag_inode, static_cast<uid_t>(answer->idiag_uid))});
        }
    }
}

int OpenSockDiag() {
    const int nl = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (nl < 0)
        return -1;
    const timeval wait{1, 0}; // the kernel answers at once; never hang a connection on it
    ::setsockopt(nl, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    return nl;
}

// The peer socket of fd as sock_diag sees it; nothing when it could not be asked.
std::optional<std::optional<Entry>> SockDiagEntry(int nl, std::uint32_t& seq, int fd) {
    Endpoint local, peer;
    if (!Ends(fd, local, peer))
        return std::optional<Entry>();
    // The peer's socket has our ends the other way round. An IPv4 peer may
    // hold an IPv6 socket that reached us through a mapped address.
    if (peer.IsV4() && local.IsV4()) {
        const auto v4 = AskSockDiag(nl, ++seq, AF_INET, peer, local);
        if (!v4 || *v4)
            return v4;
    }
    return AskSockDiag(nl, ++seq, AF_INET6, peer, local);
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

// text as a whole number in the given base.
template <class T> bool ParseWhole(const std::string& text, T& value, int base) {
    const auto r = std::from_chars(text.data(), text.data() + text.size(), value, base);
    return r.ec == std::errc() && r.ptr == text.data() + text.size();
}

bool SameEnd(const Endpoint& a, const Endpoint& b) {
    return a.words == b.words && a.port == b.port;
}

std::optional<Entry> ScanProcNet(const std::string& file, bool v6, const Endpoint& self,
                                 const Endpoint& other) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line); // the column heads
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
        if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >>
              timeout >> inode))
            continue;
        Endpoint l, r;
        if (!ParseProcAddress(local, v6, l) || !ParseProcAddress(remote, v6, r))
            continue;
        if (!SameEnd(l, self) || !SameEnd(r, other))
            continue;
        unsigned stateValue = 0;
        unsigned long uidValue = 0;
        std::uint64_t inodeValue = 0;
        if (!ParseWhole(state, stateValue, 16) || !ParseWhole(uid, uidValue, 10) ||
            !ParseWhole(inode, inodeValue, 10))
            return Entry{};
        return Entry{OwnerOf(stateValue, inodeValue, static_cast<uid_t>(uidValue))};
    }
    return std::nullopt;
}

} // namespace

std::optional<uid_t> TcpPeerOwnerBySockDiag(int fd) {
    const int nl = OpenSockDiag();
    if (nl < 0)
        return std::nullopt;
    std::uint32_t seq = 0;
    const auto entry = SockDiagEntry(nl, seq, fd);
    ::close(nl);
    return entry && *entry ? (*entry)->owner : std::nullopt;
}

std::optional<uid_t> TcpPeerOwnerFromProcNet(int fd, const std::string& tcpTable,
                                             const std::string& tcp6Table) {
    Endpoint local, peer;
    if (!Ends(fd, local, peer))
        return std::nullopt;
    if (peer.IsV4() && local.IsV4()) {
        if (const auto entry = ScanProcNet(tcpTable, false, peer, local))
            return entry->owner;
    }
    const auto entry = ScanProcNet(tcp6Table, true, peer, local);
    return entry ? entry->owner : std::nullopt;
}

TcpPeerOwnerLookup::~TcpPeerOwnerLookup() {
    if (m_netlink >= 0)
        ::close(m_netlink);
}

std::optional<uid_t> TcpPeerOwnerLookup::Owner(int fd) {
    if (m_netlink < 0)
        m_netlink = OpenSockDiag();
    if (m_netlink >= 0) {
        const auto entry = SockDiagEntry(m_netlink, m_sequence, fd);
        if (entry && *entry)
            return (*entry)->owner;
        if (!entry) { // no answer: a new socket next time
            ::close(m_netlink);
            m_netlink = -1;
        }
    }
    return TcpPeerOwnerFromProcNet(fd);
}

std::optional<uid_t> TcpPeerOwner(int fd) {
    TcpPeerOwnerLookup lookup;
    return lookup.Owner(fd);
}

} // namespace lumen
