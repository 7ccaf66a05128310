#pragma once
// The favorites file of the podcast client Juice: pairs of lines, a title line
// "# Title" and then the feed's address.
#include <string>
#include <string_view>

#include "engine/import/new_feed.h"

namespace lumen {

// The feeds of a favorites text, in file order; empty when it is invalid: an
// odd number of lines (after dropping one final empty line), a title line that
// is empty or does not begin with "#", or no lines at all. Lines end with
// CR LF, LF or CR. A title is its line from the third character on.
TNewFeedList ParseJuiceFavorites(std::string_view text);
// The same for a file; empty when it cannot be read.
TNewFeedList LoadJuiceFavorites(const std::string& fileName);

} // namespace lumen
