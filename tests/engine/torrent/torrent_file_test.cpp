/*
 * Checks how TTorrentFile reads bencoded metainfo from a TMemoryStream: the top-level fields, the
 * single-file and multi-file layouts, the piece hashes and the info hash. Each test builds its
 * input by hand with S() and PieceBytes(), loads it through LoadBytes() or Load() on a stream, and
 * compares the public fields and the Errors list. The bad-input cases pin down which inputs make
 * Load return false and which only add missing-segment errors while still returning true. The
 * later cases cover truncated data, oversized numbers and lengths, and resetting state through
 * Clear() and a fresh Load.
 */
#include "engine/torrent/torrent_file.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/torrent/bencode.h"

namespace lumen {
namespace {

// Tests compare Errors as whole vectors, so each message must match the loader's text exactly,
// character for character.
const char kNotBencoded[] = "Error parsing file; does not appear to be valid bencoded metainfo";
const char kSomethingBad[] =
    "Something bad happened while trying to load the file, probably corrupt metainfo";
const char kNoAnnounce[] = "Corrupt File: Missing \"announce\" segment";
const char kNoInfo[] = "Corrupt File: Missing \"info\" segment";
const char kNoName[] = "Corrupt File: Missing \"info.name\" segment";
const char kNoPieceLength[] = "Corrupt File: Missing \"info.piece length\" segment";
const char kNoPieces[] = "Corrupt File: Missing \"info.pieces\" segment";
const char kNoFiles[] =
    "Corrupt File: Missing both \"info.length\" and \"info.files\" segments (should have one or the other)";

// A bencoded string.
std::string S(const std::string& text) {
    // Length-prefixed as bencode requires, e.g. S("spam") gives "4:spam" and S("") gives "0:".
    return std::to_string(text.size()) + ":" + text;
}

// Load reads from the stream's current position, which here is the start of the bytes.
bool LoadBytes(TTorrentFile& torrent, const std::string& bytes) {
    TMemoryStream stream(bytes);
    return torrent.Load(stream);
}

// Gives deterministic, distinct bytes: byte i is i*7+1 kept to 8 bits, so the first three are
// 0x01, 0x08 and 0x0f, and the hex of any 20-byte hash can be checked by hand.
std::string PieceBytes(std::size_t count) {
    std::string bytes;
    for (std::size_t i = 0; i < count; ++i)
        bytes.push_back(static_cast<char>(i * 7 + 1));
    return bytes;
}

// Builds a complete single-file torrent: an announce URL, a two-tier announce-list, a comment, a
// creation date, and an info dictionary placed last, with a length, the given name, a piece length
// and 45 bytes of piece hashes.
std::string SingleFileTorrent(const std::string& name) {
    return "d" + S("announce") + S("http://tracker.test/announce") + S("announce-list") + "l" + "l" +
           S("http://a.test/1") + S("http://a.test/2") + "e" + "l" + S("http://b.test/1") + "e" + "e" +
           S("comment") + S("An episode") + S("creation date") + "i1142000000e" + S("info") + "d" +
           S("length") + "i123456e" + S("name") + S(name) + S("piece length") + "i16384e" + S("pieces") +
           S(PieceBytes(45)) + "e" + "e";
}

TEST(TorrentFileTest, SingleFile) {
    TTorrentFile torrent;
    ASSERT_TRUE(LoadBytes(torrent, SingleFileTorrent("show.mp3")));
    EXPECT_TRUE(torrent.Errors.empty());
    EXPECT_EQ(torrent.Announce, "http://tracker.test/announce");
    // The tiers are flattened in order into one list; the tier boundaries are not kept.
    EXPECT_EQ(torrent.AnnounceList,
              (std::vector<std::string>{"http://a.test/1", "http://a.test/2", "http://b.test/1"}));
    EXPECT_EQ(torrent.Comment, "An episode");
    // CreationDate is a day count: kUnixDateDelta plus the Unix seconds divided by kSecsPerDay.
    EXPECT_DOUBLE_EQ(torrent.CreationDate, kUnixDateDelta + 1142000000.0 / kSecsPerDay);
    EXPECT_EQ(torrent.Name, "show.mp3");
    EXPECT_EQ(torrent.PieceLength, 16384);
    EXPECT_FALSE(torrent.MultiFile);
    EXPECT_EQ(torrent.FileCount, 1);
    EXPECT_EQ(torrent.Length, 123456);
    ASSERT_EQ(torrent.Files.size(), 1u);
    EXPECT_EQ(torrent.Files[0].Name, "show.mp3");
    // A single-file torrent has no folder part, so Path stays empty and Offset starts at 0.
    EXPECT_EQ(torrent.Files[0].Path, "");
    EXPECT_EQ(torrent.Files[0].Length, 123456);
    EXPECT_EQ(torrent.Files[0].Offset, 0);

    // 45 bytes of piece hashes make two pieces; the last 5 bytes are ignored.
    const std::string pieces = PieceBytes(45);
    // Only whole 20-byte hashes are kept: 45 / 20 = 2 with 5 left over.
    ASSERT_EQ(torrent.Pieces.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(torrent.Pieces[i].RawHash, pieces.substr(i * 20, 20));
        EXPECT_EQ(torrent.Pieces[i].Hash, BytesToHex(pieces.substr(i * 20, 20), 20));
    }
    // Traces PieceBytes: bytes 1, 8, 15, 22, 29 … give hex 01, 08, 0f, 16, 1d …, in lowercase with
    // no separators.
    EXPECT_EQ(torrent.Pieces[0].Hash, "01080f161d242b323940474e555c636a71787f86");
    EXPECT_EQ(torrent.InfoHash.size(), 40u);
    // InfoHash is the 40-character lowercase hex form of the 20 raw bytes in InfoHashRaw.
    EXPECT_EQ(BytesToHex(torrent.InfoHashRaw, 20), torrent.InfoHash);
}

TEST(TorrentFileTest, MultiFileLayout) {
    // Three files with path lists of three, one and two elements, so the folder part is tested
    // with several levels, with none, and with one.
    const std::string bytes = "d" + S("announce") + S("http://t.test/") + S("info") + "d" + S("files") + "l" +
                              "d" + S("length") + "i100e" + S("path") + "l" + S("a") + S("b") + S("c.mp3") +
                              "e" + "e" + "d" + S("length") + "i50e" + S("path") + "l" + S("d.mp3") + "e" +
                              "e" + "d" + S("length") + "i7e" + S("path") + "l" + S("x") + S("e.txt") + "e" +
                              "e" + "e" + S("name") + S("Show") + S("piece length") + "i4096e" + S("pieces") +
                              S(PieceBytes(20)) + "e" + "e";
    TTorrentFile torrent;
    ASSERT_TRUE(LoadBytes(torrent, bytes));
    EXPECT_TRUE(torrent.Errors.empty());
    EXPECT_TRUE(torrent.MultiFile);
    EXPECT_EQ(torrent.Name, "Show");
    EXPECT_EQ(torrent.FileCount, 3);
    // Length is the sum of the file lengths: 100 + 50 + 7 = 157.
    EXPECT_EQ(torrent.Length, 157);
    ASSERT_EQ(torrent.Files.size(), 3u);
    const struct {
        const char* path;
        const char* name;
        std::int64_t length, offset;
    } expected[] = {{"a\\b\\", "c.mp3", 100, 0}, {"", "d.mp3", 50, 100}, {"x\\", "e.txt", 7, 150}};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(torrent.Files[i].Path, expected[i].path);
        EXPECT_EQ(torrent.Files[i].Name, expected[i].name);
        EXPECT_EQ(torrent.Files[i].Length, expected[i].length);
        EXPECT_EQ(torrent.Files[i].Offset, expected[i].offset);
    }
}

TEST(TorrentFileTest, NameLosesOnlyAnExactTorrentEnding) {
    const struct {
        const char* name;
        const char* expected;
    } cases[] = {
        {"show.torrent", "show"}, {"show.TORRENT", "show.TORRENT"}, {"show.torrent.mp3", "show.torrent.mp3"},
        {".torrent", ""},         {"torrent", "torrent"},
    };
    // Each case loads a fresh object, so no name from an earlier case can leak into the next.
    for (const auto& c : cases) {
        TTorrentFile torrent;
        ASSERT_TRUE(LoadBytes(torrent, SingleFileTorrent(c.name)));
        // Only an exact lowercase ".torrent" at the very end is removed: an uppercase ending, the
        // text in the middle, or "torrent" without the dot stays, and ".torrent" alone becomes
        // empty. The same rule applies to the single file's Name.
        EXPECT_EQ(torrent.Name, c.expected) << c.name;
        EXPECT_EQ(torrent.Files.at(0).Name, c.expected) << c.name;
    }
}

TEST(TorrentFileTest, InfoHashIsOverTheStoredBytes) {
    // Unsorted keys and a zero-padded integer: a re-encoding would differ.
    const std::string info =
        "d6:pieces20:AAAAAAAAAAAAAAAAAAAA4:name8:show.mp36:lengthi04e12:piece lengthi16384ee";
    // The info dictionary sits between other keys, with a "comment" after it, so the hashed range
    // has bytes on both sides.
    const std::string bytes = "d8:announce14:http://t.test/4:info" + info + "7:comment2:hie";
    TTorrentFile torrent;
    ASSERT_TRUE(LoadBytes(torrent, bytes));
    EXPECT_TRUE(torrent.Errors.empty());
    // "i04e" still decodes to 4, while the hash below is taken over the padded text as written.
    EXPECT_EQ(torrent.Length, 4);
    // SHA-1 of exactly `info`, computed independently.
    EXPECT_EQ(torrent.InfoHash, "8560ca426bf46d70e0efd553fdb374727711d38f");
    EXPECT_EQ(BytesToHex(torrent.InfoHashRaw, 20), torrent.InfoHash);

    // The range is a stream position: data in front of the metainfo changes nothing,
    // and the stream is left where the decoder stopped.
    TMemoryStream stream(std::string("junk") + bytes + "tail");
    // Load starts where the stream stands, so the four junk bytes are skipped and are not part of
    // any hashed range.
    stream.SetPosition(4);
    ASSERT_TRUE(torrent.Load(stream));
    EXPECT_EQ(torrent.InfoHash, "8560ca426bf46d70e0efd553fdb374727711d38f");
    // The decoder consumes exactly the metainfo and leaves "tail" unread.
    EXPECT_EQ(stream.Position(), static_cast<std::int64_t>(4 + bytes.size()));
}

// One bad input: the label for failure messages, the bytes, the expected return of Load, and the
// exact expected Errors in order.
struct BadCase {
    const char* label;
    std::string bytes;
    bool result;
    std::vector<std::string> errors;
};

TEST(TorrentFileTest, BadInput) {
    const std::string info = S("info");
    const std::string announce = S("announce") + S("http://t.test/");
    // A complete set of info fields except a length or file list, reused so that a case reports
    // only the fault it targets.
    const std::string good = S("name") + S("n") + S("piece length") + "i1e" + S("pieces") + S(PieceBytes(20));
    // Load returns false for input that is not bencode (kNotBencoded) or whose structure has the
    // wrong type (kSomethingBad). Well-formed input with missing segments returns true and lists
    // each one. When a bad file entry is met, the missing-field errors already recorded stay ahead
    // of kSomethingBad. Deep nesting and a string length far beyond the data end in an error, not
    // a crash.
    const BadCase cases[] = {
        {"html page", "<html><body>Not found</body></html>", false, {kNotBencoded}},
        {"empty", "", false, {kNotBencoded}},
        {"top-level list", "li1ee", false, {kSomethingBad}},
        {"top-level string", "4:spam", false, {kSomethingBad}},
        {"empty dictionary", "de", true, {kNoAnnounce, kNoInfo}},
        {"announce only", "d" + announce + "e", true, {kNoInfo}},
        {"empty info", "d" + announce + info + "dee", true, {kNoName, kNoPieceLength, kNoPieces, kNoFiles}},
        {"file entry without length and path",
         "d" + announce + info + "d" + good + S("files") + "ld" + S("x") + "i1eeee" + "e",
         true,
         {"Corrupt File: files[0] is missing a \"length\" segment",
          "Corrupt File: files[0] is missing a \"path\" segment"}},
        {"second file without path",
         "d" + announce + info + "d" + good + S("files") + "ld" + S("length") + "i1e" + S("path") + "l" +
             S("a") + "ee" + "d" + S("length") + "i2eeee" + "e",
         true,
         {"Corrupt File: files[1] is missing a \"path\" segment"}},
        {"file entry that is no dictionary",
         "d" + announce + info + "d" + S("files") + "li1eeee",
         false,
         {kNoName, kNoPieceLength, kNoPieces, kSomethingBad}},
        {"empty path list",
         "d" + announce + info + "d" + good + S("files") + "ld" + S("length") + "i1e" + S("path") + "leeeee",
         false,
         {kSomethingBad}},
        {"announce is a list",
         "d" + S("announce") + "le" + info + "d" + good + S("length") + "i1eee",
         false,
         {kSomethingBad}},
        {"info is a string", "d" + announce + info + S("oops") + "e", false, {kSomethingBad}},
        {"announce-list tier is no list",
         "d" + announce + S("announce-list") + "l" + S("x") + "e" + "e",
         false,
         {kSomethingBad}},
        {"nesting 100000 deep", "d" + announce + info + std::string(100000, 'l'), false, {kSomethingBad}},
        {"absurd string length", "d" + S("announce") + "99999999999999999999:abc", true, {kNoInfo}},
    };
    // A fresh object per case, so Errors holds only what this input produced.
    for (const auto& c : cases) {
        TTorrentFile torrent;
        EXPECT_EQ(LoadBytes(torrent, c.bytes), c.result) << c.label;
        EXPECT_EQ(torrent.Errors, c.errors) << c.label;
    }
}

TEST(TorrentFileTest, AbsurdStringLengthKeepsWhatRemains) {
    TTorrentFile torrent;
    // A string whose stated length runs past the end keeps the bytes that remain: here "abc".
    ASSERT_TRUE(LoadBytes(torrent, "d" + S("announce") + "99999999999999999999:abc"));
    EXPECT_EQ(torrent.Announce, "abc");
}

TEST(TorrentFileTest, ForgedInfoRangeReadsNoFurtherThanTheData) {
    const std::string bytes = SingleFileTorrent("a");
    // A key of the same name after "info" replaces the recorded range.
    const std::string forged =
        bytes.substr(0, bytes.size() - 1) + S("_info_length") + "i9000000000000000000e" + "e";
    TTorrentFile torrent;
    EXPECT_TRUE(LoadBytes(torrent, forged));
    // Load still succeeds and yields a full 40-character hash, so the hashed range is bounded by
    // the bytes actually present.
    EXPECT_EQ(torrent.InfoHash.size(), 40u);
}

TEST(TorrentFileTest, EveryPrefixLoadsWithoutCrashing) {
    const std::string bytes = SingleFileTorrent("show.torrent");
    // Up to here the info dictionary has not begun.
    const std::size_t infoOpens = bytes.find(S("info")) + S("info").size();
    // Includes n == 0 and n == size, so both the empty input and the whole file are loaded.
    for (std::size_t n = 0; n <= bytes.size(); ++n) {
        TTorrentFile torrent;
        const bool ok = LoadBytes(torrent, bytes.substr(0, n));
        // Only the empty prefix fails; any non-empty cut still decodes as far as it goes and
        // returns true.
        EXPECT_EQ(ok, n > 0) << n;
        if (n == 0) {
            EXPECT_EQ(torrent.Errors, std::vector<std::string>{kNotBencoded});
        } else if (n <= infoOpens) {
            ASSERT_FALSE(torrent.Errors.empty()) << n;
            // Until the info dictionary has begun, the last error is always the missing "info"
            // one. Longer prefixes give other, unchecked errors.
            EXPECT_EQ(torrent.Errors.back(), kNoInfo) << n;
        }
    }
    TTorrentFile whole;
    ASSERT_TRUE(LoadBytes(whole, bytes));
    EXPECT_TRUE(whole.Errors.empty());
}

TEST(TorrentFileTest, TruncatedFileKeepsWhatWasDecoded) {
    const std::string bytes = SingleFileTorrent("show.mp3");
    // The cut falls just before the "piece length" key, so name and length inside info are
    // complete.
    const std::size_t cut = bytes.find(S("piece length"));
    TTorrentFile torrent;
    ASSERT_TRUE(LoadBytes(torrent, bytes.substr(0, cut)));
    EXPECT_EQ(torrent.Announce, "http://tracker.test/announce");
    EXPECT_EQ(torrent.Name, "show.mp3");
    EXPECT_EQ(torrent.Length, 123456);
    // A cut-off file reports only the segments it never reached, not kNotBencoded.
    EXPECT_EQ(torrent.Errors, (std::vector<std::string>{kNoPieceLength, kNoPieces}));
}

TEST(TorrentFileTest, ThirtyTwoBitFieldsTakeTheLowBits) {
    const std::string bytes = "d" + S("creation date") + "i4295053696e" + S("info") + "d" +
                              S("piece length") + "i4294983680e" + "e" + "e";
    TTorrentFile torrent;
    ASSERT_TRUE(LoadBytes(torrent, bytes));
    // Only the low 32 bits are kept: 4295053696 − 2^32 = 86400 seconds, one whole day after the
    // epoch, which adds 1.0 to the day count.
    EXPECT_DOUBLE_EQ(torrent.CreationDate, kUnixDateDelta + 1.0); // 2^32 + 86400 seconds
    EXPECT_EQ(torrent.PieceLength, 16384);                        // 2^32 + 16384
    // Negative Unix times map to days before kUnixDateDelta.
    EXPECT_DOUBLE_EQ(UnixTimeToDateTime(-86400), kUnixDateDelta - 1.0);
}

TEST(TorrentFileTest, HostileLengthsWrapWithoutOverflow) {
    // Two files, each of INT64_MAX bytes, with no other info fields.
    const std::string bytes = "d" + S("info") + "d" + S("files") + "l" + "d" + S("length") +
                              "i9223372036854775807e" + S("path") + "l" + S("a") + "e" + "e" + "d" +
                              S("length") + "i9223372036854775807e" + S("path") + "l" + S("b") + "e" + "e" +
                              "e" + "e" + "e";
    TTorrentFile torrent;
    ASSERT_TRUE(LoadBytes(torrent, bytes));
    ASSERT_EQ(torrent.Files.size(), 2u);
    // The second offset is the first length, INT64_MAX, which still fits.
    EXPECT_EQ(torrent.Files[1].Offset, INT64_MAX);
    // The total 2 × INT64_MAX = 2^64 − 2 wraps modulo 2^64 to −2 instead of trapping.
    EXPECT_EQ(torrent.Length, -2);
}

TEST(TorrentFileTest, ClearEmptiesEveryField) {
    TTorrentFile torrent;
    ASSERT_TRUE(LoadBytes(torrent, SingleFileTorrent("show.mp3")));
    torrent.Errors.push_back("x");
    torrent.MultiFile = true;
    // Errors and MultiFile are changed by hand first, so Clear must reset fields that Load did not
    // set.
    torrent.Clear();
    EXPECT_EQ(torrent.Announce, "");
    EXPECT_EQ(torrent.Name, "");
    EXPECT_EQ(torrent.Comment, "");
    EXPECT_EQ(torrent.Length, 0);
    EXPECT_EQ(torrent.CreationDate, 0);
    EXPECT_EQ(torrent.FileCount, 0);
    EXPECT_TRUE(torrent.Errors.empty());
    // Clear leaves an empty Tree in place rather than a null one, so callers may use Tree after
    // Clear.
    ASSERT_NE(torrent.Tree, nullptr);
    EXPECT_EQ(torrent.Tree->Count(), 0u);
    EXPECT_EQ(torrent.InfoHash, "");
    EXPECT_EQ(torrent.InfoHashRaw, "");
    EXPECT_FALSE(torrent.MultiFile);
    EXPECT_TRUE(torrent.Files.empty());
    EXPECT_TRUE(torrent.Pieces.empty());
    EXPECT_EQ(torrent.PieceLength, 0);
    EXPECT_TRUE(torrent.AnnounceList.empty());
}

TEST(TorrentFileTest, LoadStartsFromScratch) {
    TTorrentFile torrent;
    ASSERT_TRUE(LoadBytes(torrent, SingleFileTorrent("show.mp3")));
    // A failed load after a good one must not keep any of the earlier results.
    EXPECT_FALSE(LoadBytes(torrent, "<html>"));
    EXPECT_EQ(torrent.Announce, "");
    EXPECT_TRUE(torrent.AnnounceList.empty());
    EXPECT_TRUE(torrent.Files.empty());
    // Errors holds only the new failure, not the earlier load's (empty) list plus it.
    EXPECT_EQ(torrent.Errors, std::vector<std::string>{kNotBencoded});
}

} // namespace
} // namespace lumen
