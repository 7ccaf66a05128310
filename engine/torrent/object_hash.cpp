// The string-keyed table that holds a decoded bencode dictionary.
#include "engine/torrent/object_hash.h"

namespace lumen {

namespace {
// Every member checks the key first, so an empty key throws before any lookup or store.
void CheckKey(const std::string& key) {
    if (key.empty())
        throw EHashInvalidKeyError("Key cannot be an empty string");
}
} // namespace

bool TObjectHash::Exists(const std::string& key) const {
    CheckKey(key);
    return m_items.find(key) != m_items.end();
}

void TObjectHash::Put(const std::string& key, std::unique_ptr<BencodeValue> value) {
    CheckKey(key);
    // Inserts the key, or replaces the value it held; the replaced unique_ptr frees the old value.
    m_items[key] = std::move(value);
}

BencodeValue& TObjectHash::Get(const std::string& key) const {
    CheckKey(key);
    const auto it = m_items.find(key);
    // A key stored with a nil value makes Exists true but Get throw, as if the key were missing.
    if (it == m_items.end() || !it->second)
        throw EHashFindError("Key \"" + key + "\" not found");
    return *it->second;
}

} // namespace lumen
