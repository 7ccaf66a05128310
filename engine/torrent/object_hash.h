#pragma once
// Decoded bencode values and the string-keyed table that holds a dictionary.
// Lookups are exact and case-sensitive; the table owns its values.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

namespace lumen {

// Base of every decoded value: a scalar, a list or a dictionary.
class BencodeValue {
public:
    virtual ~BencodeValue() = default;
};

// One decoded scalar: the bytes of a string, or the number of an integer.
class TIntString : public BencodeValue {
public:
    std::string Text;
    std::int64_t Value = 0;
    bool IsInteger = false;
};

// A decoded list; owns its elements.
class BencodeList : public BencodeValue {
public:
    std::vector<std::unique_ptr<BencodeValue>> Items;
};

class EHashError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
// "Key "<key>" not found"
class EHashFindError : public EHashError {
public:
    using EHashError::EHashError;
};
// "Key cannot be an empty string"
class EHashInvalidKeyError : public EHashError {
public:
    using EHashError::EHashError;
};

// A decoded dictionary.
class TObjectHash : public BencodeValue {
public:
    // EHashInvalidKeyError for an empty key.
    bool Exists(const std::string& key) const;
    // Stores value under key, freeing a value the key held before.
    void Put(const std::string& key, std::unique_ptr<BencodeValue> value);
    // EHashFindError when the key is missing.
    BencodeValue& Get(const std::string& key) const;
    void Clear() { m_items.clear(); }
    std::size_t Count() const { return m_items.size(); }

private:
    std::unordered_map<std::string, std::unique_ptr<BencodeValue>> m_items;
};

} // namespace lumen
