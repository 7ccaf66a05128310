// DateTime: dates and times encoded and decoded, the conversions to and from
// time_t and time points, and the locale's date and time texts.
#include "core/datetime.h"

#include <cmath>

namespace lumen {

namespace {
const int kMonthDays[2][12] = {{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31},
                               {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31}};

// Days from 0001-01-01 to 1899-12-30.
constexpr int kDateDelta = 693594;
// The whole days of 0001-01-01 and 9999-12-31: the dates a DateTime can hold.
constexpr double kFirstDay = 1 - kDateDelta;
constexpr double kLastDay = 2958465;

// The whole day of dt, or false for NaN, infinities and days outside the
// years 1 to 9999 (converting those to an integer would be undefined).
bool WholeDay(DateTime dt, long& day) {
    if (!std::isfinite(dt))
        return false;
    const double d = std::floor(dt);
    if (d < kFirstDay || d > kLastDay)
        return false;
    day = static_cast<long>(d);
    return true;
}
} // namespace

bool IsLeapYear(int year) { return (year % 4 == 0) && ((year % 100 != 0) || (year % 400 == 0)); }

int DaysInMonth(int year, int month) { return kMonthDays[IsLeapYear(year) ? 1 : 0][month - 1]; }

bool TryEncodeDate(int year, int month, int day, DateTime& out) {
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month))
        return false;
    int d = day;
    for (int m = 1; m < month; ++m)
        d += DaysInMonth(year, m);
    const int y = year - 1;
    d += y * 365 + y / 4 - y / 100 + y / 400;
    out = static_cast<double>(d - kDateDelta);
    return true;
}

DateTime EncodeDate(int year, int month, int day) {
    DateTime dt = 0;
    if (!TryEncodeDate(year, month, day, dt))
        throw EConvertError("Invalid argument to date encode");
    return dt;
}

DateTime EncodeTime(int hour, int min, int sec, int msec) {
    if (hour < 0 || hour > 23 || min < 0 || min > 59 || sec < 0 || sec > 59 || msec < 0 || msec > 999)
        throw EConvertError("Invalid argument to time encode");
    return (hour * 3600000.0 + min * 60000.0 + sec * 1000.0 + msec) / kMSecsPerDay;
}

void DecodeDate(DateTime dt, int& year, int& month, int& day) {
    long whole = 0;
    if (!WholeDay(dt, whole)) {
        year = month = day = 0;
        return;
    }
    // Whole days since 0001-01-01, minus one.
    long t = whole + kDateDelta - 1;
    const long d400 = 146097, d100 = 36524, d4 = 1461;
    long y = 1;
    y += 400 * (t / d400);
    t %= d400;
    long i = t / d100;
    long dd = t % d100;
    if (i == 4) {
        --i;
        dd += d100;
    }
    y += i * 100;
    i = dd / d4;
    dd %= d4;
    y += i * 4;
    i = dd / 365;
    dd %= 365;
    if (i == 4) {
        --i;
        dd += 365;
    }
    y += i;
    year = static_cast<int>(y);
    int m = 1;
    while (dd >= DaysInMonth(year, m)) {
        dd -= DaysInMonth(year, m);
        ++m;
    }
    month = m;
    day = static_cast<int>(dd) + 1;
}

void DecodeTime(DateTime dt, int& hour, int& min, int& sec, int& msec) {
    if (!std::isfinite(dt)) {
        hour = min = sec = msec = 0;
        return;
    }
    double frac = std::fabs(dt - std::trunc(dt));
    auto ms = static_cast<long long>(std::llround(frac * kMSecsPerDay));
    if (ms >= 86400000LL)
        ms = 86399999LL;
    hour = static_cast<int>(ms / 3600000);
    ms %= 3600000;
    min = static_cast<int>(ms / 60000);
    ms %= 60000;
    sec = static_cast<int>(ms / 1000);
    msec = static_cast<int>(ms % 1000);
}

int DayOfWeek(DateTime dt) {
    long d = 0;
    if (!WholeDay(dt, d))
        return 0;
    // 1899-12-30 was a Saturday (7).
    long w = ((d + 6) % 7 + 7) % 7; // 0 = Sunday
    return static_cast<int>(w) + 1;
}

DateTime DateTimeFromTimeT(std::time_t t) {
    std::tm tm{};
    DateTime d = 0;
    // A moment whose local date lies outside the years 1 to 9999 has no DateTime.
    if (!localtime_r(&t, &tm) || !TryEncodeDate(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, d))
        return 0;
    return d + (tm.tm_hour * 3600.0 + tm.tm_min * 60.0 + tm.tm_sec) / kSecsPerDay;
}

DateTime DateTimeFromTimePoint(std::chrono::system_clock::time_point tp) {
    using namespace std::chrono;
    const auto ms = duration_cast<milliseconds>(tp.time_since_epoch()).count();
    std::time_t secs = static_cast<std::time_t>(ms / 1000);
    long long rem = ms % 1000;
    if (rem < 0) {
        rem += 1000;
        --secs;
    }
    return DateTimeFromTimeT(secs) + static_cast<double>(rem) / kMSecsPerDay;
}

std::tm LocalTmFromDateTime(DateTime dt) {
    // A value that holds no date reads as 0, the first day (never a tm with
    // fields out of range, which formatting would index tables with).
    long whole = 0;
    if (!WholeDay(dt, whole))
        dt = 0;
    int y, mo, d, h, mi, s, ms;
    DecodeDate(dt, y, mo, d);
    DecodeTime(dt, h, mi, s, ms);
    std::tm tm {};
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = s;
    tm.tm_isdst = -1;
    tm.tm_wday = DayOfWeek(dt) - 1;
    return tm;
}

std::time_t TimeTFromDateTime(DateTime dt) {
    std::tm tm = LocalTmFromDateTime(dt);
    return std::mktime(&tm);
}

namespace {
std::string Strftime(const char* fmt, DateTime dt) {
    std::tm tm = LocalTmFromDateTime(dt);
    char buf[128];
    const std::size_t n = std::strftime(buf, sizeof buf, fmt, &tm);
    return std::string(buf, n);
}
} // namespace

std::string FormatShortDate(DateTime dt) { return Strftime("%x", dt); }
std::string FormatLongTime(DateTime dt) { return Strftime("%X", dt); }

} // namespace lumen
