/*
 * Runs an HTTP server on a loopback port whose handler thread funnels every GET and POST through
 * Dispatch, which records the request and then picks an exact-path handler registered by a test or
 * else one of the scripted endpoints parsed from the path. Bodies are not built in memory: Answer
 * and the content-provider lambdas write slices of the repeating byte pattern, a shared body or
 * file reads as httplib asks for each offset. Range handling, 206/416 answers and the
 * Content-Range header are computed here rather than by httplib. Stop flips m_stopping and wakes
 * the condition variable so that every Nap in a slow, stalled or trickled answer returns early and
 * the listen thread can be joined.
 */
#include "tests/support/loopback_http_server.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <fstream>
#include <memory>
#include <stdexcept>

#include <curl/curl.h>

namespace lumen::test {

namespace {

constexpr std::int64_t kPatternPeriod = 251; // prime, so a shifted copy never lines up by chance
constexpr std::int64_t kChunk = 256 * 1024;

// The pattern over kChunk + one period, so any piece up to kChunk is one slice.
const std::string& PatternTable() {
    // Built once, on first use; it calls PatternByte, so the table agrees byte for byte with
    // PatternBytes.
    static const std::string table = [] {
        std::string t(static_cast<std::size_t>(kChunk + kPatternPeriod), '\0');
        for (std::size_t i = 0; i < t.size(); ++i)
            t[i] = PatternByte(static_cast<std::int64_t>(i));
        return t;
    }();
    return table;
}

// Because the pattern repeats every kPatternPeriod bytes, offset % kPatternPeriod lands in the
// first period, and the table still holds kChunk bytes after that point; offset 1000 starts at
// table index 247.
const char* PatternAt(std::int64_t offset) {
    return PatternTable().data() + offset % kPatternPeriod;
}

// Only a string that is wholly a decimal number counts: "12x", "" and "-" give the fallback, and a
// number too large for int64 fails as well.
std::int64_t ToNumber(const std::string& s, std::int64_t fallback = -1) {
    std::int64_t v = 0;
    const auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || p != s.data() + s.size())
        return fallback;
    return v;
}

// Splits after the leading slash: "/bytes/10" gives {"bytes", "10"}, "/" gives {""}, "/a/" gives
// {"a", ""}, and an empty path gives no segments.
std::vector<std::string> Segments(const std::string& path) {
    std::vector<std::string> out;
    std::size_t pos = 1;
    while (pos <= path.size()) {
        const std::size_t next = path.find('/', pos);
        if (next == std::string::npos) {
            out.push_back(path.substr(pos));
            break;
        }
        out.push_back(path.substr(pos, next - pos));
        pos = next + 1;
    }
    return out;
}

// Writes count bytes starting at body offset `from` into the sink.
using PieceWriter = std::function<bool(httplib::DataSink& sink, std::int64_t from, std::int64_t count)>;

// Writes at most one kChunk slice; the content provider is called again at the advanced offset for
// the rest.
bool WritePattern(httplib::DataSink& sink, std::int64_t from, std::int64_t count) {
    const std::int64_t n = std::min(count, kChunk);
    return sink.write(PatternAt(from), static_cast<std::size_t>(n));
}

// A single "bytes=a-" or "bytes=a-b"; false for anything else.
bool ParseRange(const std::string& header, std::int64_t& first, std::int64_t& last) {
    // The header must start with "bytes="; a suffix range like "bytes=-5" has an empty start,
    // which ToNumber turns into -1 and so is rejected.
    if (header.rfind("bytes=", 0) != 0)
        return false;
    const std::string ranges = header.substr(6);
    const std::size_t dash = ranges.find('-');
    if (dash == std::string::npos || ranges.find(',') != std::string::npos)
        return false;
    first = ToNumber(ranges.substr(0, dash));
    const std::string tail = ranges.substr(dash + 1);
    last = tail.empty() ? -1 : ToNumber(tail);
    // Examples: "bytes=5-" gives first 5, last -1 (open end); "bytes=5-3" and "bytes=1-2,4-5" are
    // rejected.
    return first >= 0 && (tail.empty() || last >= first);
}

void Answer(const httplib::Request& req, httplib::Response& res, std::int64_t size, const PieceWriter& write,
            const std::string& contentType, bool honourRange) {
    std::int64_t first = 0, last = size - 1;
    const std::string range = req.get_header_value("Range");
    // A missing or unparsable Range falls to the else branch and gets the whole body with 200, as
    // does any Range when honourRange is false.
    if (honourRange && !range.empty() && ParseRange(range, first, last)) {
        // The start is checked before the end is clamped: with size 10, "bytes=20-" gives 416
        // while "bytes=4-99" becomes 4-9.
        if (first >= size) {
            res.status = 416;
            res.set_header("Content-Range", "bytes */" + std::to_string(size));
            return;
        }
        if (last < 0 || last >= size)
            last = size - 1;
        res.status = 206;
        // For size 10 and "bytes=4-", this sends "bytes 4-9/10" and a length of 6.
        res.set_header("Content-Range", "bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" +
                                            std::to_string(size));
    } else {
        first = 0;
        last = size - 1;
        res.status = 200;
    }
    const std::int64_t length = last - first + 1;
    // Size 0 without a Range leaves last at -1, so length is 0 and an empty 200 body is sent
    // instead of a provider.
    if (length <= 0) {
        res.set_content("", contentType);
        return;
    }
    res.set_content_provider(static_cast<std::size_t>(length), contentType,
                             [write, first](std::size_t offset, std::size_t count, httplib::DataSink& sink) {
                                 // httplib's offset counts from the start of this response body,
                                 // so first is added to reach the resource offset.
                                 return write(sink, first + static_cast<std::int64_t>(offset),
                                              static_cast<std::int64_t>(count));
                             });
}

} // namespace

