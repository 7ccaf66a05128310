// A window's placement records per screen size, read from and written to a
// Binary setting's bytes.
#include "core/form_state.h"

#include "core/nw_streams.h"

namespace lumen {

std::vector<FormStateRecord> ReadFormStates(const std::string& bytes) {
    std::vector<FormStateRecord> out;
    TMemoryStream s(bytes);
    // The count is whole records only, because integer division drops a trailing partial one: 60
    // bytes give 2 records of 25, and the last 10 bytes are never read. Each record is six 32-bit
    // integers and one byte, read in the order of the layout.
    for (std::size_t n = bytes.size() / kFormStateRecordSize; n > 0; --n) {
        FormStateRecord r;
        r.screenWidth = StreamReadInteger(s);
        r.screenHeight = StreamReadInteger(s);
        r.left = StreamReadInteger(s);
        r.top = StreamReadInteger(s);
        r.right = StreamReadInteger(s);
        r.bottom = StreamReadInteger(s);
        r.maximized = StreamReadByte(s) != 0;
        out.push_back(r);
    }
    return out;
}

// The first record of that size is returned; ReplaceFormState keeps at most one per size.
std::optional<FormStateRecord> FindFormState(const std::string& bytes, std::int32_t screenWidth,
                                             std::int32_t screenHeight) {
    for (const FormStateRecord& r : ReadFormStates(bytes)) {
        if (r.screenWidth == screenWidth && r.screenHeight == screenHeight)
            return r;
    }
    return std::nullopt;
}

// Only the right and bottom edges are checked, and the width and height are kept. For example,
// with a screen width of 1920, left 1800 and right 2100, overRight is 180, so left becomes 1620
// and right 1920.
FormStateRecord FitToScreen(FormStateRecord r) {
    // 64-bit differences: stored numbers may be anything.
    const std::int64_t overRight = std::int64_t{r.right} - r.screenWidth;
    if (overRight > 0) {
        r.left = static_cast<std::int32_t>(r.left - overRight);
        r.right = r.screenWidth;
    }
    const std::int64_t overBottom = std::int64_t{r.bottom} - r.screenHeight;
    if (overBottom > 0) {
        r.top = static_cast<std::int32_t>(r.top - overBottom);
        r.bottom = r.screenHeight;
    }
    return r;
}

std::string EncodeFormState(const FormStateRecord& r) {
    TMemoryStream s;
    // The write order must match the read order in ReadFormStates: six integers, then the
    // maximized byte.
    for (std::int32_t v : {r.screenWidth, r.screenHeight, r.left, r.top, r.right, r.bottom})
        StreamWriteInteger(s, v);
    StreamWriteByte(s, r.maximized ? 1 : 0);
    return s.AsString();
}

// Every record of the same screen size is dropped, duplicates included, and record is appended, so
// the newest comes last.
std::string ReplaceFormState(const std::string& bytes, const FormStateRecord& record) {
    std::string out;
    for (const FormStateRecord& r : ReadFormStates(bytes)) {
        if (r.screenWidth != record.screenWidth || r.screenHeight != record.screenHeight)
            out += EncodeFormState(r);
    }
    out += EncodeFormState(record);
    return out;
}

} // namespace lumen
