/*
 * Checks how the session bus address is chosen and pinned. Each case sets or unsets
 * DBUS_SESSION_BUS_ADDRESS and XDG_RUNTIME_DIR. It then expects NamedSessionBusAddress to name a
 * bus or nothing, PinSessionBusAddress to return that same name, and the variable afterwards to
 * hold the pinned value. A non-empty address other than "disabled:" is kept as it stands. Without
 * one, a socket called bus in an absolute runtime folder is used. A folder without it, a plain
 * file in its place or a relative folder gives no bus, and the variable is then pinned to
 * "disabled:".
 */
#include <gtest/gtest.h>

#include "platform/session_bus.h"

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "tests/support/temp_dir.h"

using namespace lumen;

namespace {

// A bound socket at path, as a user bus daemon leaves it.
class SocketFile {
public:
    // The zeroed address and a copy of at most sizeof(sun_path) - 1 bytes keep the path
    // NUL-terminated. A failed bind is reported together with the path, but the object is still
    // built and its descriptor is closed as usual.
    explicit SocketFile(const std::string& path) : m_fd(::socket(AF_UNIX, SOCK_STREAM, 0)) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        path.copy(address.sun_path, sizeof(address.sun_path) - 1);
        EXPECT_EQ(::bind(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0) << path;
    }
    ~SocketFile() { ::close(m_fd); }
    SocketFile(const SocketFile&) = delete;
    SocketFile& operator=(const SocketFile&) = delete;

private:
    // The bound descriptor. Closing it in the destructor closes the socket, but the file it
    // created at the path is not removed here.
    int m_fd;
};

// Tells an unset variable (nullopt) apart from one set to an empty string, so a case can expect
// either.
std::optional<std::string> Environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
}

} // namespace

TEST(SessionBus, OnlyABusTheSessionNamesCountsAndNoneIsStartedWithoutOne) {
    test::TempDir tmp;
    std::filesystem::create_directories(tmp / "run with blank");
    std::filesystem::create_directories(tmp / "run without bus");
    std::filesystem::create_directories(tmp / "run with file");
    // Only this folder gets a real socket. "run with file" gets a regular file of the same name,
    // and that file must not count as a bus.
    SocketFile socket(tmp / "run with blank/bus");
    tmp.WriteFile("run with file/bus", "");
    // The blanks of the folder name are written as %20 in the expected address: "run with blank"
    // becomes "run%20with%20blank".
    const std::string runtimeBus = "unix:path=" + tmp.Path() + "/run%20with%20blank/bus";

    struct Case {
        std::optional<std::string> address, runtime;
        std::string named, pinned;
    };
    const Case cases[] = {
        // The session's address is taken as it stands, also beside a user bus.
        {"unix:path=/run/user/1000/bus", std::nullopt, "unix:path=/run/user/1000/bus",
         "unix:path=/run/user/1000/bus"},
        {"unix:abstract=/tmp/dbus-x,guid=1", tmp / "run with blank", "unix:abstract=/tmp/dbus-x,guid=1",
         "unix:abstract=/tmp/dbus-x,guid=1"},
        // The user bus where the address is missing or empty.
        {std::nullopt, tmp / "run with blank", runtimeBus, runtimeBus},
        {"", tmp / "run with blank", runtimeBus, runtimeBus},
        // No bus: none named, so none may be started.
        {std::nullopt, std::nullopt, "", "disabled:"},
        {std::nullopt, tmp / "run without bus", "", "disabled:"},
        {std::nullopt, tmp / "run with file", "", "disabled:"},
        {std::nullopt, "run with blank", "", "disabled:"}, // a relative folder is no runtime folder
        {"disabled:", tmp / "run with blank", "", "disabled:"},
    };
    for (const Case& c : cases) {
        // The trace names both variables, with "(unset)" for an absent one, so a failure shows
        // which case broke.
        SCOPED_TRACE(c.address.value_or("(unset)") + " " + c.runtime.value_or("(unset)"));
        test::ScopedEnv env;
        if (c.address)
            env.Set("DBUS_SESSION_BUS_ADDRESS", *c.address);
        else
            env.Unset("DBUS_SESSION_BUS_ADDRESS");
        if (c.runtime)
            env.Set("XDG_RUNTIME_DIR", *c.runtime);
        else
            env.Unset("XDG_RUNTIME_DIR");
        EXPECT_EQ(NamedSessionBusAddress(), c.named);
        // Pinning returns the same name that was looked up just before it.
        EXPECT_EQ(PinSessionBusAddress(), c.named);
        // After pinning, the variable holds the chosen address, or "disabled:" when no bus was
        // named, as in the last five cases.
        EXPECT_EQ(Environment("DBUS_SESSION_BUS_ADDRESS"), c.pinned);
        // Pinned once, the answer stays.
        EXPECT_EQ(NamedSessionBusAddress(), c.named);
    }
}
