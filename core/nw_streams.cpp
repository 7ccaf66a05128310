// The little-endian building blocks of the binary formats: numbers, Booleans,
// extended floats, strings, memory blocks and the version tag.
#include "core/nw_streams.h"

#include <cmath>
#include <cstring>

namespace lumen {

namespace {
// Casts to the unsigned type so the shifts are well defined, then emits the low byte first.
// Example: the int32 -2 is written as FE FF FF FF, and 0x12345678 as 78 56 34 12.
template <typename T> void WriteLE(TStream& s, T value) {
    using U = std::make_unsigned_t<T>;
    U u = static_cast<U>(value);
    std::uint8_t b[sizeof(T)];
    for (std::size_t i = 0; i < sizeof(T); ++i)
        b[i] = static_cast<std::uint8_t>(u >> (8 * i));
    s.WriteBuffer(b, sizeof b);
}

// Rebuilds the value from sizeof(T) bytes, low byte first, then casts back to the signed type.
template <typename T> T ReadLE(TStream& s) {
    using U = std::make_unsigned_t<T>;
    std::uint8_t b[sizeof(T)];
    s.ReadBuffer(b, sizeof b);
    U u = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i)
        u |= static_cast<U>(static_cast<U>(b[i]) << (8 * i));
    return static_cast<T>(u);
}

// Six characters; StreamReadVersion strips exactly that many.
const char kVersionTag[] = "S_V_S_";
} // namespace

void StreamWriteInteger(TStream& s, std::int32_t value) { WriteLE(s, value); }
std::int32_t StreamReadInteger(TStream& s) { return ReadLE<std::int32_t>(s); }
void StreamWriteSmallInt(TStream& s, std::int16_t value) { WriteLE(s, value); }
std::int16_t StreamReadSmallInt(TStream& s) { return ReadLE<std::int16_t>(s); }
void StreamWriteInt64(TStream& s, std::int64_t value) { WriteLE(s, value); }
std::int64_t StreamReadInt64(TStream& s) { return ReadLE<std::int64_t>(s); }

void StreamWriteBoolean(TStream& s, bool value) { StreamWriteByte(s, value ? 1 : 0); }
void StreamWriteByte(TStream& s, std::uint8_t value) { s.WriteBuffer(&value, 1); }
bool StreamReadBoolean(TStream& s) { return StreamReadByte(s) != 0; }
std::uint8_t StreamReadByte(TStream& s) {
    std::uint8_t b = 0;
    s.ReadBuffer(&b, 1);
    return b;
}
char StreamReadChar(TStream& s) { return static_cast<char>(StreamReadByte(s)); }

// Example: 1.0 gives f = 0.5, e = 1, biased exponent 16383 (0x3FFF) and significand 0.5 * 2^64 =
// 2^63, so the bytes are seven zeros, 80, FF, 3F. Scaling f by 2^64 sets the explicit integer bit
// 63.
void EncodeExtended(long double value, std::uint8_t out[10]) {
    std::memset(out, 0, 10);
    std::uint16_t signExp = 0;
    std::uint64_t mant = 0;
    if (std::signbit(value))
        signExp = 0x8000;
    const long double a = std::fabs(value);
    // A NaN keeps only its sign; its significand is written as a fixed pattern.
    if (std::isnan(a)) {
        signExp |= 0x7FFF;
        mant = 0xC000000000000000ULL;
    } else if (std::isinf(a)) {
        signExp |= 0x7FFF;
        mant = 0x8000000000000000ULL;
    } else if (a != 0) {
        int e = 0;
        const long double f = std::frexp(a, &e); // a = f * 2^e, 0.5 <= f < 1
        int biased = e - 1 + 16383;
        if (biased <= 0) {
            // Denormal in 80-bit form: shift the significand right.
            mant = static_cast<std::uint64_t>(std::ldexp(f, 64 + biased - 1));
            biased = 0;
        } else {
            mant = static_cast<std::uint64_t>(std::ldexp(f, 64));
        }
        signExp |= static_cast<std::uint16_t>(biased & 0x7FFF);
    }
    for (int i = 0; i < 8; ++i)
        out[i] = static_cast<std::uint8_t>(mant >> (8 * i));
    out[8] = static_cast<std::uint8_t>(signExp & 0xFF);
    out[9] = static_cast<std::uint8_t>(signExp >> 8);
}

