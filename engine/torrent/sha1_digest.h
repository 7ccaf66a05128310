#pragma once
// SHA-1 message digest with the usage rules of the digest family: data is fed,
// Finish closes the digest, and the result can only be read after Finish.
#include <array>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

struct evp_md_ctx_st;

namespace lumen {

// "Message digest not complete." / "Message digest already complete."
class EMessageDigestError : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

class TSHA1 {
public:
    static constexpr std::size_t BlockSize = 64;
    static constexpr std::size_t DigestSize = 20;

    TSHA1();
    ~TSHA1();
    TSHA1(const TSHA1&) = delete;
    TSHA1& operator=(const TSHA1&) = delete;

    // Starts a new digest (the constructor already did).
    void Initialize();
    void Transform(const void* bytes, std::size_t count);
    void TransformString(const std::string& text) { Transform(text.data(), text.size()); }
    void Finish();
    bool Complete() const { return m_complete; }

    const std::array<std::uint8_t, DigestSize>& DigestBytes() const;
    // 40 lower-case hexadecimal digits.
    std::string DigestHex() const;
    static std::string AlgorithmName() { return "SHA-1"; }

private:
    void CheckOpen() const;

    evp_md_ctx_st* m_ctx = nullptr;
    std::array<std::uint8_t, DigestSize> m_digest{};
    bool m_complete = false;
};

} // namespace lumen
