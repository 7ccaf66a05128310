#pragma once
// Text forms of setting values, shared by the typed settings' conversions and
// the XML settings store. They never depend on the locale: a point is the
// decimal separator and dates read "YYYY-MM-DD hh:mm:ss".
#include <cstdint>
#include <string>

#include "core/datetime.h"

namespace lumen {

// A fixed-point amount: a 64-bit count of ten-thousandths.
struct Currency {
    std::int64_t value = 0;
    static Currency FromUnits(std::int64_t units) { return Currency{units * 10000}; }
    double ToDouble() const { return static_cast<double>(value) / 10000.0; }
    friend bool operator==(Currency a, Currency b) { return a.value == b.value; }
};

// Decimal with "-" for negatives; leading '+' accepted. EConvertError
// "'<text>' is not a valid integer value" for other text or a value outside 32 bits.
std::int32_t TextToInt32(const std::string& text);
// Decimal 64-bit integer; false for any other text.
bool TryTextToInt64(const std::string& text, std::int64_t& value);

// The nearest integer, halves to the even neighbour, then its low 32 bits.
// EConvertError "Invalid floating point operation" for NaN, infinities and values
// beyond 64 bits.
std::int32_t RoundToInt32(double value);
std::int32_t RoundToInt32(Currency value);

// Floats are written with FloatToText (core/nw_utils.h): the general format with
// 15 significant digits ("0.5", "1E20").
// EConvertError "'<text>' is not a valid floating point value".
double TextToFloat(const std::string& text);
bool TryTextToFloat(const std::string& text, double& value);

// At most four decimals, no trailing zeros ("12.5", "-3", "0.0001").
std::string CurrencyToText(Currency value);
// Digits with an optional point and decimals (rounded half to even to four);
// EConvertError "'<text>' is not a valid floating point value".
Currency TextToCurrency(const std::string& text);

// "YYYY-MM-DD hh:mm:ss".
std::string DateTimeToSettingText(DateTime value);
// "YYYY-MM-DD" with an optional " hh:mm" or " hh:mm:ss"; EConvertError
// "'<text>' is not a valid date and time".
DateTime TextToDateTime(const std::string& text);

// The first character is 'T', 'Y', 't' or 'y'.
bool TextStartsTrue(const std::string& text);

} // namespace lumen
