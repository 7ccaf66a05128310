// The local web server's connections: the listening socket, one thread per
// connection up to a cap, the request heads read and the answers written.
#include "engine/web/web_connections.h"

#include <arpa/inet.h>
#include <malloc.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "core/log_sink.h"
#include "engine/web/web_refusal_log.h"
#include "platform/socket_peer.h"

namespace lumen {

namespace {

using Clock = std::chrono::steady_clock;

void ReleaseFreedMemory() {
#ifdef __GLIBC__
    ::malloc_trim(0);
#endif
}

// The headers of every answer: no framing by other pages, no type guessing.
const std::pair<const char*, const char*> kGuards[] = {
    {"X-Frame-Options", "DENY"},
    {"Content-Security-Policy", "frame-ancestors 'none'"},
    {"X-Content-Type-Options", "nosniff"},
};
// What a refused connection may still send us before it is closed: read so
// that the client sees our answer instead of a reset.
constexpr std::size_t kDrainBytes = 64 * 1024;
constexpr auto kDrainTime = std::chrono::milliseconds(500);
// The listening socket's queue of connections not yet accepted: room for a
// burst of strangers' connections while they are being turned away.
constexpr int kBacklog = SOMAXCONN;
// Evicted connections whose thread has not ended yet, per place.
constexpr std::size_t kEndingConnections = 3;
// A file goes out in pieces of this size.
constexpr std::size_t kFileChunk = 64 * 1024;
// Connections accepted before their owners are looked up together.
constexpr std::size_t kAcceptBatch = 256;

std::mutex g_readHookMutex;
std::function<void()> g_readHook; // under the mutex
std::atomic<bool> g_readHookSet{false};

// For tests: stands for a connection's thread that the system lets wait.
void BeforeRead() {
    if (!g_readHookSet)
        return;
    std::function<void()> hook;
    {
        std::lock_guard lock(g_readHookMutex);
        hook = g_readHook;
    }
    if (hook)
        hook();
}

std::int64_t Milliseconds(Clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
}

// One answer line, and the head of an answer the request handler never saw.
void AppendHeader(std::string& head, std::string_view name, std::string_view value) {
    head.append(name).append(": ").append(value).append("\r\n");
}

std::string StatusLine(int status) {
    return "HTTP/1.1 " + std::to_string(status) + " " + WebStatusText(status) + "\r\n";
}

// A closing answer: the reason phrase as its text where withText, else empty.
std::string CannedAnswer(int status, bool withText, std::string_view extraName = {},
                         std::string_view extraValue = {}) {
    const std::string text = withText ? WebStatusText(status) : "";
    std::string a = StatusLine(status);
    if (!extraName.empty())
        AppendHeader(a, extraName, extraValue);
    if (withText)
        AppendHeader(a, "Content-Type", "text/plain; charset=utf-8");
    AppendHeader(a, "Content-Length", std::to_string(text.size()));
    AppendHeader(a, "Connection", "close");
    for (const auto& [name, value] : kGuards)
        AppendHeader(a, name, value);
    return a + "\r\n" + text;
}

int MillisecondsUntil(Clock::time_point until) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now()).count();
    return left <= 0 ? 0 : static_cast<int>(std::min<std::int64_t>(left, INT_MAX));
}

enum class Wait { Ready, TimedOut, Stopped };

// Waits until fd is ready for events (or hung up: the next call tells), the
// time is up, or stopFd says that the server stops.
Wait WaitFor(int fd, short events, Clock::time_point until, int stopFd) {
    for (;;) {
        pollfd p[2] = {{fd, events, 0}, {stopFd, POLLIN, 0}};
        const int n = ::poll(p, 2, MillisecondsUntil(until));
        if (n > 0)
            return p[1].revents != 0 ? Wait::Stopped : Wait::Ready;
        if (n == 0 || errno != EINTR)
            return Wait::TimedOut;
    }
}

// Cheap, for the accepting thread: one short write that never waits.
void RefuseAtOnce(int fd, const std::string& answer) {
    ::send(fd, answer.data(), answer.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    ::close(fd);
}

bool IsServedMethod(std::string_view method) {
    return method == "GET" || method == "HEAD";
}

} // namespace

