#pragma once
// The desktop's session bus, as this login session names it. A program that
// finds no bus must not start one: libdbus would otherwise "autolaunch" one
// under X (dbus-launch and a dbus-daemon that outlive the program and serve no
// one else), for its own first connection or for any library in the process
// (Qt's tray, menus and accessibility, the media back-ends).
#include <string>

namespace lumen {

// The address of the bus the session names: $DBUS_SESSION_BUS_ADDRESS when it
// is set (and not "disabled:"), else "unix:path=$XDG_RUNTIME_DIR/bus" when
// that is a socket of this user (the user bus of systemd and dbus-broker, the
// place libdbus and GDBus look next); "" when there is none.
std::string NamedSessionBusAddress();

// Settles the bus for the whole process, before any library connects and
// before any thread starts: $DBUS_SESSION_BUS_ADDRESS becomes the named
// address, or "disabled:" when there is none, so that no connection of the
// process (or of the programs it starts) autolaunches a bus. Returns the
// named address ("" when none).
std::string PinSessionBusAddress();

} // namespace lumen
