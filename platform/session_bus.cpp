/*
 * Works out the session bus address from DBUS_SESSION_BUS_ADDRESS, or else from a socket owned by
 * this user at $XDG_RUNTIME_DIR/bus. PinSessionBusAddress writes that result back into the
 * environment, or "disabled:" when there is none.
 */
#include "platform/session_bus.h"

#include <cstdlib>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace lumen {

namespace {

constexpr std::string_view kDisabled = "disabled:";

std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

} // namespace

std::string NamedSessionBusAddress() {
    const std::string address = Environment("DBUS_SESSION_BUS_ADDRESS");
    if (!address.empty())
        return address.rfind(kDisabled, 0) == 0 ? std::string() : address;
    const std::string runtime = Environment("XDG_RUNTIME_DIR");
    if (runtime.empty() || runtime.front() != '/')
        return {};
    const std::string socket = runtime + "/bus";
    struct stat st {};
    // The socket must belong to the real uid.
    if (::stat(socket.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode) || st.st_uid != ::getuid())
        return {};
    // The bus address escapes every byte outside [-_/.\\*a-zA-Z0-9] as %XX.
    std::string escaped = "unix:path=";
    static constexpr char kHex[] = "0123456789abcdef";
    for (const char c : socket) {
        const auto u = static_cast<unsigned char>(c);
        if ((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || c == '-' ||
            c == '_' || c == '/' || c == '.' || c == '\\' || c == '*') {
            escaped += c;
        } else {
            escaped += '%';
            // A space (0x20) becomes "%20": the high nibble first, then the low one.
            escaped += kHex[u >> 4];
            escaped += kHex[u & 0x0F];
        }
    }
    return escaped;
}

std::string PinSessionBusAddress() {
    const std::string address = NamedSessionBusAddress();
    ::setenv("DBUS_SESSION_BUS_ADDRESS", address.empty() ? std::string(kDisabled).c_str() : address.c_str(),
             1);
    return address;
}

} // namespace lumen
