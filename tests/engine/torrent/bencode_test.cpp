/*
 * Exercises a lenient bencode reader: integers, strings, lists and dictionaries read one value at
 * a time from an in-memory stream, the byte range recorded for an "info" value, and a nesting
 * limit that throws. The rest covers a lower-case hex helper, the string-keyed object table the
 * dictionaries decode into, and a SHA-1 digest with its completion rules. Decode wraps a string in
 * a stream and reads a single value. AsScalar downcasts to the integer-or-string node type and
 * records a test failure when the value is of another kind.
 */
#include "engine/torrent/bencode.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "engine/torrent/object_hash.h"
#include "engine/torrent/sha1_digest.h"

namespace lumen {
namespace {

std::unique_ptr<BencodeValue> Decode(const std::string& bytes) {
    TMemoryStream stream(bytes);
    return ReadValue(stream);
}

const TIntString& AsScalar(const BencodeValue* value) {
    const auto* scalar = dynamic_cast<const TIntString*>(value);
    EXPECT_NE(scalar, nullptr);
    return *scalar;
}

struct IntegerCase {
    const char* input;
    std::int64_t value;
};

// In "i4-2e" the digits give 42 and the minus sign negates wherever it sits;
// "i18446744073709551617e" is 2^64 + 1, which wraps modulo 2^64 to 1.
TEST(BencodeTest, IntegersAreLenient) {
    const IntegerCase cases[] = {
        {"i42e", 42},
        {"i-42e", -42},
        {"i4-2e", -42}, // a minus sign anywhere negates
        {"i42-e", -42},
        {"i04e", 4},
        {"i0e", 0},
        {"ie", 0},
        {"i17", 17}, // cut off before its "e"
        {"i9223372036854775807e", INT64_MAX},
        {"i-9223372036854775808e", INT64_MIN},
        // Wraps like 64-bit arithmetic instead of overflowing.
        {"i18446744073709551617e", 1},
    };
    for (const auto& c : cases) {
        auto value = Decode(c.input);
        ASSERT_NE(value, nullptr) << c.input;
        const auto& scalar = AsScalar(value.get());
        EXPECT_TRUE(scalar.IsInteger) << c.input;
        EXPECT_EQ(scalar.Value, c.value) << c.input;
    }
}

// The 'x' ends the first integer and is consumed with it, so the second read starts exactly at
// "i3e".
TEST(BencodeTest, IntegerConsumesTheByteAfterIt) {
    TMemoryStream stream(std::string("i12xi3e"));
    EXPECT_EQ(AsScalar(ReadValue(stream).get()).Value, 12);
    EXPECT_EQ(AsScalar(ReadValue(stream).get()).Value, 3);
}

struct StringCase {
    const char* input;
    std::string text;
};

// A length beyond what remains is not an error: the reader returns the bytes that are there, as
// with the 26-digit length followed by "ab".
TEST(BencodeTest, StringsAreLenient) {
    const StringCase cases[] = {
        {"4:spam", "spam"},
        {"0:", ""},
        {"4Xspam", "spam"},                      // the byte after the length is consumed whatever it is
        {"10:abc", "abc"},                       // cut short: keeps what was there
        {"4", ""},                               // nothing after the length
        {"99999999999999999999999999:ab", "ab"}, // absurd length: reads what remains
    };
    for (const auto& c : cases) {
        auto value = Decode(c.input);
        ASSERT_NE(value, nullptr) << c.input;
        const auto& scalar = AsScalar(value.get());
        EXPECT_FALSE(scalar.IsInteger) << c.input;
        EXPECT_EQ(scalar.Text, c.text) << c.input;
    }
}

TEST(BencodeTest, BinaryStringKeepsEveryByte) {
    // The explicit lengths keep the embedded zero byte, which a plain C string would cut off; the
    // prefix 3 counts bytes, so the zero is part of the text.
    const std::string bytes("3:a\0b", 5);
    EXPECT_EQ(AsScalar(Decode(bytes).get()).Text, std::string("a\0b", 3));
}

TEST(BencodeTest, NoValueGivesNil) {
    // None of these starts a value, so each read gives null rather than throwing; a bare "-1"
    // without a leading 'i' is not an integer.
    for (const char* input : {"", "x", "<html>", "e", "-1"})
        EXPECT_EQ(Decode(input), nullptr) << input;
}

TEST(BencodeTest, ListsSkipWhatIsNoValue) {
    struct Case {
        const char* input;
        std::size_t count;
    } const cases[] = {
        {"le", 0},      {"l1:a1:be", 2},     {"lxi1ee", 1}, // 'x' starts no value and is passed over
        {"l1:ai2e", 2},                                     // truncated: keeps what was read
        {"l", 0},       {"lli1eeli2eee", 2},
    };
    for (const auto& c : cases) {
        auto value = Decode(c.input);
        const auto* list = dynamic_cast<const BencodeList*>(value.get());
        ASSERT_NE(list, nullptr) << c.input;
        EXPECT_EQ(list->Items.size(), c.count) << c.input;
    }
}

TEST(BencodeTest, DictionaryReadsPairs) {
    auto value = Decode("d1:ai1e1:b3:xyze");
    const auto* table = dynamic_cast<const TObjectHash*>(value.get());
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->Count(), 2u);
    EXPECT_EQ(AsScalar(&table->Get("a")).Value, 1);
    EXPECT_EQ(AsScalar(&table->Get("b")).Text, "xyz");
}

TEST(BencodeTest, DictionaryEdgeForms) {
    // A truncated dictionary returns what it read.
    auto truncated = Decode("d1:ai1e1:b");
    const auto* table = dynamic_cast<const TObjectHash*>(truncated.get());
    ASSERT_NE(table, nullptr);
    EXPECT_TRUE(table->Exists("a"));
    EXPECT_FALSE(table->Exists("b"));

    // A key that does not start with a digit spoils the whole dictionary.
    EXPECT_EQ(Decode("d1:ai1exe"), nullptr);
    EXPECT_EQ(Decode("di1ei2ee"), nullptr);

    // An empty key and a value that is nothing are not stored; a repeated key keeps the last value.
    auto odd = Decode("d0:i1e1:bx1:ci1e1:ci2ee");
    table = dynamic_cast<const TObjectHash*>(odd.get());
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->Count(), 1u);
    EXPECT_FALSE(table->Exists("b"));
    EXPECT_EQ(AsScalar(&table->Get("c")).Value, 2);
}

