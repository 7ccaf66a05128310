#include "engine/web/web_connections.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <system_error>

#include "core/log_sink.h"
#include "platform/socket_peer.h"

namespace lumen {

namespace {

using Clock = std::chrono::steady_clock;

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
// The listening socket's queue of connections not yet accepted.
constexpr int kBacklog = 128;
// Evicted connections whose thread has not ended yet, per place.
constexpr std::size_t kEndingConnections = 3;

// An answer written here, where the library never sees the request.
std::string CannedAnswer(int status, std::string_view reason) {
    std::string a = "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason) + "\r\n";
    a += "Content-Type: text/plain; charset=utf-8\r\n";
    a += "Content-Length: " + std::to_string(reason.size()) + "\r\n";
    a += "Connection: close\r\n";
    for (const auto& [name, value] : kGuards)
        a += std::string(name) + ": " + value + "\r\n";
    a += "\r\n";
    a += reason;
    return a;
}

int MillisecondsUntil(Clock::time_point until) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now()).count();
    return left <= 0 ? 0 : static_cast<int>(std::min<std::int64_t>(left, INT_MAX));
}

// True when fd is ready for events (or hung up: the next call tells) before until.
bool WaitFor(int fd, short events, Clock::time_point until) {
    for (;;) {
        pollfd p{fd, events, 0};
        const int n = ::poll(&p, 1, MillisecondsUntil(until));
        if (n > 0)
            return true;
        if (n == 0 || errno != EINTR)
            return false;
    }
}

