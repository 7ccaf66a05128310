#include "core/tea.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/nw_utils.h"

namespace lumen {
namespace {

TEAKey KeyFromWords(std::uint32_t k0, std::uint32_t k1, std::uint32_t k2, std::uint32_t k3) {
    TEAKey key{};
    const std::uint32_t words[4] = {k0, k1, k2, k3};
    for (int w = 0; w < 4; ++w)
        for (int b = 0; b < 4; ++b)
            key[static_cast<std::size_t>(4 * w + b)] = static_cast<std::uint8_t>(words[w] >> (8 * b));
    return key;
}

// Each word little-endian in the buffer.
std::vector<std::uint8_t> Words(std::uint32_t v0, std::uint32_t v1) {
    std::vector<std::uint8_t> bytes(8);
    for (int b = 0; b < 4; ++b) {
        bytes[static_cast<std::size_t>(b)] = static_cast<std::uint8_t>(v0 >> (8 * b));
        bytes[static_cast<std::size_t>(4 + b)] = static_cast<std::uint8_t>(v1 >> (8 * b));
    }
    return bytes;
}

struct Vector {
    TEAKey key;
    std::uint32_t plain[2];
    std::uint32_t cipher[2];
};

TEST(TEA, PublishedVectors) {
    const Vector vectors[] = {
        {KeyFromWords(0, 0, 0, 0), {0, 0}, {0x41EA3A0A, 0x94BAA940}},
        {KeyFromWords(0x00112233, 0x44556677, 0x8899AABB, 0xCCDDEEFF),
         {0x01234567, 0x89ABCDEF},
         {0x126C6B92, 0xC0653A3E}},
    };
    for (const Vector& v : vectors) {
        std::vector<std::uint8_t> buffer = Words(v.plain[0], v.plain[1]);
        TEAEncipher(buffer.data(), buffer.size(), v.key);
        EXPECT_EQ(buffer, Words(v.cipher[0], v.cipher[1]));
        TEADecipher(buffer.data(), buffer.size(), v.key);
        EXPECT_EQ(buffer, Words(v.plain[0], v.plain[1]));
    }
}

TEST(TEA, BlocksAreIndependentAndRoundTrip) {
    const TEAKey key = KeyFromWords(1, 2, 3, 4);
    for (std::size_t length : {0u, 8u, 16u, 64u, 1024u}) {
        std::vector<std::uint8_t> plain(length);
        for (std::size_t i = 0; i < length; ++i)
            plain[i] = static_cast<std::uint8_t>(i * 7 + 3);
        std::vector<std::uint8_t> buffer = plain;
        TEAEncipher(buffer.data(), buffer.size(), key);
        if (length >= 16) {
            EXPECT_NE(buffer, plain);
            // Each block on its own: the same plain block gives the same cipher block.
            std::vector<std::uint8_t> twice(16, 0x5A);
            TEAEncipher(twice.data(), twice.size(), key);
            EXPECT_TRUE(std::equal(twice.begin(), twice.begin() + 8, twice.begin() + 8));
        }
        TEADecipher(buffer.data(), buffer.size(), key);
        EXPECT_EQ(buffer, plain) << length;
    }
}

TEST(TEA, TwelveBytesAreRefusedUntouched) {
    std::vector<std::uint8_t> buffer(12, 0x11);
    const TEAKey key{};
    for (auto* cipher : {&TEAEncipher, &TEADecipher}) {
        try {
            cipher(buffer.data(), buffer.size(), key);
            FAIL() << "no error";
        } catch (const TNWException& e) {
            EXPECT_STREQ(e.what(), "Illegal buffer size, must be even 64bits");
        }
        EXPECT_EQ(buffer, std::vector<std::uint8_t>(12, 0x11));
    }
}

} // namespace
} // namespace lumen
