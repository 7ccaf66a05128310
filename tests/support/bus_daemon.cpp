/*
 * Runs a private dbus-daemon for tests, using a config written into its own temp folder, and keeps
 * the address the daemon prints. FindInPath locates the binary, the constructor writes the config,
 * starts the process and waits for its first output line, and the destructor stops it.
 */
#include "tests/support/bus_daemon.h"

#include <chrono>
#include <cstdlib>
#include <unistd.h>

namespace lumen::test {

std::string FindInPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    // An unset or empty PATH falls back to "/usr/bin:/bin".
    const std::string folders = path && *path ? path : "/usr/bin:/bin";
    // Using <= visits a trailing empty segment too. For "/a::/b" the candidates are "/a", then ""
    // (skipped by end > start), then "/b".
    for (std::size_t start = 0; start <= folders.size();) {
        // The last segment has no colon; min clamps npos to the string's end.
        const std::size_t end = std::min(folders.find(':', start), folders.size());
        const std::string candidate = folders.substr(start, end - start) + "/" + program;
        if (end > start && ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
        start = end + 1;
    }
    return {};
}

BusDaemon::BusDaemon(const std::string& listen) {
    // The placeholder makes the services folder exist before the config names it as the
    // servicedir.
    m_tmp.WriteFile("services/.keep", "");
    const std::string config = m_tmp.WriteFile(
        "bus.conf", "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                    " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                    "<busconfig>\n"
                    "  <type>session</type>\n"
                    "  <listen>" +
                        listen +
                        "</listen>\n"
                        "  <servicedir>" +
                        m_tmp / "services" +
                        "</servicedir>\n"
                        "  <policy context=\"default\">\n"
                        "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                        "    <allow eavesdrop=\"true\"/>\n"
                        "    <allow own=\"*\"/>\n"
                        "  </policy>\n"
                        "</busconfig>\n");
    std::string daemon = FindInPath("dbus-daemon");
    if (daemon.empty())
        daemon = "/usr/bin/dbus-daemon";
    // --nofork keeps the daemon as this process's child, and --print-address=1 sends its address
    // to standard output, where Output() reads it.
    m_daemon.Start({daemon, "--config-file=" + config, "--nofork", "--print-address=1"});
    // If the daemon exits before printing a full line, the address stays "".
    WaitUntil([this] { return m_daemon.Output().find('\n') != std::string::npos || !m_daemon.Running(); },
              std::chrono::seconds(20));
    const std::string out = m_daemon.Output();
    const std::size_t end = out.find('\n');
    if (end != std::string::npos)
        m_address = out.substr(0, end);
}

BusDaemon::~BusDaemon() {
    // The daemon is given one second to stop.
    m_daemon.Stop(std::chrono::milliseconds(1000));
}

} // namespace lumen::test
