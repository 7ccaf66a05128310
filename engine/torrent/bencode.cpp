// The lenient bencode decoder for torrent metainfo.
#include "engine/torrent/bencode.h"

#include <algorithm>
#include <cctype>
#include <cstdint>

#include "core/nw_utils.h"

namespace lumen {

namespace {

// True only when exactly one byte arrived, so the end of the stream ends every loop that reads
// through this helper.
bool ReadByte(TStream& stream, char& c) {
    return stream.Read(&c, 1) == 1;
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Forward declarations, because lists and dictionaries read their elements through ReadValueAt,
// which in turn calls back into them.
std::unique_ptr<BencodeValue> ReadValueAt(TStream& stream, int depth);
std::unique_ptr<BencodeList> ReadListAt(TStream& stream, int depth);
std::unique_ptr<TObjectHash> ReadDictionaryAt(TStream& stream, int depth);

// Depth counts open lists and dictionaries: a top-level list is level 1, so 512 nested lists pass
// and the 513th throws before anything below it is read.
void EnterLevel(int depth) {
    if (depth > kMaxBencodeDepth)
        throw EBencodeError("Bencoded data is nested too deeply");
}

// Depth is the level of the enclosing container. Only the container readers add one, so strings
// and integers never count towards the limit.
std::unique_ptr<BencodeValue> ReadValueAt(TStream& stream, int depth) {
    char c = 0;
    if (!ReadByte(stream, c))
        return nullptr;
    // The digit already read is the first digit of the length, so it is passed on rather than
    // pushed back.
    if (IsDigit(c))
        return ReadString(stream, c);
    switch (c) {
    case 'd':
        return ReadDictionaryAt(stream, depth + 1);
    case 'i':
        return ReadInteger(stream);
    case 'l':
        return ReadListAt(stream, depth + 1);
    default:
        return nullptr;
    }
}

std::unique_ptr<BencodeList> ReadListAt(TStream& stream, int depth) {
    EnterLevel(depth);
    auto list = std::make_unique<BencodeList>();
    char c = 0;
    while (ReadByte(stream, c) && c != 'e') {
        // Steps back over the byte just tested for 'e', so that ReadValueAt sees the value's first
        // byte. This needs a stream that can seek.
        stream.Seek(-1, SeekOrigin::Current);
        // A nil value is dropped and the loop goes on at the next byte. For example, "lxi1ee"
        // gives a list holding only the integer 1: the 'x' is consumed and skipped.
        if (auto value = ReadValueAt(stream, depth))
            list->Items.push_back(std::move(value));
    }
    return list;
}

std::unique_ptr<TObjectHash> ReadDictionaryAt(TStream& stream, int depth) {
    EnterLevel(depth);
    auto table = std::make_unique<TObjectHash>();
    char c = 0;
    // The end of the stream keeps what was read; only a key that does not
    // start with a digit makes the whole dictionary unreadable.
    while (ReadByte(stream, c)) {
        if (c == 'e')
            return table;
        if (!IsDigit(c))
            return nullptr;
        const auto key = ReadString(stream, c);
        // Position of the value's first byte, just past the key, kept for the info range below.
        const std::int64_t start = stream.Position();
        auto value = ReadValueAt(stream, depth);
        // An empty key is skipped because Put would throw on it. A repeated key replaces the value
        // stored before it.
        if (value && !key->Text.empty())
            table->Put(key->Text, std::move(value));
        // Length is the count of bytes ReadValueAt consumed. With "4:info" followed by "d1:ai1ee",
        // the range starts at the 'd' and is 8 bytes long. The range is recorded even when the
        // value came back nil.
        if (key->Text == "info") {
            auto infoStart = std::make_unique<TIntString>();
            infoStart->Value = start;
            infoStart->IsInteger = true;
            auto infoLength = std::make_unique<TIntString>();
            infoLength->Value = stream.Position() - start;
            infoLength->IsInteger = true;
            table->Put("_info_start", std::move(infoStart));
            table->Put("_info_length", std::move(infoLength));
        }
    }
    return table;
}

} // namespace

// Starts at level 0, so a container found here becomes level 1.
std::unique_ptr<BencodeValue> ReadValue(TStream& stream) {
    return ReadValueAt(stream, 0);
}

// Digits build the length. The first non-digit, normally ':', ends it and is consumed. For
// example, for "12:", the digits '1' and '2' give 12.
std::unique_ptr<TIntString> ReadString(TStream& stream, char firstDigit) {
    // Unsigned arithmetic wraps instead of overflowing on absurd lengths.
    std::uint64_t length = static_cast<std::uint64_t>(firstDigit - '0');
    char c = 0;
    while (ReadByte(stream, c) && IsDigit(c))
        length = length * 10 + static_cast<std::uint64_t>(c - '0');
    auto result = std::make_unique<TIntString>();
    // Never trust the length for the allocation: read at most what is there.
    const std::int64_t remaining = std::max<std::int64_t>(stream.Remaining(), 0);
    // The smaller of the claimed length and the bytes left. A claim of 1000 with 10 bytes left
    // reads only 10.
    const auto count =
        static_cast<std::size_t>(std::min<std::uint64_t>(length, static_cast<std::uint64_t>(remaining)));
    result->Text.resize(count);
    // Shrinks the string again if Read delivered fewer bytes than asked for.
    result->Text.resize(stream.Read(result->Text.data(), count));
    return result;
}

// For "-42e" the digits give 42, the '-' sets negative, and the 'e' is consumed. An immediate 'e'
// gives 0.
std::unique_ptr<TIntString> ReadInteger(TStream& stream) {
    std::uint64_t value = 0;
    bool negative = false;
    char c = 0;
    while (ReadByte(stream, c)) {
        if (IsDigit(c))
            value = value * 10 + static_cast<std::uint64_t>(c - '0');
        else if (c == '-')
            negative = true;
        else
            break;
    }
    if (negative)
        value = 0 - value;
    auto result = std::make_unique<TIntString>();
    result->Value = static_cast<std::int64_t>(value);
    result->IsInteger = true;
    return result;
}

std::unique_ptr<BencodeList> ReadList(TStream& stream) {
    // The opening byte is already consumed, and this call is the container itself, so it starts at
    // level 1.
    return ReadListAt(stream, 1);
}

std::unique_ptr<TObjectHash> ReadDictionary(TStream& stream) {
    return ReadDictionaryAt(stream, 1);
}

std::string BytesToHex(const std::string& bytes, std::size_t maxLength) {
    // Cuts the bytes to maxLength before converting them, then lower-cases whatever case the
    // byte-pointer overload produced.
    std::string hex = BytesToHex(bytes.data(), std::min(bytes.size(), maxLength));
    std::transform(hex.begin(), hex.end(), hex.begin(),
                   [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
    return hex;
}

} // namespace lumen
