#include "engine/legacy_database.h"

namespace lumen {

void ConvertLegacyDatabase(const std::string& folder) {
    // No reader for the old table files yet: the files are left untouched and
    // the program starts on its own database.
    (void)folder;
}

} // namespace lumen
