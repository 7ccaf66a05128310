#pragma once
// The stored form of enciphered String settings: AES-256 in ECB mode over the
// text in 16-byte blocks, plus one final block that carries the remaining bytes
// and, in its last byte, their count; then Base64 on one line.
#include <string>

namespace lumen {

constexpr std::size_t kSettingCipherKeySize = 32;

// key: 32 bytes. Raises TNWException when the key has another size.
std::string EncryptSettingText(const std::string& text, const std::string& key);
// Raises TNWException "Invalid Base64 Character" for a text that is not Base64
// (a character outside the alphabet, misplaced padding, a length that is not a
// multiple of four) and "Invalid file format" when the data is no whole number
// of blocks or the final count is above 15.
std::string DecryptSettingText(const std::string& text, const std::string& key);

} // namespace lumen
