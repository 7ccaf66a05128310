#pragma once
// ASCII helpers for protocol and file-format texts. Case-insensitive
// comparison of ASCII letters, for names (HTTP headers, registry value names,
// column names, counter names); other bytes, UTF-8 included, compare exactly.
// Trimming of blanks and control characters at the ends of a value; bytes of
// UTF-8 sequences are never taken for either.
#include <string>
#include <string_view>

namespace lumen {

constexpr char AsciiLower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

constexpr bool SameTextAscii(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (AsciiLower(a[i]) != AsciiLower(b[i]))
            return false;
    return true;
}

// The value of a hexadecimal digit (either case), or -1.
constexpr int AsciiHexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

constexpr bool StartsWithAscii(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && SameTextAscii(text.substr(0, prefix.size()), prefix);
}

// The blanks around a value in the line-based formats we read (desktop entry
// files, mimeapps.list, HTTP answers, feed fields): space, tab, CR and LF.
inline constexpr std::string_view kAsciiBlanks = " \t\r\n";
// The blanks around a header value of an HTTP request (RFC 9110's optional
// white space): space and tab only.
inline constexpr std::string_view kHttpBlanks = " \t";

// text without the bytes of blanks at either end; a view into text.
constexpr std::string_view TrimAscii(std::string_view text, std::string_view blanks = kAsciiBlanks) {
    const std::size_t first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// The same on a string in place, so a long text is not copied.
inline void TrimAsciiInPlace(std::string& text, std::string_view blanks = kAsciiBlanks) {
    const std::size_t last = text.find_last_not_of(blanks);
    if (last == std::string::npos) {
        text.clear();
        return;
    }
    text.erase(last + 1);
    text.erase(0, text.find_first_not_of(blanks));
}

// A control character (0x00 to 0x1F, DEL) or the space.
constexpr bool IsAsciiControlOrSpace(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte <= 0x20 || byte == 0x7F;
}

// text without control characters and spaces at either end, for values that
// arrive padded with zero bytes or line ends of any kind (tag texts, files
// another program wrote); a view into text.
constexpr std::string_view TrimAsciiControls(std::string_view text) {
    while (!text.empty() && IsAsciiControlOrSpace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsAsciiControlOrSpace(text.back()))
        text.remove_suffix(1);
    return text;
}

} // namespace lumen
