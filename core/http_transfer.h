#pragma once
// The one HTTP layer of the program. Every transfer (episode downloads, feed
// documents, OPML files, directory lists, the patch list) goes through
// PerformHttpTransfer, so the rules live here and nowhere else:
// - only http and https, on redirects too; TLS certificates are verified;
// - redirects are followed up to kHttpMaxRedirects, each one reported;
// - connect and low-speed timeouts, so a stalled server never pins a thread,
//   and a total bound on every document (feeds, probes, OPML, lists), so a
//   server that trickles its answer never does either; files (episodes,
//   patches) keep the low-speed rule alone, as a large file may take hours;
// - a final status outside 2xx is a failure and nothing reaches the target;
// - a resume asks for "Range: bytes=N-": 206 continues at N, 200 starts over
//   from zero, 416 confirming N as the whole size is a complete file, any
//   other 416 is asked again once without a range; the whole size of a 206 is
//   the total of its Content-Range (a part may end before it), and an answer
//   whose whole size is below N fails and leaves the N bytes alone;
// - success needs a clean end of transfer; a stop request is a failure;
// - documents read into memory are capped in size.
// The proxy comes from the environment (libcurl's own rules).
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lumen {

inline constexpr int kHttpMaxRedirects = 10;
// Feeds, OPML files and lists read into memory are never larger than this.
inline constexpr std::int64_t kHttpDocumentSizeCap = 32LL * 1024 * 1024;

struct HttpTimeouts {
    long connectSeconds = 30;
    // Less than one byte per second for this long ends the transfer.
    long lowSpeedSeconds = 60;
    // The whole of a document that a thread waits for in the background: a
    // feed check, an OPML file, a directory list, a service's answer. Room
    // for a document at the size cap over a slow line (32 MiB in five
    // minutes is about 110 KB/s); real feeds take seconds.
    long documentSeconds = 300;
    // The whole of a feed probe, which a window or the web page waits for:
    // real feeds arrive in seconds, a feed of several megabytes over a slow
    // line within a minute. The web page's subscribe waits this and a margin.
    long probeSeconds = 90;
};
// The timeouts of every transfer. Tests shorten them; set before transfers start.
HttpTimeouts GetHttpTimeouts();
void SetHttpTimeouts(const HttpTimeouts& timeouts);

// Which total bound of HttpTimeouts a transfer keeps, redirects included.
enum class HttpTimeBound {
    None,     // a file: only the connect and low-speed rules
    Document, // HttpTimeouts::documentSeconds
    Probe,    // HttpTimeouts::probeSeconds
};
// The bound in seconds, 0 for None.
long HttpTimeBoundSeconds(HttpTimeBound bound);

class HttpClient;

// Checks and normalises an address: http or https (an address without a scheme
// is taken as http), blanks encoded as %20. False with a reason otherwise.
bool NormalizeHttpUrl(const std::string& url, std::string& normalized, std::string& error);
// The absolute address a Location header leads to from base, checked like above.
bool ResolveHttpRedirect(const std::string& base, const std::string& location, std::string& resolved,
                         std::string& error);

struct HttpTransferRequest {
    std::string url;
    std::string userAgent;
    // Bytes the target already holds; above 0 the rest is asked for with a Range header.
    std::int64_t resumeFrom = 0;
    // Stop once the final answer's headers are in (size queries).
    bool headersOnly = false;
    // Above 0: a body longer than this fails the transfer.
    std::int64_t maxBodyBytes = 0;
    // Read before every step; when it turns true the transfer ends as cancelled.
    const std::atomic<bool>* stop = nullptr;
    // When the whole transfer must have ended; past it the transfer fails as timed out.
    HttpTimeBound timeBound = HttpTimeBound::None;
    // A POST of postBody with this Content-Type. A 301, 302 or 303 answer goes
    // on with a GET, as browsers do; 307 and 308 repeat the POST.
    bool post = false;
    std::string postBody;
    std::string contentType;
    // Further request header lines ("Accept: text/html").
    std::vector<std::string> headers;
    // Its cookies are sent and the answers' cookies kept in it; null: no cookies.
    const HttpClient* client = nullptr;
};

struct HttpTransferEvents {
    // A redirect is about to be followed to this absolute address.
    std::function<void(const std::string& newUrl)> redirect;
    // The final answer is accepted. The body that follows belongs at byte
    // offset of the target: 0 (the target must be emptied first) or the
    // request's resumeFrom (continue at the end). expectedSize is the whole
    // size of the target when the answer tells it, else -1. Return false with
    // a reason to end the transfer as failed.
    std::function<bool(std::int64_t offset, std::int64_t expectedSize, std::string& error)> begin;
    // A piece of the body; false with a reason ends the transfer as failed.
    std::function<bool(const char* data, std::size_t size, std::string& error)> write;
};

struct HttpTransferResult {
    // Accepted answer, clean end, no stop request.
    bool ok = false;
    bool cancelled = false;
    // The transfer's time bound passed before it ended.
    bool timedOut = false;
    // The final status (0 when no answer came).
    long status = 0;
    // The whole size of the target as the answer told it, -1 when unknown.
    std::int64_t expectedSize = -1;
    // Body bytes received for the target.
    std::int64_t bodyBytes = 0;
    // Empty on success, on a cancel and on a body that ended early (the size
    // tells that story); the status in decimal for a refused answer; else the reason.
    std::string errorText;
    std::string finalUrl;
};

// Runs one transfer in the calling thread.
HttpTransferResult PerformHttpTransfer(const HttpTransferRequest& request, const HttpTransferEvents& events);
// Why a failed transfer failed: its error text, else that it was cancelled or
// that the body ended early.
std::string HttpFailureText(const HttpTransferResult& result);

// ---- Shared shortcuts

struct HttpDocument {
    bool ok = false;
    std::string body;
    std::string errorText;
    long status = 0;
    std::string finalUrl;
};
// Reads a whole document (feed, OPML, list) into memory, at most maxBytes,
// within the document time bound. userAgent: the product title, passed by the caller.
HttpDocument FetchHttpDocument(const std::string& url, const std::string& userAgent,
                               std::int64_t maxBytes = kHttpDocumentSizeCap,
                               const std::atomic<bool>* stop = nullptr);

// The size an address would deliver: its Content-Length, or defaultSize when the
// answer has none; -1 when the request fails (also past the document time bound).
std::int64_t QueryHttpFileSize(const std::string& url, const std::string& userAgent,
                               std::int64_t defaultSize = 0, std::string* errorText = nullptr);

// ---- Forms and clients with cookies

// Standard form encoding of one name or value: every byte except the unreserved
// ASCII letters, digits and "-._~" becomes %XX, so "&", "=", "+" and blanks
// arrive as they were typed.
std::string FormEncode(std::string_view text);
// "name=value&name=value", both sides form encoded, in the given order.
std::string BuildFormBody(const std::vector<std::pair<std::string, std::string>>& fields);

struct HttpDocumentOptions {
    std::int64_t maxBytes = kHttpDocumentSizeCap;
    const std::atomic<bool>* stop = nullptr;
    // Each redirect about to be followed, with its absolute address.
    std::function<void(const std::string& newUrl)> redirect;
};

// A client that keeps the cookies its answers set, in memory only (libcurl's
// cookie engine over a share handle; no cookie file is read or written), for
// as long as it lives, and sends them back on its later requests and redirect
// hops. Every transfer keeps the rules of PerformHttpTransfer. Transfers may
// run on any thread, also several at once.
class HttpClient {
public:
    explicit HttpClient(std::string userAgent);
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // A header line sent with every request ("Accept: text/html, */*"). Set up
    // the client before its first transfer.
    void AddHeader(std::string line);

    // A whole document read into memory, as FetchHttpDocument does, with this
    // client's agent, header lines and cookies.
    HttpDocument Get(const std::string& url, const HttpDocumentOptions& options = {}) const;
    // POSTs body with this Content-Type and reads the answer into memory.
    HttpDocument Post(const std::string& url, const std::string& body, const std::string& contentType,
                      const HttpDocumentOptions& options = {}) const;

    struct Impl;

private:
    friend struct HttpClientAccess;
    HttpDocument Read(HttpTransferRequest request, const HttpDocumentOptions& options) const;
    std::unique_ptr<Impl> m_impl;
};

} // namespace lumen
