#pragma once
// Dates as feeds write them ("Tue, 01 Apr 2008 10:00:00 +0200"): libcurl's
// date parser, plus the few forms it misses that feeds commonly use (full and
// four-letter month names, offsets written with a colon).
#include <ctime>
#include <string>
#include <string_view>

#include "core/datetime.h"

namespace lumen {

// The moment the text names, as UTC seconds. Optional weekday, one- or two-digit
// day, two- or four-digit year, optional seconds, numeric offset or zone name
// (none means UTC). GMT, UT or UTC followed by an offset ("GMT+2", "UTC+02:00")
// means that offset; any other zone name followed by an offset is refused.
// False when the text cannot be read as a date.
bool ParseRFC822Date(const std::string& text, std::time_t& utc);

// The same moment as a local DateTime, by the system's rules for that date
// (summer time included). 0 for an empty or unreadable text.
DateTime RFC822DateToLocal(std::string_view text);

} // namespace lumen
