#pragma once
// Conversion of an earlier version's database ("Feeds.FSD" and its sibling
// table files in the data folder) into "Lumenvale.db".
#include <string>

namespace lumen {

// folder: the data folder with its trailing '/'. Called by TData at creation
// when folder holds "Feeds.FSD", before the database is opened.
void ConvertLegacyDatabase(const std::string& folder);

} // namespace lumen
