#pragma once
// TEA, the Tiny Encryption Algorithm of Wheeler and Needham: 64-bit blocks of
// two little-endian 32-bit words, a 128-bit key of four little-endian words,
// 32 cycles. Blocks are processed each on its own (no chaining). It serves the
// translation file, whose enciphered form only keeps casual readers out.
#include <array>
#include <cstddef>
#include <cstdint>

namespace lumen {

using TEAKey = std::array<std::uint8_t, 16>;

void TEAEncipherBlock(std::uint32_t v[2], const std::uint32_t k[4]);
void TEADecipherBlock(std::uint32_t v[2], const std::uint32_t k[4]);

// Enciphers or deciphers length bytes in place. A length that is not a multiple
// of 8 raises TNWException "Illegal buffer size, must be even 64bits" before
// anything is touched.
void TEAEncipher(void* buffer, std::size_t length, const TEAKey& key);
void TEADecipher(void* buffer, std::size_t length, const TEAKey& key);

} // namespace lumen
