/*
 * Unit tests for the frame layer, run against in-memory streams instead of files. They cover the
 * ID3 text decoder and encoder, the frame-name table, frame item properties and TID3Frames reading
 * and writing. Reading and writing are checked for both version 3 and 4 flag layouts, compression,
 * encryption handlers, unsynchronisation and malformed sizes. Most frame tests read a built body,
 * check the items, then write them back and compare the bytes.
 */
#include <gtest/gtest.h>

#include <zlib.h>

#include <map>
#include <string>
#include <vector>

#include "core/id3_frames.h"
#include "tests/support/fixture_lines.h"
#include "tests/support/id3_tag_builder.h"

namespace lumen {
namespace {

// Decodes one text-frame payload, whose first byte selects the encoding, into UTF-8.
std::string Text(const std::string& data) {
    return DecodeID3Text(reinterpret_cast<const std::uint8_t*>(data.data()), data.size());
}

// zlib compression at level 6, so the tests can tell the input apart from the level 9 output the
// writer produces.
std::string Deflate(const std::string& data) {
    uLongf len = compressBound(static_cast<uLong>(data.size()));
    std::string out(len, '\0');
    compress2(reinterpret_cast<Bytef*>(out.data()), &len, reinterpret_cast<const Bytef*>(data.data()),
              static_cast<uLong>(data.size()), 6);
    out.resize(len);
    return out;
}

// Inflates into exactly size bytes and fails the test unless zlib reports Z_OK.
std::string Inflate(const std::string& data, std::size_t size) {
    std::string out(size, '\0');
    uLongf len = size;
    EXPECT_EQ(uncompress(reinterpret_cast<Bytef*>(out.data()), &len,
                         reinterpret_cast<const Bytef*>(data.data()), static_cast<uLong>(data.size())),
              Z_OK);
    out.resize(len);
    return out;
}

struct TextCase {
    const char* name;
    std::string data;
    std::string expected; // UTF-8
};

TEST(ID3Text, EveryEncodingWithNonAsciiText) {
    using namespace std::string_literals;
    // The cases cover the encoding bytes: 0 is Latin-1, 1 is UTF-16 following its BOM (big-endian
    // without one), 2 is UTF-16BE and 3 is UTF-8. An unknown encoding is decoded as Latin-1. Text
    // ends at the first terminator of its unit width and is trimmed of blanks. Invalid units
    // become U+FFFD. A dangling odd byte is dropped.
    const TextCase cases[] = {
        {"latin1",
         "\x00Gr\xFC\xDF"
         "e"s,
         "Grüße"},
        {"latin1 up to zero",
         "\x00"
         "abc\x00junk"s,
         "abc"},
        {"latin1 trimmed", "\x00  abc \t "s, "abc"},
        {"utf16 le bom", "\x01\xFF\xFEG\x00r\x00\xFC\x00\xE5\x65"s, "Grü日"},
        {"utf16 be bom", "\x01\xFE\xFF\x00G\x00r\x00\xFC\x65\xE5"s, "Grü日"},
        {"utf16 without bom is big-endian", "\x01\x00G\x65\xE5"s, "G日"},
        {"utf16 up to 00 00",
         "\x01\xFF\xFE"
         "A\x00\x00\x00"
         "B\x00"s,
         "A"},
        {"utf16 unit with zero low byte", "\x01\xFF\xFE\x00\x01\x41\x00"s, "ĀA"},
        {"utf16 surrogate pair", "\x01\xFF\xFE\x3D\xD8\x00\xDE"s, "😀"},
        {"utf16 lone surrogate",
         "\x01\xFF\xFE\x3D\xD8"
         "A\x00"s,
         "\xEF\xBF\xBD"
         "A"},
        {"utf16 odd length",
         "\x01\xFF\xFE"
         "A\x00"
         "B"s,
         "A"},
        {"utf16 bom only", "\x01\xFF\xFE"s, ""},
        {"utf16 trimmed",
         "\x01\xFF\xFE \x00"
         "A\x00 \x00"s,
         "A"},
        {"utf16be", "\x02\x00G\x65\xE5\x00\x00\x00X"s, "G日"},
        {"utf8",
         "\x03Gr\xC3\xBC\xC3\x9F"
         "e\x00xyz"s,
         "Grüße"},
        {"utf8 invalid byte",
         "\x03"
         "a\xFF"
         "b"s,
         "a\xEF\xBF\xBD"
         "b"},
        {"unknown encoding as latin1", "\x07\xE9t\xE9"s, "été"},
        {"empty", ""s, ""},
        {"encoding byte only", "\x01"s, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Text(c.data), c.expected) << c.name;
}

// Strings that fit Latin-1 are written with encoding 0. Any other string becomes encoding 1,
// UTF-16LE with a BOM and no terminator. An empty string is the encoding byte alone. Each sample
// must decode back to the same UTF-8.
TEST(ID3Text, EncodesLatin1WhenItFitsElseUtf16) {
    EXPECT_EQ(EncodeID3Text("abc"), std::string("\0abc", 4));
    EXPECT_EQ(EncodeID3Text("Café"), std::string("\0Caf\xE9", 5));
    EXPECT_EQ(EncodeID3Text("日本"), std::string("\x01\xFF\xFE\xE5\x65\x2C\x67", 7));
    EXPECT_EQ(EncodeID3Text("😀"), std::string("\x01\xFF\xFE\x3D\xD8\x00\xDE", 7));
    EXPECT_EQ(EncodeID3Text(""), std::string(1, '\0'));
    for (const std::string t : {"abc", "Grüße", "日本語のポッドキャスト", "mixed é 😀 Ω"})
        EXPECT_EQ(Text(EncodeID3Text(t)), t);
}

// Frame item setters have side effects. A name shorter than four characters is ignored, and a
// longer one is cut to four. DisplayName falls back to the class name when the name is empty, and
// to the ID itself when the ID has no description.
TEST(ID3FrameItem, PropertiesWithSideEffects) {
    TID3Frames_Item f;
    f.SetName("TI");
    EXPECT_EQ(f.Name(), "");
    EXPECT_EQ(f.DisplayName(), "TID3Frames_Item");
    f.SetName("TIT2XYZ");
    EXPECT_EQ(f.Name(), "TIT2");
    EXPECT_EQ(f.DisplayName(), "Title");
    f.SetName("TCOP");
    EXPECT_EQ(f.DisplayName(), "Copyright message");
    f.SetName("WCOP");
    EXPECT_EQ(f.DisplayName(), "Copyright/Legal information");
    f.SetName("ZZZ9");
    EXPECT_EQ(f.DisplayName(), "ZZZ9");

    // Calling SetCompress(false) still sets the data length indicator.
    f.SetCompress(false);
    EXPECT_TRUE(f.DataLengthIndicator);
    f.SetGroupID(7);
    EXPECT_TRUE(f.Grouping);
    f.SetEncryptionID(0x81);
    EXPECT_TRUE(f.Encrypted);
    // The encoding byte plus "x" gives a data size of 2.
    f.SetAsText("x");
    EXPECT_EQ(f.DataSize(), 2);
}

TEST(ID3FrameNames, TableAndIDs) {
    EXPECT_EQ(FrameDescription("TPE1"), "Lead performer(s)/Soloist(s)");
    EXPECT_EQ(FrameDescription("WXXX"), "User defined URL link frame");
    EXPECT_EQ(FrameDescription("APIC"), "");
    EXPECT_TRUE(IsFrameID("TIT2"));
    EXPECT_TRUE(IsFrameID("RVA2"));
    EXPECT_FALSE(IsFrameID("tit2"));
    EXPECT_FALSE(IsFrameID("TIT"));
    // A frame ID is exactly four upper-case letters or digits; lower case, three characters or
    // zero bytes are rejected.
    EXPECT_FALSE(IsFrameID(std::string(4, '\0')));
}

// Every entry of the frame-name table against the fixture, and no ID beyond them.
TEST(ID3FrameNames, EveryEntryMatchesTheFixture) {
    // Each fixture line is a four-character ID, "=" and the description; the 75 IDs must be
    // distinct.
    const std::vector<std::string> lines = test::FixtureLines("core/data/id3_frame_names.txt");
    ASSERT_EQ(lines.size(), 75u);
    std::map<std::string, std::string> expected;
    for (const auto& line : lines) {
        ASSERT_EQ(line[4], '=') << line;
        expected[line.substr(0, 4)] = line.substr(5);
    }
    ASSERT_EQ(expected.size(), 75u);
    for (const auto& [id, description] : expected) {
        EXPECT_EQ(FrameDescription(id), description) << id;
        TID3Frames_Item f;
        f.SetName(id);
        EXPECT_EQ(f.DisplayName(), description) << id;
    }
    // Every other frame ID has no description.
    const std::string chars = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    int described = 0;
    std::string id(4, ' ');
    // Tries every four-character ID made of digits and upper-case letters, 36^4 = 1,679,616 in
    // all. Exactly the 75 fixture IDs may have a description.
    for (char a : chars)
        for (char b : chars)
            for (char c : chars)
                for (char d : chars) {
                    id[0] = a, id[1] = b, id[2] = c, id[3] = d;
                    if (!FrameDescription(id).empty())
                        ++described;
                }
    EXPECT_EQ(described, 75);
}

// Reads body as a whole tag area of the given version, with no footer. Returns the padding: the
// bytes left after the last frame.
std::int64_t Read(TID3Frames& frames, const std::string& body, int version, bool allUnsync = false,
                  const TID3EngineFrameNotify& decrypt = {}) {
    TMemoryStream s(body);
    return frames.ReadFrames(s,
                             TID3FrameArea{static_cast<std::int64_t>(body.size()),
                                           static_cast<std::uint8_t>(version), false, allUnsync},
                             decrypt);
}

// In version 3 the 200-byte picture size is a plain big-endian number, and its low byte 0xC8 would
// be invalid as syncsafe. Reading must find all three frames and return the 50 trailing zeros as
// padding. Writing must reproduce the body without the padding.
TEST(ID3Frames, PictureOver127BytesThenTextFramesVersion3) {
    std::string pic = std::string("\0image/png\0\x03\0", 13);
    for (int i = 0; i < 187; ++i)
        pic.push_back(static_cast<char>(i * 7));
    ASSERT_EQ(pic.size(), 200u);
    const std::string body = test::ID3Frame("APIC", pic) + test::ID3TextFrame("TIT2", "Episode 12") +
                             test::ID3TextFrame("TPE1", "Someone");
    TID3Frames frames;
    EXPECT_EQ(Read(frames, body + std::string(50, '\0'), 3), 50);
    ASSERT_EQ(frames.Count(), 3);
    EXPECT_EQ(frames.GetItem(0).Data().AsString(), pic);
    EXPECT_EQ(frames.FindFrame("TIT2")->AsText(), "Episode 12");
    EXPECT_EQ(frames.FindFrame("TPE1")->AsText(), "Someone");

    TMemoryStream out;
    EXPECT_EQ(frames.WriteFrames(out, 3), static_cast<std::int64_t>(body.size()));
    EXPECT_EQ(out.AsString(), body);
}

TEST(ID3Frames, Version4SizesBeyond16383AreSyncsafe) {
    const std::string big(20000, 'B');
    const std::string body = test::ID3Frame("PRIV", big, 4) + test::ID3TextFrame("TIT2", "After", 4);
    // 20000 = 1 × 16384 + 28 × 128 + 32, so its syncsafe bytes are 0x00 0x01 0x1C 0x20.
    EXPECT_EQ(body.substr(4, 4), std::string("\x00\x01\x1C\x20", 4));
    TID3Frames frames;
    Read(frames, body, 4);
    ASSERT_EQ(frames.Count(), 2);
    EXPECT_EQ(frames.GetItem(0).DataSize(), 20000);
    EXPECT_EQ(frames.GetItem(1).AsText(), "After");
    TMemoryStream out;
    frames.WriteFrames(out, 4);
    EXPECT_EQ(out.AsString(), body);
}

// Reading stops at zero padding, at a lower-case ID, at a header too short to be complete, or at
// the end of the area. The rest is counted as padding, but ReadCompletely is true only when that
// rest is all zeros or empty.
TEST(ID3Frames, PaddingAndJunkEndTheList) {
    const std::string two = test::ID3TextFrame("TIT2", "A") + test::ID3TextFrame("TALB", "B");
    struct Case {
        const char* name;
        std::string tail;
        int frames;
        std::int64_t padding;
    } cases[] = {
        {"zero padding", std::string(300, '\0'), 2, 300},
        {"lower-case junk", "junk" + std::string(20, 'x'), 2, 24},
        {"too short for a header", "TPE1", 2, 4},
        {"nothing", "", 2, 0},
    };
    for (const auto& c : cases) {
        TID3Frames frames;
        EXPECT_EQ(Read(frames, two + c.tail, 3), c.padding) << c.name;
        EXPECT_EQ(frames.Count(), c.frames) << c.name;
        EXPECT_EQ(frames.ReadCompletely(), c.tail.find_first_not_of('\0') == std::string::npos) << c.name;
    }
    TID3Frames frames;
    TMemoryStream s(two + std::string(30, '\0'));
    EXPECT_EQ(frames.ReadFrames(s, TID3FrameArea{s.Size(), 3, true, false}), 0); // a footer means no padding
}

// Version 3 frame flags: the existing comment names them; the encryption method byte comes before
// the group byte in the frame data.
TEST(ID3Frames, Version3FlagLayout) {
    const std::string data("\0payload", 8);
    // status: tag alter + read only; format: encryption + grouping -> method byte, then group byte
    const std::string body = test::ID3Frame("PRIV", data, 3, 0xA0, 0x60, "\x81\x05");
    TID3Frames frames;
    Read(frames, body, 3);
    ASSERT_EQ(frames.Count(), 1);
    const auto& f = frames.GetItem(0);
    EXPECT_TRUE(f.TagAlterDiscardable);
    EXPECT_FALSE(f.FileAlterDiscardable);
    EXPECT_TRUE(f.ReadOnly);
    EXPECT_TRUE(f.Encrypted);
    EXPECT_TRUE(f.Grouping);
    EXPECT_EQ(f.EncryptionID(), 0x81);
    EXPECT_EQ(f.GroupID(), 0x05);
    // No decrypt handler was passed, so the encrypted data is kept as stored and written back as
    // it was.
    EXPECT_TRUE(f.DataIsStored());
    TMemoryStream out;
    frames.WriteFrames(out, 3);
    EXPECT_EQ(out.AsString(), body);
}

TEST(ID3Frames, Version4FlagLayout) {
    // Version 4 status 0x70 sets the three status flags, and format 0x40 is grouping, with group
    // byte 9 before "data".
    const std::string body = test::ID3Frame("PRIV", "data", 4, 0x70, 0x40, "\x09");
    TID3Frames frames;
    Read(frames, body, 4);
    ASSERT_EQ(frames.Count(), 1);
    const auto& f = frames.GetItem(0);
    EXPECT_TRUE(f.TagAlterDiscardable);
    EXPECT_TRUE(f.FileAlterDiscardable);
    EXPECT_TRUE(f.ReadOnly);
    EXPECT_EQ(f.GroupID(), 9);
    EXPECT_EQ(f.Data().AsString(), "data");
    TMemoryStream out;
    frames.WriteFrames(out, 4);
    EXPECT_EQ(out.AsString(), body);
}

// The text is an encoding byte, 500 "z" characters and " end": 505 bytes, the same 505 declared in
// the data length indicator. On writing, the frame keeps flags 0x09 and length 505, and it is
// recompressed at level 9.
TEST(ID3Frames, CompressedVersion4FrameInflatesAndDeflatesWithLength) {
    const std::string text = std::string(1, '\0') + std::string(500, 'z') + " end";
    const std::string body = test::ID3Frame("TIT2", Deflate(text), 4, 0, 0x09, test::Syncsafe4(505));
    TID3Frames frames;
    Read(frames, body, 4);
    ASSERT_EQ(frames.Count(), 1);
    EXPECT_TRUE(frames.GetItem(0).Compress());
    EXPECT_EQ(frames.GetItem(0).Data().AsString(), text);

    TMemoryStream out;
    frames.WriteFrames(out, 4);
    const std::string w = out.AsString();
    EXPECT_EQ(static_cast<unsigned char>(w[9]), 0x09);
    EXPECT_EQ(w.substr(10, 4), test::Syncsafe4(505));
    EXPECT_EQ(static_cast<unsigned char>(w[14]), 0x78); // zlib header
    EXPECT_EQ(static_cast<unsigned char>(w[15]), 0xDA); // level 9
    EXPECT_EQ(Inflate(w.substr(14), 505), text);
}

// In version 3 the compression flag is 0x80 in the format byte. It is followed by the inflated
// length as a big-endian 4-byte number: 17 = 1 encoding byte + 16 characters.
TEST(ID3Frames, CompressedVersion3FrameCarriesItsLength) {
    const std::string text = std::string(1, '\0') + "compressed title";
    const std::string body = test::ID3Frame("TIT2", Deflate(text), 3, 0, 0x80, test::BigEndian4(17));
    TID3Frames frames;
    Read(frames, body, 3);
    ASSERT_EQ(frames.Count(), 1);
    EXPECT_EQ(frames.GetItem(0).AsText(), "compressed title");
    TMemoryStream out;
    frames.WriteFrames(out, 3);
    EXPECT_EQ(out.AsString().substr(10, 4), test::BigEndian4(17));
    EXPECT_EQ(Inflate(out.AsString().substr(14), 17), text);
}

// Three cases: data inflating one byte past kMaxInflatedFrameSize, bytes that are not zlib data,
// and a zlib stream cut to six bytes. Each makes ReadFrames throw EID3Error.
TEST(ID3Frames, DecompressionIsCappedAndDamageIsAnError) {
    const std::string bomb = Deflate(std::string(kMaxInflatedFrameSize + 1, 'A'));
    ASSERT_LT(bomb.size(), 100000u);
    struct Case {
        std::string body;
        int version;
    } cases[] = {
        {test::ID3Frame("TIT2", bomb, 4, 0, 0x09, test::Syncsafe4(10)), 4},
        {test::ID3Frame("TIT2", "not zlib data", 4, 0, 0x09, test::Syncsafe4(10)), 4},
        {test::ID3Frame("TIT2", Deflate("complete text").substr(0, 6), 3, 0, 0x80, test::BigEndian4(13)), 3},
    };
    for (const auto& c : cases) {
        TID3Frames frames;
        EXPECT_THROW(Read(frames, c.body, c.version), EID3Error);
    }
}

TEST(ID3Frames, EncryptedFramesGoThroughTheHandlers) {
    // The same XOR handler decrypts on reading and encrypts on writing, because XOR with 0x5A
    // undoes itself. The cast relies on the frames passing a TMemoryStream.
    auto xorStream = [](TID3Frames_Item&, TStream& s) {
        auto& m = static_cast<TMemoryStream&>(s);
        for (auto& b : m.Data())
            b ^= 0x5A;
    };
    std::string plain = std::string(1, '\0') + "secret";
    std::string ciphered = plain;
    for (auto& c : ciphered)
        c = static_cast<char>(c ^ 0x5A);
    const std::string body = test::ID3Frame("TIT2", ciphered, 4, 0, 0x04, "\x80");
    TID3Frames frames;
    Read(frames, body, 4, false, xorStream);
    ASSERT_EQ(frames.Count(), 1);
    // A handler was given, so the data is held decrypted, not as stored bytes.
    EXPECT_FALSE(frames.GetItem(0).DataIsStored());
    EXPECT_EQ(frames.GetItem(0).AsText(), "secret");
    TMemoryStream out;
    frames.WriteFrames(out, 4, xorStream);
    EXPECT_EQ(out.AsString(), body);
}

// Without a handler, encrypted data is not inflated even when the compression flag is set; the
// frame is written back unchanged.
TEST(ID3Frames, CompressedAndEncryptedWithoutHandlerStayAsStored) {
    const std::string stored = "\x11\x22\x33 enciphered and compressed";
    const std::string body = test::ID3Frame("APIC", stored, 4, 0, 0x0D, "\x80" + test::Syncsafe4(4000));
    TID3Frames frames;
    Read(frames, body, 4); // no inflate attempt on enciphered data
    ASSERT_EQ(frames.Count(), 1);
    EXPECT_TRUE(frames.GetItem(0).DataIsStored());
    TMemoryStream out;
    frames.WriteFrames(out, 4);
    EXPECT_EQ(out.AsString(), body);
}

TEST(ID3Frames, Version4UnsynchronisedFramesAreRestored) {
    using namespace std::string_literals;
    const std::string plain = "\xFF\xE5\xFF\x00\x01\xFF"s;
    // Each 0xFF in the plain data is followed by a zero when the next byte is 0xE0 or higher, is
    // zero, or does not exist: 6 plain bytes become 9.
    const std::string stored = "\xFF\x00\xE5\xFF\x00\x00\x01\xFF\x00"s;
    const std::string body = test::ID3Frame("PRIV", stored, 4, 0, 0x02) + test::ID3Frame("PRIV", stored, 4);
    TID3Frames frames;
    Read(frames, body, 4);
    ASSERT_EQ(frames.Count(), 2);
    // Format flag 0x02 marks only the first frame as unsynchronised; it is restored and its flag
    // cleared, while the second frame keeps its stored bytes.
    EXPECT_EQ(frames.GetItem(0).Data().AsString(), plain);
    EXPECT_FALSE(frames.GetItem(0).UnSynchronisation);
    EXPECT_EQ(frames.GetItem(1).Data().AsString(), stored);
    // The header flag means every frame.
    Read(frames, body, 4, true);
    // Passing allUnsync restores every frame, even one without its own flag.
    EXPECT_EQ(frames.GetItem(1).Data().AsString(), plain);
}

// A bad frame header ends the list without an error. The good frame before it is kept, and every
// byte from the bad header on is returned as padding. The cases are a size past the area, a size
// with top bits set, and a size of 3 when grouping plus a data length indicator need 5 extra
// bytes. The last case sets grouping on a size of zero.
TEST(ID3Frames, MalformedFrameSizesEndTheList) {
    const std::string good = test::ID3TextFrame("TIT2", "Kept", 4);
    struct Case {
        const char* name;
        std::string tail;
    } cases[] = {
        {"size beyond the area", "TPE1" + test::Syncsafe4(1000) + std::string(2, '\0') + "\0abc"},
        {"size with every top bit set", "TPE1\xFF\xFF\xFF\xFF" + std::string(2, '\0') + "\0abc"},
        {"size smaller than the added bytes", "TPE1" + test::Syncsafe4(3) + std::string("\0\x41", 2) + "abc"},
        {"grouping without its byte", "TPE1" + test::Syncsafe4(0) + std::string("\0\x40", 2)},
    };
    for (const auto& c : cases) {
        TID3Frames frames;
        const std::string body = good + c.tail;
        const std::int64_t padding = Read(frames, body, 4);
        ASSERT_EQ(frames.Count(), 1) << c.name;
        EXPECT_EQ(frames.GetItem(0).AsText(), "Kept") << c.name;
        EXPECT_EQ(padding, static_cast<std::int64_t>(c.tail.size())) << c.name;
    }
}

// A frame with a zero size is kept as an item with no data and empty text.
TEST(ID3Frames, FrameWithoutDataIsEmpty) {
    TID3Frames frames;
    Read(frames, test::ID3Frame("TIT2", "") + test::ID3TextFrame("TPE1", "x"), 3);
    ASSERT_EQ(frames.Count(), 2);
    EXPECT_EQ(frames.GetItem(0).DataSize(), 0);
    EXPECT_EQ(frames.GetItem(0).AsText(), "");
}

// A frame with no name cannot be written, so WriteFrames throws.
TEST(ID3Frames, WritingRejectsInvalidIDs) {
    TID3Frames frames;
    frames.Add().SetAsText("no name");
    TMemoryStream out;
    EXPECT_THROW(frames.WriteFrames(out, 3), EID3Error);
}

// Assign copies the name, data, group ID and flags. Both lists must then serialise to identical
// bytes.
TEST(ID3Frames, AssignCopiesEverything) {
    TID3Frames a;
    auto& f = a.Add();
    f.SetName("PRIV");
    f.SetData("xyz");
    f.SetGroupID(3);
    f.ReadOnly = true;
    TID3Frames b;
    b.Assign(a);
    ASSERT_EQ(b.Count(), 1);
    EXPECT_EQ(b.GetItem(0).Name(), "PRIV");
    EXPECT_EQ(b.GetItem(0).Data().AsString(), "xyz");
    EXPECT_EQ(b.GetItem(0).GroupID(), 3);
    EXPECT_TRUE(b.GetItem(0).ReadOnly);
    TMemoryStream x, y;
    a.WriteFrames(x, 4);
    b.WriteFrames(y, 4);
    EXPECT_EQ(x.AsString(), y.AsString());
}

} // namespace
} // namespace lumen
