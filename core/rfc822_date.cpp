#include "core/rfc822_date.h"

#include "platform/ascii_text.h"

#include <cstring>
#include <string_view>
#include <strings.h>

#include <curl/curl.h>

namespace lumen {

namespace {

bool IsAlpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}


// The three-letter form of a month name that libcurl does not know, or null.
const char* ShortMonth(std::string_view word) {
    static const char* const full[] = {"January", "February", "March",     "April",   "May",      "June",
                                       "July",    "August",   "September", "October", "November", "December"};
    static const char* const shortNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    if (word.size() <= 3)
        return nullptr;
    for (int i = 0; i < 12; ++i)
        if (SameTextAscii(word, full[i]))
            return shortNames[i];
    if (SameTextAscii(word, "Sept"))
        return "Sep";
    return nullptr;
}

// Rewrites the forms libcurl misses into ones it reads: "April" and "Sept"
// become "Apr" and "Sep"; "+02:00" becomes "+0200".
std::string Normalise(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (IsAlpha(c)) {
            std::size_t j = i;
            while (j < text.size() && IsAlpha(text[j]))
                ++j;
            const std::string_view word(text.data() + i, j - i);
            const char* month = ShortMonth(word);
            out.append(month ? std::string_view(month) : word);
            i = j;
            continue;
        }
        if ((c == '+' || c == '-') && i + 5 < text.size() && IsDigit(text[i + 1]) && IsDigit(text[i + 2]) &&
            text[i + 3] == ':' && IsDigit(text[i + 4]) && IsDigit(text[i + 5]) &&
            (i + 6 == text.size() || !IsDigit(text[i + 6]))) {
            out.push_back(c);
            out.append(text, i + 1, 2);
            out.append(text, i + 4, 2);
            i += 6;
            continue;
        }
        out.push_back(c);
        ++i;
    }
    return out;
}

} // namespace

bool ParseRFC822Date(const std::string& text, std::time_t& utc) {
    if (text.find_first_not_of(" \t\r\n") == std::string::npos)
        return false;
    // libcurl's parser is pure text work; it needs no curl_global_init.
    const std::time_t t = curl_getdate(Normalise(text).c_str(), nullptr);
    if (t == static_cast<std::time_t>(-1))
        return false;
    utc = t;
    return true;
}

DateTime RFC822DateToLocal(const std::string& text) {
    std::time_t utc = 0;
    if (!ParseRFC822Date(text, utc))
        return 0;
    return DateTimeFromTimeT(utc);
}

} // namespace lumen
