/*
 * Converts text between UTF-8, UTF-32 code points, UTF-16 byte strings and Latin-1, and finds
 * where UTF-8 can be cut without splitting a character. Every reading of UTF-8 goes through
 * DecodeUtf8, which turns each byte it cannot use into U+FFFD and moves on by one byte.
 * EncodeUtf16, FitsLatin1 and Utf8ToLatin1 therefore all see the same repaired code points. Every
 * writing goes through AppendUtf8, which turns surrogates and values past U+10FFFF into U+FFFD, so
 * its output is well-formed UTF-8.
 */
#include "core/utf_text.h"

namespace lumen {

namespace {
constexpr char32_t kReplacement = 0xFFFD;

// Length of the sequence a lead byte starts, 0 for a byte that cannot lead.
int SequenceLength(unsigned char lead) {
    // 0xC0 and 0xC1 could only start overlong two-byte forms, and 0xF5 and above only values past
    // U+10FFFF, so they get 0 along with the continuation bytes 0x80 to 0xBF.
    if (lead < 0x80)
        return 1;
    if (lead >= 0xC2 && lead <= 0xDF)
        return 2;
    if (lead >= 0xE0 && lead <= 0xEF)
        return 3;
    if (lead >= 0xF0 && lead <= 0xF4)
        return 4;
    return 0;
}
} // namespace

std::size_t Utf8PrefixLength(std::string_view text, std::size_t maxBytes) {
    if (text.size() <= maxBytes)
        return text.size();
    const auto byteAt = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const auto isContinuation = [](unsigned char c) { return (c & 0xC0) == 0x80; };
    std::size_t n = maxBytes;
    // Only a cut on a continuation byte can split a character, so only then does the loop walk
    // back, at most 3 bytes, to its lead. For "a\xC3\xA9" with maxBytes 2, byte 2 is a
    // continuation and the lead 0xC3 one byte back starts 2 bytes, so 1 is returned.
    if (isContinuation(byteAt(n))) {
        for (std::size_t k = 1; k <= 3 && k <= n; ++k) {
            const unsigned char c = byteAt(n - k);
            if (isContinuation(c))
                continue;
            const std::size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
            if (length > k)
                n -= k; // the character starting there reaches past the cut
            break;
        }
    }
    return n;
}

std::u32string DecodeUtf8(const std::string& text) {
    std::u32string out;
    out.reserve(text.size());
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const int len = SequenceLength(lead);
        if (len == 1) {
            out.push_back(lead);
            ++i;
            continue;
        }
        // A lead with too few bytes left gives U+FFFD and moves one byte on. The continuation
        // bytes after it then give U+FFFD each, so "\xE2\x82" at the end gives two.
        if (len == 0 || i + static_cast<std::size_t>(len) > n) {
            out.push_back(kReplacement);
            ++i;
            continue;
        }
        // The mask keeps the lead's payload bits: 0x1F for two bytes, 0x0F for three, 0x07 for
        // four.
        char32_t cp = lead & (0xFF >> (len + 1));
        bool wellFormed = true;
        for (int k = 1; k < len; ++k) {
            const auto c = static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]);
            if ((c & 0xC0) != 0x80) {
                wellFormed = false;
                break;
            }
            cp = (cp << 6) | (c & 0x3F);
        }
        // Reject overlong forms, surrogates and values beyond Unicode.
        static constexpr char32_t kMinimum[5] = {0, 0, 0x80, 0x800, 0x10000};
        // E0 80 80 decodes to 0, below 0x800; ED A0 80 decodes to 0xD800; F4 90 80 80 decodes to
        // 0x110000. Each of these gives U+FFFD.
        if (!wellFormed || cp < kMinimum[len] || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) {
            out.push_back(kReplacement);
            ++i;
            continue;
        }
        out.push_back(cp);
        i += static_cast<std::size_t>(len);
    }
    return out;
}

void AppendUtf8(std::string& out, char32_t cp) {
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        cp = kReplacement;
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        // U+00E9 gives 0xC0 | 3 = 0xC3, then 0x80 | 0x29 = 0xA9.
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

std::string EncodeUtf8(const std::u32string& codePoints) {
    std::string out;
    out.reserve(codePoints.size());
    for (char32_t cp : codePoints)
        AppendUtf8(out, cp);
    return out;
}

std::string EncodeUtf16(const std::string& text, bool littleEndian) {
    std::string out;
    const auto put = [&out, littleEndian](char32_t unit) {
        const auto low = static_cast<char>(unit & 0xFF);
        const auto high = static_cast<char>((unit >> 8) & 0xFF);
        out.push_back(littleEndian ? low : high);
        out.push_back(littleEndian ? high : low);
    };
    for (char32_t cp : DecodeUtf8(text)) {
        if (cp >= 0x10000) {
            // U+1F600 less 0x10000 is 0xF600; its top 10 bits, 0x3D, and its low 10 bits, 0x200,
            // give the units D83D DE00.
            cp -= 0x10000;
            put(0xD800 + (cp >> 10));
            put(0xDC00 + (cp & 0x3FF));
        } else {
            put(cp);
        }
    }
    return out;
}

std::string Latin1ToUtf8(const std::string& bytes) {
    std::string out;
    out.reserve(bytes.size());
    // Each byte is the code point of the same value, so bytes 0x80 and above become two UTF-8
    // bytes.
    for (char c : bytes)
        AppendUtf8(out, static_cast<unsigned char>(c));
    return out;
}

bool FitsLatin1(const std::string& text) {
    // Malformed bytes decode to U+FFFD, which is above 0xFF, so they make the result false.
    for (char32_t cp : DecodeUtf8(text))
        if (cp > 0xFF)
            return false;
    return true;
}

bool IsXmlChar(char32_t cp) {
    return cp == 0x9 || cp == 0xA || cp == 0xD || (cp >= 0x20 && cp <= 0xD7FF) ||
           (cp >= 0xE000 && cp <= 0xFFFD) || (cp >= 0x10000 && cp <= 0x10FFFF);
}

std::string Utf8ToLatin1(const std::string& text) {
    std::string out;
    for (char32_t cp : DecodeUtf8(text))
        out.push_back(cp > 0xFF ? '?' : static_cast<char>(cp));
    return out;
}

} // namespace lumen
