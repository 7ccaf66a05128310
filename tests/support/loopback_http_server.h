#pragma once
// An HTTP server on 127.0.0.1 (ephemeral port) for network tests, with
// scripted endpoints for the cases a client must survive, and room for a
// test's own handlers. It runs on its own threads from construction to
// destruction.
//
// Scripted endpoints (N, K: decimal numbers; bodies are PatternBytes):
//   /bytes/N            N bytes; Range "bytes=a-" / "bytes=a-b" honoured (206),
//                       a start at or past N gives 416 with "Content-Range: bytes */N"
//   /norange/N          N bytes, Range ignored (always 200 with the whole body)
//   /416/N              always 416 with "Content-Range: bytes */N"
//   /redirect?to=URL    302 to URL (absolute, as given)
//   /chain/K/REST       K relative 302 hops ending at /REST
//   /status/CODE        that status with the body "status CODE body"
//   /short/N/K          Content-Length N, then K bytes and the connection is cut
//   /nolength/N         N bytes, chunked, no Content-Length
//   /slow/N?chunk=C&delay=MS   N bytes in pieces of C with MS between them
//   /stall/K            Content-Length K+1000000, K bytes, then nothing until
//                       the client leaves or the server stops
//   /headers/N          200 "ok" after about N bytes of extra header lines
//   /length/N           announces Content-Length N and sends pattern bytes
//                       lazily (a size query for any size); Range honoured
// and a test's own bodies whole (ServeBody, ServeFile) or trickled (ServeTrickled).
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>

namespace lumen::test {

// Sets libcurl up once for this test process; call before the first transfer
// (the server's constructor does).
void EnsureCurlInitialized();

// Byte i of every scripted body (a pattern that shows a misplaced byte).
char PatternByte(std::int64_t i);
std::string PatternBytes(std::int64_t from, std::int64_t count);

class LoopbackHttpServer {
public:
    using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

    struct SeenRequest {
        std::string method;
        std::string path;
        std::string range; // the Range header, "" when none
        std::string userAgent;
        std::string cacheControl;
        std::string pragma;
        std::string contentType;
        std::string cookie; // the Cookie header, "" when none
        std::string accept;
        std::string body; // what a POST sent
    };

    LoopbackHttpServer();
    ~LoopbackHttpServer();
    LoopbackHttpServer(const LoopbackHttpServer&) = delete;
    LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

    int Port() const { return m_port; }
    // "http://127.0.0.1:<port>"
    std::string BaseUrl() const;
    // BaseUrl() + path ("/bytes/10").
    std::string Url(const std::string& path) const;

    // Serves GET and POST requests for exactly this path (before the scripted
    // ones; those answer GET only). May be called while the server runs.
    void Handle(const std::string& path, Handler handler);
    // Serves a fixed body / a file's content for this path, honouring Range.
    void ServeBody(const std::string& path, std::string body,
                   std::string contentType = "application/octet-stream");
    void ServeFile(const std::string& path, const std::string& fileName,
                   std::string contentType = "application/octet-stream");
    // Serves body for this path (Content-Length announced) piece bytes at a
    // time with pause before each piece after the first: a server that
    // trickles its answer. It ends when the body is sent, the client leaves
    // or the server stops; TrickledBytes(path) counts what was sent, and
    // TrickleEnded(path) turns true when an answer of it has ended.
    void ServeTrickled(const std::string& path, std::string body, std::string contentType, std::size_t piece,
                       std::chrono::milliseconds pause);
    std::int64_t TrickledBytes(const std::string& path) const;
    bool TrickleEnded(const std::string& path) const;

    // Answers with size bytes from read(offset, count), honouring a Range header
    // of req as /bytes does. For handlers of a test's own.
    using RangeReader = std::function<std::string(std::int64_t offset, std::int64_t count)>;
    static void AnswerWithRanges(const httplib::Request& req, httplib::Response& res, std::int64_t size,
                                 RangeReader read,
                                 const std::string& contentType = "application/octet-stream");

    // The requests seen so far, oldest first.
    std::vector<SeenRequest> Requests() const;
    std::size_t RequestCount() const;

    // Ends stalled answers, stops listening and joins the server thread.
    void Stop();

private:
    void Dispatch(const httplib::Request& req, httplib::Response& res);
    bool Scripted(const httplib::Request& req, httplib::Response& res);
    // Sleeps up to d; false when the server is stopping.
    bool Nap(std::chrono::milliseconds d);

    httplib::Server m_server;
    std::thread m_thread;
    int m_port = 0;
    std::atomic<bool> m_stopping{false};
    mutable std::mutex m_mutex;
    std::condition_variable m_stopCv;
    std::map<std::string, Handler> m_handlers;
    struct Trickle {
        std::atomic<std::int64_t> sent{0};
        std::atomic<bool> ended{false};
    };
    std::map<std::string, std::shared_ptr<Trickle>> m_trickled;
    std::vector<SeenRequest> m_requests;
};

} // namespace lumen::test
