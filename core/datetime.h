#pragma once
// DateTime: days since 1899-12-30 as a double, the local time of day as the
// fraction. This is the form stored in the database and shown by the trees.
#include <chrono>
#include <cstdint>
#include <ctime>
#include <stdexcept>
#include <string>

namespace lumen {

using DateTime = double;

class EConvertError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

constexpr double kMSecsPerDay = 86400000.0;
constexpr double kSecsPerDay = 86400.0;
// Day number of 1970-01-01.
constexpr double kUnixDateDelta = 25569.0;

// Calendar arithmetic (no time zone involved).
bool TryEncodeDate(int year, int month, int day, DateTime& out);
DateTime EncodeDate(int year, int month, int day);            // EConvertError "Invalid argument to date encode"
DateTime EncodeTime(int hour, int min, int sec, int msec);    // EConvertError "Invalid argument to time encode"
// Values that hold no date of the years 1 to 9999 (NaN, infinities, +-1e30)
// decode as 0 (year, month and day 0; day of week 0; a time of 0:00).
void DecodeDate(DateTime dt, int& year, int& month, int& day);
void DecodeTime(DateTime dt, int& hour, int& min, int& sec, int& msec);
int DayOfWeek(DateTime dt); // 1 = Sunday .. 7 = Saturday
bool IsLeapYear(int year);
int DaysInMonth(int year, int month);

// Conversions with the system's local time rules for that date. A moment
// whose local date lies outside the years 1 to 9999 gives 0.
DateTime DateTimeFromTimeT(std::time_t t);
DateTime DateTimeFromTimePoint(std::chrono::system_clock::time_point tp);
std::time_t TimeTFromDateTime(DateTime dt);
// Broken-down local time of a DateTime (tm_isdst = -1, so mktime decides).
std::tm LocalTmFromDateTime(DateTime dt);

// Formats for display and logs: "YYYY-MM-DD" style is not used here; these follow
// the user's locale (strftime %x and %X).
std::string FormatShortDate(DateTime dt);
std::string FormatLongTime(DateTime dt);

} // namespace lumen
