// The program's local web server switched on and off, and asked whether it
// answers and on which port, for the main window and the settings dialog.
#include "ui/main/web_server_switch.h"

#include "engine/web/web_server.h"

namespace lumen {

void WebServerSwitch::SetPort(int port) {
    m_server.SetPort(port);
}

void WebServerSwitch::SetActive(bool active) {
    // A server that cannot listen stays off and has logged why.
    m_server.SetActive(active);
}

bool WebServerSwitch::GetActive() const {
    return m_server.GetActive();
}

int WebServerSwitch::Port() const {
    return m_server.Port();
}

} // namespace lumen
