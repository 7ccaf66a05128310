/*
 * Tests whether a TCP port is free by binding and listening on a throwaway IPv4 socket, then
 * closing it, and gives the system's reason on failure.
 */
#include "platform/port_probe.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace lumen {

bool CanListenOnPort(int port, bool allInterfaces, std::string& error) {
    if (port < 1 || port > 65535) {
        error = std::strerror(EINVAL);
        return false;
    }
    const int sock = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (sock < 0) {
        error = std::strerror(errno);
        return false;
    }
    const int yes = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(allInterfaces ? INADDR_ANY : INADDR_LOOPBACK);
    const bool ok = ::bind(sock, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
                    ::listen(sock, 1) == 0;
    // errno is read right after the failing call, before close can change it.
    if (!ok)
        error = std::strerror(errno);
    ::close(sock);
    return ok;
}

} // namespace lumen