bool SendAll(int fd, std::string_view data, Clock::time_point until) {
    while (!data.empty()) {
        const ssize_t n = ::send(fd, data.data(), data.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n > 0) {
            data.remove_prefix(static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && WaitFor(fd, POLLOUT, until))
            continue;
        return false;
    }
    return true;
}

// Answers status, stops sending and reads (a bounded amount, a short time)
// what the client still sends, so that closing does not reset the connection
// before the client read the answer.
void RefuseRequest(int fd, int status, std::string_view reason, std::chrono::milliseconds writeTimeout) {
    if (!SendAll(fd, CannedAnswer(status, reason), Clock::now() + writeTimeout))
        return;
    ::shutdown(fd, SHUT_WR);
    const auto until = Clock::now() + kDrainTime;
    char scratch[4096];
    std::size_t drained = 0;
    while (drained < kDrainBytes && WaitFor(fd, POLLIN, until)) {
        const ssize_t n = ::recv(fd, scratch, sizeof scratch, MSG_DONTWAIT);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
            break;
        if (n > 0)
            drained += static_cast<std::size_t>(n);
    }
}

// Cheap, for the accepting thread: one short write that never waits.
void RefuseAtOnce(int fd) {
    static const std::string answer = CannedAnswer(503, "Service Unavailable");
    ::send(fd, answer.data(), answer.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    ::close(fd);
}

enum class Head { Complete, Closed, Idle, TimedOut, TooLarge };

// Reads until buffer holds a whole request head (request line, header lines,
// an empty line; each line ended by CR LF, as the library reads them) and sets
// end behind it. The first byte of the request must be there by firstByteBy,
// all of its head by deadline.
Head ReadHead(int fd, std::string& buffer, Clock::time_point firstByteBy, Clock::time_point deadline,
              const WebServerLimits& limits, std::size_t& end) {
    std::size_t scanned = 0;
    std::size_t lines = 0; // the request line included
    char chunk[4096];
    for (;;) {
        for (std::size_t nl; (nl = buffer.find('\n', scanned)) != std::string::npos;) {
            if (lines > 0 && nl == scanned + 1 && buffer[scanned] == '\r') {
                end = nl + 1;
                return end > limits.maxHeadBytes ? Head::TooLarge : Head::Complete;
            }
            scanned = nl + 1;
            if (++lines > limits.maxHeaderLines + 1)
                return Head::TooLarge;
        }
        if (buffer.size() > limits.maxHeadBytes)
            return Head::TooLarge;
        const auto until = buffer.empty() ? std::min(firstByteBy, deadline) : deadline;
        if (!WaitFor(fd, POLLIN, until))
            return buffer.empty() ? Head::Idle : Head::TimedOut;
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, MSG_DONTWAIT);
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

void AddressText(int fd, bool peer, std::string& ip, int& port) {
    sockaddr_storage a{};
    socklen_t n = sizeof a;
    const int r = peer ? ::getpeername(fd, reinterpret_cast<sockaddr*>(&a), &n)
                       : ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
    if (r != 0)
        return;
    char text[INET6_ADDRSTRLEN] = {};
    if (a.ss_family == AF_INET) {
        const auto& v4 = reinterpret_cast<const sockaddr_in&>(a);
        ::inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text);
        port = ntohs(v4.sin_port);
    } else if (a.ss_family == AF_INET6) {
        const auto& v6 = reinterpret_cast<const sockaddr_in6&>(a);
        ::inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text);
        port = ntohs(v6.sin6_port);
    }
    ip = text;
}

// One request's view of the connection for the library: first the bytes
// already read (the head and whatever followed it), then the socket, every
// read by the request's deadline, every write within the write timeout.
class ConnectionStream final : public httplib::Stream {
public:
    ConnectionStream(int fd, const std::string& buffer, Clock::time_point deadline,
                     std::chrono::milliseconds writeTimeout, const std::atomic<bool>& stopping)
        : m_fd(fd), m_buffer(buffer), m_deadline(deadline), m_writeTimeout(writeTimeout),
          m_stopping(stopping) {}

    bool is_readable() const override {
        return m_offset < m_buffer.size() || WaitFor(m_fd, POLLIN, m_deadline);
    }
    // Asked before every piece of streamed content: a stopping server ends
    // such transfers, while short answers (a 503 for a released request) still go out.
    bool is_writable() const override {
        return !m_stopping && WaitFor(m_fd, POLLOUT, Clock::now() + m_writeTimeout);
    }
    ssize_t read(char* ptr, size_t size) override {
        if (m_offset < m_buffer.size()) {
            const std::size_t n = std::min(size, m_buffer.size() - m_offset);
            std::memcpy(ptr, m_buffer.data() + m_offset, n);
            m_offset += n;
            return static_cast<ssize_t>(n);
        }
        for (;;) {
            if (!WaitFor(m_fd, POLLIN, m_deadline))
                return -1;
            const ssize_t n = ::recv(m_fd, ptr, size, MSG_DONTWAIT);
            if (n >= 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
                return n;
        }
    }
    ssize_t write(const char* ptr, size_t size) override {
        for (;;) {
            const ssize_t n = ::send(m_fd, ptr, size, MSG_DONTWAIT | MSG_NOSIGNAL);
            if (n >= 0)
                return n;
            if (errno == EINTR)
                continue;
            if ((errno != EAGAIN && errno != EWOULDBLOCK) ||
                !WaitFor(m_fd, POLLOUT, Clock::now() + m_writeTimeout))
                return -1;
        }
    }
    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        AddressText(m_fd, true, ip, port);
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override {
        AddressText(m_fd, false, ip, port);
    }
    socket_t socket() const override { return m_fd; }

    // The bytes of the buffer the library has read.
    std::size_t Consumed() const { return m_offset; }

private:
    int m_fd;
    const std::string& m_buffer;
    std::size_t m_offset = 0;
    Clock::time_point m_deadline;
    std::chrono::milliseconds m_writeTimeout;
    const std::atomic<bool>& m_stopping;
};

// The guards of every answer, where res has none of that name (a handler
// may have started its answer afresh).
void SetFrameAndTypeGuards(httplib::Response& res) {
    for (const auto& [name, value] : kGuards)
        if (!res.has_header(name))
            res.set_header(name, value);
}

} // namespace

void ReplaceHeader(httplib::Response& res, const std::string& name, const std::string& value) {
    res.headers.erase(name);
    res.set_header(name, value);
}

// The library's request parsing and answer writing, fed one request at a time.
class WebConnections::Processor : public httplib::Server {
public:
    bool Process(httplib::Stream& stream, bool lastRequest, bool& connectionClosed) {
        return process_request(stream, lastRequest, connectionClosed, nullptr);
    }
    // The library streams a content provider's answer only while it takes
    // the server for running, and ends every such transfer when it is not.
    void SetRunning(int listenFd) { svr_sock_ = listenFd; }
    ~Processor() override { svr_sock_ = INVALID_SOCKET; }
};

struct WebConnections::Connection {
    int fd = -1; // closed (and -1) under the mutex when the thread ends
    std::thread thread;
    std::atomic<Phase> phase{Phase::WaitingForRequest};
    std::atomic<bool> done{false};
};

WebConnections::WebConnections(Handler handler, const WebServerLimits& limits)
    : m_limits(limits), m_processor(std::make_unique<Processor>()) {
    m_processor->set_payload_max_length(limits.maxBodyBytes);
    // What the "Keep-Alive" header of an answer announces.
    m_processor->set_keep_alive_max_count(limits.maxRequestsPerConnection);
    m_processor->set_keep_alive_timeout(std::chrono::ceil<std::chrono::seconds>(limits.idleWait).count());
    // For the answers the library makes on its own (bad requests, other methods).
    httplib::Headers guards;
    for (const auto& [name, value] : kGuards)
        guards.emplace(name, value);
    m_processor->set_default_headers(guards);
    m_processor->set_pre_routing_handler(
        [handler = std::move(handler)](const httplib::Request& req, httplib::Response& res) {
            if (req.method != "GET" && req.method != "HEAD")
                return httplib::Server::HandlerResponse::Unhandled;
            handler(req, res);
            SetFrameAndTypeGuards(res);
            return httplib::Server::HandlerResponse::Handled;
        });
}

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
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, kBacklog) != 0) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return false;
    }
    const int wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wake < 0) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return false;
    }
    m_listenFd = fd;
    m_wakeFd = wake;
    m_sameUserOnly = sameUserOnly;
    m_stopping = false;
    m_refusalLogged = false;
    m_processor->SetRunning(fd);
    try {
        m_acceptor = std::thread([this] { AcceptLoop(); });
    } catch (const std::system_error& e) {
        m_processor->SetRunning(INVALID_SOCKET);
        ::close(m_listenFd);
        ::close(m_wakeFd);
        m_listenFd = m_wakeFd = -1;
        errno = e.code().value();
        return false;
    }
    return true;
}