// What the accepting thread and the connection's thread share. The thread
// moves the phase on; the accepting thread may only evict a connection in a
// phase that waits for its peer (and does so with a compare-and-swap, which
// the thread's own moves out of those phases use as well).
struct WebConnections::Connection {
    enum class Phase {
        Waiting, // for a request
        Busy,    // the server's own work: reading the head, the handler
        Sending, // an answer
        Closing, // a refused one, before it is closed
        Evicted,
    };

    int fd = -1; // closed (and -1) under the mutex when the thread ends
    std::thread thread;
    std::atomic<Phase> phase{Phase::Waiting};
    // Waiting and Closing: when that began; Sending: when the peer last took
    // some of its answer. In milliseconds of the steady clock.
    std::atomic<std::int64_t> since{0};
    std::atomic<bool> done{false};
    // The connection ends with a reset: what it did not take of its answer
    // is dropped at once, not kept for it. The thread's own.
    bool abortive = false;

    bool Abort() {
        abortive = true;
        return false;
    }
    void Enter(Phase next) {
        since = Milliseconds(Clock::now());
        phase = next;
    }
    // Waiting to Busy while the thread looks at what its peer sent, and back;
    // the wait goes on from when it began. False when it was evicted.
    bool Take() {
        Phase waiting = Phase::Waiting;
        return phase.compare_exchange_strong(waiting, Phase::Busy);
    }
    void Release() { phase = Phase::Waiting; }
    // Out of a phase the accepting thread may evict from: false when it did.
    bool Leave(Phase from, Phase next) {
        const std::int64_t now = Milliseconds(Clock::now());
        if (!phase.compare_exchange_strong(from, next))
            return false;
        since = now;
        return true;
    }
};

namespace {

enum class Head { Complete, Closed, Idle, TimedOut, TooLarge, Malformed };

// Reads until buffer holds a whole request head (request line, header lines,
// an empty line; each line ended by CR LF) and sets end behind it. The first
// byte of the request must be there by firstByteBy, all of its head by
// deadline. A bare LF or a bare CR (one not followed by LF) makes the head
// malformed at once: no reader of this server takes either for a line end
// (RFC 9112, 2.2), so the head would only wait for its deadline, and another
// reader might split its lines otherwise. While the thread looks at what came, the
// connection is busy, never taken for one whose peer keeps it waiting; it
// ends busy when the head is complete, too large or malformed.
Head ReadHead(WebConnections::Connection& c, int stopFd, std::string& buffer, Clock::time_point firstByteBy,
              Clock::time_point deadline, const WebServerLimits& limits, std::size_t& end) {
    std::size_t scanned = 0;
    std::size_t lines = 0;     // the request line included
    std::size_t crChecked = 0; // no CR stands before this in the line begun
    bool busy = false;
    char chunk[4096];
    for (;;) {
        if (!buffer.empty()) {
            if (!busy && !(busy = c.Take()))
                return Head::Closed;
            for (std::size_t nl; (nl = buffer.find('\n', scanned)) != std::string::npos;) {
                // The line's one CR ends it, right before the LF.
                if (nl == 0 || buffer[nl - 1] != '\r' || buffer.find('\r', scanned) != nl - 1)
                    return Head::Malformed;
                if (lines > 0 && nl == scanned + 1) { // an empty line
                    end = nl + 1;
                    return end > limits.maxHeadBytes ? Head::TooLarge : Head::Complete;
                }
                scanned = nl + 1;
                if (++lines > limits.maxHeaderLines + 1)
                    return Head::TooLarge;
            }
            // The line begun: a CR in it may only be its last byte so far.
            const std::size_t cr = buffer.find('\r', std::max(scanned, crChecked));
            if (cr != std::string::npos && cr + 1 < buffer.size())
                return Head::Malformed;
            crChecked = buffer.size() - 1;
            if (buffer.size() > limits.maxHeadBytes)
                return Head::TooLarge;
        }
        if (busy) {
            c.Release();
            busy = false;
        }
        const auto until = buffer.empty() ? std::min(firstByteBy, deadline) : deadline;
        switch (WaitFor(c.fd, POLLIN, until, stopFd)) {
        case Wait::Ready:
            break;
        case Wait::Stopped:
            return Head::Closed;
        case Wait::TimedOut:
            return buffer.empty() ? Head::Idle : Head::TimedOut;
        }
        BeforeRead();
        if (!(busy = c.Take()))
            return Head::Closed;
        const ssize_t n = ::recv(c.fd, chunk, sizeof chunk, MSG_DONTWAIT);
        if (n == 0)
            return Head::Closed;
        if (n < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
                continue;
            return Head::Closed;
        }
        buffer.append(chunk, static_cast<std::size_t>(n));
    }
}

} // namespace

