#pragma once
// The number of descriptors the process may hold open.
#include <cstdint>

namespace lumen {

// Raises the soft limit of open descriptors to the hard limit, so that a
// burst of connections or files cannot starve the program (Qt, GLib and the
// pools open descriptors at any time). Nothing here uses select(), which could
// not take descriptors above 1024. Returns the soft limit in force afterwards.
std::uint64_t RaiseOpenFileLimit();

} // namespace lumen
