/*
 * Tests the CRC-32 update function and the bzip2 decompression stream. The CRC cases show the
 * function applies neither a start value nor a final inversion of its own, so callers choose both;
 * feeding one call's result in as the next call's start value gives the same value as a single
 * call. The bzip2 cases compress in memory, read back through the stream in small chunks and
 * expect EBZip2Error on garbage, cut or empty input.
 */
#include "core/crc32.h"

#include <gtest/gtest.h>

#include <string>

#include "core/bzip2_stream.h"
#include "tests/support/temp_dir.h"

namespace lumen {
namespace {

TEST(CRC32Test, StartValueAndResultAreTheCallers) {
    // The patch format's start value, no final inversion.
    EXPECT_EQ(CRC32Update(0xF0F0F0F0u, "abc", 3), 0xD6A0F851u);
    // With the usual start and inversion it is the standard CRC-32.
    EXPECT_EQ(CRC32Update(0xFFFFFFFFu, "123456789", 9) ^ 0xFFFFFFFFu, 0xCBF43926u);
    // Pieces give the same value as the whole.
    const std::uint32_t part = CRC32Update(0xF0F0F0F0u, "a", 1);
    EXPECT_EQ(CRC32Update(part, "bc", 2), 0xD6A0F851u);
    EXPECT_EQ(CRC32Update(0x12345678u, "", 0), 0x12345678u);
}

TEST(BZip2StreamTest, RoundTripInSmallReads) {
    std::string data;
    for (std::int64_t i = 0; i < 300000; ++i)
        data.push_back(static_cast<char>((i * 7919) % 251));
    TMemoryStream packed(BZip2Compress(data));
    TBZip2DecompressionStream unpacked(packed);
    std::string out;
    char buf[1000];
    // Reads until a read returns 0; one more read past the end must also return 0.
    for (std::size_t n; (n = unpacked.Read(buf, sizeof buf)) > 0;)
        out.append(buf, n);
    EXPECT_EQ(out, data);
    EXPECT_EQ(unpacked.Read(buf, sizeof buf), 0u);
}

TEST(BZip2StreamTest, CorruptOrCutDataRaises) {
    const std::string packed = BZip2Compress(std::string(100000, 'x') + "tail");
    const std::vector<std::string> bad = {
        "not bzip2 at all",
        packed.substr(0, packed.size() / 2),
        std::string(),
    };
    for (const std::string& b : bad) {
        TMemoryStream source(b);
        TBZip2DecompressionStream unpacked(source);
        char buf[4096];
        EXPECT_THROW(
            {
                while (unpacked.Read(buf, sizeof buf) > 0) {
                }
            },
            EBZip2Error)
            << b.size();
    }
}

} // namespace
} // namespace lumen
