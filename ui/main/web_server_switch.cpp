#include "ui/main/web_server_switch.h"

#include <stdexcept>
#include <string>

#include "engine/web/web_server.h"

namespace lumen {

void WebServerSwitch::SetPort(int port) {
    m_server.SetPort(port);
}

void WebServerSwitch::SetActive(bool active) {
    if (!m_server.SetActive(active) && active)
        throw std::runtime_error("cannot listen on port " + std::to_string(m_server.Port()));
}

bool WebServerSwitch::GetActive() const {
    return m_server.GetActive();
}

int WebServerSwitch::Port() const {
    return m_server.Port();
}

} // namespace lumen
