/*
 * Finds a flood report's item among a watcher's items by an exact key match, scanning in order.
 */
#include "engine/flood_review.h"

namespace lumen {

const TRSSItem* FindItemByKey(const TRSSItemList& items, const std::string& key) {
    for (const TRSSItem& item : items)
        if (item.ItemKey() == key)
            return &item;
    return nullptr;
}

} // namespace lumen
