#pragma once
// A request to the local web server as read from its head (the request line
// and the header lines), and the answer to it. The server serves GET and HEAD
// only and never reads a body, so a head is all a request is.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lumen {

// A header line or a query field: name and value.
using WebField = std::pair<std::string, std::string>;

struct WebRequest {
    std::string method;
    std::string target;            // as sent
    std::string path;              // the target's path, percent-decoded
    std::vector<WebField> params;  // the target's query, decoded, in order
    std::vector<WebField> headers; // in order, values without the blanks around them
    int minorVersion = 1;          // HTTP/1.0 or HTTP/1.1
    // The host an absolute target names ("http://host:port/path"); it stands
    // in for the Host header then.
    std::optional<std::string> targetHost;

    // The first header of that name (any letter case), or nullptr.
    const std::string* Header(std::string_view name) const;
    // The first value of key in the query; "" when there is none.
    std::string Param(std::string_view key) const;
    // The host the request is meant for: the target's, else the Host header ("" without one).
    std::string Host() const;
    // The client wants the connection kept for further requests.
    bool KeepAlive() const;
    // The head announces a body (a length other than 0, or a transfer coding).
    bool AnnouncesBody() const;
    // "Expect: 100-continue".
    bool ExpectsContinue() const;
};

// Reads a request head: optional empty lines, the request line, header lines,
// the empty line; each line ended by CR LF. 0 when it is a request, else 400:
// a request line of other than three words, a method that is no token, another
// version than HTTP/1.0 and HTTP/1.1, a target that is neither a path nor an
// absolute http address, a header line without a name and a colon right after
// it, a folded line, a value holding NUL, CR or LF, more than one Host header,
// a Content-Length that is no count or two that differ (RFC 9112, 6.3: the
// end of the body, and so the start of the next request, would be unknown).
// A request of another method than GET and HEAD is read no further than the
// method and the version: it is refused for its method alone.
int ParseRequestHead(std::string_view head, WebRequest& request);

struct ByteRange {
    std::int64_t first = -1; // -1: left out ("-500", the last 500 bytes)
    std::int64_t last = -1;  // -1: left out ("500-", to the end)
};

// The ranges of a Range header. Nothing when it counts in another unit than
// bytes (such a header is ignored); an empty list when it cannot be read (no
// unit, first after last, a number too large). "bytes=-" is a range of
// neither end, which no file satisfies.
std::optional<std::vector<ByteRange>> ParseByteRanges(std::string_view value);

// What the server sends back.
class WebAnswer {
public:
    WebAnswer() = default;
    ~WebAnswer();
    WebAnswer(WebAnswer&& other) noexcept;
    WebAnswer& operator=(WebAnswer&& other) noexcept;
    WebAnswer(const WebAnswer&) = delete;
    WebAnswer& operator=(const WebAnswer&) = delete;

    int status = 200;
    // Content-Length and the connection's headers are the server's to add.
    std::vector<WebField> headers;

    // The first header of that name (any letter case), or nullptr.
    const std::string* Header(std::string_view name) const;
    // Sets a header in place of every earlier one of that name.
    void SetHeader(std::string_view name, std::string value);
    // The content and its type.
    void SetContent(std::string body, std::string contentType);
    // The same, for content that several answers share (held once for all).
    void SetSharedContent(std::shared_ptr<const std::string> body, std::string contentType);
    // The content is length bytes of the open file fd from offset; the answer
    // closes fd.
    void SetFileContent(int fd, std::int64_t offset, std::int64_t length, std::string contentType);

    const std::string& Body() const { return m_shared ? *m_shared : m_body; }
    int FileFd() const { return m_fileFd; }
    std::int64_t FileOffset() const { return m_fileOffset; }
    // The size of the content, from the body or the file.
    std::int64_t ContentLength() const {
        return m_fileFd >= 0 ? m_fileLength : static_cast<std::int64_t>(Body().size());
    }

private:
    void CloseFile();

    std::string m_body;
    std::shared_ptr<const std::string> m_shared; // in place of m_body when set
    int m_fileFd = -1;
    std::int64_t m_fileOffset = 0;
    std::int64_t m_fileLength = 0;
};

// The reason phrase of a status ("Not Found").
const char* WebStatusText(int status);

} // namespace lumen
