#pragma once
// Test documents in UTF-16.
#include <string>

namespace lumen::test {

// Latin-1 text as UTF-16 little-endian, after a byte-order mark.
inline std::string Utf16le(const std::string& latin1) {
    std::string out = "\xFF\xFE";
    for (char c : latin1) {
        out += c;
        out += '\0';
    }
    return out;
}

} // namespace lumen::test
