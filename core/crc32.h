#pragma once
// Table-driven CRC-32 (reflected polynomial 0xEDB88320). The start value and
// any final inversion are the caller's choice: the patch format starts at
// 0xF0F0F0F0 and inverts nothing.
#include <cstddef>
#include <cstdint>

namespace lumen {

std::uint32_t CRC32Update(std::uint32_t Crc, const void* Buffer, std::size_t Length);

} // namespace lumen
