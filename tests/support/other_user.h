#pragma once
// A connection made by another user of this machine: a forked child that
// drops to that user (which needs root) before it opens its socket.
#include <arpa/inet.h>
#include <grp.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace lumen::test {

// "nobody"
constexpr uid_t kOtherUid = 65534;

inline bool CanActAsOtherUser() {
    return ::geteuid() == 0;
}

// Connects to 127.0.0.1:port as user uid, sends request, and returns all that
// came back until the server closed the connection; nothing when the child
// could not be made, drop to uid or connect. Blocks until the exchange ends.
inline std::optional<std::string> ExchangeAsUser(uid_t uid, int port, const std::string& request) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return std::nullopt;
    // The child of a threaded process may only make system calls: everything
    // it needs is made here.
    std::vector<char> buffer(1 << 16);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        return std::nullopt;
    }
    if (pid == 0) {
        ::close(pipeFds[0]);
        if (::setgroups(0, nullptr) != 0 || ::setgid(uid) != 0 || ::setuid(uid) != 0)
            ::_exit(2);
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            ::_exit(3);
        ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
        ssize_t n;
        while ((n = ::recv(fd, buffer.data(), buffer.size(), 0)) > 0)
            if (::write(pipeFds[1], buffer.data(), static_cast<std::size_t>(n)) != n)
                ::_exit(4);
        ::_exit(0);
    }
    ::close(pipeFds[1]);
    std::string received;
    ssize_t n;
    while ((n = ::read(pipeFds[0], buffer.data(), buffer.size())) > 0)
        received.append(buffer.data(), static_cast<std::size_t>(n));
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    return received;
}

} // namespace lumen::test
