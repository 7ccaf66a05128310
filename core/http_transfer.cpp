// The transfer core of the HTTP layer: addresses checked and normalised, the
// answer's headers read and judged by the status and Range rules, one libcurl
// exchange per request (redirects and restarts make several) that a stop
// request or the transfer's time bound ends within a poll, and the timeouts
// every transfer takes.
#include "core/http_transfer.h"

#include "core/http_client_impl.h"
#include "platform/ascii_text.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>

#include <curl/curl.h>

namespace lumen {

namespace {

std::mutex g_timeoutsMutex;
HttpTimeouts g_timeouts;

// How long a wait for the network lasts before a stop request is looked at again.
constexpr long kPollMs = 100;

using SteadyClock = std::chrono::steady_clock;
using Deadline = std::optional<SteadyClock::time_point>;

bool Passed(const Deadline& deadline) {
    return deadline && SteadyClock::now() >= *deadline;
}

// The failure of a transfer whose time bound passed.
std::string TimedOutText(long seconds, std::int64_t bytes) {
    return "Timed out after " + std::to_string(seconds) +
           " seconds: the server did not send its whole answer in time (" + std::to_string(bytes) +
           " bytes received)";
}
constexpr long kReceiveBufferBytes = 256 * 1024;

struct CurlUrlDeleter {
    void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
using CurlUrlPtr = std::unique_ptr<CURLU, CurlUrlDeleter>;

// A non-negative decimal number and nothing else, or -1.
std::int64_t ParseSize(std::string_view s) {
    if (s.empty())
        return -1;
    std::int64_t v = 0;
    const auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || p != s.data() + s.size() || v < 0)
        return -1;
    return v;
}

std::string ReplaceBlanks(const std::string& url) {
    std::string out;
    out.reserve(url.size());
    for (char c : url) {
        if (c == ' ')
            out += "%20";
        else
            out += c;
    }
    return out;
}

// Reads the address held by u and checks its scheme.
bool TakeCheckedUrl(CURLU* u, std::string& out, std::string& error) {
    char* scheme = nullptr;
    if (curl_url_get(u, CURLUPART_SCHEME, &scheme, 0) != CURLUE_OK || !scheme) {
        error = "Invalid address";
        return false;
    }
    const std::string s = scheme;
    curl_free(scheme);
    if (s != "http" && s != "https") {
        error = "Address scheme not allowed: " + s;
        return false;
    }
    char* full = nullptr;
    if (curl_url_get(u, CURLUPART_URL, &full, 0) != CURLUE_OK || !full) {
        error = "Invalid address";
        return false;
    }
    out = full;
    curl_free(full);
    return true;
}

std::string UrlErrorText(CURLUcode rc) {
    return std::string("Invalid address: ") + curl_url_strerror(rc);
}

// What the header parser learnt about one answer.
struct ResponseHead {
    long status = 0;
    std::int64_t contentLength = -1;
    bool hasContentRange = false;
    std::int64_t rangeStart = -1; // -1 for "*/total"
    std::int64_t rangeTotal = -1; // -1 for "a-b/*"
    std::string location;

    void Reset() { *this = ResponseHead(); }
};

// "bytes a-b/total" or "bytes */total".
void ParseContentRange(const std::string& value, ResponseHead& head) {
    std::string v(TrimAscii(value));
    if (v.size() < 6 || !SameTextAscii(std::string_view(v).substr(0, 6), "bytes "))
        return;
    v = std::string(TrimAscii(std::string_view(v).substr(6)));
    const std::size_t slash = v.find('/');
    if (slash == std::string::npos)
        return;
    const std::string span(TrimAscii(std::string_view(v).substr(0, slash)));
    const std::string total(TrimAscii(std::string_view(v).substr(slash + 1)));
    head.hasContentRange = true;
    head.rangeTotal = total == "*" ? -1 : ParseSize(total);
    if (span == "*") {
        head.rangeStart = -1;
    } else {
        const std::size_t dash = span.find('-');
        head.rangeStart = dash == std::string::npos ? -2 : ParseSize(std::string_view(span).substr(0, dash));
        if (head.rangeStart < 0)
            head.rangeStart = -2; // malformed
    }
}

enum class Decision {
    Pending,  // headers still coming
    Body,     // writing the body to the target
    Redirect, // follow head.location
    Restart,  // ask again without a range
    Done,     // nothing more is needed (size query, complete file)
    Refused,  // status outside the rules
    Failed,   // the target refused or a limit was hit
    Cancelled,
};

// One request/answer exchange; redirects and restarts make several.
struct Exchange {
    const HttpTransferRequest* request = nullptr;
    const HttpTransferEvents* events = nullptr;
    std::int64_t rangeFrom = 0;
    bool post = false;
    ResponseHead head;
    Decision decision = Decision::Pending;
    std::string error;
    std::int64_t expectedSize = -1;
    std::int64_t bodyBytes = 0;
    // The transfer's time bound passed during this exchange.
    bool timedOut = false;

