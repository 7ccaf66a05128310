#pragma once
// Addresses handed over by a second start: it writes each into a numbered
// "*.sub" file in the data folder (WriteHandOffFile), and the first instance's
// pick-up timer reads them back (TakeExternalSubscriptions).
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace lumen {

// An empty hand-off file younger than this may still be written by its second start.
constexpr std::chrono::seconds kFreshHandOffFile{5};

// Creates folder + n + ".sub" holding url and CR LF, for the first n from
// first upwards whose file does not exist yet (it is never replaced, so two
// second starts at the same moment keep both addresses). Returns n. Throws
// TNWException when the file cannot be written.
std::int64_t WriteHandOffFile(const std::string& folder, std::int64_t first, const std::string& url);

// Reads and deletes the data folder's "*.sub" files: regular, not hidden, in
// the order of the number in their name (other names after, by name). Each
// address is trimmed of blanks and control characters. A file that cannot be
// read or deleted stays for the next call; an empty file younger than 5
// seconds is left alone (its writer may not have written it yet).
std::vector<std::string> TakeExternalSubscriptions(const std::string& dataFolder);

} // namespace lumen
