// SHA-1 digests over OpenSSL, with the digest family's usage rules.
#include "engine/torrent/sha1_digest.h"

#include <openssl/evp.h>

#include <new>

#include "engine/torrent/bencode.h"

namespace lumen {

namespace {
// Shared texts for EMessageDigestError, thrown by the open check and by reads of the result.
const char kNotComplete[] = "Message digest not complete.";
const char kAlreadyComplete[] = "Message digest already complete.";
} // namespace

TSHA1::TSHA1() {
    // One OpenSSL context is allocated for the object's whole life and reused by every Initialize.
    // A null context is reported as out of memory.
    m_ctx = EVP_MD_CTX_new();
    if (!m_ctx)
        throw std::bad_alloc();
    Initialize();
}

TSHA1::~TSHA1() {
    EVP_MD_CTX_free(m_ctx);
}

// Can follow Finish to start a fresh digest on the same context. It clears the old result and
// reopens the object.
void TSHA1::Initialize() {
    if (EVP_DigestInit_ex(m_ctx, EVP_sha1(), nullptr) != 1)
        throw std::runtime_error("SHA-1 is not available");
    m_digest.fill(0);
    m_complete = false;
}

void TSHA1::CheckOpen() const {
    if (m_complete)
        throw EMessageDigestError(kAlreadyComplete);
}

void TSHA1::Transform(const void* bytes, std::size_t count) {
    CheckOpen();
    // A zero-length call skips OpenSSL but still throws once the digest is complete.
    if (count > 0 && EVP_DigestUpdate(m_ctx, bytes, count) != 1)
        throw std::runtime_error("SHA-1 update failed");
}

void TSHA1::Finish() {
    CheckOpen();
    unsigned int size = 0;
    // Any size other than 20 bytes counts as failure. m_complete is set only after this check
    // passes.
    if (EVP_DigestFinal_ex(m_ctx, m_digest.data(), &size) != 1 || size != DigestSize)
        throw std::runtime_error("SHA-1 finish failed");
    m_complete = true;
}

const std::array<std::uint8_t, TSHA1::DigestSize>& TSHA1::DigestBytes() const {
    if (!m_complete)
        throw EMessageDigestError(kNotComplete);
    return m_digest;
}

std::string TSHA1::DigestHex() const {
    // Goes through DigestBytes, so reading the hex text before Finish throws the same "not
    // complete" error.
    const auto& bytes = DigestBytes();
    return BytesToHex(std::string(bytes.begin(), bytes.end()), DigestSize);
}

} // namespace lumen
