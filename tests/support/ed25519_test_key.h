#pragma once
// A fresh Ed25519 key pair for tests that sign what the program must verify.
#include <memory>
#include <string>

namespace lumen::test {

class Ed25519TestKey {
public:
    // Generates a new pair (OpenSSL).
    Ed25519TestKey();
    ~Ed25519TestKey();
    Ed25519TestKey(const Ed25519TestKey&) = delete;
    Ed25519TestKey& operator=(const Ed25519TestKey&) = delete;

    // The public key as 64 hexadecimal digits.
    const std::string& PublicHex() const { return m_publicHex; }
    // The 64-byte signature of data.
    std::string Sign(const std::string& data) const;

private:
    struct Key;
    std::unique_ptr<Key> m_key;
    std::string m_publicHex;
};

} // namespace lumen::test
