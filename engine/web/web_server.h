#pragma once
// The local web server: a browser, or a web page that links to it, asks it to
// subscribe to a feed ("/addpodcast?url=...", then "/doaddpodcast"); it lists
// the downloads ("/downloads"), shows the player's media list ("/") and serves
// the media files below the download folder ("/local/...") and the player root
// (any other path, after its first eight characters).
//
// Use (main thread): the main window creates one, gives it its WebHost and the
// subscriber, calls SetPort(WebServerPortSetting) and then
// SetActive(WebServerActiveSetting) at creation and after the settings dialog,
// and SetActive(false) at shutdown before the pools and the database stop.
//
// Safety: it listens on 127.0.0.1 unless WebServer\AllInterfaces is on; on
// 127.0.0.1 it answers only connections whose socket belongs to this user
// (other users of the computer get 403); a Host header that names no address
// of this machine gets 403, one with a control character 400; subscribing needs the
// per-run token of the add-podcast form, so no other page can subscribe the
// user silently; no answer may be framed by another page; served files carry
// "nosniff", never a type that runs script, and all but audio and video a
// sandbox policy, so a file from a feed cannot run script in the server's
// origin. Only GET and HEAD are served and no request body is ever read;
// every request and answer is bound in size and time (web_connections.h).
//
// Threads: one per connection (up to a cap; web_connections.h). What belongs
// to the main thread (the subscription, the downloads rows, the media list) is
// posted to the installed MainThread dispatcher while the connection waits;
// requests for the same page that wait together share one reading of its rows
// and one page (web_page_build.h), so the main thread holds at most one
// reading per page however many requests come. SetActive(false) closes the
// listening socket, releases those waits (503) and joins every connection
// thread.
#include <memory>
#include <string>

#include "core/babel.h"
#include "core/text_container.h"
#include "engine/web/web_host.h"
#include "engine/web/web_limits.h"

namespace lumen {

class TSettingsDM;

class TWebServer {
public:
    // Reads its settings from settings (the settings module when nullptr) and
    // registers its text containers for translation under "TWebServer".
    explicit TWebServer(TSettingsDM* settings = nullptr);
    // Stops the server.
    ~TWebServer();
    TWebServer(const TWebServer&) = delete;
    TWebServer& operator=(const TWebServer&) = delete;

    // The server is listening.
    bool GetActive() const;
    // Starts or stops the server; the same state does nothing. The first start
    // ever sets OpenedFirewall and saves the settings file (nothing is opened
    // in a firewall: it listens on loopback). False, with one log line and
    // the server off, when the port is outside 1 to 65535 or cannot be bound
    // (in use).
    bool SetActive(bool value);
    // Sets the port, moving an active server to it; the same port does nothing.
    // False as SetActive when the restart fails (the server is then off).
    bool SetPort(int port);
    // The port last given to SetPort (0 before).
    int Port() const { return m_port; }

    // What only the main window knows; without a host those pages answer 503.
    // Set before SetActive(true).
    void SetHost(WebHost* host);
    // The add-subscription routine; without one, adding fails.
    void SetSubscriber(WebSubscriber subscriber);

    // What one client may take; from the next start on.
    void SetLimits(const WebServerLimits& limits) { m_limits = limits; }

    // The token of this run's add-podcast forms.
    const std::string& Token() const { return m_token; }

    // Requests waiting for what the main thread does for their answer.
    std::size_t WaitingForMainThread() const;

    TNWTextContainer AddFrmT{"AddFrmT"};
    TNWTextContainer AddedT{"AddedT"};
    TNWTextContainer AddFailedT{"AddFailedT"};
    TNWTextContainer Texts{"Texts"};

    class Impl;

private:
    bool Start();
    void Stop();

    TSettingsDM& m_settings;
    int m_port = 0;
    WebServerLimits m_limits;
    const std::string m_token;
    std::unique_ptr<Impl> m_impl;
    TNWModuleTranslationOwner m_owner{"TWebServer"};
    std::unique_ptr<TNWBabel> m_babel;
};

} // namespace lumen