// The prefix "d3:fooi1e4:info" is 15 bytes and the info dictionary is 16, so the reader stores 15
// and 16 under the two extra keys.
TEST(BencodeTest, InfoValueRangeIsRecorded) {
    const std::string prefix = "d3:fooi1e4:info";
    const std::string info = "d1:xi1e1:yl1:zee";
    auto value = Decode(prefix + info + "3:zzz1:qe");
    const auto* table = dynamic_cast<const TObjectHash*>(value.get());
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(AsScalar(&table->Get("_info_start")).Value, static_cast<std::int64_t>(prefix.size()));
    EXPECT_EQ(AsScalar(&table->Get("_info_length")).Value, static_cast<std::int64_t>(info.size()));
}

// Only opening bytes with no closers, so every level is left unterminated and only the depth check
// decides the outcome.
std::string Nested(char open, int depth) {
    return std::string(static_cast<std::size_t>(depth), open);
}

TEST(BencodeTest, NestingIsBounded) {
    // Exactly the limit decodes; one more level is refused instead of exhausting the stack.
    EXPECT_NE(Decode(Nested('l', kMaxBencodeDepth)), nullptr);
    EXPECT_THROW(Decode(Nested('l', kMaxBencodeDepth + 1)), EBencodeError);
    EXPECT_THROW(Decode(Nested('l', 100000)), EBencodeError);

    std::string dicts;
    // Each "d1:a" opens a dictionary whose key "a" takes the next dictionary as its value, nesting
    // 100000 levels deep.
    for (int i = 0; i < 100000; ++i)
        dicts += "d1:a";
    EXPECT_THROW(Decode(dicts), EBencodeError);
}