    bool StopRequested() const { return request->stop && request->stop->load(std::memory_order_relaxed); }

    // The final answer's headers are complete: apply the status and Range rules.
    void Decide() {
        const long st = head.status;
        if (st >= 300 && st < 400 && !head.location.empty()) {
            decision = Decision::Redirect;
            return;
        }
        if (st == 416 && rangeFrom > 0) {
            if (head.hasContentRange && head.rangeStart == -1 && head.rangeTotal == rangeFrom) {
                // The bytes we hold are the whole file.
                expectedSize = rangeFrom;
                if (!request->headersOnly && !Begin(rangeFrom))
                    return;
                decision = Decision::Done;
            } else {
                decision = Decision::Restart;
            }
            return;
        }
        if (st < 200 || st > 299) {
            decision = Decision::Refused;
            error = std::to_string(st);
            return;
        }
        std::int64_t offset = 0;
        if (st == 206) {
            // A part must start exactly where we asked, or the file would be garbled.
            if (!head.hasContentRange || head.rangeStart != rangeFrom) {
                decision = Decision::Failed;
                error = "The server sent a part that does not continue the file";
                return;
            }
            offset = rangeFrom;
            // The total is the whole file. Servers that cap the size of a part
            // send less than the rest: the file stays incomplete and the next
            // attempt resumes from its new end. Without a total, the end of
            // this part says nothing about the whole size.
            expectedSize = head.rangeTotal;
        } else {
            expectedSize = head.contentLength;
        }
        if (rangeFrom > 0 && expectedSize >= 0 && expectedSize < rangeFrom) {
            // The file on the server is smaller than the part we hold: it is
            // another file now, and the part is kept rather than thrown away.
            decision = Decision::Failed;
            error = "The server's file (" + std::to_string(expectedSize) +
                    " bytes) is smaller than the part already held (" + std::to_string(rangeFrom) + " bytes)";
            return;
        }
        if (request->headersOnly) {
            decision = Decision::Done;
            return;
        }
        if (request->maxBodyBytes > 0 && head.contentLength > request->maxBodyBytes) {
            decision = Decision::Failed;
            error = "The document is larger than " + std::to_string(request->maxBodyBytes) + " bytes";
            return;
        }
        if (!Begin(offset))
            return;
        decision = Decision::Body;
    }

    bool Begin(std::int64_t offset) {
        if (events->begin) {
            std::string why;
            if (!events->begin(offset, expectedSize, why)) {
                decision = Decision::Failed;
                error = why;
                return false;
            }
        }
        return true;
    }

    void HeaderLine(std::string_view line) {
        // Once decided, later header lines (trailers of a chunked body) change nothing.
        if (decision != Decision::Pending)
            return;
        if (line.size() >= 5 && line.substr(0, 5) == "HTTP/") {
            head.Reset();
            const std::size_t sp = line.find(' ');
            if (sp != std::string_view::npos) {
                const std::string code(TrimAscii(line.substr(sp + 1, 3)));
                const std::int64_t v = ParseSize(code);
                head.status = v < 0 ? 0 : static_cast<long>(v);
            }
            return;
        }
        const std::string_view trimmed = TrimAscii(line);
        if (trimmed.empty()) {
            // End of one header block; 1xx blocks precede the real answer.
            if (head.status >= 200 || head.status == 0)
                Decide();
            return;
        }
        const std::size_t colon = trimmed.find(':');
        if (colon == std::string::npos)
            return;
        const std::string_view name = trimmed.substr(0, colon);
        const std::string value(TrimAscii(trimmed.substr(colon + 1)));
        if (SameTextAscii(name, "content-length"))
            head.contentLength = ParseSize(value);
        else if (SameTextAscii(name, "content-range"))
            ParseContentRange(value, head);
        else if (SameTextAscii(name, "location"))
            head.location = value;
    }

