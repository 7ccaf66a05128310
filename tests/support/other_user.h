#pragma once
// Connections made by another user of this machine: a forked child that
// drops to that user (which needs root) before it opens its sockets.
#include <arpa/inet.h>
#include <grp.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace lumen::test {

// "nobody"
constexpr uid_t kOtherUid = 65534;

inline bool CanActAsOtherUser() {
    return ::geteuid() == 0;
}

inline sockaddr_in LoopbackAddress(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// Runs body in a child that has become user uid and ends with what body
// returns (2 when it could not become uid); -1 when no child could be made.
// The child of a threaded process may only make system calls: body must
// not allocate, so everything it needs is made before.
template <class Body> pid_t ForkAsUser(uid_t uid, Body body) {
    const pid_t pid = ::fork();
    if (pid != 0)
        return pid;
    if (::setgroups(0, nullptr) != 0 || ::setgid(uid) != 0 || ::setuid(uid) != 0)
        ::_exit(2);
    ::_exit(body());
}

// The exit code of the child pid once it ended; -1 when it did not end normally.
inline int WaitForChild(pid_t pid) {
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

// Connects to 127.0.0.1:port as user uid, sends request, and returns all that
// came back until the server closed the connection; nothing when the child
// could not be made, drop to uid or connect. Blocks until the exchange ends.
inline std::optional<std::string> ExchangeAsUser(uid_t uid, int port, const std::string& request) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return std::nullopt;
    std::vector<char> buffer(1 << 16);
    const sockaddr_in address = LoopbackAddress(port);
    const pid_t pid = ForkAsUser(uid, [&] {
        ::close(pipeFds[0]);
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
            return 3;
        ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
        ssize_t n;
        while ((n = ::recv(fd, buffer.data(), buffer.size(), 0)) > 0)
            if (::write(pipeFds[1], buffer.data(), static_cast<std::size_t>(n)) != n)
                return 4;
        return 0;
    });
    ::close(pipeFds[1]);
    std::string received;
    ssize_t n;
    while (pid > 0 && (n = ::read(pipeFds[0], buffer.data(), buffer.size())) > 0)
        received.append(buffer.data(), static_cast<std::size_t>(n));
    ::close(pipeFds[0]);
    if (WaitForChild(pid) != 0)
        return std::nullopt;
    return received;
}

// As user uid, count times: connects to 127.0.0.1:port, sends request and
// closes at once, without waiting for an answer. True when the child did it all.
inline bool SendAndCloseAsUser(uid_t uid, int port, const std::string& request, int count) {
    const sockaddr_in address = LoopbackAddress(port);
    return WaitForChild(ForkAsUser(uid, [&] {
               for (int i = 0; i < count; ++i) {
                   const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
                   if (fd < 0 ||
                       ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
                       return 3;
                   ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
                   ::close(fd);
               }
               return 0;
           })) == 0;
}

// As user uid, count times one after another: connects to 127.0.0.1:port,
// sends nothing and reads until the server closes. How many of the answers
// began with prefix (at most 200); -1 when the child could not be made, drop
// to uid or connect.
inline int CountAnswersAsUser(uid_t uid, int port, const char* prefix, int count) {
    const sockaddr_in address = LoopbackAddress(port);
    const std::size_t prefixLength = std::strlen(prefix);
    const int matched = WaitForChild(ForkAsUser(uid, [&] {
        int answers = 0;
        for (int i = 0; i < count; ++i) {
            const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
            if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
                return 255;
            char head[64];
            char rest[512];
            std::size_t have = 0;
            ssize_t n;
            while ((n = ::recv(fd, head + have, sizeof head - have, 0)) > 0 &&
                   (have += static_cast<std::size_t>(n)) < sizeof head) {
            }
            while (n > 0) // what follows, until the server closes
                n = ::recv(fd, rest, sizeof rest, 0);
            ::close(fd);
            if (have >= prefixLength && std::memcmp(head, prefix, prefixLength) == 0)
                ++answers;
        }
        return answers;
    }));
    return matched < 0 || matched > 200 ? -1 : matched;
}

// As user uid, in `processes` children, connects to 127.0.0.1:port as fast
// as it can and sends nothing, each child holding its last connections open,
// until the object ends.
class SilentFloodAsUser {
public:
    static constexpr int kHeld = 128;

    SilentFloodAsUser(uid_t uid, int port, int processes) {
        const sockaddr_in address = LoopbackAddress(port);
        for (int i = 0; i < processes; ++i)
            m_pids.push_back(ForkAsUser(uid, [&] {
                int held[kHeld];
                for (int& fd : held)
                    fd = -1;
                for (unsigned long i = 0;; ++i) {
                    int& slot = held[i % kHeld];
                    if (slot >= 0)
                        ::close(slot);
                    slot = ::socket(AF_INET, SOCK_STREAM, 0);
                    if (slot >= 0 &&
                        ::connect(slot, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
                        ::close(slot);
                        slot = -1;
                    }
                }
                return 0;
            }));
    }
    ~SilentFloodAsUser() {
        for (const pid_t pid : m_pids) {
            if (pid > 0) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, nullptr, 0);
            }
        }
    }
    SilentFloodAsUser(const SilentFloodAsUser&) = delete;
    SilentFloodAsUser& operator=(const SilentFloodAsUser&) = delete;
    bool Started() const {
        for (const pid_t pid : m_pids)
            if (pid <= 0)
                return false;
        return !m_pids.empty();
    }

private:
    std::vector<pid_t> m_pids;
};

} // namespace lumen::test
