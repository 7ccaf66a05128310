#pragma once
// Ed25519 signature checks (OpenSSL) for files the program would otherwise
// trust blindly, such as downloaded patches.
#include <cstddef>
#include <string>

namespace lumen {

inline constexpr std::size_t kEd25519PublicKeyBytes = 32;
inline constexpr std::size_t kEd25519SignatureBytes = 64;

// True when signature (64 raw bytes) signs data under the public key given as
// 64 hexadecimal digits. False with a reason otherwise (also for a malformed
// key or signature).
bool VerifyEd25519(const void* data, std::size_t size, const std::string& signature,
                   const std::string& publicKeyHex, std::string& error);
// The same over a whole file's bytes.
bool VerifyEd25519File(const std::string& fileName, const std::string& signature,
                       const std::string& publicKeyHex, std::string& error);

} // namespace lumen