    static std::size_t OnHeader(char* data, std::size_t size, std::size_t count, void* user) {
        auto* self = static_cast<Exchange*>(user);
        const std::size_t n = size * count;
        try {
            self->HeaderLine(std::string_view(data, n));
        } catch (...) {
            self->decision = Decision::Failed;
            self->error = "Out of memory";
        }
        if (self->StopRequested()) {
            self->decision = Decision::Cancelled;
            return 0;
        }
        // Anything but a body to read ends this exchange here.
        return self->decision == Decision::Pending || self->decision == Decision::Body ? n : 0;
    }

    static std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* user) {
        auto* self = static_cast<Exchange*>(user);
        const std::size_t n = size * count;
        if (self->decision != Decision::Body)
            return 0;
        if (self->StopRequested()) {
            self->decision = Decision::Cancelled;
            return 0;
        }
        const auto len = static_cast<std::int64_t>(n);
        if (self->request->maxBodyBytes > 0 && self->bodyBytes + len > self->request->maxBodyBytes) {
            self->decision = Decision::Failed;
            self->error =
                "The document is larger than " + std::to_string(self->request->maxBodyBytes) + " bytes";
            return 0;
        }
        if (self->events->write) {
            std::string why;
            bool ok = false;
            try {
                ok = self->events->write(data, n, why);
            } catch (const std::exception& e) {
                why = e.what();
            } catch (...) {
                why = "Write error";
            }
            if (!ok) {
                self->decision = Decision::Failed;
                self->error = why;
                return 0;
            }
        }
        self->bodyBytes += len;
        return n;
    }
};

struct CurlEasyDeleter {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct CurlMultiDeleter {
    void operator()(CURLM* m) const { curl_multi_cleanup(m); }
};
struct CurlSlistDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

// Runs one exchange; returns libcurl's result (or -1 when stopped from
// outside or past the deadline).
int RunExchange(const std::string& url, Exchange& ex, const Deadline& deadline, std::string& curlError) {
    std::unique_ptr<CURL, CurlEasyDeleter> easy(curl_easy_init());
    std::unique_ptr<CURLM, CurlMultiDeleter> multi(curl_multi_init());
    if (!easy || !multi) {
        curlError = "Cannot start an HTTP transfer";
        return CURLE_FAILED_INIT;
    }
    const HttpTimeouts timeouts = GetHttpTimeouts();
    char errbuf[CURL_ERROR_SIZE] = {0};
    curl_slist* rawHeaders = nullptr;
    rawHeaders = curl_slist_append(rawHeaders, "Cache-Control: no-cache");
    rawHeaders = curl_slist_append(rawHeaders, "Pragma: no-cache");
    std::string range;
    if (ex.rangeFrom > 0) {
        range = "Range: bytes=" + std::to_string(ex.rangeFrom) + "-";
        rawHeaders = curl_slist_append(rawHeaders, range.c_str());
    }
    for (const std::string& line : ex.request->headers)
        rawHeaders = curl_slist_append(rawHeaders, line.c_str());
    std::string contentType;
    if (ex.post) {
        contentType = "Content-Type: " + ex.request->contentType;
        rawHeaders = curl_slist_append(rawHeaders, contentType.c_str());
        // The body goes at once, without waiting for a "100 Continue".
        rawHeaders = curl_slist_append(rawHeaders, "Expect:");
    }
    std::unique_ptr<curl_slist, CurlSlistDeleter> headers(rawHeaders);

    CURL* c = easy.get();
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    // Redirects are followed here, one exchange each, so every hop is checked and reported.
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    // A proxy tunnel's own "200 Connection established" must not pass for the answer.
    curl_easy_setopt(c, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, timeouts.connectSeconds);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, timeouts.lowSpeedSeconds);
    curl_easy_setopt(c, CURLOPT_USERAGENT, ex.request->userAgent.c_str());
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    if (ex.post) {
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE,
                         static_cast<curl_off_t>(ex.request->postBody.size()));
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, ex.request->postBody.data());
    } else {
        curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    }
    if (ex.request->client) {
        // The client's cookies, in memory: an empty cookie file name turns the
        // engine on without reading a file, and no cookie jar is ever written.
        curl_easy_setopt(c, CURLOPT_SHARE, HttpClientAccess::Share(*ex.request->client));
        curl_easy_setopt(c, CURLOPT_COOKIEFILE, "");
    }
    curl_easy_setopt(c, CURLOPT_BUFFERSIZE, kReceiveBufferBytes);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &Exchange::OnHeader);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &ex);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &Exchange::OnBody);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &ex);

    // The multi interface lets a stop request or the deadline end a wait
    // within kPollMs, whether the server sends nothing or a byte now and then.
    curl_multi_add_handle(multi.get(), c);
    int result = -1;
    int running = 1;
    for (;;) {
        const CURLMcode mc = curl_multi_perform(multi.get(), &running);
        if (mc != CURLM_OK) {
            curlError = curl_multi_strerror(mc);
            result = CURLE_FAILED_INIT;
            break;
        }
        if (running == 0) {
            int queued = 0;
            while (CURLMsg* msg = curl_multi_info_read(multi.get(), &queued)) {
                if (msg->msg == CURLMSG_DONE)
                    result = msg->data.result;
            }
            break;
        }
        if (ex.StopRequested()) {
            ex.decision = Decision::Cancelled;
            break;
        }
        long waitMs = kPollMs;
        if (deadline) {
            const SteadyClock::time_point now = SteadyClock::now();
            if (now >= *deadline) {
                ex.timedOut = true;
                break;
            }
            // Rounded up: the wait never ends before the deadline.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - now).count();
            waitMs = std::min<long>(waitMs, static_cast<long>(left));
        }
        curl_multi_poll(multi.get(), nullptr, 0, static_cast<int>(waitMs), nullptr);
    }
    curl_multi_remove_handle(multi.get(), c);
    if (result > 0 && curlError.empty())
        curlError =
            errbuf[0] ? std::string(TrimAscii(errbuf)) : curl_easy_strerror(static_cast<CURLcode>(result));
    return result;
}

} // namespace

