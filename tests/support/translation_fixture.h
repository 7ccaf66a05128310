#pragma once
// Building translation stores by hand in tests.
#include <functional>
#include <string>
#include <vector>

#include "core/babel_server.h"
#include "core/babel_store.h"
#include "core/stream.h"

namespace lumen::test {

// A list translation: item 0 the source lines, item i+1 language i's.
inline TNWListTranslation ListTranslation(std::vector<std::vector<std::string>> items) {
    TNWListTranslation list;
    for (auto& lines : items)
        list.Items.emplace_back(std::move(lines), true);
    return list;
}

// The bytes of a translation file in English (0x0409) and Swedish (0x041D), as
// our writer stores it; fill adds the forms' entries.
inline std::string EnglishSwedishFile(const std::function<void(TNWFormTranslations&)>& fill,
                                      bool encrypt = false) {
    TNWBabelServer server;
    server.Languages().Add(0x0409);
    server.Languages().Add(0x041D);
    fill(server.Forms());
    server.SetEncryptFile(encrypt);
    TMemoryStream out;
    server.SaveToStream(out);
    return out.AsString();
}

} // namespace lumen::test
