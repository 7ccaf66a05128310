// The local web server's checks of who is asking: the Host header, the
// machine's name and the page token.
#include "engine/web/web_guard.h"

#include <arpa/inet.h>
#include <openssl/crypto.h>
#include <openssl/rand.h>
#include <unistd.h>

#include <climits>
#include <stdexcept>

#include "core/nw_utils.h"
#include "platform/ascii_text.h"

namespace lumen {

// True as soon as one byte is below 0x20 or is 0x7f; bytes from 0x80 up pass, so UTF-8 text is not
// refused here.
bool HasControlCharacter(std::string_view text) {
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f)
            return true;
    }
    return false;
}

bool IsAllowedHostHeader(std::string_view host, std::string_view machineName) {
    // Checked first: the parts below are compared as C strings.
    if (HasControlCharacter(host))
        return false;
    std::string_view name = host;
    // A bracketed literal must be a whole IPv6 address, followed by nothing or a colon:
    // "[::1]:8080" gives rest ":8080" and literal "::1", while "[::1]x" is refused.
    if (!name.empty() && name.front() == '[') {
        // "[::1]" or "[::1]:8080"
        const std::size_t close = name.find(']');
        if (close == std::string_view::npos)
            return false;
        const std::string_view rest = name.substr(close + 1);
        if (!rest.empty() && rest.front() != ':')
            return false;
        const std::string literal(name.substr(1, close - 1));
        in6_addr address{};
        return ::inet_pton(AF_INET6, literal.c_str(), &address) == 1;
    }
    // The first colon ends the name, so "localhost:8080" becomes "localhost"; an unbracketed "::1"
    // becomes empty and is refused below.
    const std::size_t colon = name.find(':');
    if (colon != std::string_view::npos)
        name = name.substr(0, colon);
    if (!name.empty() && name.back() == '.')
        name.remove_suffix(1);
    if (name.empty())
        return false;
    const std::string text(name);
    in_addr address{};
    // Any dotted IPv4 literal passes here, not only a loopback one.
    if (::inet_pton(AF_INET, text.c_str(), &address) == 1)
        return true;
    if (SameTextAscii(name, "localhost"))
        return true;
    if (machineName.empty())
        return false;
    return SameTextAscii(name, machineName) || SameTextAscii(name, std::string(machineName) + ".local");
}

std::string MachineHostName() {
    char buffer[HOST_NAME_MAX + 1] = {};
    // The zeroed buffer and the size minus one keep a terminating NUL even when the name fills
    // HOST_NAME_MAX.
    if (::gethostname(buffer, sizeof buffer - 1) != 0)
        return {};
    return buffer;
}

std::string NewWebToken() {
    unsigned char bytes[16];
    // A failed draw throws instead of handing out a token from unfilled bytes.
    if (RAND_bytes(bytes, sizeof bytes) != 1)
        throw std::runtime_error("No random numbers for the web server's token");
    std::string hex = BytesToHex(bytes, sizeof bytes);
    for (char& c : hex)
        c = AsciiLower(c);
    return hex;
}

bool SameWebToken(std::string_view given, std::string_view expected) {
    // An empty expected token matches nothing, so an unset token never accepts an empty given one.
    if (given.size() != expected.size() || expected.empty())
        return false;
    return CRYPTO_memcmp(given.data(), expected.data(), expected.size()) == 0;
}

} // namespace lumen