void EnsureCurlInitialized() {
    // The static runs curl_global_init only on the first call; its result is kept, so a failed
    // init throws on every later call too.
    static const CURLcode rc = curl_global_init(CURL_GLOBAL_DEFAULT);
    if (rc != CURLE_OK)
        throw std::runtime_error("curl_global_init failed");
}

char PatternByte(std::int64_t i) {
    // Depends only on i mod 251: byte 0 is 13, byte 1 is 20, and byte 251 is 13 again.
    return static_cast<char>(((i % kPatternPeriod) * 7 + 13) & 0xFF);
}

std::string PatternBytes(std::int64_t from, std::int64_t count) {
    std::string out;
    out.reserve(static_cast<std::size_t>(count));
    // Copies in kChunk steps because one PatternAt slice only guarantees kChunk valid bytes.
    while (count > 0) {
        const std::int64_t n = std::min(count, kChunk);
        out.append(PatternAt(from), static_cast<std::size_t>(n));
        from += n;
        count -= n;
    }
    return out;
}

LoopbackHttpServer::LoopbackHttpServer() {
    EnsureCurlInitialized();
    // Keep-alive connections idle for more than a second are closed.
    m_server.set_keep_alive_timeout(1);
    m_server.Get(".*", [this](const httplib::Request& req, httplib::Response& res) { Dispatch(req, res); });
    m_server.Post(".*", [this](const httplib::Request& req, httplib::Response& res) { Dispatch(req, res); });
    // Binding here, before the thread starts, means the port is known and connectable as soon as
    // the constructor returns.
    m_port = m_server.bind_to_any_port("127.0.0.1");
    if (m_port <= 0)
        throw std::runtime_error("cannot bind the loopback HTTP server");
    m_thread = std::thread([this] { m_server.listen_after_bind(); });
    // The socket listens already; wait only so that Stop never races the start.
    for (int i = 0; i < 500 && !m_server.is_running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

LoopbackHttpServer::~LoopbackHttpServer() {
    Stop();
}

void LoopbackHttpServer::Stop() {
    // The exchange lets Stop run its body once, whether called by a test or again by the
    // destructor.
    if (m_stopping.exchange(true))
        return;
    {
        std::lock_guard lock(m_mutex);
        // Notifying under the mutex keeps a Nap that has checked m_stopping but not yet begun
        // waiting from missing the wake-up.
        m_stopCv.notify_all();
    }
    m_server.stop();
    if (m_thread.joinable())
        m_thread.join();
}

std::string LoopbackHttpServer::BaseUrl() const {
    return "http://127.0.0.1:" + std::to_string(m_port);
}

std::string LoopbackHttpServer::Url(const std::string& path) const {
    return BaseUrl() + path;
}

void LoopbackHttpServer::Handle(const std::string& path, Handler handler) {
    std::lock_guard lock(m_mutex);
    // A later call for the same path replaces the earlier handler; matching in Dispatch is by
    // exact path.
    m_handlers[path] = std::move(handler);
}

void LoopbackHttpServer::ServeBody(const std::string& path, std::string body, std::string contentType) {
    // The shared pointer lets every copy of the handler and every running answer use one body.
    auto data = std::make_shared<const std::string>(std::move(body));
    Handle(path, [data, contentType](const httplib::Request& req, httplib::Response& res) {
        AnswerWithRanges(
            req, res, static_cast<std::int64_t>(data->size()),
            [data](std::int64_t offset, std::int64_t count) {
                // substr clamps a count that runs past the end, so the last piece is simply
                // shorter.
                return data->substr(static_cast<std::size_t>(offset), static_cast<std::size_t>(count));
            },
            contentType);
    });
}

void LoopbackHttpServer::ServeTrickled(const std::string& path, std::string body, std::string contentType,
                                       std::size_t piece, std::chrono::milliseconds pause) {
    auto data = std::make_shared<const std::string>(std::move(body));
    // One Trickle per path, shared by all requests to it, so sent accumulates across repeated
    // requests; calling ServeTrickled again for the path starts a new counter.
    auto trickle = std::make_shared<Trickle>();
    {
        std::lock_guard lock(m_mutex);
        m_trickled[path] = trickle;
    }
    // A piece of 0 would write nothing and never advance the offset.
    piece = std::max<std::size_t>(1, piece);
    Handle(path,
           [this, data, contentType, piece, pause, trickle](const httplib::Request&, httplib::Response& res) {
               res.status = 200;
               res.set_content_provider(
                   data->size(), contentType,
                   [this, data, piece, pause, trickle](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                       // The pause comes before every piece but the first; when the server stops,
                       // Nap returns false and the provider ends the answer.
                       if (offset > 0 && !Nap(pause))
                           return false;
                       // The provider's count argument is ignored: each call writes exactly piece
                       // bytes, or what is left.
                       const std::size_t n = std::min(piece, data->size() - offset);
                       if (!sink.write(data->data() + offset, n))
                           return false;
                       trickle->sent += static_cast<std::int64_t>(n);
                       return true;
                   },
                   [trickle](bool) { trickle->ended = true; });
           });
}

std::int64_t LoopbackHttpServer::TrickledBytes(const std::string& path) const {
    std::lock_guard lock(m_mutex);
    const auto it = m_trickled.find(path);
    // An unknown path gives 0 rather than failing.
    return it == m_trickled.end() ? 0 : it->second->sent.load();
}

bool LoopbackHttpServer::TrickleEnded(const std::string& path) const {
    std::lock_guard lock(m_mutex);
    const auto it = m_trickled.find(path);
    return it != m_trickled.end() && it->second->ended.load();
}

void LoopbackHttpServer::ServeFile(const std::string& path, const std::string& fileName,
                                   std::string contentType) {
    Handle(path, [fileName, contentType](const httplib::Request& req, httplib::Response& res) {
        // The file is opened on every request, so a test may change it between requests; opening
        // at the end gives its size through tellg.
        std::ifstream probe(fileName, std::ios::binary | std::ios::ate);
        if (!probe) {
            res.status = 404;
            return;
        }
        const std::int64_t size = static_cast<std::int64_t>(probe.tellg());
        AnswerWithRanges(
            req, res, size,
            [fileName](std::int64_t offset, std::int64_t count) {
                std::ifstream f(fileName, std::ios::binary);
                f.seekg(offset);
                std::string out(static_cast<std::size_t>(count), '\0');
                f.read(out.data(), static_cast<std::streamsize>(count));
                // A read cut short by end of file returns only the bytes read.
                out.resize(static_cast<std::size_t>(f.gcount()));
                return out;
            },
            contentType);
    });
}

void LoopbackHttpServer::AnswerWithRanges(const httplib::Request& req, httplib::Response& res,
                                          std::int64_t size, RangeReader read,
                                          const std::string& contentType) {
    Answer(
        req, res, size,
        [read](httplib::DataSink& sink, std::int64_t from, std::int64_t count) {
            const std::string piece = read(from, std::min(count, kChunk));
            // An empty piece ends the answer with false, so a reader that runs out of data cuts
            // the connection instead of spinning.
            return !piece.empty() && sink.write(piece.data(), piece.size());
        },
        contentType, true);
}

std::vector<LoopbackHttpServer::SeenRequest> LoopbackHttpServer::Requests() const {
    std::lock_guard lock(m_mutex);
    // Returns a copy, so the caller can inspect it while new requests arrive.
    return m_requests;
}

std::size_t LoopbackHttpServer::RequestCount() const {
    std::lock_guard lock(m_mutex);
    return m_requests.size();
}

bool LoopbackHttpServer::Nap(std::chrono::milliseconds d) {
    std::unique_lock lock(m_mutex);
    // Returns early as soon as Stop sets m_stopping; otherwise sleeps the full duration.
    m_stopCv.wait_for(lock, d, [this] { return m_stopping.load(); });
    return !m_stopping;
}

void LoopbackHttpServer::Dispatch(const httplib::Request& req, httplib::Response& res) {
    // httplib would cut every body to the asked range on its own; the endpoints
    // decide that themselves. The request object is not const where httplib made it.
    const_cast<httplib::Request&>(req).ranges.clear();
    Handler handler;
    {
        std::lock_guard lock(m_mutex);
        // Every request is recorded before it is handled, including those that end in 404.
        m_requests.push_back({req.method, req.path, req.get_header_value("Range"),
                              req.get_header_value("User-Agent"), req.get_header_value("Cache-Control"),
                              req.get_header_value("Pragma"), req.get_header_value("Content-Type"),
                              req.get_header_value("Cookie"), req.get_header_value("Accept"), req.body});
        const auto it = m_handlers.find(req.path);
        if (it != m_handlers.end())
            handler = it->second;
    }
    // The handler was copied under the lock and runs after it is released, so it may call Handle,
    // Requests or Nap without deadlock.
    if (handler) {
        handler(req, res);
        return;
    }
    // A POST without a registered handler gets 404 at once; a GET gets 404 only when no scripted
    // endpoint matches.
    if (req.method == "POST" || !Scripted(req, res)) {
        res.status = 404;
        res.set_content("not found", "text/plain");
    }
}

bool LoopbackHttpServer::Scripted(const httplib::Request& req, httplib::Response& res) {
    const std::vector<std::string> seg = Segments(req.path);
    if (seg.empty())
        return false;
    const std::string& what = seg[0];
    // A missing or non-numeric second segment gives -1, which every branch below rejects.
    const std::int64_t n = seg.size() > 1 ? ToNumber(seg[1]) : -1;
    const std::string octets = "application/octet-stream";

    if ((what == "bytes" || what == "length") && n >= 0) {
        Answer(req, res, n, WritePattern, octets, true);
        return true;
    }
    if (what == "norange" && n >= 0) {
        Answer(req, res, n, WritePattern, octets, false);
        return true;
    }
    if (what == "416" && n >= 0) {
        res.status = 416;
        res.set_header("Content-Range", "bytes */" + std::to_string(n));
        return true;
    }
    if (what == "redirect" && req.has_param("to")) {
        res.status = 302;
        res.set_header("Location", req.get_param_value("to"));
        return true;
    }
    if (what == "chain" && n >= 0 && seg.size() > 2) {
        std::string rest;
        for (std::size_t i = 2; i < seg.size(); ++i)
            rest += "/" + seg[i];
        res.status = 302;
        // Each hop lowers the count: /chain/2/a/b redirects to /chain/1/a/b, then /chain/0/a/b,
        // then /a/b.
        res.set_header("Location", n == 0 ? rest : "/chain/" + std::to_string(n - 1) + rest);
        return true;
    }
    if (what == "status" && n >= 100 && n <= 999) {
        res.status = static_cast<int>(n);
        // The body repeats the segment as written, so "/status/404" gives "status 404 body".
        res.set_content("status " + seg[1] + " body", "text/plain");
        return true;
    }
    if (what == "short" && n >= 0 && seg.size() > 2) {
        // An unparsable K gives -1, so the connection is cut before the first byte; /short/100/40
        // sends 40 of the announced 100 bytes.
        const std::int64_t sent = ToNumber(seg[2]);
        res.status = 200;
        res.set_content_provider(static_cast<std::size_t>(n), octets,
                                 [sent](std::size_t offset, std::size_t count, httplib::DataSink& sink) {
                                     const auto off = static_cast<std::int64_t>(offset);
                                     if (off >= sent)
                                         return false; // cuts the connection
                                     return WritePattern(
                                         sink, off, std::min(static_cast<std::int64_t>(count), sent - off));
                                 });
        return true;
    }
    if (what == "nolength" && n >= 0) {
        res.status = 200;
        res.set_chunked_content_provider(octets, [n](std::size_t offset, httplib::DataSink& sink) {
            const auto off = static_cast<std::int64_t>(offset);
            if (off >= n) {
                // Once n bytes have gone out, done() sends the terminating chunk.
                sink.done();
                return true;
            }
            return WritePattern(sink, off, n - off);
        });
        return true;
    }
    if (what == "slow" && n >= 0) {
        // Missing or unparsable parameters default to 1024 and 100; chunk is kept at least 1 and
        // delay at least 0, so /slow/3000?chunk=1000&delay=50 sends three pieces with 50 ms before
        // the second and third.
        const std::int64_t chunk = std::max<std::int64_t>(1, ToNumber(req.get_param_value("chunk"), 1024));
        const std::int64_t delay = std::max<std::int64_t>(0, ToNumber(req.get_param_value("delay"), 100));
        res.status = 200;
        res.set_content_provider(
            static_cast<std::size_t>(n), octets,
            [this, chunk, delay](std::size_t offset, std::size_t count, httplib::DataSink& sink) {
                const auto off = static_cast<std::int64_t>(offset);
                if (off > 0 && !Nap(std::chrono::milliseconds(delay)))
                    return false;
                return WritePattern(sink, off, std::min(static_cast<std::int64_t>(count), chunk));
            });
        return true;
    }
    if (what == "stall" && n >= 0) {
        res.status = 200;
        // Announcing a million extra bytes keeps the client waiting for data that never comes.
        res.set_content_provider(static_cast<std::size_t>(n + 1000000), octets,
                                 [this, n](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                     const auto off = static_cast<std::int64_t>(offset);
                                     if (off < n)
                                         return WritePattern(sink, off, n - off);
                                     // Waits in 50 ms steps until the client disconnects or the
                                     // server stops, then cuts the connection.
                                     while (sink.is_writable() && Nap(std::chrono::milliseconds(50))) {
                                     }
                                     return false;
                                 });
        return true;
    }
    if (what == "headers" && n >= 0) {
        res.status = 200;
        const std::string filler(1000, 'x');
        // One 1000-byte header per started thousand: n=2500 adds X-Filler-0 to X-Filler-2, n=0
        // adds none.
        for (std::int64_t done = 0, i = 0; done < n; done += 1000, ++i)
            res.set_header("X-Filler-" + std::to_string(i), filler);
        res.set_content("ok", "text/plain");
        return true;
    }
    // Unknown names and invalid numbers end here, and Dispatch answers 404.
    return false;
}

} // namespace lumen::test
