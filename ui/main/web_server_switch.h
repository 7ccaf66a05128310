#pragma once
// The local web server as the main window switches it on and off and as the
// settings dialog asks whether it answers.
#include "ui/main/main_form_parts.h"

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
