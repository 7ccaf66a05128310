#include <gtest/gtest.h>

#include "core/id3_header.h"
#include "tests/support/id3_tag_builder.h"

namespace lumen {
namespace {

using test::ID3Tag;
using test::ID3TagWithSize;
using test::Syncsafe4;

using test::Bytes;

struct SyncsafeCase {
    std::uint64_t value;
    std::string bytes;
};

TEST(ID3Syncsafe, FourByteBoundaries) {
    const SyncsafeCase cases[] = {
        {0, Bytes({0, 0, 0, 0})},
        {1, Bytes({0, 0, 0, 1})},
        {127, Bytes({0, 0, 0, 0x7F})},
        {128, Bytes({0, 0, 1, 0})},
        {16383, Bytes({0, 0, 0x7F, 0x7F})},
        {16384, Bytes({0, 1, 0, 0})},
        {2097151, Bytes({0, 0x7F, 0x7F, 0x7F})},
        {2097152, Bytes({1, 0, 0, 0})},
        {0x0FFFFFFF, Bytes({0x7F, 0x7F, 0x7F, 0x7F})},
    };
    for (const auto& c : cases) {
        std::uint8_t out[4];
        EncodeSyncsafe(c.value, out, 4);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 4), c.bytes) << c.value;
        EXPECT_EQ(DecodeSyncsafe(reinterpret_cast<const std::uint8_t*>(c.bytes.data()), 4), c.value);
    }
}

TEST(ID3Syncsafe, FiveBytesHold35Bits) {
    std::uint8_t out[5];
    EncodeSyncsafe(0x7FFFFFFFFull, out, 5);
    for (std::uint8_t b : out)
        EXPECT_EQ(b, 0x7F);
    EXPECT_EQ(DecodeSyncsafe(out, 5), 0x7FFFFFFFFull);
    EncodeSyncsafe(0x400000000ull, out, 5); // bit 34
    EXPECT_EQ(out[0], 0x40);
    EXPECT_EQ(DecodeSyncsafe(out, 5), 0x400000000ull);
}

