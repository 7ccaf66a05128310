/*
 * Generates an Ed25519 key with OpenSSL at construction, exposes its raw public key as hex, and
 * signs data with it. The key pointer lives in Key, defined only here, whose destructor frees it.
 */
#include "tests/support/ed25519_test_key.h"

#include <stdexcept>

#include <openssl/evp.h>

#include "core/nw_utils.h"

namespace lumen::test {

struct Ed25519TestKey::Key {
    EVP_PKEY* pkey = nullptr;
    ~Key() { EVP_PKEY_free(pkey); }
};

Ed25519TestKey::Ed25519TestKey() : m_key(std::make_unique<Key>()) {
    m_key->pkey = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
    if (!m_key->pkey)
        throw std::runtime_error("Ed25519 key generation failed");
    // A raw Ed25519 public key is 32 bytes, which gives 64 hex digits.
    unsigned char pub[32];
    std::size_t len = sizeof pub;
    if (EVP_PKEY_get_raw_public_key(m_key->pkey, pub, &len) != 1 || len != sizeof pub)
        throw std::runtime_error("Ed25519 public key not available");
    m_publicHex = BytesToHex(pub, len);
}

Ed25519TestKey::~Ed25519TestKey() = default;

std::string Ed25519TestKey::Sign(const std::string& data) const {
    // The unique_ptr frees the context on every path, including a throw.
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    std::string sig(64, '\0');
    std::size_t len = sig.size();
    // Ed25519 signs the whole message in one step with no digest, so the digest type is null.
    if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, m_key->pkey) != 1 ||
        EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(sig.data()), &len,
                       reinterpret_cast<const unsigned char*>(data.data()), data.size()) != 1)
        throw std::runtime_error("Ed25519 signing failed");
    // The signature is trimmed to the length OpenSSL reports, which is 64 for Ed25519.
    sig.resize(len);
    return sig;
}

} // namespace lumen::test
