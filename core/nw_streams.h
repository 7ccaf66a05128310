#pragma once
// The building blocks of every private binary format: little-endian numbers,
// one-byte Booleans and characters, 10-byte extended floats, zero-terminated
// strings, length-prefixed memory blocks and the "S_V_S_" version tag.
#include <cstdint>
#include <memory>
#include <string>

#include "core/stream.h"

namespace lumen {

void StreamWriteInteger(TStream& s, std::int32_t value);
std::int32_t StreamReadInteger(TStream& s);
void StreamWriteSmallInt(TStream& s, std::int16_t value);
std::int16_t StreamReadSmallInt(TStream& s);
void StreamWriteInt64(TStream& s, std::int64_t value);
std::int64_t StreamReadInt64(TStream& s);
// Also serves to write a byte value.
void StreamWriteBoolean(TStream& s, bool value);
void StreamWriteByte(TStream& s, std::uint8_t value);
bool StreamReadBoolean(TStream& s);
std::uint8_t StreamReadByte(TStream& s);
char StreamReadChar(TStream& s);
// 80-bit extended precision: 64-bit significand with explicit integer bit,
// then 15-bit exponent (bias 16383) and the sign.
void StreamWriteExtended(TStream& s, long double value);
long double StreamReadExtended(TStream& s);
// The text's bytes and one zero byte. Reading stops at a zero byte or the end.
void StreamWriteString(TStream& s, const std::string& text);
std::string StreamReadString(TStream& s);
// A 32-bit size, then the content of mem from its start.
void StreamWriteMemoryStream(TStream& s, TMemoryStream& mem);
// Reads a block; the result is at position 0. Fewer than 4 bytes left gives an
// empty stream; a size beyond what remains raises EReadError before allocating.
std::unique_ptr<TMemoryStream> StreamReadMemoryStream(TStream& s);
// "S_V_S_" + version, as a String.
void StreamWriteVersion(TStream& s, const std::string& version);
// The version text, or "0" with the position restored when there is no tag.
std::string StreamReadVersion(TStream& s);

// The 10-byte image of an extended value, and back.
void EncodeExtended(long double value, std::uint8_t out[10]);
long double DecodeExtended(const std::uint8_t in[10]);

// A stream with the two basic operations, owning the stream when asked to.
class TNWStreamer {
public:
    TNWStreamer(TStream* stream, bool ownsStream) : m_stream(stream), m_ownsStream(ownsStream) {}
    ~TNWStreamer() {
        if (m_ownsStream)
            delete m_stream;
    }
    TNWStreamer(const TNWStreamer&) = delete;
    TNWStreamer& operator=(const TNWStreamer&) = delete;

    std::int32_t ReadInteger() { return StreamReadInteger(*m_stream); }
    void WriteInteger(std::int32_t v) { StreamWriteInteger(*m_stream, v); }
    std::uint8_t ReadByte() { return StreamReadByte(*m_stream); }
    void WriteByte(std::uint8_t v) { StreamWriteByte(*m_stream, v); }
    TStream& Stream() { return *m_stream; }

private:
    TStream* m_stream;
    bool m_ownsStream;
};

} // namespace lumen
