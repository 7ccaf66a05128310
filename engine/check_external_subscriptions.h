#pragma once
// Addresses handed over by a second start: it writes each into a numbered
// "*.sub" file in the data folder (WriteHandOffFile), and the first instance's
// pick-up timer offers them one by one (NextExternalSubscription, RemoveExternalSubscription).
#include <chrono>
#include <cstdint>
#include <optional>
#include <set>
#include <string>

namespace lumen {

// An empty hand-off file younger than this may still be written by its second start.
constexpr std::chrono::seconds kFreshHandOffFile{5};

// Creates folder + n + ".sub" holding url and CR LF, for the first n from
// first upwards whose file does not exist yet (it is never replaced, so two
// second starts at the same moment keep both addresses). Returns n. Throws
// TNWException when the file cannot be written.
std::int64_t WriteHandOffFile(const std::string& folder, std::int64_t first, const std::string& url);

// One waiting hand-off: its file and the address it holds.
struct ExternalSubscription {
    std::string file;
    std::string address;
};

// The first waiting "*.sub" file of the data folder (regular, not hidden, in
// the order of the number in its name, other names after, by name) with its
// address, trimmed of blanks and control characters; nullopt when none waits.
// Files named in passOver are skipped. The file stays until its address is
// offered (RemoveExternalSubscription), so a shutdown meanwhile keeps the
// addresses not offered yet for the next start. A file without an address
// is deleted on the way; one that cannot be read is skipped; an empty file
// younger than 5 seconds is left alone (its writer may not have written it yet).
std::optional<ExternalSubscription> NextExternalSubscription(const std::string& dataFolder,
                                                             const std::set<std::string>& passOver = {});

// Deletes the file of an address as it is offered; false when it stays.
bool RemoveExternalSubscription(const ExternalSubscription& handOff);

} // namespace lumen
