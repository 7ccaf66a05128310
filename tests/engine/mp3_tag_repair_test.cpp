/*
 * Tests the ID3v2.3 writer and FixID3Tags. The writer tests compare byte images, and tag-size
 * detection, from in-memory streams. The repair tests put a file in a temporary folder, run
 * FixID3Tags with a feed title and an episode title, then read the result back through TID3Engine.
 * The repair cases check which missing fields get filled from the feed, the episode, the fake
 * clock or the defaults. They also check that other frames follow the six text frames and that the
 * bytes after the new tag equal the old audio. Finally they check that unreadable or partly read
 * tags, failed writes and missing files leave the file and its folder as they were.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

#include <vector>

#include "core/id3_engine.h"
#include "engine/id3v23_writer.h"
#include "engine/mp3_tag_repair.h"
#include "tests/support/fake_clock.h"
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

using test::Bytes;

// ---- the writer

TEST(ID3v23Writer, ByteImageOfATitleAndFiveEmptyValues) {
    TMemoryStream s;
    WriteID3TextTag(s, ID3TagTexts{"", "", "", "", "abc", ""}, TID3Frames{}, 3);
    const std::string img = s.AsString();
    // The fifth text goes to TIT2, and each empty text still gets a frame that holds only its
    // encoding byte. The header size 0x45 is 69: TIT2 takes 10 + 4 (the encoding byte plus "abc")
    // and the five others take 11 each, so 14 + 55 = 69. With the 10-byte header the image is 79
    // bytes.
    ASSERT_EQ(img.size(), 79u);
    const std::string expected = "ID3"s + Bytes({3, 0, 0, 0, 0, 0, 0x45}) + "TIT2" +
                                 Bytes({0, 0, 0, 4, 0, 0, 0}) + "abc" + "TYER" +
                                 Bytes({0, 0, 0, 1, 0, 0, 0}) + "TALB" + Bytes({0, 0, 0, 1, 0, 0, 0}) +
                                 "TPE1" + Bytes({0, 0, 0, 1, 0, 0, 0}) + "TCON" +
                                 Bytes({0, 0, 0, 1, 0, 0, 0}) + "TRCK" + Bytes({0, 0, 0, 1, 0, 0, 0});
    EXPECT_EQ(img, expected);
}

using ID3v23WriterFile = test::TempDirTest;

// The tag is written at the stream's position and later writes follow it, so the bytes after the
// tag are exactly the trailing "AUDIO".
TEST_F(ID3v23WriterFile, WriteID3v23TagOnTheFileStream) {
    const std::string file = tmp.WriteFile("new.tmp", "");
    {
        TFileStreamID3V2 out(file, fmOpenWrite);
        out.WriteID3v23Tag("Artist", "Album", "Genre", "2020", "Title", "1");
        out.WriteString("AUDIO");
    }
    const std::string c = tmp.ReadFile("new.tmp");
    EXPECT_EQ(c.substr(0, 4), "ID3\x03");
    EXPECT_EQ(c.substr(c.size() - 5), "AUDIO");
    TID3Engine e;
    e.SetFileName(file);
    e.SetActive(true);
    EXPECT_EQ(e.Artist(), "Artist");
    EXPECT_EQ(e.Album(), "Album");
    EXPECT_EQ(e.Genre(), "Genre");
    EXPECT_EQ(e.Year(), "2020");
    EXPECT_EQ(e.Title(), "Title");
    EXPECT_EQ(e.Track(), "1");
    // TagSize includes the 10-byte header, so it equals the file size minus the five audio bytes.
    EXPECT_EQ(e.TagSize(), static_cast<std::int64_t>(c.size()) - 5);
}

TEST(ID3v23Writer, SizeOf200FrameBytes) {
    // six frames of 11 bytes each plus 134 text bytes make 200
    TMemoryStream s;
    WriteID3TextTag(s,
                    ID3TagTexts{std::string(34, 'a'), std::string(20, 'b'), std::string(20, 'c'),
                                std::string(20, 'd'), std::string(20, 'e'), std::string(20, 'f')},
                    TID3Frames{}, 3);
    // The header size is syncsafe, with seven bits per byte: 1 << 7 plus 0x48 is 128 + 72 = 200.
    // With the 10-byte header the stream holds 210 bytes.
    EXPECT_EQ(s.AsString().substr(6, 4), Bytes({0, 0, 1, 0x48}));
    EXPECT_EQ(s.Size(), 210);
}

TEST(ID3v23Writer, TextOutsideLatin1IsUtf16WithSizesInBytes) {
    TMemoryStream s;
    // The first text lands in TPE1 and the fifth in TIT2. Only text that Latin-1 cannot hold is
    // written as UTF-16.
    WriteID3TextTag(s, ID3TagTexts{"Ärger", "", "", "", "日本", ""}, TID3Frames{}, 3);
    const std::string img = s.AsString();
    // TIT2: encoding 1, BOM, two UTF-16 units
    EXPECT_EQ(img.substr(10, 17), "TIT2"s + Bytes({0, 0, 0, 7, 0, 0, 1, 0xFF, 0xFE, 0xE5, 0x65, 0x2C, 0x67}));
    // TPE1 stays ISO-8859-1
    const std::size_t tpe1 = img.find("TPE1");
    // Size 6 is the encoding byte plus five Latin-1 bytes, because Ä takes one byte there but two
    // in the UTF-8 source.
    EXPECT_EQ(img.substr(tpe1, 16), "TPE1"s + Bytes({0, 0, 0, 6, 0, 0, 0}) + "\xC4rger");
}

// One row of the table: the stream bytes, and the size that both ExistingTagSize and
// SafeExistingTagSize must return.
struct TagSizeCase {
    const char* name;
    std::string bytes;
    std::int64_t size;
};

TEST(ID3v23Writer, ExistingTagSizeTable) {
    const std::string big(400, 'x');
    // Syncsafe 00 00 02 01 is 2 × 128 + 1 = 257, plus the 10-byte header gives 267. For 04 00 the
    // tag would be 512 + 10 = 522, past the 410-byte stream, so that row reads 0. A v2.4 footer
    // adds 10 more (320), while v2.3 ignores the same flag and gives 310.
    const TagSizeCase cases[] = {
        {"size bytes 00 00 02 01", "ID3\x03\x00\x00"s + Bytes({0, 0, 2, 1}) + big, 267},
        {"no tag", "RIFF" + big, 0},
        {"short", "ID3\x03"s, 0},
        {"empty", "", 0},
        {"past the end", "ID3\x03\x00\x00"s + Bytes({0, 0, 4, 0}) + big, 0},
        {"exactly the file", ID3TagWithSize(big, 400), 410},
        {"v2.4 footer", ID3TagWithSize(big, 300, 4, 0x10), 320},
        {"v2.3 ignores the footer bit", ID3TagWithSize(big, 300, 3, 0x10), 310},
    };
    for (const auto& c : cases) {
        TMemoryStream s(c.bytes);
        EXPECT_EQ(ExistingTagSize(s), c.size) << c.name;
        // ExistingTagSize leaves the stream at the tag's end, or at 0 when there is no usable tag.
        EXPECT_EQ(s.Position(), c.size) << c.name;
        TMemoryStream t(c.bytes);
        // SafeExistingTagSize gets a fresh stream, so its result does not depend on where the
        // first call left the position.
        EXPECT_EQ(SafeExistingTagSize(t), c.size) << c.name;
    }
}

// ---- the repair

class FixID3TagsTest : public test::TempDirTest {
protected:
    // The year written into TYER comes from this clock, not from the system time.
    test::ScopedFakeClock clock; // the year 2023
    // Every repair test works on this one path, and Put overwrites it, so a test can run a second
    // case on the same file.
    std::string Put(const std::string& bytes) { return tmp.WriteFile("show/episode.mp3", bytes); }
    std::string Content() { return tmp.ReadFile("show/episode.mp3"); }
    std::vector<std::string> Entries() { return tmp.List("show"); }
    // Values read back through TID3Engine. ids lists the frame names in file order, and apic holds
    // the raw body of an APIC frame if there is one.
    struct Read {
        std::string artist, album, title, genre, year, track;
        std::int64_t tagSize = 0;
        int version = 0;
        std::vector<std::string> ids;
        std::string apic;
    };
    Read ReadBack(const std::string& file) {
        TID3Engine e;
        e.SetFileName(file);
        e.SetActive(true);
        Read r{e.Artist(), e.Album(), e.Title(),   e.Genre(),
               e.Year(),   e.Track(), e.TagSize(), e.Header().VersionNumber,
               {},         {}};
        for (int i = 0; i < e.Frames().Count(); ++i) {
            r.ids.push_back(e.Frames().GetItem(i).Name());
            if (r.ids.back() == "APIC")
                r.apic = e.Frames().GetItem(i).Data().AsString();
        }
        return r;
    }
};

std::string Picture() {
    // An APIC body: encoding byte, MIME type, a type byte and an empty description. Then come 5000
    // bytes of i * 13 + 7 truncated to char, so a cut or shifted copy will not compare equal.
    std::string pic = "\0image/png\0\x03\0"s;
    for (int i = 0; i < 5000; ++i)
        pic.push_back(static_cast<char>(i * 13 + 7));
    return pic;
}

TEST_F(FixID3TagsTest, FillsMissingFieldsKeepsAudioAndPicture) {
    const std::string audio = FakeAudio(100000);
    const std::string comment = "\0engdesc\0a comment\0"s;
    const std::string file =
        Put(ID3Tag(ID3Frame("APIC", Picture()) + ID3TextFrame("TIT2", "Own title") +
                       ID3Frame("COMM", comment) + ID3Frame("WXXX", "\0\0http://x.example/"s),
                   3, 500) +
            audio);
    ::chmod(file.c_str(), 0640);
    // The title is present and kept. Artist and album come from the feed title, the genre from the
    // default, the year from the clock, and the track becomes 1.
    EXPECT_TRUE(FixID3Tags(file, "Feed Title", "Episode Title"));

    const Read r = ReadBack(file);
    EXPECT_EQ(r.artist, "Feed Title");
    EXPECT_EQ(r.album, "Feed Title");
    EXPECT_EQ(r.title, "Own title");
    EXPECT_EQ(r.genre, "Lumenvale");
    EXPECT_EQ(r.year, "2023");
    EXPECT_EQ(r.track, "1");
    EXPECT_EQ(r.version, 3);
    EXPECT_EQ(r.apic, Picture());
    // The six text frames come first in writer order, followed by the kept frames in their old
    // order.
    EXPECT_EQ(r.ids, (std::vector<std::string>{"TIT2", "TYER", "TALB", "TPE1", "TCON", "TRCK", "APIC", "COMM",
                                               "WXXX"}));
    const std::string c = Content();
    EXPECT_EQ(c.size(), static_cast<std::size_t>(r.tagSize) + audio.size());
    EXPECT_EQ(c.substr(static_cast<std::size_t>(r.tagSize)), audio);
    // Only the mp3 is left in the folder and its mode is still 0640, so the rewrite leaves no
    // temporary file and keeps the permissions.
    EXPECT_EQ(Entries(), std::vector<std::string>{"episode.mp3"});
    struct stat st {};
    ::stat(file.c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST_F(FixID3TagsTest, NothingToChangeLeavesTheFileByteForByte) {
    const std::string bytes = ID3Tag(ID3TextFrame("TPE1", "A") + ID3TextFrame("TALB", "B") +
                                         ID3TextFrame("TIT2", "C") + ID3TextFrame("TCON", "Lumenvale"),
                                     3, 20) +
                              FakeAudio(2000);
    const std::string file = Put(bytes);
    // The tag lacks TYER and TRCK, yet nothing is written. With artist, album and title set and
    // the genre equal to Lumenvale, nothing here calls for a rewrite.
    EXPECT_FALSE(FixID3Tags(file, "Feed", "Episode"));
    EXPECT_EQ(Content(), bytes);

    // Genre left alone when the user says so.
    const std::string other = ID3Tag(ID3TextFrame("TPE1", "A") + ID3TextFrame("TALB", "B") +
                                     ID3TextFrame("TIT2", "C") + ID3TextFrame("TCON", "Jazz")) +
                              FakeAudio(100);
    Put(other);
    // With the first option false, a different genre is no reason to rewrite. With true and
    // "Talk", the genre is replaced.
    EXPECT_FALSE(FixID3Tags(file, "Feed", "Episode", FixID3Options{false, "Lumenvale"}));
    EXPECT_EQ(Content(), other);
    EXPECT_TRUE(FixID3Tags(file, "Feed", "Episode", FixID3Options{true, "Talk"}));
    EXPECT_EQ(ReadBack(file).genre, "Talk");
}

TEST_F(FixID3TagsTest, FileWithoutTagGetsAVersion3TagInFront) {
    const std::string audio = FakeAudio(7777);
    const std::string file = Put(audio);
    // With no tag the whole file counts as audio, and all six frames are new.
    EXPECT_TRUE(FixID3Tags(file, "Feed", "Episode"));
    const Read r = ReadBack(file);
    EXPECT_EQ(r.version, 3);
    EXPECT_EQ(r.title, "Episode");
    EXPECT_EQ(r.artist, "Feed");
    EXPECT_EQ(r.ids.size(), 6u);
    EXPECT_EQ(Content().substr(static_cast<std::size_t>(r.tagSize)), audio);
}

TEST_F(FixID3TagsTest, ATagSizePastTheEndLosesNoByte) {
    // The declared size of 1 MiB runs past the end, so the old tag is treated as absent. Its bytes
    // stay after the new tag as part of the audio, and the title comes from the episode.
    const std::string bytes = ID3TagWithSize(ID3TextFrame("TIT2", "x"), 1u << 20) + FakeAudio(3000);
    const std::string file = Put(bytes);
    EXPECT_TRUE(FixID3Tags(file, "Feed", "Episode"));
    const Read r = ReadBack(file);
    EXPECT_EQ(r.title, "Episode");
    EXPECT_EQ(Content().substr(static_cast<std::size_t>(r.tagSize)), bytes);
}

TEST_F(FixID3TagsTest, Version4TagsStayVersion4WithTheirFrames) {
    const std::string audio = FakeAudio(4000);
    // CHAP and TDRC are not among the six text frames, and they must survive the rewrite behind
    // them.
    const std::string chap = "ch1\0"s + std::string(16, '\x01');
    const std::string file =
        Put(ID3Tag(ID3TextFrame("TPE1", "Artist", 4) + ID3Frame("TIT2", "\x03Titel \xC3\xBC\x62\x65r"s, 4) +
                       ID3Frame("CHAP", chap, 4) +
                       ID3Frame("TDRC",
                                "\x03"
                                "2021"s,
                                4),
                   4, 100) +
            audio);
    // A v4 tag stays v4. TIT2 in encoding 3 (UTF-8) is decoded, TDRC is kept, and TYER is still
    // added.
    EXPECT_TRUE(FixID3Tags(file, "Feed", "Episode"));
    const Read r = ReadBack(file);
    EXPECT_EQ(r.version, 4);
    EXPECT_EQ(r.artist, "Artist");
    EXPECT_EQ(r.title, "Titel über");
    EXPECT_EQ(r.album, "Feed");
    EXPECT_EQ(r.ids,
              (std::vector<std::string>{"TIT2", "TYER", "TALB", "TPE1", "TCON", "TRCK", "CHAP", "TDRC"}));
    EXPECT_EQ(Content().substr(static_cast<std::size_t>(r.tagSize)), audio);
}

TEST_F(FixID3TagsTest, Utf16TextIsNotGarbled) {
    // The frame uses encoding 1 with BOM FF FE and the units "A" and E5 65. Reading back the same
    // title shows that the text was decoded rather than copied as raw bytes.
    const std::string file = Put(ID3Tag(ID3Frame("TIT2", "\x01\xFF\xFE"
                                                         "A\x00\xE5\x65"s) +
                                        ID3TextFrame("TPE1", "x") + ID3TextFrame("TALB", "y")) +
                                 FakeAudio(100));
    EXPECT_TRUE(FixID3Tags(file, "Feed", "Episode")); // the genre changes
    EXPECT_EQ(ReadBack(file).title, "A日");
}

TEST_F(FixID3TagsTest, ID3v1OnlyFileTakesItsValues) {
    // The file has only an ID3v1 record at its end. Its title, artist, year and track fill the new
    // tag, the empty album falls back to the feed title, and the record stays in the audio after
    // the tag.
    const std::string audio =
        FakeAudio(1000) + test::ID3v1Record("V1 title", "V1 artist", "", "1999", "c", 4, 12);
    const std::string file = Put(audio);
    EXPECT_TRUE(FixID3Tags(file, "Feed", "Episode"));
    const Read r = ReadBack(file);
    EXPECT_EQ(r.title, "V1 title");
    EXPECT_EQ(r.artist, "V1 artist");
    EXPECT_EQ(r.album, "Feed");
    EXPECT_EQ(r.year, "1999");
    EXPECT_EQ(r.track, "4");
    EXPECT_EQ(r.ids.size(), 6u);
    EXPECT_EQ(Content().substr(static_cast<std::size_t>(r.tagSize)), audio);
}

TEST_F(FixID3TagsTest, ControlCharactersCutTheReadValues) {
    // Values are cut at the first control character: "Name\x01junk" reads as Name. An album of
    // only \x02 reads as empty, so the feed title fills it.
    const std::string file = Put(ID3Tag(ID3TextFrame("TPE1", "Name\x01junk"s) +
                                        ID3TextFrame("TALB", "\x02"s) + ID3TextFrame("TIT2", "T")) +
                                 FakeAudio(10));
    EXPECT_TRUE(FixID3Tags(file, "Feed", "Episode"));
    const Read r = ReadBack(file);
    EXPECT_EQ(r.artist, "Name");
    EXPECT_EQ(r.album, "Feed");
}

TEST_F(FixID3TagsTest, UnreadableOrMissingFilesAreLeftAlone) {
    EXPECT_FALSE(FixID3Tags(tmp / "show/none.mp3", "Feed", "Episode"));
    const std::string bomb = [] {
        std::string z;
        z.push_back('\x78'); // a zlib header without a valid stream
        z += "\x9C garbage";
        return z;
    }();
    const std::string bytes =
        ID3Tag(ID3Frame("TIT2", bomb, 4, 0, 0x09, test::Syncsafe4(5)), 4) + FakeAudio(50);
    const std::string file = Put(bytes);
    EXPECT_FALSE(FixID3Tags(file, "Feed", "Episode"));
    EXPECT_EQ(Content(), bytes);
    EXPECT_EQ(Entries(), std::vector<std::string>{"episode.mp3"});
}

TEST_F(FixID3TagsTest, AFailedWriteLeavesTheOriginalAndNoTemporaryFile) {
    // 200000 bytes is well past the 64 KiB limit, so writing the repaired copy must fail.
    const std::string bytes = FakeAudio(200000);
    const std::string file = Put(bytes);
    // Let writes beyond 64 KiB fail, as on a full disk.
    struct sigaction ignore {
    }, old{};
    // Ignoring SIGXFSZ makes a write past RLIMIT_FSIZE fail with an error instead of ending the
    // process.
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGXFSZ, &ignore, &old);
    rlimit saved{};
    ::getrlimit(RLIMIT_FSIZE, &saved);
    rlimit small = saved;
    small.rlim_cur = 65536;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // The limits are restored straight after the call, so the checks below can read the file.
    const bool result = FixID3Tags(file, "Feed", "Episode");
    ::setrlimit(RLIMIT_FSIZE, &saved);
    ::sigaction(SIGXFSZ, &old, nullptr);
    EXPECT_FALSE(result);
    EXPECT_EQ(Content(), bytes);
    EXPECT_EQ(Entries(), std::vector<std::string>{"episode.mp3"});
}

TEST_F(FixID3TagsTest, ATagWhoseFramesCannotAllBeReadIsLeftAlone) {
    // Some taggers wrote plain sizes into version 4 tags: 300 read as syncsafe
    // is 172, and the list ends in the middle of the frame, before the picture.
    const std::string comment = "\0eng\0"s + std::string(295, 'c');
    const std::string plainSized = "COMM"s + test::BigEndian4(300) + Bytes({0, 0}) + comment;
    const std::string bytes =
        ID3Tag(ID3TextFrame("TIT2", "T", 4) + plainSized + ID3Frame("APIC", Picture(), 4), 4) +
        FakeAudio(500);
    const std::string file = Put(bytes);
    // The tag is left untouched, because a rewrite from the frames that were read would drop the
    // APIC frame the list never reached.
    EXPECT_FALSE(FixID3Tags(file, "Feed", "Episode"));
    EXPECT_EQ(Content(), bytes);
}

TEST_F(FixID3TagsTest, ATagWhoseExtendedHeaderIsDamagedIsLeftAlone) {
    // The extended header's size does not say where the frames begin, so none
    // is read; a rewrite would throw the picture and the comment away.
    const std::string frames4 = ID3TextFrame("TIT2", "Own title", 4) + ID3Frame("APIC", Picture(), 4) +
                                ID3Frame("COMM", "\0engd\0comment"s, 4);
    const std::string frames3 =
        ID3TextFrame("TIT2", "Own title") + ID3Frame("APIC", Picture()) + ID3Frame("COMM", "\0engd\0c"s);
    // Each tag either sets header flag 0x40, the extended header, or is version 2.
    // TagReadCompletely must be false for each, and FixID3Tags must then return false and change
    // nothing.
    const struct {
        const char* name;
        std::string tag;
    } cases[] = {
        {"size below the minimum", ID3Tag(test::Syncsafe4(0) + Bytes({1, 0}) + frames4, 4, 0, 0x40)},
        {"size beyond the tag", ID3Tag(test::Syncsafe4(99999) + Bytes({1, 0}) + frames4, 4, 0, 0x40)},
        {"version 3 size beyond the tag",
         ID3Tag(test::BigEndian4(0x7FFFFFF0) + std::string(6, '\0') + frames3, 3, 0, 0x40)},
        {"version 2 frames are never read", ID3Tag("TT2\x00\x00\x03\x00Ok"s + std::string(20, '\0'), 2)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string bytes = c.tag + FakeAudio(700);
        const std::string file = Put(bytes);
        {
            TID3Engine e;
            e.SetFileName(file);
            e.SetActive(true);
            EXPECT_FALSE(e.TagReadCompletely());
        }
        EXPECT_FALSE(FixID3Tags(file, "Feed", "Episode"));
        EXPECT_EQ(Content(), bytes);
        EXPECT_EQ(Entries(), std::vector<std::string>{"episode.mp3"});
    }
}

TEST_F(FixID3TagsTest, TagOnlyFileKeepsItsTagFramesAndGainsNoCopy) {
    // The file is a tag with no audio after it.
    const std::string bytes = ID3Tag(ID3TextFrame("TIT2", "Only a tag") + ID3Frame("PRIV", "owner\0data"s));
    const std::string file = Put(bytes);
    EXPECT_TRUE(FixID3Tags(file, "Feed", "Episode"));
    const Read r = ReadBack(file);
    // The tag size equals the file size, so none of the old tag was copied after the new one as
    // audio. PRIV follows the six text frames.
    EXPECT_EQ(static_cast<std::size_t>(r.tagSize), Content().size());
    EXPECT_EQ(r.ids, (std::vector<std::string>{"TIT2", "TYER", "TALB", "TPE1", "TCON", "TRCK", "PRIV"}));
}

} // namespace
} // namespace lumen
