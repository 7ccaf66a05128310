#pragma once
// The connections of the local web server: one listening socket, one thread
// per connection up to a cap, and every request read whole, within limits of
// size and time, before it reaches the request handler (cpp-httplib parses it
// and writes the answer).
//
// What a connection cannot do: hold more than its share of the program (at
// the cap, the connection that has waited longest for its request is dropped
// for a new one; when all are busy answering, new ones get 503 at once, from
// the accepting thread); send endless header lines (beyond the cap of the
// head: 431, then closed); hold a thread by sending slowly or not at all (each
// request has a deadline; a kept-alive connection that stays silent is
// closed); stall a write for long.
// While the server listens on loopback only, a connection from a socket of
// another user of this machine gets 403 and nothing else.
#include <httplib.h>
#include <sys/types.h>

#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "engine/web/web_limits.h"

namespace lumen {

// Sets a header in place of any earlier one of that name: every answer starts
// with X-Frame-Options "DENY", Content-Security-Policy "frame-ancestors 'none'"
// and X-Content-Type-Options "nosniff".
void ReplaceHeader(httplib::Response& res, const std::string& name, const std::string& value);

class WebConnections {
public:
    // Called on the connection's thread for every request that passed the
    // checks (GET and HEAD; the library answers the other methods itself).
    using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

    WebConnections(Handler handler, const WebServerLimits& limits);
    // Stops.
    ~WebConnections();
    WebConnections(const WebConnections&) = delete;
    WebConnections& operator=(const WebConnections&) = delete;

    // Binds address:port (IPv4) and starts accepting. sameUserOnly: answer
    // only peers whose socket belongs to this process's user. False, with
    // errno set, when the port cannot be bound.
    bool Listen(const std::string& address, int port, bool sameUserOnly);
    // Closes the listening socket, ends every connection and joins the threads.
    void Stop();

    class Processor;
    struct Connection;

private:
    enum class Phase { WaitingForRequest, Busy, Evicted };

    void AcceptLoop();
    // Takes fd on, making room when needed, or refuses it.
    void Admit(int fd);
    // True when a new connection may start (an evicted one may still be
    // ending). Under m_mutex.
    bool MakeRoom();
    void Serve(Connection& connection);
    void ReapFinished();
    void Wake();

    const WebServerLimits m_limits;
    std::unique_ptr<Processor> m_processor;
    bool m_sameUserOnly = false;
    int m_listenFd = -1;
    int m_wakeFd = -1;
    std::atomic<bool> m_stopping{false};
    std::atomic<bool> m_refusalLogged{false};
    std::thread m_acceptor;
    std::mutex m_mutex; // guards m_connections and every connection's descriptor
    std::list<std::unique_ptr<Connection>> m_connections;
};

} // namespace lumen