void SetWebConnectionReadHookForTests(std::function<void()> hook) {
    std::lock_guard lock(g_readHookMutex);
    g_readHookSet = static_cast<bool>(hook);
    g_readHook = std::move(hook);
}

WebConnections::WebConnections(Handler handler, const WebServerLimits& limits)
    : m_handler(std::move(handler)), m_limits(limits) {}

WebConnections::~WebConnections() {
    Stop();
}

bool WebConnections::Listen(const std::string& address, int port, bool sameUserOnly) {
    Stop();
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    if (port < 1 || port > 65535 || ::inet_pton(AF_INET, address.c_str(), &a.sin_addr) != 1) {
        errno = EINVAL;
        return false;
    }
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    // No SO_REUSEPORT: a second listener on the port must fail, not share it.
    const int yes = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    const int wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    const int stop = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, kBacklog) != 0 ||
        wake < 0 || stop < 0) {
        const int error = errno;
        for (const int open : {fd, wake, stop})
            if (open >= 0)
                ::close(open);
        errno = error;
        return false;
    }
    m_listenFd = fd;
    m_wakeFd = wake;
    m_stopFd = stop;
    m_sameUserOnly = sameUserOnly;
    m_stopping = false;
    try {
        m_acceptor = std::thread([this] { AcceptLoop(); });
    } catch (const std::system_error& e) {
        for (int* open : {&m_listenFd, &m_wakeFd, &m_stopFd}) {
            ::close(*open);
            *open = -1;
        }
        errno = e.code().value();
        return false;
    }
    return true;
}

void WebConnections::Stop() {
    if (m_listenFd < 0)
        return;
    m_stopping = true;
    // Every wait of every connection ends; what is being answered in one
    // piece may still be written.
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(m_stopFd, &one, sizeof one);
    Wake();
    if (m_acceptor.joinable())
        m_acceptor.join();
    ::close(m_listenFd);
    m_listenFd = -1;
    std::list<std::unique_ptr<Connection>> all;
    {
        std::lock_guard lock(m_mutex);
        all.swap(m_connections);
    }
    for (auto& c : all)
        c->thread.join();
    ::close(m_wakeFd);
    ::close(m_stopFd);
    m_wakeFd = m_stopFd = -1;
}

void WebConnections::Wake() {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(m_wakeFd, &one, sizeof one);
}

void WebConnections::ReapFinished() {
    std::list<std::unique_ptr<Connection>> finished;
    {
        std::lock_guard lock(m_mutex);
        for (auto it = m_connections.begin(); it != m_connections.end();) {
            const auto next = std::next(it);
            if ((*it)->done)
                finished.splice(finished.end(), m_connections, it);
            it = next;
        }
    }
    for (auto& c : finished)
        c->thread.join();
    // Once the last connection has ended, what was freed in the memory
    // pools of its threads (and of the main thread, which read the pages'
    // rows) goes back to the system; the pools keep it until they are
    // trimmed.
    bool idle = false;
    {
        std::lock_guard lock(m_mutex);
        idle = m_connections.empty();
    }
    if (idle && !finished.empty())
        ReleaseFreedMemory();
}

