#pragma once
// Addresses handed over by a second start: it writes each into a numbered
// "*.sub" file in the data folder (WriteExternalSubscriptions, start-up), and
// the first instance's pick-up timer reads them back (TakeExternalSubscriptions).
#include <string>
#include <vector>

namespace lumen {

// Reads and deletes the data folder's "*.sub" files: regular, not hidden, in
// the order of the number in their name (other names after, by name). Each
// address is trimmed of blanks and control characters. A file that cannot be
// read or deleted stays for the next call; an empty file younger than 5
// seconds is left alone (its writer may not have written it yet).
std::vector<std::string> TakeExternalSubscriptions(const std::string& dataFolder);

} // namespace lumen
