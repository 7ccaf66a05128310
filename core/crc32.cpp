// Table-driven CRC-32.
#include "core/crc32.h"

#include <array>

namespace lumen {

namespace {
// Each entry is the CRC of one byte value after eight shift-and-xor steps, computed at compile
// time.
constexpr std::array<std::uint32_t, 256> MakeTable() {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t c = i;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[i] = c;
    }
    return table;
}
constexpr std::array<std::uint32_t, 256> kTable = MakeTable();
} // namespace

std::uint32_t CRC32Update(std::uint32_t Crc, const void* Buffer, std::size_t Length) {
    const auto* p = static_cast<const std::uint8_t*>(Buffer);
    for (std::size_t i = 0; i < Length; ++i)
        Crc = kTable[(Crc ^ p[i]) & 0xFF] ^ (Crc >> 8);
    return Crc;
}

} // namespace lumen