void WebConnections::AcceptLoop() {
    TcpPeerOwnerLookup owners;
    WebRefusalLog refusals(m_limits.refusalLogInterval);
    std::vector<int> batch;
    while (!m_stopping) {
        pollfd fds[2] = {{m_listenFd, POLLIN, 0}, {m_wakeFd, POLLIN, 0}};
        // Refusals counted and not told yet are told when their time comes.
        const auto due = refusals.NextDue();
        if (::poll(fds, 2, due ? MillisecondsUntil(*due) : -1) < 0) {
            if (errno == EINTR)
                continue;
            LogValues({"Web server: cannot wait for connections", std::strerror(errno)});
            return;
        }
        refusals.Flush(Clock::now());
        if (fds[1].revents != 0) {
            std::uint64_t count = 0;
            [[maybe_unused]] const ssize_t n = ::read(m_wakeFd, &count, sizeof count);
            ReapFinished();
        }
        if (m_stopping)
            return;
        if ((fds[0].revents & POLLIN) == 0)
            continue;
        // What is waiting now, up to a batch, whose owners are then looked up
        // together: where that takes reading the system's tables of
        // connections, one read serves them all.
        batch.clear();
        while (batch.size() < kAcceptBatch && !m_stopping) {
            const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd >= 0) {
                batch.push_back(fd);
                continue;
            }
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                // No descriptor to spare: wait for connections to end
                // rather than spin on the waiting one.
                pollfd w{m_wakeFd, POLLIN, 0};
                ::poll(&w, 1, 100);
            }
            break;
        }
        // Before a connection takes a place, and before anything of it is read.
        std::vector<TcpPeer> peers;
        if (m_sameUserOnly)
            peers = owners.Peers(batch, &m_stopping);
        static const std::string forbidden = CannedAnswer(403, true);
        for (std::size_t i = 0; i < batch.size(); ++i) {
            const int fd = batch[i];
            if (m_stopping) {
                ::close(fd);
                continue;
            }
            if (!m_sameUserOnly || (peers[i].kind == TcpPeer::Kind::Owned && peers[i].uid == ::geteuid())) {
                Admit(fd);
                continue;
            }
            // A peer that has gone (reset, or closed by its program) is
            // nobody's to refuse: often the user's own browser giving up a
            // request. Nobody reads what it gets.
            if (peers[i].kind == TcpPeer::Kind::Owned)
                refusals.Count(WebRefusalLog::Cause::OtherUser, peers[i].uid, Clock::now());
            else if (peers[i].kind == TcpPeer::Kind::Unknown)
                refusals.Count(WebRefusalLog::Cause::UnknownOwner, 0, Clock::now());
            RefuseAtOnce(fd, forbidden);
        }
    }
}

bool WebConnections::MakeRoom() {
    using Phase = Connection::Phase;
    // A connection refused already goes first; then the one whose peer has
    // kept it longest without doing its part.
    constexpr std::int64_t kClosingFirst = std::int64_t{1} << 40;
    for (int attempt = 0; attempt < 3; ++attempt) {
        const std::int64_t now = Milliseconds(Clock::now());
        std::size_t active = 0;
        std::size_t ending = 0; // evicted, their thread not yet ended
        Connection* victim = nullptr;
        Phase victimPhase = Phase::Busy;
        std::int64_t longest = -1;
        for (const auto& c : m_connections) {
            if (c->done || c->fd < 0)
                continue;
            const Phase phase = c->phase;
            if (phase == Phase::Evicted) {
                ++ending;
                continue;
            }
            ++active;
            if (phase == Phase::Busy)
                continue;
            // A request (or some of it) that came and that its thread has
            // not read yet (a thread the system lets wait, under load): its
            // peer has done its part, the server has not.
            int unread = 0;
            if (phase == Phase::Waiting && ::ioctl(c->fd, FIONREAD, &unread) == 0 && unread > 0)
                continue;
            const std::int64_t held = (now - c->since) + (phase == Phase::Closing ? kClosingFirst : 0);
            if (held > longest) {
                longest = held;
                victim = c.get();
                victimPhase = phase;
            }
        }
        if (active < m_limits.maxConnections)
            return true;
        // Evicted ones hold their descriptor until their thread ends (at
        // once, normally), so their number is bounded as well.
        if (!victim || ending >= kEndingConnections * m_limits.maxConnections)
            return false;
        if (victim->phase.compare_exchange_strong(victimPhase, Phase::Evicted)) {
            ::shutdown(victim->fd, SHUT_RDWR);
            return true;
        }
        // It moved on meanwhile: look again.
    }
    return false;
}

