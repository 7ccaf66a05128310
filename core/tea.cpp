// TEA block encipherment and decipherment.
#include "core/tea.h"

#include "core/nw_utils.h"

namespace lumen {

namespace {

constexpr std::uint32_t kDelta = 0x9E3779B9u;
constexpr int kCycles = 32;

std::uint32_t LoadLE(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}

void StoreLE(std::uint8_t* p, std::uint32_t v) {
    p[0] = std::uint8_t(v);
    p[1] = std::uint8_t(v >> 8);
    p[2] = std::uint8_t(v >> 16);
    p[3] = std::uint8_t(v >> 24);
}

// The length is checked before the key is loaded or any byte changes, so a bad length leaves the
// buffer as it was. Words are loaded and stored little-endian by shifts, so the result is the same
// on any host byte order.
template <typename Block>
void ForEachBlock(void* buffer, std::size_t length, const TEAKey& key, Block block) {
    if (length % 8 != 0)
        throw TNWException("Illegal buffer size, must be even 64bits");
    std::uint32_t k[4];
    for (int i = 0; i < 4; ++i)
        k[i] = LoadLE(key.data() + 4 * i);
    auto* bytes = static_cast<std::uint8_t*>(buffer);
    for (std::size_t at = 0; at < length; at += 8) {
        // Each 8-byte block is enciphered alone, so two equal plaintext blocks give two equal
        // ciphertext blocks.
        std::uint32_t v[2] = {LoadLE(bytes + at), LoadLE(bytes + at + 4)};
        block(v, k);
        StoreLE(bytes + at, v[0]);
        StoreLE(bytes + at + 4, v[1]);
    }
}

} // namespace

void TEAEncipherBlock(std::uint32_t v[2], const std::uint32_t k[4]) {
    std::uint32_t v0 = v[0], v1 = v[1], sum = 0;
    for (int i = 0; i < kCycles; ++i) {
        sum += kDelta;
        // v1 is mixed with the v0 just updated, which is why decipherment must undo v1 before v0
        // in each cycle.
        v0 += ((v1 << 4) + k[0]) ^ (v1 + sum) ^ ((v1 >> 5) + k[1]);
        v1 += ((v0 << 4) + k[2]) ^ (v0 + sum) ^ ((v0 >> 5) + k[3]);
    }
    v[0] = v0;
    v[1] = v1;
}

void TEADecipherBlock(std::uint32_t v[2], const std::uint32_t k[4]) {
    // sum starts at the value the encipher loop holds after its last cycle, since the product
    // wraps modulo 2^32 just as the 32 additions do. It then steps down after each cycle, so the
    // rounds are undone in reverse order.
    std::uint32_t v0 = v[0], v1 = v[1], sum = kDelta * kCycles;
    for (int i = 0; i < kCycles; ++i) {
        v1 -= ((v0 << 4) + k[2]) ^ (v0 + sum) ^ ((v0 >> 5) + k[3]);
        v0 -= ((v1 << 4) + k[0]) ^ (v1 + sum) ^ ((v1 >> 5) + k[1]);
        sum -= kDelta;
    }
    v[0] = v0;
    v[1] = v1;
}

void TEAEncipher(void* buffer, std::size_t length, const TEAKey& key) {
    ForEachBlock(buffer, length, key, TEAEncipherBlock);
}

void TEADecipher(void* buffer, std::size_t length, const TEAKey& key) {
    ForEachBlock(buffer, length, key, TEADecipherBlock);
}

} // namespace lumen
