#pragma once
// A dbus-daemon of a test's own (package dbus), never the desktop's bus: it
// listens where the test says and starts the services of one folder.
#include <string>

#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace lumen::test {

// The program of that name in PATH ("" when there is none).
std::string FindInPath(const std::string& program);

class BusDaemon {
public:
    // listen: the daemon's listen address ("unix:dir=/folder",
    // "unix:path=/folder/bus").
    explicit BusDaemon(const std::string& listen);
    ~BusDaemon();
    BusDaemon(const BusDaemon&) = delete;
    BusDaemon& operator=(const BusDaemon&) = delete;

    // The address the daemon took; "" when it did not start.
    const std::string& Address() const { return m_address; }
    // Makes a service startable through the bus (name: "org.x.y.service");
    // the daemon reads its services again when asked (ReloadConfig).
    void WriteService(const std::string& fileName, const std::string& content) const {
        m_tmp.WriteFile("services/" + fileName, content);
    }
    std::string ErrorOutput() const { return m_daemon.ErrorOutput(); }

private:
    TempDir m_tmp;
    BackgroundProcess m_daemon;
    std::string m_address;
};

} // namespace lumen::test