void WebConnections::Admit(int fd) {
    std::lock_guard lock(m_mutex);
    static const std::string unavailable = CannedAnswer(503, true);
    if (!MakeRoom())
        return RefuseAtOnce(fd, unavailable);
    auto connection = std::make_unique<Connection>();
    connection->fd = fd;
    connection->Enter(Connection::Phase::Waiting);
    Connection& c = *connection;
    try {
        c.thread = std::thread([this, &c] {
            try {
                Serve(c);
            } catch (const std::exception& e) {
                LogValues({std::string("Web server: ") + e.what()});
            }
            {
                std::lock_guard closing(m_mutex);
                if (c.abortive || c.phase == Connection::Phase::Evicted) {
                    const linger reset{1, 0};
                    ::setsockopt(c.fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
                }
                ::close(c.fd);
                c.fd = -1;
            }
            c.done = true;
            Wake();
        });
    } catch (const std::system_error&) {
        return RefuseAtOnce(fd, unavailable);
    }
    m_connections.push_back(std::move(connection));
}

bool WebConnections::WriteAll(Connection& c, std::string_view data, Clock::time_point deadline,
                              std::string_view more) {
    while (!data.empty() || !more.empty()) {
        if (data.empty())
            data = std::exchange(more, std::string_view());
        if (Clock::now() >= deadline)
            return c.Abort();
        // Both pieces in one call, as one stream of segments.
        iovec pieces[2] = {{const_cast<char*>(data.data()), data.size()},
                           {const_cast<char*>(more.data()), more.size()}};
        msghdr message{};
        message.msg_iov = pieces;
        message.msg_iovlen = more.empty() ? 1 : 2;
        const ssize_t n = ::sendmsg(c.fd, &message, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n > 0) {
            const std::size_t first = std::min(data.size(), static_cast<std::size_t>(n));
            data.remove_prefix(first);
            more.remove_prefix(static_cast<std::size_t>(n) - first);
            c.since = Milliseconds(Clock::now());
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) &&
            WaitFor(c.fd, POLLOUT, std::min(deadline, Clock::now() + m_limits.writeTimeout), m_stopFd) ==
                Wait::Ready)
            continue;
        return c.Abort();
    }
    return true;
}

bool WebConnections::Send(Connection& c, const WebRequest& request, WebAnswer& answer, bool keepAlive) {
    using Phase = Connection::Phase;
    const bool head = request.method == "HEAD";
    std::string text = StatusLine(answer.status);
    for (const auto& [name, value] : answer.headers)
        AppendHeader(text, name, value);
    for (const auto& [name, value] : kGuards)
        if (!answer.Header(name))
            AppendHeader(text, name, value);
    if (head && !answer.Header("Accept-Ranges"))
        AppendHeader(text, "Accept-Ranges", "bytes");
    const std::int64_t length = answer.ContentLength();
    AppendHeader(text, "Content-Length", std::to_string(length));
    if (keepAlive)
        AppendHeader(
            text, "Keep-Alive",
            "timeout=" + std::to_string(std::chrono::ceil<std::chrono::seconds>(m_limits.idleWait).count()) +
                ", max=" + std::to_string(m_limits.maxRequestsPerConnection));
    else
        AppendHeader(text, "Connection", "close");
    text += "\r\n";
    const bool file = answer.FileFd() >= 0 && !head;
    // The content goes out from where it is (a page may be shared by many answers).
    const std::string_view body = !head && !file ? std::string_view(answer.Body()) : std::string_view();

    // The whole answer must be taken within its time, at a slow but real rate.
    const std::int64_t size = static_cast<std::int64_t>(text.size() + body.size()) + (file ? length : 0);
    const auto deadline =
        Clock::now() + m_limits.answerTimeFloor +
        std::chrono::milliseconds(size * 1000 / std::max<std::int64_t>(1, m_limits.minAnswerRate));
    c.Enter(Phase::Sending);
    if (!WriteAll(c, text, deadline, body))
        return false;
    if (!file)
        return true;
    char buffer[kFileChunk];
    for (std::int64_t sent = 0; sent < length;) {
        // A stopping server ends what would take long.
        if (m_stopping)
            return false;
        const std::size_t want =
            static_cast<std::size_t>(std::min<std::int64_t>(length - sent, sizeof buffer));
        const ssize_t n =
            ::pread(answer.FileFd(), buffer, want, static_cast<off_t>(answer.FileOffset() + sent));
        if (n <= 0 || !WriteAll(c, std::string_view(buffer, static_cast<std::size_t>(n)), deadline))
            return false;
        sent += n;
    }
    return true;
}

