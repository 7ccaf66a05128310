// The shortcuts over PerformHttpTransfer: a whole document read into memory,
// the size an address would deliver, standard form encoding, and HttpClient
// with its cookies, header lines and POSTs.
#include "core/http_transfer.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <new>

#include <curl/curl.h>

#include "core/http_client_impl.h"

namespace lumen {

namespace {

// Reads the answer to req into memory, at most maxBytes.
HttpDocument ReadHttpDocument(const HttpTransferRequest& req, std::int64_t maxBytes,
                              const std::function<void(const std::string&)>& redirect) {
    // The answer is collected through the transfer's begin and write events, which capture doc and
    // maxBytes by reference; both lambdas run inside PerformHttpTransfer, before this function
    // returns.
    HttpDocument doc;
    HttpTransferEvents ev;
    ev.redirect = redirect;
    ev.begin = [&](std::int64_t, std::int64_t expected, std::string&) {
        // Begin runs once headers are accepted, so the body holds only bytes written after that
        // point.
        doc.body.clear();
        // The announced size is the server's word; the memory taken for it is ours.
        const std::int64_t limit = maxBytes > 0 ? maxBytes : kHttpDocumentSizeCap;
        // Without a usable Content-Length, expected is -1 and nothing is reserved, so append grows
        // the string; with maxBytes 1000000 and an announced 5000000, only 1000000 bytes are
        // reserved.
        if (expected > 0)
            doc.body.reserve(static_cast<std::size_t>(std::min(expected, limit)));
        return true;
    };
    // A throwing append is caught by the transfer's body handler and ends it as a failure carrying
    // the exception's text.
    ev.write = [&](const char* data, std::size_t n, std::string&) {
        doc.body.append(data, n);
        return true;
    };
    const HttpTransferResult r = PerformHttpTransfer(req, ev);
    doc.status = r.status;
    doc.finalUrl = r.finalUrl;
    doc.ok = r.ok;
    doc.errorText = r.errorText;
    // A failed read never hands back a partial body; HttpFailureText supplies "Cancelled" or the
    // truncation text when the result carries no message, as after a body cut short.
    if (!doc.ok) {
        doc.body.clear();
        doc.errorText = HttpFailureText(r);
    }
    return doc;
}

} // namespace

HttpDocument FetchHttpDocument(const std::string& url, const std::string& userAgent, std::int64_t maxBytes,
                               const std::atomic<bool>* stop) {
    HttpTransferRequest req;
    req.url = url;
    req.userAgent = userAgent;
    req.maxBodyBytes = maxBytes;
    req.stop = stop;
    // The document bound covers the whole transfer, redirects included.
    req.timeBound = HttpTimeBound::Document;
    return ReadHttpDocument(req, maxBytes, nullptr);
}

std::int64_t QueryHttpFileSize(const std::string& url, const std::string& userAgent, std::int64_t defaultSize,
                               std::string* errorText) {
    HttpTransferRequest req;
    req.url = url;
    req.userAgent = userAgent;
    // Headers only: no Range is sent, and the exchange ends once the status is judged, before any
    // body.
    req.headersOnly = true;
    req.timeBound = HttpTimeBound::Document;
    const HttpTransferResult r = PerformHttpTransfer(req, {});
    // Copied on success too, when it is usually empty.
    if (errorText)
        *errorText = r.errorText;
    if (!r.ok)
        return -1;
    // No Content-Length leaves expectedSize at -1, so defaultSize is returned; an announced 0 is
    // returned as 0.
    return r.expectedSize >= 0 ? r.expectedSize : defaultSize;
}

// ---- Forms and clients with cookies

std::string FormEncode(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    // The worst case is three characters per input byte.
    out.reserve(text.size() * 3);
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        // Only unreserved characters pass unchanged; a space becomes "%20", not '+', and '&'
        // becomes "%26".
        const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                                c == '-' || c == '.' || c == '_' || c == '~';
        if (unreserved) {
            out += ch;
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0x0F];
        }
    }
    return out;
}

// Pairs keep their order; {"a","1 2"},{"b",""} gives "a=1%202&b=".
std::string BuildFormBody(const std::vector<std::pair<std::string, std::string>>& fields) {
    std::string body;
    for (const auto& [name, value] : fields) {
        if (!body.empty())
            body += '&';
        body += FormEncode(name);
        body += '=';
        body += FormEncode(value);
    }
    return body;
}

HttpClient::HttpClient(std::string userAgent) : m_impl(std::make_unique<Impl>()) {
    m_impl->userAgent = std::move(userAgent);
    // If init fails, the bad_alloc below leaves m_impl to free Impl.
    m_impl->share = curl_share_init();
    if (!m_impl->share)
        throw std::bad_alloc();
    curl_share_setopt(m_impl->share, CURLSHOPT_LOCKFUNC, &Impl::Lock);
    curl_share_setopt(m_impl->share, CURLSHOPT_UNLOCKFUNC, &Impl::Unlock);
    curl_share_setopt(m_impl->share, CURLSHOPT_USERDATA, m_impl.get());
    // Only cookies are shared, so every request of this client sends and keeps the same cookies.
    curl_share_setopt(m_impl->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
}

HttpClient::~HttpClient() {
    // Every transfer has released its easy handle by now.
    curl_share_cleanup(m_impl->share);
}

void HttpClient::AddHeader(std::string line) {
    // Read copies the list into each request, so a header affects only later requests.
    m_impl->headers.push_back(std::move(line));
}

HttpDocument HttpClient::Get(const std::string& url, const HttpDocumentOptions& options) const {
    HttpTransferRequest req;
    req.url = url;
    return Read(std::move(req), options);
}

HttpDocument HttpClient::Post(const std::string& url, const std::string& body, const std::string& contentType,
                              const HttpDocumentOptions& options) const {
    HttpTransferRequest req;
    req.url = url;
    // After a redirect other than 307 or 308 the transfer continues as a GET without this body.
    req.post = true;
    req.postBody = body;
    req.contentType = contentType;
    return Read(std::move(req), options);
}

HttpDocument HttpClient::Read(HttpTransferRequest request, const HttpDocumentOptions& options) const {
    request.userAgent = m_impl->userAgent;
    request.headers = m_impl->headers;
    // Setting client makes each exchange attach the shared cookie store.
    request.client = this;
    request.maxBodyBytes = options.maxBytes;
    request.stop = options.stop;
    request.timeBound = HttpTimeBound::Document;
    return ReadHttpDocument(request, options.maxBytes, options.redirect);
}

} // namespace lumen