long HttpTimeBoundSeconds(HttpTimeBound bound) {
    const HttpTimeouts timeouts = GetHttpTimeouts();
    switch (bound) {
    case HttpTimeBound::Document:
        return timeouts.documentSeconds;
    case HttpTimeBound::Probe:
        return timeouts.probeSeconds;
    case HttpTimeBound::None:
        break;
    }
    return 0;
}

HttpTimeouts GetHttpTimeouts() {
    std::lock_guard lock(g_timeoutsMutex);
    return g_timeouts;
}

void SetHttpTimeouts(const HttpTimeouts& timeouts) {
    std::lock_guard lock(g_timeoutsMutex);
    g_timeouts = timeouts;
}

bool NormalizeHttpUrl(const std::string& url, std::string& normalized, std::string& error) {
    CurlUrlPtr u(curl_url());
    if (!u) {
        error = "Out of memory";
        return false;
    }
    std::string text = ReplaceBlanks(std::string(TrimAscii(url)));
    if (text.find("://") == std::string::npos) {
        // Without a scheme the address means http, as it always did - unless it
        // names another scheme ("mailto:x", "file:/etc") rather than a port.
        const std::size_t colon = text.find(':');
        const std::size_t slash = text.find('/');
        if (colon != std::string::npos && colon > 0 && colon < slash) {
            const std::string head = text.substr(0, colon);
            const bool letters =
                head.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ") ==
                std::string::npos;
            const bool port = colon + 1 < text.size() && text[colon + 1] >= '0' && text[colon + 1] <= '9';
            if (letters && !port) {
                error = "Address scheme not allowed: " + head;
                return false;
            }
        }
        text = "http://" + text;
    }
    const CURLUcode rc = curl_url_set(u.get(), CURLUPART_URL, text.c_str(), 0);
    if (rc != CURLUE_OK) {
        error = UrlErrorText(rc);
        return false;
    }
    return TakeCheckedUrl(u.get(), normalized, error);
}

