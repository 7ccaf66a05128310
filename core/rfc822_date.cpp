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

const char* const kShortMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                    "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// The three-letter form of a month name that libcurl does not know, or null.
const char* ShortMonth(std::string_view word) {
    static const char* const full[] = {"January", "February", "March",     "April",   "May",      "June",
                                       "July",    "August",   "September", "October", "November", "December"};
    if (word.size() <= 3)
        return nullptr;
    for (int i = 0; i < 12; ++i)
        if (SameTextAscii(word, full[i]))
            return kShortMonths[i];
    if (SameTextAscii(word, "Sept"))
        return "Sep";
    return nullptr;
}

// Words of the date itself, which a dash may follow ("06-Nov-94").
bool IsDayOrMonthName(std::string_view word) {
    static const char* const days[] = {"Mon",      "Tue",    "Wed",      "Thu",     "Fri",
                                       "Sat",      "Sun",    "Monday",   "Tuesday", "Wednesday",
                                       "Thursday", "Friday", "Saturday", "Sunday"};
    if (ShortMonth(word))
        return true;
    for (const char* name : kShortMonths)
        if (SameTextAscii(word, name))
            return true;
    for (const char* name : days)
        if (SameTextAscii(word, name))
            return true;
    return false;
}

// An offset right after a zone name of UTC ("GMT+2", "UT-0130", "UTC+02:00"):
// hours of one or two digits, then optionally minutes of two digits, with or
// without a colon. The text from the sign on is read into "+hhmm"; false when
// it is not such an offset.
bool ReadNamedOffset(const std::string& text, std::size_t& i, std::string& out) {
    const char sign = text[i];
    std::size_t j = i + 1;
    std::size_t digits = 0;
    while (j + digits < text.size() && IsDigit(text[j + digits]))
        ++digits;
    int hours = 0;
    int minutes = 0;
    const auto number = [&](std::size_t from, std::size_t count) {
        int v = 0;
        for (std::size_t k = from; k < from + count; ++k)
            v = v * 10 + (text[k] - '0');
        return v;
    };
    if (digits == 1 || digits == 2) {
        hours = number(j, digits);
        j += digits;
        if (j < text.size() && text[j] == ':') {
            if (j + 2 >= text.size() || !IsDigit(text[j + 1]) || !IsDigit(text[j + 2]))
                return false;
            minutes = number(j + 1, 2);
            j += 3;
        }
    } else if (digits == 4) {
        hours = number(j, 2);
        minutes = number(j + 2, 2);
        j += 4;
    } else {
        return false;
    }
    if (j < text.size() && (IsDigit(text[j]) || text[j] == ':'))
        return false;
    if (hours > 23 || minutes > 59)
        return false;
    out.push_back(sign);
    out.push_back(static_cast<char>('0' + hours / 10));
    out.push_back(static_cast<char>('0' + hours % 10));
    out.push_back(static_cast<char>('0' + minutes / 10));
    out.push_back(static_cast<char>('0' + minutes % 10));
    i = j;
    return true;
}

// Rewrites the forms libcurl misses into ones it reads: "April" and "Sept"
// become "Apr" and "Sep"; "+02:00" becomes "+0200"; "GMT+2" becomes "+0200".
// libcurl would read a zone name followed by an offset as the name alone and
// drop the offset, so a name of UTC gives way to its offset, and any other
// name with an offset is refused (false) rather than read as a wrong instant.
bool Normalise(const std::string& text, std::string& out) {
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (IsAlpha(c)) {
            std::size_t j = i;
            while (j < text.size() && IsAlpha(text[j]))
                ++j;
            const std::string_view word(text.data() + i, j - i);
            if (j < text.size() && (text[j] == '+' || text[j] == '-') && !IsDayOrMonthName(word)) {
                const bool utc = SameTextAscii(word, "GMT") || SameTextAscii(word, "UT") ||
                                 SameTextAscii(word, "UTC") || SameTextAscii(word, "Z");
                if (!utc || !ReadNamedOffset(text, j, out))
                    return false;
                i = j;
                continue;
            }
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
    return true;
}

} // namespace

bool ParseRFC822Date(const std::string& text, std::time_t& utc) {
    if (text.find_first_not_of(" \t\r\n") == std::string::npos)
        return false;
    std::string normalised;
    if (!Normalise(text, normalised))
        return false;
    // libcurl's parser is pure text work; it needs no curl_global_init.
    const std::time_t t = curl_getdate(normalised.c_str(), nullptr);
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
