#pragma once
// Building translation stores by hand in tests.
#include <string>
#include <vector>

#include "core/babel_store.h"

namespace lumen::test {

// A list translation: item 0 the source lines, item i+1 language i's.
inline TNWListTranslation ListTranslation(std::vector<std::vector<std::string>> items) {
    TNWListTranslation list;
    for (auto& lines : items)
        list.Items.emplace_back(std::move(lines), true);
    return list;
}

} // namespace lumen::test
