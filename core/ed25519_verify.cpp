// Ed25519 signature checks over OpenSSL.
#include "core/ed25519_verify.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/evp.h>

#include "core/nw_utils.h"

namespace lumen {

// The sizes are checked before OpenSSL is called, so a wrong-length key or signature gets its own
// reason. The hex key becomes 32 raw bytes in an EVP_PKEY. Init with no digest is the one-shot
// mode Ed25519 requires, and EVP_DigestVerify checks the whole message in one call. Both OpenSSL
// objects are freed by their unique_ptrs on every return.
bool VerifyEd25519(const void* data, std::size_t size, const std::string& signature,
                   const std::string& publicKeyHex, std::string& error) {
    if (publicKeyHex.size() != 2 * kEd25519PublicKeyBytes || !IsHexText(publicKeyHex)) {
        error = "The public key must be 64 hexadecimal digits";
        return false;
    }
    if (signature.size() != kEd25519SignatureBytes) {
        error = "The signature must be 64 bytes";
        return false;
    }
    unsigned char key[kEd25519PublicKeyBytes];
    HexToBytes(publicKeyHex, key, sizeof key);
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key, sizeof key), EVP_PKEY_free);
    if (!pkey) {
        error = "The public key is not an Ed25519 key";
        return false;
    }
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) {
        error = "The signature check could not start";
        return false;
    }
    // For size 0, a pointer to one byte is passed in place of data, which may be null: the file
    // check passes nullptr for an empty file.
    static const unsigned char kEmpty = 0;
    const int rc =
        EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.data()),
                         signature.size(), size ? static_cast<const unsigned char*>(data) : &kEmpty, size);
    if (rc != 1) {
        error = "The signature does not match";
        return false;
    }
    return true;
}

// The file is opened, checked to be a regular file and mapped read-only. The descriptor is closed
// straight after mapping, since the mapping stays valid without it.
bool VerifyEd25519File(const std::string& fileName, const std::string& signature,
                       const std::string& publicKeyHex, std::string& error) {
    const int fd = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = "Cannot open \"" + fileName + "\": " + std::strerror(errno);
        return false;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        error = "Cannot read \"" + fileName + "\"";
        return false;
    }
    // Ed25519 signs the whole message at once; a mapping spares a copy.
    const auto size = static_cast<std::size_t>(st.st_size);
    void* map = nullptr;
    // A mapping of length 0 fails, so an empty file is checked as an empty message with map left
    // null.
    if (size > 0) {
        map = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
        if (map == MAP_FAILED) {
            const int err = errno;
            ::close(fd);
            error = "Cannot read \"" + fileName + "\": " + std::strerror(err);
            return false;
        }
    }
    ::close(fd);
    const bool ok = VerifyEd25519(map, size, signature, publicKeyHex, error);
    // The mapping is released whatever the check gave.
    if (map)
        ::munmap(map, size);
    return ok;
}

} // namespace lumen
