#pragma once
// The local web server as the windows see it: the main window switches it on
// and off (at its creation, after the settings dialog's OK and at shutdown),
// and the settings dialog asks whether it answers, and on which port, before
// it opens "Open in web browser". The program's is WebServerSwitch
// (ui/main/web_server_switch.h) over its one TWebServer.
namespace lumen {

class WebServerControl {
public:
    virtual ~WebServerControl() = default;
    // Setting the port restarts a running server.
    virtual void SetPort(int port) = 0;
    // A server that cannot listen stays off and says why, once: in the log,
    // or by throwing.
    virtual void SetActive(bool active) = 0;
    // It listens now, and on this port.
    virtual bool GetActive() const = 0;
    virtual int Port() const = 0;
};

} // namespace lumen
