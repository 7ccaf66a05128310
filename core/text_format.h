#pragma once
// Display formats with the markers "%d" (a number), "%s" (a text) and "%%" (a
// percent sign), filled in order. Translated formats come from outside
// (translation files), so they never reach printf: a wrong or missing marker
// there would read arguments that were never passed. A translation whose
// markers differ from its English source's is not used; the source is.
//
//   FormatText(CheckedFormat(texts.GetText(1), kSource[1]), {downloading, waiting});
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace lumen {

using FormatArg = std::variant<std::int64_t, std::string>;

// Replaces the markers in order: "%d" and "%s" take the next argument (a
// number shows as decimal digits, a text as is, whatever the marker), "%%"
// gives '%'. A marker with no argument left stays as written; arguments left
// over are dropped; a '%' before any other character stays as it is.
std::string FormatText(std::string_view format, const std::vector<FormatArg>& args);
std::string FormatText(std::string_view format, std::initializer_list<FormatArg> args);

// The markers of a format in order, one letter each ("%d of %s" gives "ds");
// "%%" counts as '%'.
std::string FormatMarkers(std::string_view format);

// translated when its markers are those of source, else source.
const std::string& CheckedFormat(const std::string& translated, const std::string& source);

} // namespace lumen
