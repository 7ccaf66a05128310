/*
 * Exercises the ID3 tag engine end to end against real files in a per-test temporary folder. Tests
 * write crafted bytes with the tag builders, open the engine on them, check the parsed fields, and
 * often write the tag back and reopen it to compare the file. The files cover several areas:
 * parsing of malformed input, ID3v1 fallback and writing, in-place versus rewritten tags, footers,
 * full-file tag search, encrypted and compressed frames, and the genre and stream helper routines.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <zlib.h>

#include <memory>
#include <vector>

#include "core/id3_engine.h"
#include "tests/support/fixture_lines.h"
#include "tests/support/id3_tag_builder.h"
#include "tests/support/temp_dir.h"

namespace lumen {
namespace {

using namespace std::string_literals;
using test::FakeAudio;
using test::ID3Frame;
using test::ID3Tag;
using test::ID3TagWithSize;
using test::ID3TextFrame;
using test::ID3v1Record;

// Fixture over the shared temporary folder; every engine a test opens reads and writes files
// inside that folder only.
class ID3EngineTest : public test::TempDirTest {
protected:
    // Writes the bytes under the given name in the temporary folder and returns the full path, so
    // one test can overwrite the same file many times.
    std::string Put(const std::string& bytes, const std::string& name = "episode.mp3") {
        return tmp.WriteFile(name, bytes);
    }
    // Opens an engine on a file. FullID3TagSeek and the file name must be set before SetActive,
    // because activation is where the tag is read. The helper fails the test at once if activation
    // did not succeed.
    std::unique_ptr<TID3Engine> Open(const std::string& file, bool fullSeek = false) {
        auto e = std::make_unique<TID3Engine>();
        e->FullID3TagSeek = fullSeek;
        e->SetFileName(file);
        e->SetActive(true);
        EXPECT_TRUE(e->Active());
        return e;
    }
    std::string Content(const std::string& file = "episode.mp3") { return tmp.ReadFile(file); }
    std::vector<std::string> Entries() { return tmp.List(); }
};

// Builds a 200-byte APIC payload: a text-encoding byte, a MIME string, a picture type and an empty
// description, followed by filler bytes.
std::string PictureData() {
    std::string pic = "\0image/jpeg\0\x03\0"s;
    while (pic.size() < 200)
        pic.push_back(static_cast<char>(pic.size() * 31));
    return pic;
}

// A 200-byte picture comes before the text frames. In its big-endian version 3 size, the low byte
// 0xC8 has its top bit set. That byte is valid only when version 3 sizes are not read as syncsafe,
// so every later text frame depends on reading it correctly.
TEST_F(ID3EngineTest, Version3TagWithALargePictureFirst) {
    const std::string body = ID3Frame("APIC", PictureData()) + ID3TextFrame("TIT2", "The Title") +
                             ID3TextFrame("TPE1", "The Artist") + ID3TextFrame("TALB", "The Album") +
                             ID3TextFrame("TCON", "Podcast") + ID3TextFrame("TYER", "2019") +
                             ID3TextFrame("TRCK", "7") + ID3TextFrame("TENC", "enc") +
                             ID3TextFrame("TIT3", "sub");
    // Version 3 with 100 bytes of padding; Padding and TagSize are expected to reflect exactly
    // what the builder produced.
    const std::string tag = ID3Tag(body, 3, 100);
    auto e = Open(Put(tag + FakeAudio(1000)));
    EXPECT_EQ(e->Title(), "The Title");
    EXPECT_EQ(e->Artist(), "The Artist");
    EXPECT_EQ(e->Album(), "The Album");
    EXPECT_EQ(e->Genre(), "Podcast");
    EXPECT_EQ(e->Year(), "2019");
    EXPECT_EQ(e->Track(), "7");
    EXPECT_EQ(e->EncodedBy(), "enc");
    EXPECT_EQ(e->SubTitle(), "sub");
    EXPECT_EQ(e->Padding(), 100);
    EXPECT_EQ(e->TagSize(), static_cast<std::int64_t>(tag.size()));
    EXPECT_EQ(e->Header().VersionNumber, 3);
    EXPECT_EQ(e->Frames().GetItem(0).Data().AsString(), PictureData());
}

// When activation fails, the engine stays inactive. Getters return empty values, setters have no
// effect, and AddComment reports failure with -1 instead of adding a frame.
TEST_F(ID3EngineTest, NonExistentFileStaysInactive) {
    TID3Engine e;
    e.SetFileName(tmp / "missing.mp3");
    e.SetActive(true);
    EXPECT_FALSE(e.Active());
    EXPECT_EQ(e.Title(), "");
    e.SetTitle("ignored");
    EXPECT_EQ(e.AddComment("a", "b", "ENG"), -1);
    EXPECT_EQ(e.Frames().Count(), 0);
}

// Checks the callback order and that a file name set while active is ignored. Deactivating also
// clears the frame list.
TEST_F(ID3EngineTest, EventsAndFileNameRules) {
    const std::string file = Put(ID3Tag(ID3TextFrame("TIT2", "x")) + FakeAudio(10));
    std::vector<std::string> events;
    TID3Engine e;
    e.OnReadTag = [&] { events.push_back("read"); };
    e.OnFileOpen = [&] { events.push_back("open"); };
    e.OnFileClose = [&] { events.push_back("close"); };
    e.OnWriteTag = [&] { events.push_back("write"); };
    e.SetFileName(file);
    e.SetActive(true);
    // Ignored because the engine is active; WriteTag below must still go to the first file.
    e.SetFileName(tmp / "other.mp3");
    EXPECT_EQ(e.FileName(), file);
    e.WriteTag();
    e.SetActive(false);
    EXPECT_EQ(events, (std::vector<std::string>{"read", "open", "write", "close"}));
    EXPECT_EQ(e.Frames().Count(), 0);
}

// One row of the malformed-input table: the raw file bytes, plus the tag size, frame count and
// title the engine must report for them.
struct MalformedCase {
    const char* name;
    std::string bytes;
    std::int64_t tagSize;
    int frames;
    std::string title;
};

// Every malformed file must still activate without throwing. Any tag extent found must lie inside
// the file, and activation followed by deactivation must leave the file bytes untouched.
TEST_F(ID3EngineTest, MalformedInputTable) {
    const std::string title3 = ID3TextFrame("TIT2", "Ok");
    const std::string title4 = ID3TextFrame("TIT2", "Ok", 4);
    const std::string audio = FakeAudio(300);
    // The bytes a tag with this body occupies.
    auto len = [](const std::string& body) { return 10 + static_cast<std::int64_t>(body.size()); };
    // A v3 TPE1 frame whose big-endian size is 4096 bytes, placed in a tag only a few dozen bytes
    // long; the TIT2 frame before it must survive.
    const std::string frameTooLarge = title3 + "TPE1\x00\x00\x10\x00\x00\x00\x00x"s;
    // Ten zero bytes first look like padding, so the TIT2 frame after them is never reached and no
    // frames are expected.
    const std::string zeroID = std::string(10, '\0') + title3;
    // A frame header cut off after the ID and two size bytes; only the complete TIT2 before it
    // counts.
    const std::string truncated = title3 + "TPE1\x00\x00"s;
    // Version 4 extended headers with a declared size of zero and of 9999; both are passed with
    // flag 0x40. With the size-zero header, no frame is expected.
    const std::string extZero = test::Syncsafe4(0) + "\x01\x00"s + title4;
    const std::string extHuge = test::Syncsafe4(9999) + "\x01\x00"s + title4;
    // Version 3 extended header whose big-endian size reaches far past the tag body.
    const std::string ext3Huge = test::BigEndian4(0x7FFFFFF0) + std::string(6, '\0') + title3;
    // A version 2.2 body with a three-letter frame ID. Its tag size is kept, but no frames are
    // parsed from it.
    const std::string v2 = "TT2\x00\x00\x03\x00Ok"s + std::string(20, '\0');
    // The expected sizes are traced from the bytes. "encoding byte only" has one data byte, so 10
    // + (10 + 1) = 21. "utf-16 odd length" has six data bytes, so 10 + 16 = 26, and its text stops
    // at the odd trailing byte, giving "O". "frame reaching into the audio" declares 24 body
    // bytes, so its tag size is 34.
    const MalformedCase cases[] = {
        {"empty file", "", 0, 0, ""},
        {"three bytes", "ID3", 0, 0, ""},
        {"header only, short", "ID3\x03\x00\x00\x00\x00"s, 0, 0, ""},
        {"size past the end", ID3TagWithSize(title3, 5000) + audio, 0, 0, ""},
        {"size with top bits set", "ID3\x03\x00\x00\xFF\xFF\xFF\xFF"s + title3 + audio, 0, 0, ""},
        {"major version 5", ID3Tag(title3, 5) + audio, 0, 0, ""},
        {"frame larger than the tag", ID3Tag(frameTooLarge) + audio, len(frameTooLarge), 1, "Ok"},
        {"frame reaching into the audio",
         ID3TagWithSize(title3 + "TPE1\x00\x00\x01\x00\x00\x00"s, 24) + audio, 10 + 24, 1, "Ok"},
        {"zero frame ID", ID3Tag(zeroID) + audio, len(zeroID), 0, ""},
        {"truncated frame header at the end", ID3Tag(truncated) + audio, len(truncated), 1, "Ok"},
        {"extended header size zero", ID3Tag(extZero, 4, 0, 0x40) + audio, len(extZero), 0, ""},
        {"extended header beyond the tag", ID3Tag(extHuge, 4, 0, 0x40) + audio, len(extHuge), 0, ""},
        {"v3 extended header beyond the tag", ID3Tag(ext3Huge, 3, 0, 0x40) + audio, len(ext3Huge), 0, ""},
        {"text frame with encoding byte only", ID3Tag(ID3Frame("TIT2", "\x01"s)) + audio, 10 + 11, 1, ""},
        {"utf-16 text of odd length", ID3Tag(ID3Frame("TIT2", "\x01\xFF\xFEO\x00k"s)) + audio, 10 + 16, 1,
         "O"},
        {"version 2 tag keeps its size", ID3TagWithSize(v2, static_cast<std::uint32_t>(v2.size()), 2) + audio,
         len(v2), 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = Put(c.bytes);
        TID3Engine e;
        e.SetFileName(file);
        ASSERT_NO_THROW(e.SetActive(true));
        ASSERT_TRUE(e.Active());
        EXPECT_EQ(e.TagSize(), c.tagSize);
        EXPECT_EQ(e.Frames().Count(), c.frames);
        EXPECT_EQ(e.Title(), c.title);
        // The tag extent must never reach past the end of the file, even when the header claims
        // more.
        EXPECT_LE(e.TagOffset() + e.TagSize(), static_cast<std::int64_t>(c.bytes.size()));
        e.SetActive(false);
        // Deactivating must not write anything back to the file.
        EXPECT_EQ(Content(), c.bytes);
    }
}

// The whole-tag unsynchronisation flag (0x80 in version 3) requires the reader to drop each zero
// byte inserted after 0xFF before it parses frames.
TEST_F(ID3EngineTest, Version3WholeTagUnsynchronisation) {
    const std::string priv = "\xFF\xE0\xFF\x00\x01\xFF"s;
    const std::string plainBody = ID3Frame("PRIV", priv) + ID3TextFrame("TIT2", "\xFF\xFF"s);
    std::string unsynced;
    // Applies the unsynchronisation scheme: insert a zero after 0xFF when the next byte is 0xE0 or
    // higher, is zero, or does not exist. The ASSERT below confirms that at least one zero was
    // inserted.
    for (std::size_t i = 0; i < plainBody.size(); ++i) {
        unsynced.push_back(plainBody[i]);
        const auto c = static_cast<unsigned char>(plainBody[i]);
        const bool last = i + 1 == plainBody.size();
        if (c == 0xFF &&
            (last || static_cast<unsigned char>(plainBody[i + 1]) >= 0xE0 || plainBody[i + 1] == '\0'))
            unsynced.push_back('\0');
    }
    ASSERT_NE(unsynced.size(), plainBody.size());
    const std::string tag = ID3Tag(unsynced, 3, 0, 0x80);
    auto e = Open(Put(tag + FakeAudio(100)));
    ASSERT_EQ(e->Frames().Count(), 2);
    EXPECT_EQ(e->Frames().GetItem(0).Data().AsString(), priv);
    // The Latin-1 bytes 0xFF 0xFF decode to two "ÿ" characters in UTF-8.
    EXPECT_EQ(e->Title(), "ÿÿ");
    EXPECT_EQ(e->TagSize(), static_cast<std::int64_t>(tag.size()));
    // After decoding, the header no longer reports the tag as unsynchronised.
    EXPECT_FALSE(e->Header().Unsynchronisation);
}

TEST_F(ID3EngineTest, Version4ExtendedHeaderFromAnotherTagger) {
    // An extended header with its own flag data: the update, CRC and restriction flags followed by
    // their data bytes. The frames after it must still be located through the header's declared
    // size.
    const std::string ext = test::Syncsafe4(15) + "\x01\x70\x00\x05\x01\x02\x03\x04\x05\x01\x24"s;
    const std::string body = ext + ID3TextFrame("TIT2", "After ext", 4) + ID3TextFrame("TPE1", "Artist", 4);
    auto e = Open(Put(ID3Tag(body, 4, 30, 0x40) + FakeAudio(100)));
    EXPECT_EQ(e->Title(), "After ext");
    EXPECT_EQ(e->Artist(), "Artist");
    EXPECT_EQ(e->Padding(), 30);
    EXPECT_TRUE(e->Header().ExtendedHeader.TagIsAnUpdate);
    EXPECT_TRUE(e->Header().ExtendedHeader.TagRestricted);
    EXPECT_TRUE(e->Header().ExtendedHeader.TagRestrictions.TextEncodingRestrictions);
    EXPECT_TRUE(e->Header().ExtendedHeader.TagRestrictions.ImageEncodingRestrictions);
    EXPECT_TRUE(e->Header().ExtendedHeader.CRCDataPresent);
}

// A frame whose data was compressed and enciphered by another tagger: once the
// data is replaced, the written frame must not describe the new plain text with
// the old flags (a reader would take it for cipher text).
TEST_F(ID3EngineTest, ReplacedDataDropsTheFlagsOfTheOldData) {
    const std::string stored = "\x11\x22\x33 enciphered"s;
    // v2.4 format flags 0x0D: compressed, encrypted, data length indicator.
    const std::string body = ID3Frame("TIT2", stored, 4, 0, 0x0D, "\x80"s + test::Syncsafe4(40)) +
                             ID3TextFrame("TPE1", "Artist", 4);
    const std::string file = Put(ID3Tag(body, 4, 20) + FakeAudio(300));
    {
        auto e = Open(file);
        ASSERT_TRUE(e->Frames().FindFrame("TIT2")->DataIsStored());
        e->SetTitle("New title");
        const TID3Frames_Item& f = *e->Frames().FindFrame("TIT2");
        EXPECT_FALSE(f.Compress());
        EXPECT_FALSE(f.Encrypted);
        EXPECT_FALSE(f.DataLengthIndicator);
        e->WriteTag();
    }
    const std::string c = Content();
    const std::size_t at = c.find("TIT2");
    ASSERT_NE(at, std::string::npos);
    // The format flags are the tenth byte of a version 4 frame header (ID 4, size 4, status 1,
    // format 1); zero means the new text is stored plain.
    EXPECT_EQ(static_cast<unsigned char>(c[at + 9]), 0x00) << "format flags of the rewritten frame";
    auto e = Open(file);
    EXPECT_EQ(e->Title(), "New title");
    EXPECT_EQ(e->Artist(), "Artist");
}

// Version 4 frame sizes are syncsafe, so two size bytes hold at most 16383. A 30000-byte frame
// needs the upper bytes, and the longer title forces the whole tag to be rewritten.
TEST_F(ID3EngineTest, Version4FrameOver16383BytesReadAndWrittenBack) {
    const std::string big(30000, '\x42');
    const std::string audio = FakeAudio(500);
    const std::string file =
        Put(ID3Tag(ID3Frame("PRIV", big, 4) + ID3TextFrame("TIT2", "Short", 4), 4) + audio);
    {
        auto e = Open(file);
        ASSERT_EQ(e->Frames().Count(), 2);
        EXPECT_EQ(e->Frames().GetItem(0).DataSize(), 30000);
        e->SetTitle("A longer title that does not fit");
        e->WriteTag();
    }
    const std::string c = Content();
    // The PRIV frame comes right after the 10-byte header, so its ID and syncsafe size start at
    // offset 10.
    EXPECT_EQ(c.substr(10, 8), "PRIV" + test::Syncsafe4(30000));
    auto e = Open(file);
    EXPECT_EQ(e->Frames().GetItem(0).Data().AsString(), big);
    EXPECT_EQ(e->Title(), "A longer title that does not fit");
    // The audio bytes must follow the rewritten tag unchanged.
    EXPECT_EQ(c.substr(static_cast<std::size_t>(e->TagSize())), audio);
}

TEST_F(ID3EngineTest, CompressedFrameRoundTripsThroughTheFile) {
    // The frame data is an encoding byte plus 300 characters, 301 bytes in all. That is the length
    // given in the data length indicator below.
    const std::string text = "\0"s + std::string(300, 'q');
    uLongf len = compressBound(static_cast<uLong>(text.size()));
    std::string z(len, '\0');
    compress2(reinterpret_cast<Bytef*>(z.data()), &len, reinterpret_cast<const Bytef*>(text.data()),
              text.size(), 9);
    z.resize(len);
    const std::string audio = FakeAudio(100);
    // Format flags 0x09 with a syncsafe length of 301: compressed data preceded by its inflated
    // size.
    const std::string file = Put(ID3Tag(ID3Frame("TIT2", z, 4, 0, 0x09, test::Syncsafe4(301)), 4) + audio);
    {
        auto e = Open(file);
        EXPECT_EQ(e->Title(), std::string(300, 'q'));
        e->SetArtist("Added");
        e->WriteTag();
    }
    auto e = Open(file);
    EXPECT_EQ(e->Title(), std::string(300, 'q'));
    EXPECT_TRUE(e->Frames().FindFrame("TIT2")->Compress());
    EXPECT_EQ(e->Artist(), "Added");
    // After the rewrite the title frame stays compressed, and the audio still follows the tag.
    EXPECT_EQ(Content().substr(static_cast<std::size_t>(e->TagSize())), audio);
}

// A frame that inflates past kMaxInflatedFrameSize makes activation throw EID3Error, even though
// its declared length is only 100. The engine stays inactive and the file is not modified.
TEST_F(ID3EngineTest, DecompressionBombLeavesTheEngineInactive) {
    const std::string huge(kMaxInflatedFrameSize + 100, 'A');
    uLongf len = compressBound(static_cast<uLong>(huge.size()));
    std::string z(len, '\0');
    compress2(reinterpret_cast<Bytef*>(z.data()), &len, reinterpret_cast<const Bytef*>(huge.data()),
              huge.size(), 9);
    z.resize(len);
    const std::string bytes =
        ID3Tag(ID3Frame("TIT2", z, 4, 0, 0x09, test::Syncsafe4(100)), 4) + FakeAudio(10);
    TID3Engine e;
    e.SetFileName(Put(bytes));
    EXPECT_THROW(e.SetActive(true), EID3Error);
    EXPECT_FALSE(e.Active());
    EXPECT_EQ(Content(), bytes);
}

// One ID3v1 record and the string fields the engine must derive from it.
struct ID3v1Case {
    const char* name;
    std::string record;
    std::string title, artist, album, year, track, genre;
};

// Files with only a trailing ID3v1 record still yield v2-style frames. Genres 0 to 79 become "(n)
// Name", and other genre numbers produce no TCON frame. The comment becomes a COMM frame. The
// engine also reports a synthetic header, with no tag bytes, 250 bytes of padding and an extended
// header marked as an update.
TEST_F(ID3EngineTest, ID3v1Fallback) {
    const ID3v1Case cases[] = {
        {"genre 12", ID3v1Record("Title", "Artist", "Album", "2001", "Note", 0, 12), "Title", "Artist",
         "Album", "2001", "0", "(12) Other"},
        {"last genre", ID3v1Record("T", "A", "B", "1999", "", 9, 79), "T", "A", "B", "1999", "9",
         "(79) Hard Rock"},
        {"genre 80", ID3v1Record("T", "A", "B", "1999", "", 255, 80), "T", "A", "B", "1999", "255", ""},
        {"latin-1 and blanks", ID3v1Record("  Caf\xE9  ", "", "", "", "", 1, 255), "Café", "", "", "", "1",
         ""},
        {"full width fields",
         ID3v1Record(std::string(30, 'x'), std::string(30, 'y'), std::string(30, 'z'), "2024",
                     std::string(28, 'c'), 3, 0),
         std::string(30, 'x'), std::string(30, 'y'), std::string(30, 'z'), "2024", "3", "(0) Blues"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto e = Open(Put(FakeAudio(400) + c.record));
        EXPECT_EQ(e->Title(), c.title);
        EXPECT_EQ(e->Artist(), c.artist);
        EXPECT_EQ(e->Album(), c.album);
        EXPECT_EQ(e->Year(), c.year);
        EXPECT_EQ(e->Track(), c.track);
        EXPECT_EQ(e->Genre(), c.genre);
        EXPECT_EQ(e->CountFrames("TCON"), c.genre.empty() ? 0 : 1);
        EXPECT_EQ(e->CountFrames("COMM"), 1);
        EXPECT_EQ(e->TagSize(), 0);
        EXPECT_EQ(e->Padding(), 250);
        EXPECT_TRUE(e->Header().ExtendedHeaderPresent);
        EXPECT_TRUE(e->Header().ExtendedHeader.TagIsAnUpdate);
    }
    auto e = Open(Put(FakeAudio(10) + ID3v1Record("T", "", "", "", "A comment", 0, 0)));
    // The v1 comment becomes a Latin-1 COMM frame with language "ENG", description "MAIN" and a
    // zero-terminated text.
    EXPECT_EQ(e->Frames().FindFrame("COMM")->Data().AsString(), "\0ENGMAIN\0A comment\0"s);
}

// A file shorter than 128 bytes cannot hold a record, even when it starts with "TAG". The three
// cases have 0, 3 and 127 bytes, and a record of exactly 128 bytes is read.
TEST_F(ID3EngineTest, ShortFilesHaveNoRecord) {
    for (const std::string& bytes : {""s, "TAG"s, "TAG" + std::string(124, 'x')}) {
        SCOPED_TRACE(bytes.size());
        auto e = Open(Put(bytes));
        EXPECT_EQ(e->Frames().Count(), 0);
        EXPECT_EQ(e->Title(), "");
    }
    auto e = Open(Put(ID3v1Record("Exactly", "", "", "", "", 1, 1)));
    EXPECT_EQ(e->Title(), "Exactly");
}

// Each field is squeezed into the fixed 128-byte layout. Text is cut to its field width and
// converted to Latin-1, with "?" for characters outside it. The year keeps four characters. Track
// and genre are single bytes, the genre taken from the "(n)" prefix.
TEST_F(ID3EngineTest, WriteID3v1Record) {
    const std::string audio = FakeAudio(500);
    const std::string file = Put(audio);
    auto e = Open(file);
    e->SetTitle(std::string(40, 'T'));
    e->SetArtist("Ärtist");
    e->SetAlbum("日本");
    e->SetYear("20245");
    e->SetTrack("7");
    e->SetGenre("(12) Other");
    e->WriteID3v1();
    std::string c = Content();
    ASSERT_EQ(c.size(), audio.size() + 128);
    const std::string r = c.substr(audio.size());
    EXPECT_EQ(r.substr(0, 3), "TAG");
    EXPECT_EQ(r.substr(3, 30), std::string(30, 'T'));
    // "Ä" is written as the Latin-1 byte 0xC4, and the rest of the 30-byte artist field is
    // zero-filled.
    EXPECT_EQ(r.substr(33, 7), "\xC4rtist\0"s);
    // Each of the two characters of "日本" has no Latin-1 form and becomes "?".
    EXPECT_EQ(r.substr(63, 3), "??\0"s);
    // "20245" is cut to the four-byte year field.
    EXPECT_EQ(r.substr(93, 4), "2024");
    // The 29 zero bytes run from 97 to 125: the empty comment plus the zero byte before the track
    // number at 126.
    EXPECT_EQ(r.substr(97, 29), std::string(29, '\0'));
    EXPECT_EQ(r[126], 7);
    EXPECT_EQ(r[127], 12);

    struct Case {
        std::string track, genre;
        int trackByte, genreByte;
    } cases[] = {
        {"3/12", "Lumenvale", 0, 0}, {"300", "(300) Big", 0, 0}, {"0", "(79)", 0, 79}, {"", "(x)", 0, 0}};
    for (const auto& k : cases) {
        e->SetTrack(k.track);
        e->SetGenre(k.genre);
        e->WriteID3v1();
        c = Content();
        // Writing again must replace the existing trailing record, not append a second one.
        ASSERT_EQ(c.size(), audio.size() + 128) << "overwritten, not appended";
        EXPECT_EQ(static_cast<unsigned char>(c[c.size() - 2]), k.trackByte) << k.track;
        EXPECT_EQ(static_cast<unsigned char>(c[c.size() - 1]), k.genreByte) << k.genre;
    }
    // The audio before the record is never touched.
    EXPECT_EQ(c.substr(0, audio.size()), audio);
}

// A 3-byte file gets a 128-byte record appended after its bytes.
TEST_F(ID3EngineTest, WriteID3v1OnShortFilesAndNeverIntoTheTag) {
    {
        auto e = Open(Put("abc"));
        e->SetTitle("x");
        e->WriteID3v1();
        EXPECT_EQ(Content().size(), 3u + 128u);
        EXPECT_EQ(Content().substr(0, 6), "abcTAG");
    }
    // A file that is nothing but an ID3v2 tag whose last 128 bytes begin with "TAG".
    const std::string tag = ID3Tag(ID3Frame("PRIV", "TAG" + std::string(200, 'p')));
    // The file bytes equal the tag exactly, so the whole file is the v2 tag. The record must be
    // appended after it and never overwrite bytes inside it.
    auto e = Open(Put(tag.substr(0, tag.size() - 203) + "TAG" + std::string(200, 'p')));
    ASSERT_EQ(e->TagSize(), static_cast<std::int64_t>(tag.size()));
    e->WriteID3v1();
    EXPECT_EQ(Content().substr(0, tag.size()), tag);
    EXPECT_EQ(Content().size(), tag.size() + 128);
}

// Adding a tag to an untagged file inserts a version 4 tag at offset 0. Writing twice must still
// leave only one tag. No temporary file may remain in the folder, and the file's 0640 permission
// bits must survive.
TEST_F(ID3EngineTest, WritingIntoAFileWithoutTagKeepsTheAudio) {
    const std::string audio = FakeAudio(5000);
    const std::string file = Put(audio);
    ::chmod(file.c_str(), 0640);
    {
        auto e = Open(file);
        e->SetTitle("New");
        e->SetArtist("Ünïcode 日本");
        e->WriteTag();
        e->WriteTag(); // twice: still one tag
    }
    auto e = Open(file);
    EXPECT_EQ(e->TagOffset(), 0);
    EXPECT_EQ(e->Title(), "New");
    EXPECT_EQ(e->Artist(), "Ünïcode 日本");
    EXPECT_EQ(e->Header().VersionNumber, 4);
    EXPECT_EQ(Content().substr(static_cast<std::size_t>(e->TagSize())), audio);
    EXPECT_EQ(Entries(), std::vector<std::string>{"episode.mp3"});
    struct stat st {};
    ::stat(file.c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

// A smaller tag is written in place. The tag keeps its old size, the bytes after the last frame
// are zero-filled and read back as padding, and the audio does not move.
TEST_F(ID3EngineTest, ASmallerTagInPlaceFillsTheOldExtentWithPadding) {
    const std::string audio = FakeAudio(1000);
    const std::string tag =
        ID3Tag(ID3TextFrame("TIT2", std::string(200, 'L')) + ID3TextFrame("TPE1", "Keep"));
    const std::string file = Put(tag + audio);
    {
        auto e = Open(file);
        e->SetTitle("S");
        e->WriteTag();
        EXPECT_EQ(e->TagSize(), static_cast<std::int64_t>(tag.size()));
    }
    const std::string c = Content();
    ASSERT_EQ(c.size(), tag.size() + audio.size());
    EXPECT_EQ(c.substr(tag.size()), audio);
    // 10 header bytes, then TIT2 with an encoding byte and "S" (10 + 1 + 1 = 12), then TPE1 with
    // "Keep" (10 + 1 + 4 = 15).
    const std::size_t framesEnd = 10 + 12 + 15;
    EXPECT_EQ(c.substr(framesEnd, tag.size() - framesEnd), std::string(tag.size() - framesEnd, '\0'));
    auto e = Open(file);
    EXPECT_EQ(e->Title(), "S");
    EXPECT_EQ(e->Artist(), "Keep");
    EXPECT_EQ(e->Padding(), static_cast<std::int32_t>(tag.size() - framesEnd));
    EXPECT_EQ(e->TagSize(), static_cast<std::int64_t>(tag.size()));
}

// EraseTag removes the tag bytes from the file but keeps the frames in memory, so a later WriteTag
// can put the same fields back.
TEST_F(ID3EngineTest, EraseThenWriteKeepsTheAudio) {
    const std::string audio = FakeAudio(3000);
    const std::string file = Put(ID3Tag(ID3TextFrame("TIT2", "Old"), 3, 64) + audio);
    std::vector<std::string> events;
    {
        auto e = Open(file);
        e->OnEraseTag = [&] { events.push_back("erase"); };
        e->EraseTag();
        EXPECT_EQ(Content(), audio);
        EXPECT_EQ(e->TagSize(), 0);
        // Header.Size is -1 once the tag has been erased.
        EXPECT_EQ(e->Header().Size, -1);
        EXPECT_EQ(e->Title(), "Old");
        e->WriteTag();
    }
    EXPECT_EQ(events, std::vector<std::string>{"erase"});
    auto e = Open(file);
    EXPECT_EQ(e->Title(), "Old");
    EXPECT_EQ(Content().substr(static_cast<std::size_t>(e->TagSize())), audio);
}

// Header flag 0x10 marks a version 4 tag with a footer. The footer is "3DI", the version, the
// flags and the same syncsafe size. Such a tag is reported with no padding, and a rewritten tag
// must end with a footer again.
TEST_F(ID3EngineTest, FooterTagsAreWrittenWithFooter) {
    const std::string body = ID3TextFrame("TIT2", "F", 4);
    const std::string tag = ID3TagWithSize(body, static_cast<std::uint32_t>(body.size()), 4, 0x10) +
                            "3DI\x04\x00\x10"s + test::Syncsafe4(static_cast<std::uint32_t>(body.size()));
    const std::string audio = FakeAudio(200);
    const std::string file = Put(tag + audio);
    {
        auto e = Open(file);
        EXPECT_EQ(e->TagSize(), static_cast<std::int64_t>(tag.size()));
        EXPECT_EQ(e->Padding(), 0);
        e->SetTitle("Longer");
        e->WriteTag();
    }
    auto e = Open(file);
    EXPECT_EQ(e->Title(), "Longer");
    const std::string c = Content();
    // The footer occupies the last 10 bytes of the tag.
    EXPECT_EQ(c.substr(static_cast<std::size_t>(e->TagSize()) - 10, 3), "3DI");
    EXPECT_EQ(c.substr(static_cast<std::size_t>(e->TagSize())), audio);
}

// Only with FullID3TagSeek is a tag found at a non-zero offset. Without it, the engine falls back
// to the ID3v1 record at the end. Offsets 4092 to 4096 place the three-byte "ID3" marker just
// before, across and at a 4096-byte boundary.
TEST_F(ID3EngineTest, FullTagSeekFindsATagAnywhere) {
    const std::string tag = ID3Tag(ID3TextFrame("TIT2", "Found"));
    const std::string v1 = ID3v1Record("From v1", "", "", "", "", 1, 1);
    for (std::size_t offset : {1000u, 4092u, 4093u, 4094u, 4095u, 4096u, 9000u}) {
        SCOPED_TRACE(offset);
        const std::string bytes = std::string(offset, 'j') + tag + FakeAudio(100) + v1;
        const std::string file = Put(bytes);
        auto seek = Open(file, true);
        EXPECT_EQ(seek->TagOffset(), static_cast<std::int64_t>(offset));
        EXPECT_EQ(seek->Title(), "Found");
        auto plain = Open(file, false);
        EXPECT_EQ(plain->Title(), "From v1");
    }
}

// A tag found inside the file that no longer fits is written at the start. The bytes that came
// before it are kept, in front of the audio.
TEST_F(ID3EngineTest, GrowingATagFoundInsideTheFileMovesItToTheStart) {
    const std::string lead(1000, 'j');
    const std::string audio = FakeAudio(300);
    const std::string file = Put(lead + ID3Tag(ID3TextFrame("TIT2", "x")) + audio);
    {
        auto e = Open(file, true);
        e->SetTitle("A much longer title than before");
        e->WriteTag();
        EXPECT_EQ(e->TagOffset(), 0);
    }
    auto e = Open(file);
    EXPECT_EQ(e->Title(), "A much longer title than before");
    EXPECT_EQ(Content().substr(static_cast<std::size_t>(e->TagSize())), lead + audio);
}

// AddComment returns the index of the new COMM frame. A Latin-1 description gives encoding 0. "日本"
// gives encoding 1, where the description and the text each carry a little-endian BOM and a
// two-byte zero terminator. A two-letter language code is padded with a space to three bytes.
TEST_F(ID3EngineTest, CommentsAndCounts) {
    auto e = Open(Put(FakeAudio(10)));
    EXPECT_EQ(e->AddComment("desc", "text", "ENG"), 0);
    EXPECT_EQ(e->AddComment("日本", "x", "de"), 1);
    EXPECT_EQ(e->CountFrames("COMM"), 2);
    EXPECT_EQ(e->Frames().GetItem(0).Data().AsString(), "\0ENGdesc\0text\0"s);
    EXPECT_EQ(e->Frames().GetItem(1).Data().AsString(),
              "\x01"
              "de \xFF\xFE\xE5\x65\x2C\x67\x00\x00\xFF\xFEx\x00\x00\x00"s);
    e->Clear();
    EXPECT_EQ(e->CountFrames("COMM"), 0);
}

// A frame with the encryption flag and no decrypt handler is kept as stored bytes. Changing other
// fields must write it back byte for byte, directly after the 10-byte header.
TEST_F(ID3EngineTest, EncryptedFramesWithoutHandlerAreWrittenBackUnchanged) {
    const std::string secret = ID3Frame("TIT2", "\x13\x37 cipher"s, 4, 0, 0x04, "\x80");
    const std::string file = Put(ID3Tag(secret, 4) + FakeAudio(50));
    {
        auto e = Open(file);
        e->SetArtist("Now with an artist");
        e->WriteTag();
    }
    EXPECT_EQ(Content().substr(10, secret.size()), secret);
}

// The genre names for 0 to 79 come from the fixture file, one per line. Numbers 80 and up give an
// empty string.
TEST(ID3Routines, EveryGenreMatchesTheFixture) {
    const std::vector<std::string> genres = test::FixtureLines("core/data/id3_genres.txt");
    ASSERT_EQ(genres.size(), 80u);
    for (int i = 0; i < 80; ++i)
        EXPECT_EQ(ID3v1GenreName(i), genres[static_cast<std::size_t>(i)]) << i;
    EXPECT_EQ(ID3v1GenreName(80), "");
    EXPECT_EQ(ID3v1GenreName(255), "");
}

// CopyStreamBytes copies from the current position and returns the byte count. A count past the
// end copies what is left: 3 bytes from position 7. A count of 0 copies the whole source from its
// start, whatever the position.
TEST(ID3Routines, CopyStreamBytesAndGenres) {
    TMemoryStream src(std::string("0123456789"));
    TMemoryStream dst;
    src.SetPosition(3);
    EXPECT_EQ(CopyStreamBytes(src, dst, 4), 4);
    EXPECT_EQ(dst.AsString(), "3456");
    EXPECT_EQ(CopyStreamBytes(src, dst, 100), 3);
    EXPECT_EQ(dst.AsString(), "3456789");
    TMemoryStream all;
    src.SetPosition(8);
    EXPECT_EQ(CopyStreamBytes(src, all, 0), 10);
    EXPECT_EQ(all.AsString(), "0123456789");

    EXPECT_EQ(ID3v1GenreName(0), "(0) Blues");
    EXPECT_EQ(ID3v1GenreName(7), "(7) Hip - Hop");
    EXPECT_EQ(ID3v1GenreName(67), "(67) Psychadelic");
    EXPECT_EQ(ID3v1GenreName(80), "");
    EXPECT_EQ(ID3v1GenreName(-1), "");
}

// Each call creates a new file named "ID3TMP…" with a ".tmp" ending inside the given folder. The
// file's permission bits are 0600.
TEST_F(ID3EngineTest, TemporaryNamesAreNewFilesInTheFolder) {
    const std::string a = MakeID3TempFileName(tmp.Path());
    const std::string b = MakeID3TempFileName(tmp.Path());
    ASSERT_FALSE(a.empty());
    EXPECT_NE(a, b);
    EXPECT_EQ(a.rfind(tmp.Path() + "/ID3TMP", 0), 0u);
    EXPECT_EQ(a.substr(a.size() - 4), ".tmp");
    struct stat st {};
    ASSERT_EQ(::stat(a.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

} // namespace
} // namespace lumen
