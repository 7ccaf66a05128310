#include "core/setting_cipher.h"

#include <gtest/gtest.h>

#include "core/nw_utils.h"

namespace lumen {
namespace {

std::string Key(unsigned char first = 0) {
    std::string k(32, '\0');
    for (std::size_t i = 0; i < k.size(); ++i)
        k[i] = static_cast<char>(first + i);
    return k;
}

std::string Base64Decoded(const std::string& b64) {
    // Small independent decoder for the test.
    const std::string abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    unsigned v = 0;
    int bits = 0;
    for (char c : b64) {
        if (c == '=')
            break;
        v = (v << 6) | static_cast<unsigned>(abc.find(c));
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((v >> bits) & 0xFF);
        }
    }
    return out;
}

TEST(SettingCipherTest, BlocksFollowAes256Ecb) {
    // The AES-256 example of FIPS-197 (appendix C.3) is the first block.
    std::string plain(16, '\0');
    HexToBytes("00112233445566778899AABBCCDDEEFF", plain.data(), plain.size());
    const std::string stored = EncryptSettingText(plain, Key());
    EXPECT_EQ(stored.size(), 44u);
    EXPECT_EQ(stored.back(), '=');
    const std::string raw = Base64Decoded(stored);
    ASSERT_EQ(raw.size(), 32u);
    EXPECT_EQ(BytesToHex(raw.data(), 16), "8EA2B7CA516745BFEAFC49904B496089");
    // ECB: the same block enciphers the same way wherever it stands.
    const std::string twice = Base64Decoded(EncryptSettingText(plain + plain, Key()));
    EXPECT_EQ(twice.substr(0, 16), twice.substr(16, 16));
    // The extra block carries only the count 0 after a whole number of blocks.
    EXPECT_EQ(twice.substr(32), raw.substr(16));
}

TEST(SettingCipherTest, LengthsAndRoundTrips) {
    struct Case {
        std::size_t plain, stored;
    };
    for (const Case& c : {Case{0, 24}, Case{3, 24}, Case{15, 24}, Case{16, 44}, Case{17, 44}, Case{32, 64}}) {
        std::string text;
        for (std::size_t i = 0; i < c.plain; ++i)
            text += static_cast<char>('a' + i % 26);
        const std::string stored = EncryptSettingText(text, Key());
        EXPECT_EQ(stored.size(), c.stored) << c.plain;
        EXPECT_EQ(DecryptSettingText(stored, Key()), text);
    }
    EXPECT_TRUE(EncryptSettingText("abc", Key()).ends_with("=="));
    const std::string binary("\0\x01\xFF\xE2\x82\xAC pass", 11);
    EXPECT_EQ(DecryptSettingText(EncryptSettingText(binary, Key()), Key()), binary);
    // Another key gives another text; deciphering with it gives garbage or an error, never the text.
    const std::string stored = EncryptSettingText("secret", Key());
    EXPECT_NE(EncryptSettingText("secret", Key(1)), stored);
    try {
        EXPECT_NE(DecryptSettingText(stored, Key(1)), "secret");
    } catch (const TNWException& e) {
        EXPECT_STREQ(e.what(), "Invalid file format");
    }
}

TEST(SettingCipherTest, Errors) {
    const std::string good = EncryptSettingText("abc", Key());
    struct Case {
        std::string text;
        const char* message;
    };
    const Case cases[] = {
        {good.substr(1), "Invalid Base64 Character"},       // length not a multiple of four
        {"*" + good.substr(1), "Invalid Base64 Character"}, // below '+'
        {"-" + good.substr(1), "Invalid Base64 Character"}, // between '+' and 'z' but not Base64
        {good.substr(0, 10) + "." + good.substr(11), "Invalid Base64 Character"},
        {good.substr(0, 10) + ":" + good.substr(11), "Invalid Base64 Character"},
        {good.substr(0, 10) + "_" + good.substr(11), "Invalid Base64 Character"},
        {good.substr(0, 10) + "=" + good.substr(11), "Invalid Base64 Character"}, // padding inside
        {good.substr(0, 10) + "\xC3" + good.substr(11), "Invalid Base64 Character"},
        {"QUJD", "Invalid file format"},                          // 3 bytes: no whole block
        {good.substr(0, 20) + "QUJDRA==", "Invalid file format"}, // 19 bytes
        {"", "Invalid file format"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        try {
            DecryptSettingText(c.text, Key());
            ADD_FAILURE() << "no error";
        } catch (const TNWException& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
    // A final block whose count is above 15.
    std::string block(16, '\0');
    block[15] = 16;
    const std::string forged = EncryptSettingText(std::string(block.data(), 16), Key());
    // Its first block deciphers to a count of 16 when it stands last.
    const std::string firstBlockOnly = forged.substr(0, 22) + "==";
    EXPECT_THROW(DecryptSettingText(firstBlockOnly, Key()), TNWException);
    EXPECT_THROW(EncryptSettingText("x", "short"), TNWException);
}

} // namespace
} // namespace lumen
