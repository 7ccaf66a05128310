#pragma once
// Whether a TCP port can be listened on now: a socket is bound to it (with the
// reuse option the program's web server uses) and closed again at once.
#include <string>

namespace lumen {

// allInterfaces: every IPv4 address, else the loopback address only. False
// with the system's reason ("Address already in use") in error.
bool CanListenOnPort(int port, bool allInterfaces, std::string& error);

} // namespace lumen
