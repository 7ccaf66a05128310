/*
 * Exercises the binary stream helpers against a TMemoryStream. Each test either writes values,
 * rewinds with SetPosition(0) and reads them back, or feeds fixed bytes and checks what the
 * readers return. Integers, booleans, extended floats, zero-terminated strings, the version tag
 * and length-prefixed memory blocks each get byte-exact or round-trip checks, plus their
 * end-of-stream and error cases. The last test drives the same helpers through a TNWStreamer that
 * owns its stream.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/nw_streams.h"

using namespace lumen;

namespace {
// Returns the whole content whatever the current position, so bytes just written can be compared
// without rewinding.
std::string Bytes(TMemoryStream& s) { return s.AsString(); }
} // namespace

TEST(NWStreams, IntegersAreLittleEndian) {
    TMemoryStream s;
    StreamWriteInteger(s, 1);
    StreamWriteSmallInt(s, -2);
    StreamWriteInt64(s, 0x0102030405060708LL);
    // Fourteen bytes: 4 for the integer, 2 for the small int (-2 as FE FF, low byte first) and 8
    // for the 64-bit value, whose bytes come out in the reverse order of the hex literal.
    EXPECT_EQ(Bytes(s), std::string("\x01\x00\x00\x00\xFE\xFF\x08\x07\x06\x05\x04\x03\x02\x01", 14));
    s.SetPosition(0);
    EXPECT_EQ(StreamReadInteger(s), 1);
    EXPECT_EQ(StreamReadSmallInt(s), -2);
    EXPECT_EQ(StreamReadInt64(s), 0x0102030405060708LL);
}

TEST(NWStreams, ExtremeIntegersRoundTrip) {
    TMemoryStream s;
    StreamWriteInteger(s, std::numeric_limits<std::int32_t>::min());
    StreamWriteInt64(s, std::numeric_limits<std::int64_t>::min());
    StreamWriteInt64(s, -1);
    s.SetPosition(0);
    EXPECT_EQ(StreamReadInteger(s), std::numeric_limits<std::int32_t>::min());
    EXPECT_EQ(StreamReadInt64(s), std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(StreamReadInt64(s), -1);
}

TEST(NWStreams, BooleanReadsAnyNonZeroAsTrue) {
    TMemoryStream s(std::string("\x00\x01\x7F", 3));
    EXPECT_FALSE(StreamReadBoolean(s));
    EXPECT_TRUE(StreamReadBoolean(s));
    EXPECT_TRUE(StreamReadBoolean(s));
    TMemoryStream w;
    // Writing emits one byte per value, 1 for true and 0 for false, even though reading accepts
    // any non-zero byte.
    StreamWriteBoolean(w, true);
    StreamWriteBoolean(w, false);
    EXPECT_EQ(Bytes(w), std::string("\x01\x00", 2));
}

TEST(NWStreams, ReadingPastTheEndRaises) {
    TMemoryStream s(std::string("\x01\x02", 2));
    // Two bytes cannot satisfy a 4-byte read, so the reader raises instead of returning a partial
    // value; an empty stream fails even a one-byte read.
    EXPECT_THROW(StreamReadInteger(s), EReadError);
    TMemoryStream empty;
    EXPECT_THROW(StreamReadByte(empty), EReadError);
}

TEST(NWStreams, ExtendedKnownImages) {
    struct Case {
        long double value;
        const char* image;
    } cases[] = {
        {1.0L, "\x00\x00\x00\x00\x00\x00\x00\x80\xFF\x3F"},
        {-2.0L, "\x00\x00\x00\x00\x00\x00\x00\x80\x00\xC0"},
        {0.5L, "\x00\x00\x00\x00\x00\x00\x00\x80\xFE\x3F"},
        {0.0L, "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"},
        {3.0L, "\x00\x00\x00\x00\x00\x00\x00\xC0\x00\x40"},
    };
    for (const auto& c : cases) {
        TMemoryStream s;
        StreamWriteExtended(s, c.value);
        // Each value must produce exactly these ten bytes and read back as the identical long
        // double, so the writer and the reader share one layout.
        EXPECT_EQ(Bytes(s), std::string(c.image, 10)) << static_cast<double>(c.value);
        s.SetPosition(0);
        EXPECT_EQ(StreamReadExtended(s), c.value);
    }
}

TEST(NWStreams, ExtendedRoundTripsDoubles) {
    // Huge, tiny, many-digit and subnormal doubles all survive the ten-byte format unchanged once
    // read back and narrowed to double.
    for (double v : {45123.75, -1e300, 1e-300, 123456789.123456789, 4.9406564584124654e-324}) {
        TMemoryStream s;
        StreamWriteExtended(s, v);
        EXPECT_EQ(s.Size(), 10);
        s.SetPosition(0);
        EXPECT_EQ(static_cast<double>(StreamReadExtended(s)), v);
    }
    TMemoryStream s;
    // Infinity and NaN round-trip as well; NaN is checked with isnan because it never compares
    // equal to itself.
    StreamWriteExtended(s, std::numeric_limits<long double>::infinity());
    StreamWriteExtended(s, std::numeric_limits<long double>::quiet_NaN());
    s.SetPosition(0);
    EXPECT_TRUE(std::isinf(StreamReadExtended(s)));
    EXPECT_TRUE(std::isnan(StreamReadExtended(s)));
}

TEST(NWStreams, Strings) {
    TMemoryStream s;
    StreamWriteString(s, "");
    EXPECT_EQ(Bytes(s), std::string(1, '\0'));
    StreamWriteString(s, "ab");
    s.SetPosition(0);
    EXPECT_EQ(StreamReadString(s), "");
    EXPECT_EQ(StreamReadString(s), "ab");
    // Strings are zero-terminated: "" takes 1 byte and "ab" takes 3, which leaves the position at
    // 4.
    EXPECT_EQ(s.Position(), 4);
    // The end of the stream also ends a string.
    TMemoryStream cut(std::string("xyz"));
    EXPECT_EQ(StreamReadString(cut), "xyz");
    // A zero byte inside a text ends it.
    TMemoryStream z;
    StreamWriteString(z, std::string("a\0b", 3));
    z.SetPosition(0);
    EXPECT_EQ(StreamReadString(z), "a");
}

TEST(NWStreams, VersionTag) {
    TMemoryStream s;
    StreamWriteVersion(s, "01.00");
    // Six prefix bytes, the five-character version and a terminating zero make the 12 bytes, and
    // reading consumes all of them.
    EXPECT_EQ(Bytes(s), std::string("S_V_S_01.00\0", 12));
    s.SetPosition(0);
    EXPECT_EQ(StreamReadVersion(s), "01.00");
    EXPECT_EQ(s.Position(), 12);
}

TEST(NWStreams, MissingVersionTagRestoresPosition) {
    // No prefix, a prefix cut short, or no data at all: each yields "0" and puts the position back
    // where reading began, so the bytes are still there for the next read.
    for (const std::string& data : {std::string("hello\0rest", 10), std::string("S_V_", 4), std::string()}) {
        TMemoryStream s(data);
        EXPECT_EQ(StreamReadVersion(s), "0");
        EXPECT_EQ(s.Position(), 0);
    }
}

TEST(NWStreams, MemoryBlocks) {
    TMemoryStream empty, out;
    StreamWriteMemoryStream(out, empty);
    // An empty block is written as nothing but a 4-byte length of zero.
    EXPECT_EQ(Bytes(out), std::string(4, '\0'));
    TMemoryStream block(std::string("abc"));
    block.SetPosition(2); // the whole content is written whatever the position
    StreamWriteMemoryStream(out, block);
    out.SetPosition(0);
    // Blocks come back in the order written, each as a new stream rewound to position 0.
    EXPECT_EQ(StreamReadMemoryStream(out)->Size(), 0);
    auto r = StreamReadMemoryStream(out);
    EXPECT_EQ(r->AsString(), "abc");
    EXPECT_EQ(r->Position(), 0);
    // At the very end: an empty stream.
    EXPECT_EQ(StreamReadMemoryStream(out)->Size(), 0);
}

TEST(NWStreams, MemoryBlockLongerThanTheStreamRaisesBeforeAllocating) {
    // A size of 2 GiB - 1 with three bytes behind it.
    TMemoryStream s(std::string("\xFF\xFF\xFF\x7F" "abc", 7));
    // The declared size is far larger than the three bytes that remain, so the read raises.
    EXPECT_THROW(StreamReadMemoryStream(s), EReadError);
    TMemoryStream shortSize(std::string("\x01\x00", 2));
    // Unlike StreamReadInteger, a size field cut short gives an empty stream rather than an
    // exception.
    EXPECT_EQ(StreamReadMemoryStream(shortSize)->Size(), 0);
}

TEST(NWStreams, StreamerReadsAndWrites) {
    auto* mem = new TMemoryStream;
    {
        TNWStreamer st(mem, true);
        st.WriteInteger(7);
        st.WriteByte(9);
        // Reads and writes share one position, so it is rewound through Stream() before reading
        // back.
        st.Stream().SetPosition(0);
        EXPECT_EQ(st.ReadInteger(), 7);
        EXPECT_EQ(st.ReadByte(), 9);
    } // owns the stream: freed here (checked by the sanitizer build)
}
