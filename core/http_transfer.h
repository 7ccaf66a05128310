#pragma once
// The one HTTP layer of the program. Every transfer (episode downloads, feed
// documents, OPML files, directory lists, the patch list) goes through
// PerformHttpTransfer, so the rules live here and nowhere else:
// - only http and https, on redirects too; TLS certificates are verified;
// - redirects are followed up to kHttpMaxRedirects, each one reported;
// - connect and low-speed timeouts, so a stalled server never pins a thread;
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
#include <string>

namespace lumen {

inline constexpr int kHttpMaxRedirects = 10;
// Feeds, OPML files and lists read into memory are never larger than this.
inline constexpr std::int64_t kHttpDocumentSizeCap = 32LL * 1024 * 1024;

struct HttpTimeouts {
    long connectSeconds = 30;
    // Less than one byte per second for this long ends the transfer.
    long lowSpeedSeconds = 60;
};
// The timeouts of every transfer. Tests shorten them; set before transfers start.
HttpTimeouts GetHttpTimeouts();
void SetHttpTimeouts(const HttpTimeouts& timeouts);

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

// ---- Shared shortcuts

struct HttpDocument {
    bool ok = false;
    std::string body;
    std::string errorText;
    long status = 0;
    std::string finalUrl;
};
// Reads a whole document (feed, OPML, list) into memory, at most maxBytes.
// userAgent: the product title, passed by the caller.
HttpDocument FetchHttpDocument(const std::string& url, const std::string& userAgent,
                               std::int64_t maxBytes = kHttpDocumentSizeCap,
                               const std::atomic<bool>* stop = nullptr);

// The size an address would deliver: its Content-Length, or defaultSize when the
// answer has none; -1 when the request fails.
std::int64_t QueryHttpFileSize(const std::string& url, const std::string& userAgent,
                               std::int64_t defaultSize = 0, std::string* errorText = nullptr);

} // namespace lumen
