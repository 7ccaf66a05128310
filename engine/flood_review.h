#pragma once
// What the flood review needs of the engine: the items a flood report names,
// looked up in the watcher's published items.
#include <string>

#include "engine/rss.h"

namespace lumen {

// The first item, in document order, whose item key equals key exactly;
// nullptr when there is none.
const TRSSItem* FindItemByKey(const TRSSItemList& items, const std::string& key);

} // namespace lumen
