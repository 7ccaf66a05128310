// A request head of the local web server read and checked (request line, header
// lines, query fields, byte ranges), and the answer to it with its headers and
// content.
#include "engine/web/web_request.h"

#include <unistd.h>

#include <charconv>

#include "engine/common_helpers.h"
#include "platform/ascii_text.h"

namespace lumen {

namespace {

// Parses a raw request head into a WebRequest. ParseRequestHead checks the request line, reads the
// target into a path and query fields, collects the header lines and refuses ambiguous heads; it
// returns 400, or 0 once the head is read. The WebRequest accessors then look up the parsed
// headers, ignoring case. ParseByteRanges reads a Range value on its own. WebAnswer carries the
// reply: a status, headers and one body source at a time (an owned string, a shared string or a
// file descriptor it owns), and each Set...Content call replaces the one before.
constexpr std::string_view kCrLf = "\r\n";

// Letters, digits and these marks make an HTTP token; blanks, colons, slashes and control bytes do
// not.
bool IsTokenChar(char c) {
    static constexpr std::string_view kMarks = "!#$%&'*+-.^_`|~";
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
           kMarks.find(c) != std::string_view::npos;
}

// An empty text is not a token, so an empty method or header name fails.
bool IsToken(std::string_view text) {
    if (text.empty())
        return false;
    for (const char c : text)
        if (!IsTokenChar(c))
            return false;
    return true;
}

// The words of a request line, split at runs of blanks.
std::vector<std::string_view> Words(std::string_view line) {
    std::vector<std::string_view> words;
    std::size_t at = 0;
    while (at < line.size()) {
        const std::size_t end = std::min(line.find(' ', at), line.size());
        // A run of spaces produces no empty word: "GET  /  HTTP/1.1" gives three words.
        if (end > at)
            words.push_back(line.substr(at, end - at));
        at = end + 1;
    }
    return words;
}

// Splits the query into its fields: "a=1&b" gives a "1" and b "".
std::vector<WebField> QueryFields(std::string_view query) {
    std::vector<WebField> fields;
    std::size_t at = 0;
    // Running while at <= size visits a trailing empty field once, and the empty-key check skips
    // it: "a=1&&=2" gives only a.
    while (at <= query.size()) {
        const std::size_t end = std::min(query.find('&', at), query.size());
        const std::string_view field = query.substr(at, end - at);
        const std::size_t equals = field.find('=');
        const std::string_view key = field.substr(0, equals);
        // Fields keep their order and duplicates stay; Param returns the first match.
        if (!key.empty())
            fields.emplace_back(PercentDecode(key, true),
                                equals == std::string_view::npos
                                    ? std::string()
                                    : PercentDecode(field.substr(equals + 1), true));
        at = end + 1;
    }
    return fields;
}

// Reads the target into request: "/path?query#fragment", a backslash for the
// first slash, or "http://host/path?query". False when it is neither.
bool ReadTarget(std::string_view target, WebRequest& request) {
    static constexpr std::string_view kHttp = "http://";
    // The fragment is dropped before the target is read.
    std::string_view rest = target.substr(0, target.find('#'));
    if (StartsWithAscii(rest, kHttp)) {
        rest.remove_prefix(kHttp.size());
        const std::size_t hostEnd = std::min(rest.find_first_of("/?"), rest.size());
        request.targetHost = std::string(rest.substr(0, hostEnd));
        rest.remove_prefix(hostEnd);
        if (rest.empty() || rest.front() == '?')
            request.path = "/";
    } else if (rest.empty() || (rest.front() != '/' && rest.front() != '\\')) {
        return false;
    }
    const std::size_t question = std::min(rest.find('?'), rest.size());
    request.path += PercentDecode(rest.substr(0, question), false);
    if (question < rest.size())
        request.params = QueryFields(rest.substr(question + 1));
    return true;
}

// Looks for a comma-separated element that equals token once trimmed, ignoring case: "Keep-Alive,
// Upgrade" holds keep-alive. A null value holds nothing.
bool HasListToken(const std::string* value, std::string_view token) {
    if (!value)
        return false;
    std::string_view rest = *value;
    while (!rest.empty()) {
        const std::size_t comma = std::min(rest.find(','), rest.size());
        if (SameTextAscii(TrimAscii(rest.substr(0, comma), kHttpBlanks), token))
            return true;
        // The min keeps remove_prefix inside the text once no comma is left.
        rest.remove_prefix(std::min(comma + 1, rest.size()));
    }
    return false;
}

// Returns the first field that matches, ignoring case, so a later field of the same name is never
// seen.
const std::string* FindField(const std::vector<WebField>& fields, std::string_view name) {
    for (const auto& [key, value] : fields)
        if (SameTextAscii(key, name))
            return &value;
    return nullptr;
}

// Decimal digits only, and no more than fit.
bool ParseCount(std::string_view digits, std::int64_t& value) {
    // The first byte must be a digit, so a sign is refused; from_chars must use every byte and
    // flags an overflowing value as an error, so "12a" and "99999999999999999999" both fail.
    if (digits.empty() || digits.front() < '0' || digits.front() > '9')
        return false;
    const auto r = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    return r.ec == std::errc() && r.ptr == digits.data() + digits.size();
}

// The Content-Length fields of a head, one or several, each a list of
// lengths, all say the same count of decimal digits (or there is none).
// Two different lengths leave the body's end unknown: another reader of the
// same bytes could take what follows the head as a body or as the next
// request.
bool HasOneContentLength(const std::vector<WebField>& headers) {
    // Every listed length, across all fields, must equal the first: "5, 5" passes, while "5, 6"
    // and "5," fail because the empty element after the comma does not parse. A head with no
    // Content-Length passes.
    std::optional<std::int64_t> length;
    for (const auto& [name, value] : headers) {
        if (!SameTextAscii(name, "Content-Length"))
            continue;
        std::string_view rest = value;
        for (;;) {
            const std::size_t comma = std::min(rest.find(','), rest.size());
            std::int64_t count = 0;
            if (!ParseCount(TrimAscii(rest.substr(0, comma), kHttpBlanks), count) || (length && *length != count))
                return false;
            length = count;
            if (comma == rest.size())
                break;
            rest.remove_prefix(comma + 1);
        }
    }
    return true;
}

} // namespace

const std::string* WebRequest::Header(std::string_view name) const {
    return FindField(headers, name);
}

std::string WebRequest::Param(std::string_view key) const {
    for (const auto& [name, value] : params)
        if (name == key)
            return value;
    return {};
}

// The host in an absolute target wins over the Host header; with neither, the result is an empty
// string.
std::string WebRequest::Host() const {
    if (targetHost)
        return *targetHost;
    const std::string* host = Header("Host");
    return host ? *host : std::string();
}

// A close token wins over everything; otherwise HTTP/1.1 keeps the connection by default, and
// HTTP/1.0 keeps it only when keep-alive is asked for.
bool WebRequest::KeepAlive() const {
    const std::string* connection = Header("Connection");
    if (HasListToken(connection, "close"))
        return false;
    return minorVersion >= 1 || HasListToken(connection, "keep-alive");
}

// Any Transfer-Encoding, or a Content-Length whose text is not exactly "0", counts as announcing a
// body.
bool WebRequest::AnnouncesBody() const {
    const std::string* length = Header("Content-Length");
    return Header("Transfer-Encoding") || (length && *length != "0");
}

// The whole value must be 100-continue, ignoring case; a list that holds other expectations as
// well does not match.
bool WebRequest::ExpectsContinue() const {
    const std::string* expect = Header("Expect");
    return expect && SameTextAscii(*expect, "100-continue");
}

int ParseRequestHead(std::string_view head, WebRequest& request) {
    // Reset first, so that no field of an earlier request survives, whatever this call returns.
    request = WebRequest();
    // Empty lines before a request are left over from an earlier one.
    while (head.substr(0, kCrLf.size()) == kCrLf)
        head.remove_prefix(kCrLf.size());
    const std::size_t lineEnd = head.find(kCrLf);
    if (lineEnd == std::string_view::npos)
        return 400;
    const std::string_view line = head.substr(0, lineEnd);
    // A NUL, tab, CR or LF in the request line gives 400; the explicit length 4 keeps the NUL in
    // the set.
    if (line.find_first_of(std::string_view("\0\t\r\n", 4)) != std::string_view::npos)
        return 400;
    const auto words = Words(line);
    // Exactly a method, a target and a version; a space inside the target adds a word and gives
    // 400.
    if (words.size() != 3 || !IsToken(words[0]))
        return 400;
    if (words[2] == "HTTP/1.1")
        request.minorVersion = 1;
    else if (words[2] == "HTTP/1.0")
        request.minorVersion = 0;
    else
        return 400;
    request.method = std::string(words[0]);
    request.target = std::string(words[1]);
    // Any other method is refused from its name alone.
    if (request.method != "GET" && request.method != "HEAD")
        return 0;
    if (!ReadTarget(request.target, request))
        return 400;

    // Reads header lines up to each CR LF until the first empty line; any bytes after that line
    // are not looked at.
    for (std::size_t at = lineEnd + kCrLf.size();;) {
        const std::size_t end = head.find(kCrLf, at);
        if (end == std::string_view::npos)
            return 400; // no empty line ends the head
        const std::string_view field = head.substr(at, end - at);
        at = end + kCrLf.size();
        if (field.empty())
            break;
        // No blank may stand before the colon, nor begin a line (an obsolete
        // continuation of the line before).
        const std::size_t colon = field.find(':');
        if (colon == std::string_view::npos || !IsToken(field.substr(0, colon)))
            return 400;
        // A blank before the colon, or at the start of a line, makes the name fail IsToken above;
        // blanks around the value are trimmed.
        const std::string_view value = TrimAscii(field.substr(colon + 1), kHttpBlanks);
        if (value.find_first_of(std::string_view("\0\r\n", 3)) != std::string_view::npos)
            return 400;
        request.headers.emplace_back(std::string(field.substr(0, colon)), std::string(value));
    }
    // Two names of the host: which one would another program believe?
    std::size_t hosts = 0;
    for (const auto& field : request.headers)
        hosts += SameTextAscii(field.first, "Host") ? 1 : 0;
    // Host names are compared ignoring case, so "host" and "HOST" together count as two.
    if (hosts > 1)
        return 400;
    return HasOneContentLength(request.headers) ? 0 : 400;
}

// Three outcomes: nullopt for a unit other than bytes, an empty list for a value that cannot be
// read, and the ranges otherwise. A missing side keeps ByteRange's default: "bytes=0-99, 500-"
// gives 0 to 99, then first 500 with last left at its default. "bytes=5-3" and "bytes= 0-1" give
// the empty list.
std::optional<std::vector<ByteRange>> ParseByteRanges(std::string_view value) {
    const std::size_t equals = value.find('=');
    if (equals == std::string_view::npos || !IsToken(value.substr(0, equals)))
        return std::vector<ByteRange>();
    if (!SameTextAscii(value.substr(0, equals), "bytes"))
        return std::nullopt;
    value.remove_prefix(equals + 1);
    std::vector<ByteRange> ranges;
    for (;;) {
        const std::size_t comma = std::min(value.find(','), value.size());
        const std::string_view spec = value.substr(0, comma);
        const std::size_t dash = spec.find('-');
        if (dash == std::string_view::npos)
            return std::vector<ByteRange>();
        ByteRange range;
        const std::string_view from = spec.substr(0, dash);
        const std::string_view to = spec.substr(dash + 1);
        if ((!from.empty() && !ParseCount(from, range.first)) ||
            (!to.empty() && !ParseCount(to, range.last)) ||
            (range.first >= 0 && range.last >= 0 && range.first > range.last))
            return std::vector<ByteRange>();
        ranges.push_back(range);
        if (comma == value.size())
            return ranges;
        value.remove_prefix(comma + 1);
        // Blanks may follow a comma.
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
            value.remove_prefix(1);
    }
}

// The descriptor is owned, so it is closed with the answer.
WebAnswer::~WebAnswer() {
    CloseFile();
}

// A move takes the descriptor and leaves -1 behind, so only one object ever closes it.
WebAnswer::WebAnswer(WebAnswer&& other) noexcept
    : status(other.status), headers(std::move(other.headers)), m_body(std::move(other.m_body)),
      m_shared(std::move(other.m_shared)), m_fileFd(std::exchange(other.m_fileFd, -1)),
      m_fileOffset(other.m_fileOffset), m_fileLength(other.m_fileLength) {}

WebAnswer& WebAnswer::operator=(WebAnswer&& other) noexcept {
    if (this != &other) {
        // Any file this answer holds is closed before it takes the other's.
        CloseFile();
        status = other.status;
        headers = std::move(other.headers);
        m_body = std::move(other.m_body);
        m_shared = std::move(other.m_shared);
        m_fileFd = std::exchange(other.m_fileFd, -1);
        m_fileOffset = other.m_fileOffset;
        m_fileLength = other.m_fileLength;
    }
    return *this;
}

// -1 means no file; resetting it makes a second call do nothing.
void WebAnswer::CloseFile() {
    if (m_fileFd >= 0)
        ::close(m_fileFd);
    m_fileFd = -1;
}

const std::string* WebAnswer::Header(std::string_view name) const {
    return FindField(headers, name);
}

// Removes every field of that name, ignoring case, then appends one at the end; the other fields
// keep their order.
void WebAnswer::SetHeader(std::string_view name, std::string value) {
    std::erase_if(headers, [&](const WebField& field) { return SameTextAscii(field.first, name); });
    headers.emplace_back(std::string(name), std::move(value));
}

// Each content setter clears the other two sources, so the last call alone decides the body.
void WebAnswer::SetContent(std::string body, std::string contentType) {
    CloseFile();
    m_body = std::move(body);
    m_shared.reset();
    SetHeader("Content-Type", std::move(contentType));
}

void WebAnswer::SetSharedContent(std::shared_ptr<const std::string> body, std::string contentType) {
    CloseFile();
    m_body.clear();
    m_shared = std::move(body);
    SetHeader("Content-Type", std::move(contentType));
}

// Takes ownership of fd: it is closed by the next content setter, by move assignment or by the
// destructor.
void WebAnswer::SetFileContent(int fd, std::int64_t offset, std::int64_t length, std::string contentType) {
    CloseFile();
    m_body.clear();
    m_shared.reset();
    m_fileFd = fd;
    m_fileOffset = offset;
    m_fileLength = length;
    SetHeader("Content-Type", std::move(contentType));
}

// Any code not listed, such as 304 or 401, gets "Unknown".
const char* WebStatusText(int status) {
    switch (status) {
    case 100:
        return "Continue";
    case 200:
        return "OK";
    case 206:
        return "Partial Content";
    case 400:
        return "Bad Request";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 408:
        return "Request Timeout";
    case 416:
        return "Range Not Satisfiable";
    case 431:
        return "Request Header Fields Too Large";
    case 500:
        return "Internal Server Error";
    case 503:
        return "Service Unavailable";
    default:
        return "Unknown";
    }
}

} // namespace lumen
