#pragma once
// Bencode decoder for torrent metainfo. It is lenient the way torrent files in
// the wild need: each function reads from the stream's current position, takes
// what it can and returns nil (an empty pointer) only where noted.
#include <cstddef>
#include <memory>
#include <stdexcept>
#include <string>

#include "core/stream.h"
#include "engine/torrent/object_hash.h"

namespace lumen {

// Raised for nesting deeper than kMaxBencodeDepth lists and dictionaries, so a
// hostile file cannot exhaust the stack.
class EBencodeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

constexpr int kMaxBencodeDepth = 512;

// Any value; nil at the end of the stream or at a byte that starts no value.
std::unique_ptr<BencodeValue> ReadValue(TStream& stream);
// A string whose first length digit was already read. The byte after the
// length is consumed whatever it is; a string cut short by the end of the
// stream keeps the bytes that were there.
std::unique_ptr<TIntString> ReadString(TStream& stream, char firstDigit);
// After the "i": digits make the number, a '-' anywhere negates it, the first
// other byte is consumed.
std::unique_ptr<TIntString> ReadInteger(TStream& stream);
// After the "l": values up to an "e" or the end of the stream.
std::unique_ptr<BencodeList> ReadList(TStream& stream);
// After the "d": key/value pairs up to an "e" or the end of the stream; nil
// when a key does not start with a digit. The key "info" also records
// "_info_start" and "_info_length", the stream range of its encoded value.
std::unique_ptr<TObjectHash> ReadDictionary(TStream& stream);

// Lower-case hexadecimal of at most maxLength bytes of bytes.
std::string BytesToHex(const std::string& bytes, std::size_t maxLength);

} // namespace lumen
