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

#include <fcntl.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>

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

// What a table says of one socket: its owner, or that its program has closed
// it, or (a line that could not be read) neither.
struct Entry {
    std::optional<uid_t> owner;
    bool closed = false;
};

// A socket with no file behind it (closed by its program, or in TIME-WAIT)
// is reported as user 0: that is nobody's, never root's.
Entry EntryOf(unsigned state, std::uint64_t inode, uid_t uid) {
    if (state == TCP_TIME_WAIT || inode == 0)
        return Entry{std::nullopt, true};
    return Entry{uid, false};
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
            return std::optional<Entry>(
                EntryOf(answer->idiag_state, answer->idiag_inode, static_cast<uid_t>(answer->idiag_uid)));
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
template <class T> bool ParseWhole(std::string_view text, T& value, int base) {
    const auto r = std::from_chars(text.data(), text.data() + text.size(), value, base);
    return r.ec == std::errc() && r.ptr == text.data() + text.size();
}

bool SameEnd(const Endpoint& a, const Endpoint& b) {
    return a.words == b.words && a.port == b.port;
}

struct EndpointHash {
    std::size_t operator()(const Endpoint& e) const {
        std::size_t h = e.port;
        for (const std::uint32_t w : e.words)
            h = h * 1000003u ^ w;
        return h;
    }
};
struct EndpointEqual {
    bool operator()(const Endpoint& a, const Endpoint& b) const { return SameEnd(a, b); }
};

// One connection whose peer is looked for: the peer's socket has `self` as
// its local end and `other` (our end) as its remote one.
struct Wanted {
    Endpoint self;
    Endpoint other;
    std::optional<Entry> found;
};

// The fields of one line of a table, split at blanks: at most max of them.
std::size_t SplitFields(std::string_view line, std::string_view* fields, std::size_t max) {
    std::size_t n = 0;
    std::size_t at = 0;
    while (n < max) {
        at = line.find_first_not_of(' ', at);
        if (at == std::string_view::npos)
            break;
        const std::size_t end = std::min(line.find(' ', at), line.size());
        fields[n++] = line.substr(at, end - at);
        at = end;
    }
    return n;
}

// Reads the table file once, for every wanted peer that is not found yet;
// stops as soon as all are found, or when stop turns true.
void ScanProcNet(const std::string& file, bool v6, std::vector<Wanted*>& wanted,
                 const std::atomic<bool>* stop) {
    std::unordered_map<Endpoint, std::vector<Wanted*>, EndpointHash, EndpointEqual> bySelf;
    std::size_t left = 0;
    for (Wanted* w : wanted) {
        if (!w->found) {
            bySelf[w->self].push_back(w);
            ++left;
        }
    }
    if (left == 0)
        return;
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    std::string data;
    std::vector<char> chunk(64 * 1024);
    bool heads = true; // the first line holds the column heads
    while (left > 0 && !(stop && stop->load())) {
        const ssize_t n = ::read(fd, chunk.data(), chunk.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        data.append(chunk.data(), static_cast<std::size_t>(n));
        std::size_t at = 0;
        for (std::size_t nl; left > 0 && (nl = data.find('\n', at)) != std::string::npos; at = nl + 1) {
            const std::string_view line = std::string_view(data).substr(at, nl - at);
            if (heads) {
                heads = false;
                continue;
            }
            // sl local remote st queues timer retransmits uid timeout inode
            std::string_view f[10];
            if (SplitFields(line, f, 10) < 10)
                continue;
            Endpoint local;
            if (!ParseProcAddress(f[1], v6, local))
                continue;
            const auto match = bySelf.find(local);
            if (match == bySelf.end())
                continue;
            Endpoint remote;
            if (!ParseProcAddress(f[2], v6, remote))
                continue;
            for (Wanted* w : match->second) {
                if (w->found || !SameEnd(remote, w->other))
                    continue;
                unsigned state = 0;
                unsigned long uid = 0;
                std::uint64_t inode = 0;
                if (!ParseWhole(f[3], state, 16) || !ParseWhole(f[7], uid, 10) ||
                    !ParseWhole(f[9], inode, 10))
                    w->found = Entry{};
                else
                    w->found = EntryOf(state, inode, static_cast<uid_t>(uid));
                --left;
            }
        }
        data.erase(0, at);
    }
    ::close(fd);
}

std::atomic<bool> g_sockDiagRefused{false};

// Our own socket says that its peer has gone: it was connected (it has an
// address of its own) and has been reset, or the peer ended its side and its
// socket is no more.
bool IsClosedSocket(int fd) {
    tcp_info info{};
    socklen_t length = sizeof info;
    if (::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &length) != 0)
        return false;
    if (info.tcpi_state == TCP_CLOSE_WAIT)
        return true;
    sockaddr_storage self{};
    length = sizeof self;
    const auto end =
        info.tcpi_state == TCP_CLOSE && ::getsockname(fd, reinterpret_cast<sockaddr*>(&self), &length) == 0
            ? EndpointOf(self)
            : std::nullopt;
    return end && end->port != 0;
}

TcpPeer PeerOf(const Entry& entry) {
    if (entry.owner)
        return {TcpPeer::Kind::Owned, *entry.owner};
    // Found, with no owner that can be told: its program closed it. A line
    // that could not be read says nothing.
    return {entry.closed ? TcpPeer::Kind::Closed : TcpPeer::Kind::Unknown, 0};
}

// A peer that was not found: gone when our end says so.
TcpPeer NotFound(int fd) {
    return {IsClosedSocket(fd) ? TcpPeer::Kind::Closed : TcpPeer::Kind::Unknown, 0};
}

// The /proc way for the sockets fds whose peers[i] is not known yet (pending[i]).
void PeersFromProcNet(const std::vector<int>& fds, std::vector<TcpPeer>& peers, std::vector<bool>& pending,
                      const std::string& tcpTable, const std::string& tcp6Table,
                      const std::atomic<bool>* stop) {
    std::vector<Wanted> wanted(fds.size());
    std::vector<Wanted*> v4, v6;
    for (std::size_t i = 0; i < fds.size(); ++i) {
        if (!pending[i])
            continue;
        Endpoint local, peer;
        if (!Ends(fds[i], local, peer)) {
            peers[i] = NotFound(fds[i]);
            pending[i] = false;
            continue;
        }
        wanted[i].self = peer;
        wanted[i].other = local;
        // An IPv4 peer may hold an IPv6 socket that reached us through a
        // mapped address: what the first table lacks, the second may hold.
        if (peer.IsV4() && local.IsV4())
            v4.push_back(&wanted[i]);
        v6.push_back(&wanted[i]);
    }
    ScanProcNet(tcpTable, false, v4, stop);
    ScanProcNet(tcp6Table, true, v6, stop);
    for (std::size_t i = 0; i < fds.size(); ++i) {
        if (!pending[i])
            continue;
        peers[i] = wanted[i].found ? PeerOf(*wanted[i].found) : NotFound(fds[i]);
        pending[i] = false;
    }
}

std::optional<uid_t> OwnerOnly(const TcpPeer& peer) {
    return peer.kind == TcpPeer::Kind::Owned ? std::optional<uid_t>(peer.uid) : std::nullopt;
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

std::vector<TcpPeer> TcpPeersFromProcNet(const std::vector<int>& fds, const std::string& tcpTable,
                                         const std::string& tcp6Table) {
    std::vector<TcpPeer> peers(fds.size());
    std::vector<bool> pending(fds.size(), true);
    PeersFromProcNet(fds, peers, pending, tcpTable, tcp6Table, nullptr);
    return peers;
}

std::optional<uid_t> TcpPeerOwnerFromProcNet(int fd, const std::string& tcpTable,
                                             const std::string& tcp6Table) {
    return OwnerOnly(TcpPeersFromProcNet({fd}, tcpTable, tcp6Table).front());
}

TcpPeerOwnerLookup::~TcpPeerOwnerLookup() {
    if (m_netlink >= 0)
        ::close(m_netlink);
}

std::vector<TcpPeer> TcpPeerOwnerLookup::Peers(const std::vector<int>& fds, const std::atomic<bool>* stop) {
    std::vector<TcpPeer> peers(fds.size());
    std::vector<bool> pending(fds.size(), true);
    bool left = false;
    // A kernel that does not answer once is not asked again for this batch.
    bool ask = !g_sockDiagRefused;
    for (std::size_t i = 0; i < fds.size(); ++i) {
        if (ask && m_netlink < 0)
            m_netlink = OpenSockDiag();
        if (ask && m_netlink >= 0) {
            const auto entry = SockDiagEntry(m_netlink, m_sequence, fds[i]);
            if (entry && *entry) {
                peers[i] = PeerOf(**entry);
                pending[i] = false;
                continue;
            }
            if (entry && IsClosedSocket(fds[i])) {
                peers[i] = {TcpPeer::Kind::Closed, 0};
                pending[i] = false;
                continue;
            }
            if (!entry) { // no answer: a new socket next time
                ::close(m_netlink);
                m_netlink = -1;
                ask = false;
            }
        }
        // Not found (a kernel without the diagnostics of a family answers
        // so as well), or not asked: the tables tell.
        left = true;
    }
    if (left)
        PeersFromProcNet(fds, peers, pending, "/proc/net/tcp", "/proc/net/tcp6", stop);
    return peers;
}

std::optional<uid_t> TcpPeerOwnerLookup::Owner(int fd) {
    return OwnerOnly(Peers({fd}).front());
}

std::optional<uid_t> TcpPeerOwner(int fd) {
    TcpPeerOwnerLookup lookup;
    return lookup.Owner(fd);
}

void SetSockDiagRefusedForTests(bool refused) {
    g_sockDiagRefused = refused;
}

} // namespace lumen
