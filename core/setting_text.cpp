// The locale-free text forms of setting values, both ways.
#include "core/setting_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "core/nw_utils.h"

namespace lumen {

namespace {

// These only build the exceptions; callers throw them with the whole offending text in the
// message.
EConvertError NotInteger(const std::string& text) {
    return EConvertError("'" + text + "' is not a valid integer value");
}
EConvertError NotFloat(const std::string& text) {
    return EConvertError("'" + text + "' is not a valid floating point value");
}
EConvertError NotDateTime(const std::string& text) {
    return EConvertError("'" + text + "' is not a valid date and time");
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Unsigned decimal digits, all of [p, end).
template <typename T> bool ParseDigits(const char* p, const char* end, T& out) {
    if (p == end || !IsDigit(*p))
        return false;
    const auto r = std::from_chars(p, end, out);
    return r.ec == std::errc() && r.ptr == end;
}

} // namespace

bool TryTextToInt64(const std::string& text, std::int64_t& value) {
    const char* p = text.data();
    const char* end = p + text.size();
    // A leading '+' is skipped here because from_chars does not accept one.
    if (p != end && *p == '+')
        ++p;
    if (p != end && *p == '-') {
        // from_chars takes the sign itself, so "-9223372036854775808" fits.
        if (end - p < 2 || !IsDigit(p[1]))
            return false;
        const auto r = std::from_chars(p, end, value);
        return r.ec == std::errc() && r.ptr == end;
    }
    return ParseDigits(p, end, value);
}

std::int32_t TextToInt32(const std::string& text) {
    std::int64_t v = 0;
    // Read as 64 bits and range-checked afterwards, so "2147483648" fails here while "-2147483648"
    // passes.
    if (!TryTextToInt64(text, v) || v < INT32_MIN || v > INT32_MAX)
        throw NotInteger(text);
    return static_cast<std::int32_t>(v);
}

std::int32_t RoundToInt32(double value) {
    // nearbyint rounds in the current rounding mode, which sends halves to even by default: 2.5
    // gives 2 and 3.5 gives 4.
    const double r = std::nearbyint(value);
    // 2^63 is exactly representable; anything at or beyond it does not fit.
    if (!std::isfinite(r) || r >= 9223372036854775808.0 || r < -9223372036854775808.0)
        throw EConvertError("Invalid floating point operation");
    // Going through 64 bits to unsigned 32 keeps the low 32 bits: 4294967297.0 gives 1, and
    // 2147483648.0 gives -2147483648.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::int64_t>(r)));
}

std::int32_t RoundToInt32(Currency value) {
    // Division truncates toward zero, so q is the integer part and rest carries the fraction with
    // its sign. 35000 gives q 3 with rest 5000; q is odd, so the result is 4. -25000 gives q -2,
    // which is even, so -2 stays. -35000 gives -4.
    std::int64_t q = value.value / 10000;
    const std::int64_t rest = value.value % 10000; // carries the sign of value
    const std::int64_t absRest = rest < 0 ? -rest : rest;
    if (absRest > 5000 || (absRest == 5000 && (q % 2) != 0))
        q += rest < 0 ? -1 : 1;
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(q));
}

bool TryTextToFloat(const std::string& text, double& value) {
    const char* p = text.data();
    const char* end = p + text.size();
    if (p != end && *p == '+')
        ++p;
    // body skips one minus sign only to test the first character; the text handed to from_chars
    // keeps the sign.
    const char* body = p != end && *p == '-' ? p + 1 : p;
    // Only numbers: no "inf", "nan" or hexadecimal forms.
    if (body == end || !(IsDigit(*body) || *body == '.'))
        return false;
    // Out-of-range text such as "1e400" fails through ec, not through the finiteness test.
    const auto r = std::from_chars(p, end, value, std::chars_format::general);
    return r.ec == std::errc() && r.ptr == end && std::isfinite(value);
}

double TextToFloat(const std::string& text) {
    double v = 0;
    if (!TryTextToFloat(text, v))
        throw NotFloat(text);
    return v;
}

std::string CurrencyToText(Currency value) {
    const bool neg = value.value < 0;
    // Work on the magnitude without overflowing at INT64_MIN.
    const std::uint64_t mag =
        neg ? 0 - static_cast<std::uint64_t>(value.value) : static_cast<std::uint64_t>(value.value);
    // Example: -123400 gives "-12" and fraction "3400", cut to "34", so "-12.34". 5 gives "0" and
    // "0005", so "0.0005". 120000 gives "12" with no point.
    std::string s = (neg ? "-" : "") + std::to_string(mag / 10000);
    std::string frac = std::to_string(mag % 10000);
    frac.insert(0, 4 - frac.size(), '0');
    while (!frac.empty() && frac.back() == '0')
        frac.pop_back();
    if (!frac.empty())
        s += "." + frac;
    return s;
}

Currency TextToCurrency(const std::string& text) {
    const char* p = text.data();
    const char* end = p + text.size();
    bool neg = false;
    if (p != end && (*p == '-' || *p == '+'))
        neg = *p++ == '-';
    const char* intStart = p;
    while (p != end && IsDigit(*p))
        ++p;
    const char* intEnd = p;
    const char* fracStart = p;
    const char* fracEnd = p;
    if (p != end && *p == '.') {
        fracStart = ++p;
        while (p != end && IsDigit(*p))
            ++p;
        fracEnd = p;
    }
    // Either side of the point may be empty ("5.", ".5") but not both, so "", "-" and "." fail.
    // Any character left after the digits also fails.
    if (p != end || (intStart == intEnd && fracStart == fracEnd))
        throw NotFloat(text);
    std::uint64_t units = 0;
    // ParseDigits fails when the integer part exceeds an unsigned 64-bit value.
    if (intStart != intEnd && !ParseDigits(intStart, intEnd, units))
        throw NotFloat(text);
    std::uint64_t frac = 0;
    const char* q = fracStart;
    // Takes the first four decimals, padded with zeros, so ".5" gives 5000.
    for (int i = 0; i < 4; ++i)
        frac = frac * 10 + (q != fracEnd ? static_cast<std::uint64_t>(*q++ - '0') : 0);
    // Digits beyond the fourth decimal: round half to even.
    if (q != fracEnd) {
        const bool half = *q == '5';
        // half means a 5 followed only by zeros; above means anything larger. "0.00015" has frac
        // 1, which is odd, so it becomes 2. "0.00005" stays 0. "1.99995" carries frac to 10000,
        // giving 20000.
        const bool above = *q > '5' || (half && std::any_of(q + 1, fracEnd, [](char c) { return c != '0'; }));
        if (above || (half && !above && (frac % 2) != 0))
            ++frac;
    }
    constexpr std::uint64_t kMax = 9223372036854775807ULL;
    // Keeps units * 10000 + frac within INT64_MAX, checking before the multiplication could wrap.
    if (units > kMax / 10000 || units * 10000 > kMax - frac)
        throw NotFloat(text);
    const auto v = static_cast<std::int64_t>(units * 10000 + frac);
    return Currency{neg ? -v : v};
}

std::string DateTimeToSettingText(DateTime value) {
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, ms = 0;
    // The day is the whole part, counted toward zero; the fraction is the time of
    // day also before the epoch day.
    DecodeDate(std::trunc(value), y, mo, d);
    DecodeTime(value, h, mi, s, ms);
    char buf[64];
    // Fields wider than their padding print in full; milliseconds are dropped.
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", y, mo, d, h, mi, s);
    return buf;
}

DateTime TextToDateTime(const std::string& text) {
    // Fields of fixed position: YYYY-MM-DD[ hh:mm[:ss]]
    auto field = [&](std::size_t pos, std::size_t len, int& out) {
        return pos + len <= text.size() && ParseDigits(text.data() + pos, text.data() + pos + len, out);
    };
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    const std::size_t n = text.size();
    // Only the lengths 10, 16 and 19 pass, so each field has exactly its width in digits and
    // "2024-1-05" fails. Hours, minutes and seconds that are absent stay 0.
    bool ok = (n == 10 || n == 16 || n == 19) && field(0, 4, y) && text[4] == '-' && field(5, 2, mo) &&
              text[7] == '-' && field(8, 2, d);
    if (ok && n >= 16)
        ok = text[10] == ' ' && field(11, 2, h) && text[13] == ':' && field(14, 2, mi);
    if (ok && n == 19)
        ok = text[16] == ':' && field(17, 2, s);
    DateTime date = 0;
    // TryEncodeDate decides which year, month and day combinations are accepted; the time fields
    // are range-checked here.
    if (!ok || !TryEncodeDate(y, mo, d, date) || h > 23 || mi > 59 || s > 59)
        throw NotDateTime(text);
    const DateTime time = EncodeTime(h, mi, s, 0);
    // Before the epoch day the time of day still counts forward from midnight.
    return date >= 0 ? date + time : date - time;
}

bool TextStartsTrue(const std::string& text) {
    if (text.empty())
        return false;
    const char c = text[0];
    // Only the first character counts: "yes" and "true" are true, while "1" and "" are false.
    return c == 'T' || c == 'Y' || c == 't' || c == 'y';
}

} // namespace lumen
