#pragma once
// The connections of the local web server: one listening socket, one thread
// per connection up to a cap; every request's head read and checked here
// (web_request.h), every answer written here. No library is involved.
//
// What a connection cannot do:
// - be another user's: while the server listens on loopback only, the owner
//   of the peer's socket is checked when the connection is accepted, before
//   it takes a place or a byte of it is read; another user's connection (or
//   one whose owner cannot be told, its socket closed already) gets 403 and
//   is closed at once. The connections waiting to be accepted are taken in
//   a batch and their owners looked up together, so where that means reading
//   the system's tables of connections, one read serves the batch; a stop
//   ends the accepting at once, however many wait. Refusals are logged by
//   cause at a bounded rate (web_refusal_log.h); a connection whose program
//   has already closed or reset it is nobody's to refuse, and is not logged;
// - send a body: only GET and HEAD are served; any other method gets 405 from
//   its head, at once, and the connection is closed without reading further;
// - send endless header lines (beyond the cap of the head: 431, then closed),
//   a head with a bare LF or CR for a line end (400 at once), or hold a thread by
//   sending slowly or not at all (each request has a deadline; a kept-alive
//   connection that stays silent is closed);
// - take its answer slowly without end: a write that finds no room for a
//   while ends the connection, and so does an answer not taken within a time
//   set by its size at a slow but real rate;
// - keep others out: at the cap, the peer that has kept its place longest
//   without doing its part (waiting for its request since that wait began, or
//   taking nothing of its answer since it last took some) makes room for a
//   new connection; only when every place is busy with the server's own work
//   do new ones get 503 at once, from the accepting thread. A connection
//   whose bytes have come is never taken for one that waits for its peer:
//   not while its thread looks at them, nor while they wait unread for a
//   thread that the system has not let run yet.
#include <sys/types.h>

#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "engine/web/web_limits.h"
#include "engine/web/web_request.h"

namespace lumen {

class WebConnections {
public:
    // Called on the connection's thread for every GET and HEAD request that
    // passed the checks; fills the answer (a HEAD's content is not sent).
    // Every answer gets X-Frame-Options "DENY", Content-Security-Policy
    // "frame-ancestors 'none'" and X-Content-Type-Options "nosniff" where the
    // handler set none of that name.
    using Handler = std::function<void(const WebRequest&, WebAnswer&)>;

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

    struct Connection;

private:
    void AcceptLoop();
    // Takes fd on, making room when needed, or refuses it.
    void Admit(int fd);
    // True when a new connection may start. Under m_mutex.
    bool MakeRoom();
    void Serve(Connection& connection);
    // Writes the answer; false when the connection must end.
    bool Send(Connection& connection, const WebRequest& request, WebAnswer& answer, bool keepAlive);
    // Writes all of data and then all of more by the deadline; a write that
    // finds no room for the write timeout fails as well.
    bool WriteAll(Connection& connection, std::string_view data,
                  std::chrono::steady_clock::time_point deadline, std::string_view more = {});
    void ReapFinished();
    void Wake();

    const Handler m_handler;
    const WebServerLimits m_limits;
    bool m_sameUserOnly = false;
    int m_listenFd = -1;
    int m_wakeFd = -1; // wakes the accepting thread
    int m_stopFd = -1; // readable once the server stops: ends every wait
    std::atomic<bool> m_stopping{false};
    std::thread m_acceptor;
    std::mutex m_mutex; // guards m_connections and every connection's descriptor
    std::list<std::unique_ptr<Connection>> m_connections;
};

// For tests: hook runs on a connection's thread whenever its peer's bytes
// are there to be read, before they are read (it stands for a thread that
// the system lets wait); an empty hook ends that.
void SetWebConnectionReadHookForTests(std::function<void()> hook);

} // namespace lumen