TEST(ID3Syncsafe, TopBitsAreIgnoredOnRead) {
    const std::uint8_t b[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(DecodeSyncsafe(b, 4), 0x0FFFFFFFu);
}

TEST(ID3Restrictions, EveryByteRoundTrips) {
    for (int v = 0; v < 256; ++v) {
        TID3TagRestrictions r;
        r.Decode(static_cast<std::uint8_t>(v));
        EXPECT_EQ(r.Encode(), v);
        EXPECT_EQ(r.TagSize, v >> 6);
        EXPECT_EQ(r.TextEncodingRestrictions, (v & 0x20) != 0);
        EXPECT_EQ(r.TextSize, (v >> 3) & 3);
        EXPECT_EQ(r.ImageEncodingRestrictions, (v & 0x04) != 0);
        EXPECT_EQ(r.ImageSize, v & 3);
    }
}

TEST(ID3Restrictions, NamedValues) {
    TID3TagRestrictions r;
    r.Decode(0x80);
    EXPECT_EQ(r.TagSize, sr32Frames_40KB);
    EXPECT_EQ(r.Encode(), 0x80);
    r.Decode(0xFF);
    EXPECT_EQ(r.TagSize, sr32Frames_4KB);
    EXPECT_EQ(r.TextSize, tr30max);
    EXPECT_EQ(r.ImageSize, ir64x64fixed);
    r.Decode(0x4A); // 01 0 01 0 10
    EXPECT_EQ(r.TagSize, sr64Frames_128KB);
    EXPECT_EQ(r.TextSize, tr1024max);
    EXPECT_EQ(r.ImageSize, ir64x64max);
    r.Reset();
    EXPECT_EQ(r.Encode(), 0);
}

TEST(ID3Header, ReadsVersionFlagsAndSize) {
    TMemoryStream s(ID3Tag(std::string(20, 'x'), 4, 5, 0x20));
    TID3Header h;
    ASSERT_TRUE(h.Read(s));
    EXPECT_EQ(h.VersionNumber, 4);
    EXPECT_TRUE(h.Experimental);
    EXPECT_FALSE(h.Unsynchronisation);
    EXPECT_EQ(h.Size, 25);
    EXPECT_EQ(s.Position(), 10);
}

TEST(ID3Header, RejectsWhatIsNoTag) {
    const std::string body(40, '\0');
    const std::string cases[] = {
        "",
        "ID3",
        std::string("ID3\x03\x00\x00\x00\x00", 8),
        ID3Tag(body, 5),
        "XD3" + ID3Tag(body).substr(3),
        ID3TagWithSize(body, 41),                                       // one byte past the end
        ID3TagWithSize(body, 40, 4, 0x10),                              // footer missing
        Bytes({'I', 'D', '3', 3, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}) + body, // masked to 2^28-1
    };
    for (const auto& c : cases) {
        TMemoryStream s(c);
        TID3Header h;
        EXPECT_FALSE(h.Read(s)) << testing::PrintToString(c);
        EXPECT_EQ(h.Size, -1);
    }
}

TEST(ID3Header, FooterOnlyInVersion4) {
    const std::string body(40, '\0');
    {
        TMemoryStream s(ID3TagWithSize(body + "3DI" + std::string(7, '\0'), 40, 4, 0x10));
        TID3Header h;
        ASSERT_TRUE(h.Read(s));
        EXPECT_TRUE(h.HasFooter());
    }
    {
        TMemoryStream s(ID3TagWithSize(body, 40, 3, 0x10));
        TID3Header h;
        ASSERT_TRUE(h.Read(s));
        EXPECT_FALSE(h.HasFooter());
    }
}

TEST(ID3Header, ExtendedHeaderOfAnotherTaggerVersion4) {
    // update flag, CRC and restrictions, as a tagger of the full format writes them
    const std::string ext = Syncsafe4(15) + Bytes({1, 0x70, 0, 5, 0x01, 0x02, 0x03, 0x04, 0x05, 1, 0x80});
    const std::string frame = test::ID3TextFrame("TIT2", "Hello", 4);
    TMemoryStream s(ID3Tag(ext + frame, 4, 0, 0x40));
    TID3Header h;
    ASSERT_TRUE(h.Read(s));
    EXPECT_TRUE(h.ExtendedHeaderPresent);
    EXPECT_TRUE(h.ExtendedHeader.TagIsAnUpdate);
    EXPECT_TRUE(h.ExtendedHeader.CRCDataPresent);
    EXPECT_EQ(h.ExtendedHeader.CRCData(), (1ll << 28) | (2ll << 21) | (3ll << 14) | (4ll << 7) | 5);
    EXPECT_TRUE(h.ExtendedHeader.TagRestricted);
    EXPECT_EQ(h.ExtendedHeader.TagRestrictions.TagSize, sr32Frames_40KB);
    EXPECT_EQ(s.Position(), 10 + 15);

    // Written back the same way.
    TMemoryStream out;
    h.Write(out, false);
    EXPECT_EQ(out.AsString().substr(10), ext);
}

TEST(ID3Header, ExtendedHeaderVersion3WithCRC) {
    const std::string ext =
        test::BigEndian4(10) + Bytes({0x80, 0}) + test::BigEndian4(7) + test::BigEndian4(0xDEADBEEF);
    TMemoryStream s(ID3Tag(ext + test::ID3TextFrame("TIT2", "Hello"), 3, 7, 0x40));
    TID3Header h;
    ASSERT_TRUE(h.Read(s));
    EXPECT_TRUE(h.ExtendedHeader.CRCDataPresent);
    EXPECT_EQ(h.ExtendedHeader.CRCData(), 0xDEADBEEF);
    EXPECT_EQ(s.Position(), 10 + 14);

    TMemoryStream out;
    h.Write(out, false, 7);
    EXPECT_EQ(out.AsString().substr(10), ext);
}

TEST(ID3Header, DamagedExtendedHeaderLeavesNoFrameArea) {
    const std::string cases[] = {
        Syncsafe4(0) + Bytes({1, 0}),          // below the minimum
        Syncsafe4(5000) + Bytes({1, 0}),       // beyond the tag
        Syncsafe4(6) + Bytes({200, 0x70}),     // flag bytes beyond the header
        Syncsafe4(8) + Bytes({1, 0x20, 9, 1}), // CRC length beyond the header
    };
    for (const auto& ext : cases) {
        const std::string tag = ID3Tag(ext + std::string(30, 'A'), 4, 0, 0x40);
        TMemoryStream s(tag);
        TID3Header h;
        ASSERT_TRUE(h.Read(s));
        EXPECT_FALSE(h.ExtendedHeader.CRCDataPresent);
        EXPECT_LE(s.Position(), static_cast<std::int64_t>(tag.size()));
    }
}

TEST(ID3Header, WriteLayoutAndSizeFieldPosition) {
    TID3Header h;
    h.Size = 0x45;
    h.FooterPresent = true;
    TMemoryStream out;
    out.WriteString("xy");
    EXPECT_EQ(h.Write(out, false), 2 + 6);
    h.Write(out, true);
    EXPECT_EQ(out.AsString(), "xy" + Bytes({'I', 'D', '3', 4, 0, 0x10, 0, 0, 0, 0x45}) +
                                  Bytes({'3', 'D', 'I', 4, 0, 0x10, 0, 0, 0, 0x45}));
    // The writer never claims unsynchronisation it did not apply.
    h.Unsynchronisation = true;
    TMemoryStream again;
    h.Write(again, false);
    EXPECT_EQ(again.AsString()[5] & 0x80, 0);
}

} // namespace
} // namespace lumen