void WebConnections::Stop() {
    if (m_listenFd < 0)
        return;
    m_stopping = true;
    m_processor->SetRunning(INVALID_SOCKET);
    Wake();
    if (m_acceptor.joinable())
        m_acceptor.join();
    ::close(m_listenFd);
    m_listenFd = -1;
    std::list<std::unique_ptr<Connection>> all;
    {
        std::lock_guard lock(m_mutex);
        // Wakes every thread that waits for its client; what is being
        // answered may still be written.
        for (const auto& c : m_connections)
            if (c->fd >= 0)
                ::shutdown(c->fd, SHUT_RD);
        all.swap(m_connections);
    }
    for (auto& c : all)
        c->thread.join();
    ::close(m_wakeFd);
    m_wakeFd = -1;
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
}

void WebConnections::AcceptLoop() {
    while (!m_stopping) {
        pollfd fds[2] = {{m_listenFd, POLLIN, 0}, {m_wakeFd, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            LogValues({"Web server: cannot wait for connections", std::strerror(errno)});
            return;
        }
        if (fds[1].revents != 0) {
            std::uint64_t count = 0;
            [[maybe_unused]] const ssize_t n = ::read(m_wakeFd, &count, sizeof count);
            ReapFinished();
        }
        if (m_stopping)
            return;
        if ((fds[0].revents & POLLIN) == 0)
            continue;
        for (;;) {
            const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0) {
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
            Admit(fd);
        }
    }
}

bool WebConnections::MakeRoom() {
    std::size_t active = 0;
    std::size_t ending = 0; // evicted, their thread not yet ended
    Connection* oldestWaiting = nullptr;
    for (const auto& c : m_connections) {
        const Phase phase = c->phase;
        if (c->done)
            continue;
        if (phase == Phase::Evicted) {
            ++ending;
            continue;
        }
        ++active;
        if (!oldestWaiting && phase == Phase::WaitingForRequest)
            oldestWaiting = c.get();
    }
    if (active < m_limits.maxConnections)
        return true;
    // All taken: the connection that has waited longest for a request makes
    // room, so that clients who send nothing (or send slowly) cannot keep
    // out those who ask. Evicted ones hold their descriptor until their
    // thread ends (at once, normally), so their number is bounded as well.
    Phase waiting = Phase::WaitingForRequest;
    if (!oldestWaiting || ending >= kEndingConnections * m_limits.maxConnections ||
        !oldestWaiting->phase.compare_exchange_strong(waiting, Phase::Evicted))
        return false;
    ::shutdown(oldestWaiting->fd, SHUT_RDWR);
    return true;
}

void WebConnections::Admit(int fd) {
    std::lock_guard lock(m_mutex);
    if (!MakeRoom())
        return RefuseAtOnce(fd);
    auto connection = std::make_unique<Connection>();
    connection->fd = fd;
    Connection& c = *connection;
    try {
        c.thread = std::thread([this, &c] {
            Serve(c);
            {
                std::lock_guard closing(m_mutex);
                ::close(c.fd);
                c.fd = -1;
            }
            c.done = true;
            Wake();
        });
    } catch (const std::system_error&) {
        return RefuseAtOnce(fd);
    }
    m_connections.push_back(std::move(connection));
}

void WebConnections::Serve(Connection& c) {
    const int fd = c.fd;
    bool refused = false;
    if (m_sameUserOnly) {
        const std::optional<uid_t> owner = TcpPeerOwner(fd);
        refused = !owner || *owner != ::geteuid();
        if (refused && !m_refusalLogged.exchange(true))
            LogValues({"Web server: refused a connection from another user of this computer",
                       owner ? "uid " + std::to_string(*owner) : std::string("unknown user")});
    }
    std::string buffer; // what was read of the next request
    for (std::size_t served = 0; served < m_limits.maxRequestsPerConnection && !m_stopping; ++served) {
        const auto start = Clock::now();
        const auto deadline = start + m_limits.requestDeadline;
        std::size_t headEnd = 0;
        switch (ReadHead(fd, buffer, start + m_limits.idleWait, deadline, m_limits, headEnd)) {
        case Head::Complete:
            break;
        case Head::TooLarge:
            return RefuseRequest(fd, 431, "Request Header Fields Too Large", m_limits.writeTimeout);
        case Head::TimedOut:
            return RefuseRequest(fd, 408, "Request Timeout", m_limits.writeTimeout);
        case Head::Idle:
        case Head::Closed:
            return;
        }
        // From here on the connection is busy and nobody may evict it.
        Phase waiting = Phase::WaitingForRequest;
        if (!c.phase.compare_exchange_strong(waiting, Phase::Busy))
            return;
        if (refused)
            return RefuseRequest(fd, 403, "Forbidden", m_limits.writeTimeout);
        ConnectionStream stream(fd, buffer, deadline, m_limits.writeTimeout, m_stopping);
        bool closed = false;
        const bool last = served + 1 == m_limits.maxRequestsPerConnection;
        const bool ok = m_processor->Process(stream, last, closed);
        // A head the library did not read to its end was refused as malformed:
        // what follows it is no request.
        if (!ok || closed || stream.Consumed() < headEnd)
            return;
        buffer.erase(0, stream.Consumed());
        c.phase = Phase::WaitingForRequest;
    }
}

} // namespace lumen
