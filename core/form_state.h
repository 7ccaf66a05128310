#pragma once
// A window's placement per screen size, as kept in a Binary setting: records of
// 25 bytes back to back, no header. Each record: screen width and height, then
// the left, top, right and bottom of the window's normal (restored) rectangle
// (little-endian 32-bit signed; right is left + width, bottom top + height),
// then one byte, not 0 when the window was maximized. There is at most one
// record per screen size and the one saved last comes last. A trailing partial
// record is ignored when reading and dropped when writing.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace lumen {

struct FormStateRecord {
    std::int32_t screenWidth = 0;
    std::int32_t screenHeight = 0;
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;  // left + width
    std::int32_t bottom = 0; // top + height
    bool maximized = false;

    std::int32_t Width() const { return right - left; }
    std::int32_t Height() const { return bottom - top; }
    bool operator==(const FormStateRecord&) const = default;
};

constexpr std::size_t kFormStateRecordSize = 25;

// Every whole record, in order.
std::vector<FormStateRecord> ReadFormStates(const std::string& bytes);
// The record for this screen size, if there is one.
std::optional<FormStateRecord> FindFormState(const std::string& bytes, std::int32_t screenWidth,
                                             std::int32_t screenHeight);
// The record's rectangle moved left (up) so that its right (bottom) does not
// pass the screen's width (height); a rectangle that fits stays as it is.
FormStateRecord FitToScreen(FormStateRecord record);
// The bytes with the record of the same screen size dropped and record
// appended last; the other records keep their order.
std::string ReplaceFormState(const std::string& bytes, const FormStateRecord& record);

std::string EncodeFormState(const FormStateRecord& record);

} // namespace lumen
