#pragma once
// Builds ID3 tags byte by byte for tests, independent of the code under test,
// so that fixtures can also be broken on purpose.
#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <string>

namespace lumen::test {

inline std::string Bytes(std::initializer_list<int> values) {
    std::string s;
    for (int v : values)
        s.push_back(static_cast<char>(v));
    return s;
}

inline std::string Syncsafe4(std::uint32_t v) {
    std::string s(4, '\0');
    for (int i = 3; i >= 0; --i) {
        s[static_cast<std::size_t>(i)] = static_cast<char>(v & 0x7F);
        v >>= 7;
    }
    return s;
}

inline std::string BigEndian4(std::uint32_t v) {
    return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
            static_cast<char>(v)};
}

// A frame: ID, size (syncsafe for version 4, plain otherwise) of added + data,
// the two flag bytes, the added header bytes, the data.
inline std::string ID3Frame(const std::string& id, const std::string& data, int version = 3,
                            std::uint8_t status = 0, std::uint8_t format = 0, const std::string& added = {}) {
    const auto size = static_cast<std::uint32_t>(added.size() + data.size());
    return id + (version >= 4 ? Syncsafe4(size) : BigEndian4(size)) + static_cast<char>(status) +
           static_cast<char>(format) + added + data;
}

// A text frame with encoding 0 and the given bytes.
inline std::string ID3TextFrame(const std::string& id, const std::string& latin1, int version = 3) {
    return ID3Frame(id, std::string(1, '\0') + latin1, version);
}

// A header with an explicit size field, followed by body.
inline std::string ID3TagWithSize(const std::string& body, std::uint32_t sizeField, int version = 3,
                                  std::uint8_t flags = 0) {
    return std::string("ID3") + static_cast<char>(version) + '\0' + static_cast<char>(flags) +
           Syncsafe4(sizeField) + body;
}

// A tag holding body and padding zero bytes, its size field counting both.
inline std::string ID3Tag(const std::string& body, int version = 3, std::size_t padding = 0,
                          std::uint8_t flags = 0) {
    const std::string all = body + std::string(padding, '\0');
    return ID3TagWithSize(all, static_cast<std::uint32_t>(all.size()), version, flags);
}

// Bytes that look like MPEG audio frames and differ at every position, so
// that a shifted or cut copy never compares equal.
inline std::string FakeAudio(std::size_t size, std::uint32_t seed = 1) {
    std::string s(size, '\0');
    std::uint32_t x = seed * 2654435761u + 12345u;
    for (std::size_t i = 0; i < size; ++i) {
        x = x * 1664525u + 1013904223u;
        s[i] = static_cast<char>(x >> 24);
        if (i % 417 == 0)
            s[i] = '\xFF';
    }
    return s;
}

// An ID3v1.1 record.
inline std::string ID3v1Record(const std::string& title, const std::string& artist, const std::string& album,
                               const std::string& year, const std::string& comment, std::uint8_t track,
                               std::uint8_t genre) {
    std::string r(128, '\0');
    r.replace(0, 3, "TAG");
    auto put = [&r](std::size_t at, std::size_t width, const std::string& t) {
        r.replace(at, std::min(width, t.size()), t.substr(0, width));
    };
    put(3, 30, title);
    put(33, 30, artist);
    put(63, 30, album);
    put(93, 4, year);
    put(97, 28, comment);
    r[126] = static_cast<char>(track);
    r[127] = static_cast<char>(genre);
    return r;
}

} // namespace lumen::test
