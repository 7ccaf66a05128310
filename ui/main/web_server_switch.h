#pragma once
// The program's one local web server (TWebServer) as WebServerControl: the
// main window switches it on and off through it, and the settings dialog asks
// it whether the server answers, and on which port.
#include "ui/web_server_control.h"

namespace lumen {

class TWebServer;

class WebServerSwitch final : public WebServerControl {
public:
    explicit WebServerSwitch(TWebServer& server) : m_server(server) {}
    void SetPort(int port) override;
    // A server that cannot listen stays off; it logs why, in one line.
    void SetActive(bool active) override;
    bool GetActive() const override;
    int Port() const override;

private:
    TWebServer& m_server;
};

} // namespace lumen