bool ResolveHttpRedirect(const std::string& base, const std::string& location, std::string& resolved,
                         std::string& error) {
    CurlUrlPtr u(curl_url());
    if (!u) {
        error = "Out of memory";
        return false;
    }
    CURLUcode rc = curl_url_set(u.get(), CURLUPART_URL, base.c_str(), 0);
    if (rc == CURLUE_OK) {
        // With a base already set, a relative location is resolved against it.
        const std::string loc = ReplaceBlanks(location);
        rc = curl_url_set(u.get(), CURLUPART_URL, loc.c_str(), 0);
    }
    if (rc != CURLUE_OK) {
        error = UrlErrorText(rc);
        return false;
    }
    return TakeCheckedUrl(u.get(), resolved, error);
}

HttpTransferResult PerformHttpTransfer(const HttpTransferRequest& request, const HttpTransferEvents& events) {
    HttpTransferResult result;
    std::string url;
    if (!NormalizeHttpUrl(request.url, url, result.errorText))
        return result;

    // One bound for the whole transfer: redirects and restarts do not renew it.
    const long boundSeconds = HttpTimeBoundSeconds(request.timeBound);
    Deadline deadline;
    if (boundSeconds > 0)
        deadline = SteadyClock::now() + std::chrono::seconds(boundSeconds);
    std::int64_t rangeFrom = request.headersOnly ? 0 : request.resumeFrom;
    bool post = request.post;
    bool restarted = false;
    int redirects = 0;
    for (;;) {
        Exchange ex;
        ex.request = &request;
        ex.events = &events;
        ex.rangeFrom = rangeFrom;
        ex.post = post;
        if (ex.StopRequested()) {
            result.cancelled = true;
            return result;
        }
        std::string curlError;
        int rc = -1;
        if (Passed(deadline))
            ex.timedOut = true;
        else
            rc = RunExchange(url, ex, deadline, curlError);
        result.finalUrl = url;
        result.status = ex.head.status;
        result.expectedSize = ex.expectedSize;
        result.bodyBytes = ex.bodyBytes;
        if (ex.timedOut) {
            result.timedOut = true;
            result.errorText = TimedOutText(boundSeconds, ex.bodyBytes);
            return result;
        }

        switch (ex.decision) {
        case Decision::Cancelled:
            result.cancelled = true;
            return result;
        case Decision::Redirect: {
            if (++redirects > kHttpMaxRedirects) {
                result.errorText = "Too many redirects";
                return result;
            }
            std::string next;
            if (!ResolveHttpRedirect(url, ex.head.location, next, result.errorText))
                return result;
            if (events.redirect)
                events.redirect(next);
            url = next;
            if (ex.head.status != 307 && ex.head.status != 308)
                post = false;
            continue;
        }
        case Decision::Restart:
            if (restarted) {
                result.errorText = std::to_string(ex.head.status);
                return result;
            }
            restarted = true;
            rangeFrom = 0;
            continue;
        case Decision::Done:
            result.ok = true;
            return result;
        case Decision::Refused:
        case Decision::Failed:
            result.errorText = ex.error;
            return result;
        case Decision::Body:
            if (rc == CURLE_OK) {
                result.ok = true;
            } else if (rc == CURLE_PARTIAL_FILE) {
                // The body ended before its announced length: the size shows it.
                result.errorText.clear();
            } else {
                result.errorText = curlError;
            }
            return result;
        case Decision::Pending:
            // No complete answer came.
            result.errorText = curlError.empty() ? std::string("No answer from the server") : curlError;
            return result;
        }
    }
}

std::string HttpFailureText(const HttpTransferResult& result) {
    if (!result.errorText.empty())
        return result.errorText;
    return result.cancelled ? "Cancelled" : "The transfer ended before the whole document arrived";
}

} // namespace lumen
