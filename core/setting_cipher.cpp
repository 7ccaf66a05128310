// The enciphered form of String settings: AES-256 blocks and Base64, both ways.
#include "core/setting_cipher.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <openssl/evp.h>

#include "core/nw_utils.h"

namespace lumen {

namespace {

// Every cipher call works on whole 16-byte AES blocks. The last byte of the final plain block
// holds how many of that block's bytes are text, so that count is always below 16.
constexpr std::size_t kBlock = 16;
const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Standard Base64 with '=' padding. Each 3 bytes become 4 characters, and a tail of 1 or 2 bytes
// becomes 2 or 3 characters plus padding. For example, "ab" gives three characters and one '='.
std::string Base64Encode(const std::string& data) {
    std::string out;
    out.reserve((data.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= data.size(); i += 3) {
        const std::uint32_t v = (static_cast<std::uint8_t>(data[i]) << 16) |
                                (static_cast<std::uint8_t>(data[i + 1]) << 8) |
                                static_cast<std::uint8_t>(data[i + 2]);
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += kAlphabet[v & 63];
    }
    const std::size_t rest = data.size() - i;
    if (rest > 0) {
        std::uint32_t v = static_cast<std::uint8_t>(data[i]) << 16;
        if (rest == 2)
            v |= static_cast<std::uint8_t>(data[i + 1]) << 8;
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

int Base64Value(char c) {
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

// Throws the Base64 error for a length that is not a multiple of four and for any character
// outside the alphabet. '=' passes only as the last one or two characters; anywhere else
// Base64Value gives -1 for it.
std::string Base64Decode(const std::string& text) {
    const TNWException invalid("Invalid Base64 Character");
    if (text.size() % 4 != 0)
        throw invalid;
    std::string out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t g = 0; g < text.size(); g += 4) {
        const bool last = g + 4 == text.size();
        // Padding only at the end of the last group: "xx==" or "xxx=".
        int pad = 0;
        if (last && text[g + 3] == '=')
            pad = text[g + 2] == '=' ? 2 : 1;
        std::uint32_t v = 0;
        for (int k = 0; k < 4; ++k) {
            // Padded places count as zero bits, and the output drops the bytes they would have
            // made: one '=' yields two bytes from the group, two yield one.
            const int d = k < 4 - pad ? Base64Value(text[g + k]) : 0;
            if (d < 0)
                throw invalid;
            v = (v << 6) | static_cast<std::uint32_t>(d);
        }
        out += static_cast<char>((v >> 16) & 0xFF);
        if (pad < 2)
            out += static_cast<char>((v >> 8) & 0xFF);
        if (pad < 1)
            out += static_cast<char>(v & 0xFF);
    }
    return out;
}

// Lets unique_ptr free the cipher context on every throw below as well as on return.
struct CtxFree {
    void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};

// Enciphers or deciphers whole blocks, each on its own (ECB, no padding).
std::string RunCipher(const std::string& data, const std::string& key, bool encrypt) {
    if (key.size() != kSettingCipherKeySize)
        throw TNWException("The settings cipher key must be 32 bytes long");
    std::unique_ptr<EVP_CIPHER_CTX, CtxFree> ctx(EVP_CIPHER_CTX_new());
    const auto* k = reinterpret_cast<const unsigned char*>(key.data());
    // Padding is switched off, so data that is not a whole number of blocks fails in
    // EVP_CipherFinal_ex and raises "Settings cipher failure".
    if (!ctx || EVP_CipherInit_ex(ctx.get(), EVP_aes_256_ecb(), nullptr, k, nullptr, encrypt ? 1 : 0) != 1 ||
        EVP_CIPHER_CTX_set_padding(ctx.get(), 0) != 1)
        throw TNWException("Cannot set up the settings cipher");
    // Room for one block more than the input, since EVP_CipherUpdate may write up to a block
    // beyond the input length. With whole blocks and no padding n2 stays 0, and out is cut to what
    // was written.
    std::string out(data.size() + kBlock, '\0');
    int n1 = 0, n2 = 0;
    auto* o = reinterpret_cast<unsigned char*>(out.data());
    if (EVP_CipherUpdate(ctx.get(), o, &n1, reinterpret_cast<const unsigned char*>(data.data()),
                         static_cast<int>(data.size())) != 1 ||
        EVP_CipherFinal_ex(ctx.get(), o + n1, &n2) != 1)
        throw TNWException("Settings cipher failure");
    out.resize(static_cast<std::size_t>(n1 + n2));
    return out;
}

} // namespace

std::string EncryptSettingText(const std::string& text, const std::string& key) {
    // A final block is always added, also when the text fills whole blocks. 20 bytes give one full
    // block plus a block with 4 text bytes, zeros and count 4. 16 bytes give a final block with
    // count 0, and empty text gives a single block.
    const std::size_t full = text.size() / kBlock * kBlock;
    std::string plain = text.substr(0, full);
    std::string last(kBlock, '\0');
    const std::size_t rest = text.size() - full;
    std::memcpy(last.data(), text.data() + full, rest);
    last[kBlock - 1] = static_cast<char>(rest);
    plain += last;
    return Base64Encode(RunCipher(plain, key, true));
}

std::string DecryptSettingText(const std::string& text, const std::string& key) {
    const std::string data = Base64Decode(text);
    if (data.empty() || data.size() % kBlock != 0)
        throw TNWException("Invalid file format");
    std::string plain = RunCipher(data, key, false);
    // The last deciphered byte is the final block's count: a count of 4 in 32 bytes keeps 32 - 16
    // + 4 = 20 bytes. A wrong key yields an arbitrary count, refused only when it is 16 or more.
    const auto rest = static_cast<std::uint8_t>(plain.back());
    if (rest >= kBlock)
        throw TNWException("Invalid file format");
    plain.resize(plain.size() - kBlock + rest);
    return plain;
}

} // namespace lumen