// The value is significand * 2^(exponent - 16383 - 63); for 1.0 that is 2^63 * 2^-63. Exponent
// 0x7FFF means infinity when the bits below the integer bit are zero, otherwise NaN. The sign is
// applied last, so a negative zero stays negative.
long double DecodeExtended(const std::uint8_t in[10]) {
    std::uint64_t mant = 0;
    for (int i = 0; i < 8; ++i)
        mant |= static_cast<std::uint64_t>(in[i]) << (8 * i);
    const std::uint16_t signExp = static_cast<std::uint16_t>(in[8] | (in[9] << 8));
    const bool negative = (signExp & 0x8000) != 0;
    const int exp = signExp & 0x7FFF;
    long double v;
    if (exp == 0x7FFF) {
        v = (mant << 1) == 0 ? HUGE_VALL : NAN;
    } else if (exp == 0) {
        v = std::ldexp(static_cast<long double>(mant), -16382 - 63);
    } else {
        v = std::ldexp(static_cast<long double>(mant), exp - 16383 - 63);
    }
    return negative ? -v : v;
}

void StreamWriteExtended(TStream& s, long double value) {
    std::uint8_t b[10];
    EncodeExtended(value, b);
    s.WriteBuffer(b, 10);
}

long double StreamReadExtended(TStream& s) {
    std::uint8_t b[10];
    s.ReadBuffer(b, 10);
    return DecodeExtended(b);
}

void StreamWriteString(TStream& s, const std::string& text) {
    // A zero byte inside the text would end it on reading; write up to it.
    const std::size_t n = std::strlen(text.c_str());
    if (n > 0)
        s.WriteBuffer(text.data(), n);
    StreamWriteByte(s, 0);
}

// Example: "ab" and a zero byte give "ab"; at the stream's end without a zero byte the bytes read
// so far are returned.
std::string StreamReadString(TStream& s) {
    std::string result;
    char c;
    while (s.Read(&c, 1) == 1) {
        if (c == 0)
            break;
        result.push_back(c);
    }
    return result;
}

// The size is cast to 32 bits, and the whole buffer is written from its start whatever mem's
// position.
void StreamWriteMemoryStream(TStream& s, TMemoryStream& mem) {
    const std::int64_t size = mem.Size();
    StreamWriteInteger(s, static_cast<std::int32_t>(size));
    if (size > 0)
        s.WriteBuffer(mem.Data().data(), static_cast<std::size_t>(size));
}

std::unique_ptr<TMemoryStream> StreamReadMemoryStream(TStream& s) {
    auto result = std::make_unique<TMemoryStream>();
    std::uint8_t b[4];
    std::size_t got = 0;
    // Loops because Read may return fewer bytes than asked for.
    while (got < 4) {
        const std::size_t n = s.Read(b + got, 4 - got);
        if (n == 0)
            return result;
        got += n;
    }
    // Assembled low byte first; a zero or negative size gives an empty stream.
    const std::int32_t size =
        static_cast<std::int32_t>(b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<std::uint32_t>(b[3]) << 24));
    if (size > 0) {
        if (size > s.Remaining())
            throw EReadError();
        result->SetSize(size);
        s.ReadBuffer(result->Data().data(), static_cast<std::size_t>(size));
        result->SetPosition(0);
    }
    return result;
}

// Example: version "2" is stored as "S_V_S_2" and a zero byte.
void StreamWriteVersion(TStream& s, const std::string& version) { StreamWriteString(s, kVersionTag + version); }

// Restoring the position lets a stream without a tag be read from its first byte as ordinary data.
std::string StreamReadVersion(TStream& s) {
    const std::int64_t pos = s.Position();
    const std::string text = StreamReadString(s);
    if (text.compare(0, 6, kVersionTag) == 0 && text.size() >= 6)
        return text.substr(6);
    s.SetPosition(pos);
    return "0";
}

} // namespace lumen
