// Display formats with "%d", "%s" and "%%" markers filled in order, a
// translation checked against its source.
#include "core/text_format.h"

namespace lumen {

namespace {

bool IsMarker(char c) {
    return c == 'd' || c == 's' || c == '%';
}

std::string ArgText(const FormatArg& arg) {
    if (const auto* number = std::get_if<std::int64_t>(&arg))
        return std::to_string(*number);
    return std::get<std::string>(arg);
}

} // namespace

std::string FormatText(std::string_view format, const std::vector<FormatArg>& args) {
    std::string out;
    out.reserve(format.size() + 16);
    std::size_t next = 0;
    for (std::size_t i = 0; i < format.size(); ++i) {
        const char c = format[i];
        // A '%' that ends the format or comes before a non-marker is copied as is, so "50%x" stays
        // "50%x".
        if (c != '%' || i + 1 >= format.size() || !IsMarker(format[i + 1])) {
            out += c;
            continue;
        }
        const char marker = format[++i];
        if (marker == '%')
            out += '%';
        else if (next < args.size())
            out += ArgText(args[next++]);
        else
            (out += '%') += marker;
    }
    return out;
}

std::string FormatText(std::string_view format, std::initializer_list<FormatArg> args) {
    return FormatText(format, std::vector<FormatArg>(args));
}

std::string FormatMarkers(std::string_view format) {
    std::string markers;
    // Stepping past the marker letter makes "%%d" yield only "%", the same way FormatText reads
    // it.
    for (std::size_t i = 0; i + 1 < format.size(); ++i) {
        if (format[i] == '%' && IsMarker(format[i + 1]))
            markers += format[++i];
    }
    return markers;
}

const std::string& CheckedFormat(const std::string& translated, const std::string& source) {
    // Order counts too: "%s %d" against "%d %s" falls back to source. The result refers to one of
    // the arguments, so both must outlive it.
    return FormatMarkers(translated) == FormatMarkers(source) ? translated : source;
}

} // namespace lumen
