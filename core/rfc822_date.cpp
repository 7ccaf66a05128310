// Dates as feeds write them, read into a local DateTime.
#include "core/rfc822_date.h"

#include "platform/ascii_text.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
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

// Days from 1970-01-01 to the given date of the proleptic Gregorian calendar;
// a day past the month's end counts on into the next month, as libcurl does.
std::int64_t DaysFromCivil(std::int64_t y, int m, int d) {
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<std::int64_t>(y - era * 400);
    const std::int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

// The form nearly every feed writes, "Tue, 14 Nov 2023 08:00:00 +0200" (the
// weekday and the seconds optional; the zone an offset, GMT, UT, UTC, Z or
// none), read without copies or libcurl's general scanner: a feed of
// thousands of items reads one date per item. False when the text is in any
// other form; the general road then reads it, with the same result for
// every text read here.
bool ReadCommonDate(std::string_view s, std::time_t& utc) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!s.empty() && blank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && blank(s.back()))
        s.remove_suffix(1);
    std::size_t i = 0;
    const auto skipBlanks = [&] {
        const std::size_t from = i;
        while (i < s.size() && s[i] == ' ')
            ++i;
        return i > from;
    };
    const auto number = [&](std::size_t minDigits, std::size_t maxDigits, int& out) {
        const std::size_t from = i;
        out = 0;
        while (i < s.size() && i - from < maxDigits && IsDigit(s[i]))
            out = out * 10 + (s[i++] - '0');
        return i - from >= minDigits && (i == s.size() || !IsDigit(s[i]));
    };
    const auto word = [&](std::size_t length) {
        const std::size_t from = i;
        while (i < s.size() && IsAlpha(s[i]))
            ++i;
        return i - from == length ? s.substr(from, length) : std::string_view();
    };
    if (!s.empty() && IsAlpha(s.front())) {
        static const char* const days[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
        const std::string_view day = word(3);
        if (std::none_of(std::begin(days), std::end(days),
                         [&](const char* d) { return SameTextAscii(day, d); }))
            return false;
        if (i < s.size() && s[i] == ',')
            ++i;
        if (!skipBlanks())
            return false;
    }
    int mday = 0, year = 0, hour = 0, minute = 0, second = 0;
    if (!number(1, 2, mday) || mday < 1 || mday > 31 || !skipBlanks())
        return false;
    const std::string_view monthName = word(3);
    int month = 0;
    while (month < 12 && !SameTextAscii(monthName, kShortMonths[month]))
        ++month;
    if (month == 12 || !skipBlanks() || !number(4, 4, year) || year < 1970 || year > 2999 || !skipBlanks())
        return false;
    if (!number(2, 2, hour) || hour > 23 || i >= s.size() || s[i++] != ':' || !number(2, 2, minute) ||
        minute > 59)
        return false;
    if (i < s.size() && s[i] == ':') {
        ++i;
        if (!number(2, 2, second) || second > 59)
            return false;
    }
    std::int64_t offset = 0;
    if (i < s.size()) {
        if (!skipBlanks() || i >= s.size())
            return false;
        const std::string_view zone = s.substr(i);
        if (zone.size() == 5 && (zone[0] == '+' || zone[0] == '-')) {
            ++i;
            int hhmm = 0;
            if (!number(4, 4, hhmm) || hhmm > 1400 || hhmm % 100 > 59)
                return false;
            offset = (hhmm / 100 * 60 + hhmm % 100) * 60;
            if (zone[0] == '-')
                offset = -offset;
        } else if (!SameTextAscii(zone, "GMT") && !SameTextAscii(zone, "UT") && !SameTextAscii(zone, "UTC") &&
                   !SameTextAscii(zone, "Z")) {
            return false;
        }
    }
    const std::int64_t local =
        ((DaysFromCivil(year, month + 1, mday) * 24 + hour) * 60 + minute) * 60 + second;
    if (local - offset < 0)
        return false;
    utc = static_cast<std::time_t>(local - offset);
    return true;
}

} // namespace

bool ParseRFC822Date(const std::string& text, std::time_t& utc) {
    if (ReadCommonDate(text, utc))
        return true;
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

DateTime RFC822DateToLocal(std::string_view text) {
    std::time_t utc = 0;
    if (!ReadCommonDate(text, utc) && !ParseRFC822Date(std::string(text), utc))
        return 0;
    return DateTimeFromTimeT(utc);
}

} // namespace lumen
