/*
 * Keeps a program to one running instance. The first start holds an exclusive flock through
 * InstanceLock and listens on a Unix socket through InstanceListener. Later starts pass "popup" or
 * "close" to it with SendInstanceRequest. The listener's thread polls the socket and a wake pipe,
 * accepts every waiting connection, checks the peer's uid, reads one short line, and folds the
 * words into a batch for the handler. Its destructor wakes and joins that thread, then removes the
 * socket only while its inode is still the one bound here.
 */
#include "platform/instance_channel.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <system_error>

namespace lumen {

namespace {

// Reads errno when called, so callers that close a descriptor first save errno and restore it.
std::system_error SystemError(const std::string& what) {
    return std::system_error(errno, std::generic_category(), what);
}

bool FillAddress(const std::string& socketName, sockaddr_un& addr) {
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    // The size check leaves room for the terminating zero that memcpy copies with the name.
    if (socketName.empty() || socketName.size() >= sizeof addr.sun_path)
        return false;
    std::memcpy(addr.sun_path, socketName.c_str(), socketName.size() + 1);
    return true;
}

void CloseFd(int& fd) {
    if (fd >= 0)
        ::close(fd);
    // Resetting to -1 makes a second call close nothing.
    fd = -1;
}

// Reads the one line a later start sends; a peer that sends nothing is given
// up after a second so it cannot stall the listener.
std::string ReadRequestLine(int fd) {
    timeval tv{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    std::string line;
    char buf[32];
    // The cap bounds a peer that never sends a newline: from 63 bytes one more recv can add 32, so
    // the line stops at 95 bytes.
    while (line.size() < 64) {
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        line.append(buf, static_cast<std::size_t>(n));
        if (line.find('\n') != std::string::npos)
            break;
    }
    // "popup\r\n" yields "popup", and anything after the first line end is dropped.
    const std::size_t end = line.find_first_of("\r\n");
    if (end != std::string::npos)
        line.resize(end);
    return line;
}

} // namespace

const char* InstanceRequestWord(InstanceRequest request) {
    // Any value other than Popup maps to "close".
    return request == InstanceRequest::Popup ? "popup" : "close";
}

// ---- InstanceLock

InstanceLock::InstanceLock(const std::string& fileName) : m_fileName(fileName) {
    m_fd = ::open(fileName.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (m_fd < 0)
        throw SystemError("Cannot open the instance lock " + fileName);
}

InstanceLock::~InstanceLock() {
    CloseFd(m_fd);
}

bool InstanceLock::TryAcquire(std::chrono::milliseconds wait) {
    // A lock that is already held returns at once, without another flock call.
    if (m_held)
        return true;
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        if (::flock(m_fd, LOCK_EX | LOCK_NB) == 0) {
            m_held = true;
            return true;
        }
        // EWOULDBLOCK means another process holds the lock. Any other error ends the attempt
        // without waiting.
        if (errno != EWOULDBLOCK && errno != EINTR)
            return false;
        // A wait of zero still makes one attempt. With a 5 ms pause, a 100 ms wait gives about 20
        // tries.
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// ---- InstanceListener

InstanceListener::InstanceListener(const std::string& socketName, Handler handler, RefusedHandler refused,
                                   uid_t allowedUid)
    : m_socketName(socketName), m_handler(std::move(handler)), m_refused(std::move(refused)),
      m_allowedUid(allowedUid) {
    sockaddr_un addr{};
    if (!FillAddress(socketName, addr)) {
        // FillAddress sets no errno, so the reason is set here.
        errno = ENAMETOOLONG;
        throw SystemError("Cannot use the instance socket " + socketName);
    }
    // Only a socket left by an instance that died is replaced; any other file
    // of that name is not ours to delete.
    struct stat st {};
    // lstat makes a symbolic link with the socket's name count as a non-socket, so it is refused
    // rather than followed.
    if (::lstat(socketName.c_str(), &st) == 0) {
        if (!S_ISSOCK(st.st_mode)) {
            errno = EEXIST;
            throw SystemError("Cannot use the instance socket " + socketName);
        }
        ::unlink(socketName.c_str());
    }
    // SOCK_NONBLOCK lets AcceptPending drain connections until accept4 reports EAGAIN instead of
    // blocking.
    m_listenFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (m_listenFd < 0)
        throw SystemError("Cannot create the instance socket");
    if (::bind(m_listenFd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(m_listenFd, 16) != 0) {
        // close may change errno before SystemError reads it, so errno is saved first.
        const int e = errno;
        CloseFd(m_listenFd);
        errno = e;
        throw SystemError("Cannot listen on the instance socket " + socketName);
    }
    ::chmod(socketName.c_str(), 0600);
    // The destructor compares this inode before unlinking the name.
    if (::lstat(socketName.c_str(), &st) == 0)
        m_socketInode = st.st_ino;
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
        const int e = errno;
        CloseFd(m_listenFd);
        ::unlink(socketName.c_str());
        errno = e;
        throw SystemError("Cannot create the instance listener's pipe");
    }
    m_wakeRead = pipeFds[0];
    m_wakeWrite = pipeFds[1];
    // The thread starts last, after every member it reads is set, so a throw above leaves no
    // thread to join.
    m_thread = std::thread([this] { Run(); });
}

InstanceListener::~InstanceListener() {
    const char b = 1;
    // The byte makes poll in Run report the pipe as readable; the write is retried only on EINTR.
    while (::write(m_wakeWrite, &b, 1) < 0 && errno == EINTR) {
    }
    if (m_thread.joinable())
        m_thread.join();
    CloseFd(m_listenFd);
    CloseFd(m_wakeRead);
    CloseFd(m_wakeWrite);
    // Another instance may have bound the name since (after we gave up the lock).
    struct stat st {};
    if (::lstat(m_socketName.c_str(), &st) == 0 && st.st_ino == m_socketInode)
        ::unlink(m_socketName.c_str());
}

void InstanceListener::Run() {
    for (;;) {
        pollfd fds[2] = {{m_listenFd, POLLIN, 0}, {m_wakeRead, POLLIN, 0}};
        // A timeout of -1 blocks until a connection or the wake byte arrives.
        const int r = ::poll(fds, 2, -1);
        if (r < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        // The wake pipe is checked first, so shutdown wins over pending connections.
        if (fds[1].revents != 0)
            return;
        if (fds[0].revents & (POLLERR | POLLNVAL))
            return;
        // The batch is empty when every connection was refused or unknown.
        const std::vector<InstanceRequest> batch = AcceptPending();
        if (batch.empty())
            continue;
        try {
            m_handler(batch);
        } catch (...) {
            // The handler reports its own errors; the listener lives on.
        }
    }
}

std::vector<InstanceRequest> InstanceListener::AcceptPending() {
    bool popup = false, close = false;
    for (;;) {
        // Accepted sockets are blocking, so the receive timeout in ReadRequestLine is what bounds
        // each read.
        int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            break; // EAGAIN: nothing more is waiting
        }
        ucred cred{};
        socklen_t len = sizeof cred;
        // A peer whose credentials cannot be read is dropped without calling m_refused.
        if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) {
            CloseFd(fd);
            continue;
        }
        // Any local process can connect; only the user's own may ask us to show
        // ourselves or to shut down.
        if (cred.uid != m_allowedUid) {
            CloseFd(fd);
            if (m_refused)
                m_refused(cred.uid, "request from another user");
            continue;
        }
        const std::string word = ReadRequestLine(fd);
        // The connection is closed before the word is judged, and no reply is sent.
        CloseFd(fd);
        if (word == InstanceRequestWord(InstanceRequest::Popup))
            popup = true;
        else if (word == InstanceRequestWord(InstanceRequest::Close))
            close = true;
        else if (m_refused)
            m_refused(cred.uid, "unknown request");
    }
    // The order is fixed: three "close" and one "popup" give {Popup, Close}.
    std::vector<InstanceRequest> batch;
    if (popup)
        batch.push_back(InstanceRequest::Popup);
    if (close)
        batch.push_back(InstanceRequest::Close);
    return batch;
}

// ---- SendInstanceRequest

bool SendInstanceRequest(const std::string& socketName, InstanceRequest request,
                         std::chrono::milliseconds wait) {
    sockaddr_un addr{};
    if (!FillAddress(socketName, addr))
        return false;
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return false;
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0) {
            const std::string line = std::string(InstanceRequestWord(request)) + "\n";
            std::size_t sent = 0;
            while (sent < line.size()) {
                // MSG_NOSIGNAL makes a listener that closes early produce EPIPE instead of
                // SIGPIPE.
                const ssize_t n = ::send(fd, line.data() + sent, line.size() - sent, MSG_NOSIGNAL);
                if (n < 0 && errno == EINTR)
                    continue;
                if (n <= 0)
                    break;
                sent += static_cast<std::size_t>(n);
            }
            CloseFd(fd);
            // Returns true only when the whole line went out; the listener sends no
            // acknowledgement.
            return sent == line.size();
        }
        const int e = errno;
        CloseFd(fd);
        // ENOENT (no socket yet) and ECONNREFUSED (not yet listening) are retried, and other
        // errors fail at once.
        if (e != ENOENT && e != ECONNREFUSED && e != EAGAIN && e != EINTR)
            return false;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

} // namespace lumen