// The cap counts input bytes, not hex digits: a cap of 2 gives the four digits "00ab".
TEST(BencodeTest, BytesToHexIsLowerCaseAndCapped) {
    const std::string bytes("\x00\xAB\xff\x10", 4);
    EXPECT_EQ(BytesToHex(bytes, 10), "00abff10");
    EXPECT_EQ(BytesToHex(bytes, 2), "00ab");
    EXPECT_EQ(BytesToHex("", 5), "");
}

TEST(ObjectHashTest, PutGetExists) {
    TObjectHash table;
    auto one = std::make_unique<TIntString>();
    one->Value = 1;
    table.Put("Key", std::move(one));
    EXPECT_TRUE(table.Exists("Key"));
    EXPECT_FALSE(table.Exists("key")); // keys are case-sensitive
    auto two = std::make_unique<TIntString>();
    two->Value = 2;
    // A second Put under the same key replaces the value, so the count stays at 1 and Get returns
    // 2.
    table.Put("Key", std::move(two));
    EXPECT_EQ(table.Count(), 1u);
    EXPECT_EQ(AsScalar(&table.Get("Key")).Value, 2);
    table.Clear();
    EXPECT_FALSE(table.Exists("Key"));
}

// A missing key throws EHashFindError naming the key in quotes, and an empty key is refused by
// both Exists and Put.
TEST(ObjectHashTest, Errors) {
    TObjectHash table;
    try {
        table.Get("missing");
        FAIL();
    } catch (const EHashFindError& e) {
        EXPECT_STREQ(e.what(), "Key \"missing\" not found");
    }
    try {
        table.Exists("");
        FAIL();
    } catch (const EHashInvalidKeyError& e) {
        EXPECT_STREQ(e.what(), "Key cannot be an empty string");
    }
    EXPECT_THROW(table.Put("", std::make_unique<TIntString>()), EHashInvalidKeyError);
}

// Known digests, including the empty input and one million 'a' bytes.
TEST(Sha1DigestTest, KnownVectors) {
    struct Case {
        std::string input;
        const char* hex;
    } const cases[] = {
        {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
    };
    for (const auto& c : cases) {
        TSHA1 digest;
        digest.TransformString(c.input);
        digest.Finish();
        EXPECT_EQ(digest.DigestHex(), c.hex);
    }
}

TEST(Sha1DigestTest, PiecewiseEqualsWhole) {
    const std::string text(200, 'q');
    TSHA1 whole;
    whole.TransformString(text);
    whole.Finish();
    TSHA1 parts;
    // 200 bytes in pieces of 7 end with a 4-byte piece (28 × 7 + 4), and the digest must still
    // match the single call.
    for (std::size_t i = 0; i < text.size(); i += 7)
        parts.TransformString(text.substr(i, 7));
    parts.Finish();
    EXPECT_EQ(parts.DigestBytes(), whole.DigestBytes());
    EXPECT_EQ(TSHA1::AlgorithmName(), "SHA-1");
}

// The digest can be read only after Finish; once finished, further input or a second Finish throw
// until Initialize resets it.
TEST(Sha1DigestTest, CompleteRules) {
    TSHA1 digest;
    try {
        digest.DigestHex();
        FAIL();
    } catch (const EMessageDigestError& e) {
        EXPECT_STREQ(e.what(), "Message digest not complete.");
    }
    EXPECT_THROW(digest.DigestBytes(), EMessageDigestError);
    digest.TransformString("abc");
    digest.Finish();
    for (int step = 0; step < 2; ++step) {
        try {
            if (step == 0)
                digest.TransformString("more");
            else
                digest.Finish();
            FAIL();
        } catch (const EMessageDigestError& e) {
            EXPECT_STREQ(e.what(), "Message digest already complete.");
        }
    }
    digest.Initialize();
    EXPECT_FALSE(digest.Complete());
    digest.Finish();
    // Finishing right after Initialize with no input gives the same digest as the empty-input case
    // above.
    EXPECT_EQ(digest.DigestHex(), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
}

} // namespace
} // namespace lumen