void WebConnections::Serve(Connection& c) {
    using Phase = Connection::Phase;
    const int fd = c.fd;
    // Answers status, stops sending and reads (a bounded amount, a short
    // time) what the client still sends, so that closing does not reset the
    // connection before the client read the answer. Such a connection is
    // the first to make room for another.
    const auto refuse = [&](int status, bool withText) {
        c.Enter(Phase::Closing);
        if (!WriteAll(c, CannedAnswer(status, withText), Clock::now() + m_limits.writeTimeout))
            return;
        ::shutdown(fd, SHUT_WR);
        const auto until = Clock::now() + kDrainTime;
        char scratch[4096];
        std::size_t drained = 0;
        while (drained < kDrainBytes && WaitFor(fd, POLLIN, until, m_stopFd) == Wait::Ready) {
            const ssize_t n = ::recv(fd, scratch, sizeof scratch, MSG_DONTWAIT);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
                break;
            if (n > 0)
                drained += static_cast<std::size_t>(n);
        }
    };

    std::string buffer; // what was read of the next request
    for (std::size_t served = 0; served < m_limits.maxRequestsPerConnection && !m_stopping; ++served) {
        const auto start = Clock::now();
        std::size_t headEnd = 0;
        switch (ReadHead(c, m_stopFd, buffer, start + m_limits.idleWait, start + m_limits.requestDeadline,
                         m_limits, headEnd)) {
        case Head::Complete:
            break;
        case Head::TooLarge:
            return refuse(431, true);
        case Head::Malformed:
            return refuse(400, false);
        case Head::TimedOut:
            if (c.Leave(Phase::Waiting, Phase::Busy))
                refuse(408, true);
            return;
        case Head::Idle:
        case Head::Closed:
            return;
        }
        // From here on the connection is busy and nobody may evict it.
        WebRequest request;
        const int error = ParseRequestHead(std::string_view(buffer).substr(0, headEnd), request);
        buffer.erase(0, headEnd);
        if (error != 0)
            return refuse(error, false);
        if (!IsServedMethod(request.method)) {
            // From the head alone: its body is never read, and the
            // connection is closed at once.
            c.Enter(Phase::Closing);
            static const std::string notAllowed = CannedAnswer(405, true, "Allow", "GET, HEAD");
            WriteAll(c, notAllowed, Clock::now() + m_limits.writeTimeout);
            return;
        }
        if (request.ExpectsContinue() &&
            !WriteAll(c, "HTTP/1.1 100 Continue\r\n\r\n", start + m_limits.writeTimeout))
            return;
        // A body announced with a GET is not read: nothing after it can be
        // told from it, so the connection ends with this answer.
        const bool keepAlive = request.KeepAlive() && !request.AnnouncesBody() &&
                               served + 1 < m_limits.maxRequestsPerConnection && !m_stopping;
        WebAnswer answer;
        m_handler(request, answer);
        if (!Send(c, request, answer, keepAlive) || !keepAlive)
            return;
        if (!c.Leave(Phase::Sending, Phase::Waiting))
            return;
    }
}

} // namespace lumen
