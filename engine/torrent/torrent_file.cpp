// A BitTorrent metainfo file read: announce addresses, name, pieces, files and
// info hash.
#include "engine/torrent/torrent_file.h"

#include <algorithm>
#include <exception>
#include <string_view>

#include "engine/torrent/bencode.h"
#include "engine/torrent/sha1_digest.h"

namespace lumen {

namespace {

// kNotBencoded is used when no value could be read at all. kSomethingBad covers every exception
// raised during Load.
const char kNotBencoded[] = "Error parsing file; does not appear to be valid bencoded metainfo";
const char kSomethingBad[] =
    "Something bad happened while trying to load the file, probably corrupt metainfo";

// A value of the wrong kind is corrupt metainfo: Load turns this into its
// catch-all error line.
template <class T> const T& As(const BencodeValue& value) {
    const auto* typed = dynamic_cast<const T*>(&value);
    if (!typed)
        throw EBencodeError("Invalid class typecast");
    return *typed;
}

// Get throws for a missing key and As throws for a non-scalar, so callers test Exists first to
// turn a missing key into an Errors line.
const TIntString& Scalar(const TObjectHash& table, const std::string& key) {
    return As<TIntString>(table.Get(key));
}

// Signed sums that wrap like the fixed-width arithmetic of the format instead
// of overflowing on hostile lengths.
std::int64_t WrappingAdd(std::int64_t a, std::int64_t b) {
    // The sum is done in unsigned arithmetic and cast back. INT64_MAX + 1 therefore yields
    // INT64_MIN instead of undefined behaviour.
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) + static_cast<std::uint64_t>(b));
}

int LowBits32(std::int64_t value) {
    // Keeps the low 32 bits as a signed value: 4294967297 gives 1, and 2147483648 gives
    // -2147483648.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
}

} // namespace

TTorrentFile::TTorrentFile() : Tree(std::make_unique<TObjectHash>()) {}

void TTorrentFile::Clear() {
    Announce.clear();
    Name.clear();
    Comment.clear();
    Length = 0;
    CreationDate = 0;
    FileCount = 0;
    Errors.clear();
    // Tree gets a fresh empty table rather than null, so Tree can always be dereferenced.
    Tree = std::make_unique<TObjectHash>();
    InfoHash.clear();
    InfoHashRaw.clear();
    MultiFile = false;
    Files.clear();
    Pieces.clear();
    PieceLength = 0;
    AnnounceList.clear();
}

bool TTorrentFile::Load(TStream& stream) {
    // Nothing from an earlier Load survives. Fields filled before an exception stay filled.
    Clear();
    try {
        auto value = ReadValue(stream);
        // Nil when the stream is already at its end or its first byte starts no value.
        if (!value) {
            Errors.emplace_back(kNotBencoded);
            return false;
        }
        auto* top = dynamic_cast<TObjectHash*>(value.get());
        if (!top)
            throw EBencodeError("Invalid class typecast");
        // Ownership moves to Tree only after the type check. For a non-dictionary, the throw
        // leaves value to free the object.
        value.release();
        Tree.reset(top);

        // A missing announce address is only recorded; reading goes on.
        if (Tree->Exists("announce"))
            Announce = Scalar(*Tree, "announce").Text;
        else
            Errors.emplace_back("Corrupt File: Missing \"announce\" segment");

        if (Tree->Exists("announce-list")) {
            // Tiers are flattened in order, and the tier boundaries are lost. A tier that is not a
            // list, or an entry that is not a scalar, throws to the catch-all.
            for (const auto& tier : As<BencodeList>(Tree->Get("announce-list")).Items)
                for (const auto& entry : As<BencodeList>(*tier).Items)
                    AnnounceList.push_back(As<TIntString>(*entry).Text);
        }

        if (Tree->Exists("comment"))
            Comment = Scalar(*Tree, "comment").Text;
        if (Tree->Exists("creation date"))
            CreationDate = UnixTimeToDateTime(LowBits32(Scalar(*Tree, "creation date").Value));

        if (Tree->Exists("info")) {
            // LoadInfo runs first. If it throws, the info hash is never computed.
            LoadInfo(As<TObjectHash>(Tree->Get("info")));
            // Given the stream because the hash is taken over the raw stored bytes.
            ComputeInfoHash(stream);
        } else {
            Errors.emplace_back("Corrupt File: Missing \"info\" segment");
        }
        // Returns true even when Errors holds lines.
        return true;
    } catch (const std::exception&) {
        // Every exception ends up here, including EBencodeError, EHashError and type mismatches.
        // The fields read so far are kept.
        Errors.emplace_back(kSomethingBad);
        return false;
    }
}

void TTorrentFile::LoadInfo(const TObjectHash& info) {
    if (info.Exists("name")) {
        Name = Scalar(info, "name").Text;
        constexpr std::string_view kExt = ".torrent";
        // The match is case-sensitive: "show.torrent" becomes "show", while "show.TORRENT" is kept
        // as it is.
        if (std::string_view(Name).ends_with(kExt))
            Name.resize(Name.size() - kExt.size());
    } else {
        Errors.emplace_back("Corrupt File: Missing \"info.name\" segment");
    }

    if (info.Exists("piece length"))
        PieceLength = LowBits32(Scalar(info, "piece length").Value);
    else
        Errors.emplace_back("Corrupt File: Missing \"info.piece length\" segment");

    if (info.Exists("pieces")) {
        const std::string& text = Scalar(info, "pieces").Text;
        constexpr std::size_t kPieceSize = 20;
        // Leftover bytes short of a full hash are ignored: 45 bytes give 2 pieces, and the last 5
        // bytes are dropped.
        Pieces.reserve(text.size() / kPieceSize);
        for (std::size_t pos = 0; pos + kPieceSize <= text.size(); pos += kPieceSize) {
            TTorrentPiece piece;
            piece.RawHash = text.substr(pos, kPieceSize);
            piece.Hash = BytesToHex(piece.RawHash, kPieceSize);
            Pieces.push_back(std::move(piece));
        }
    } else {
        Errors.emplace_back("Corrupt File: Missing \"info.pieces\" segment");
    }

    // "length" wins when both "length" and "files" are present.
    if (info.Exists("length")) {
        Length = Scalar(info, "length").Value;
        FileCount = 1;
        // The single file takes the stripped Name, an empty Path and offset 0.
        Files.push_back(TTorrentSubFile{Name, {}, Length, 0});
    } else if (info.Exists("files")) {
        MultiFile = true;
        std::int64_t offset = 0;
        const auto& entries = As<BencodeList>(info.Get("files")).Items;
        for (std::size_t i = 0; i < entries.size(); ++i) {
            // A file entry that is not a dictionary throws to Load's catch-all.
            const auto& entry = As<TObjectHash>(*entries[i]);
            TTorrentSubFile file;
            // Without a length the file keeps 0, so it does not move the offsets of the files
            // after it. It is still added.
            if (entry.Exists("length"))
                file.Length = Scalar(entry, "length").Value;
            else
                Errors.push_back("Corrupt File: files[" + std::to_string(i) +
                                 "] is missing a \"length\" segment");
            if (entry.Exists("path")) {
                const auto& parts = As<BencodeList>(entry.Get("path")).Items;
                // The last element is the file's name; a path without one is corrupt.
                if (parts.empty())
                    throw EBencodeError("Empty path list");
                // Every part but the last becomes a folder followed by '\'. For example,
                // ["a","b","c.txt"] gives Path "a\" "b\" and Name "c.txt".
                for (std::size_t j = 0; j + 1 < parts.size(); ++j)
                    file.Path += As<TIntString>(*parts[j]).Text + "\\";
                file.Name = As<TIntString>(*parts.back()).Text;
            } else {
                Errors.push_back("Corrupt File: files[" + std::to_string(i) +
                                 "] is missing a \"path\" segment");
            }
            // Offsets are running sums: lengths 100 and 50 give offsets 0 and 100, and a total
            // Length of 150.
            file.Offset = offset;
            offset = WrappingAdd(offset, file.Length);
            Files.push_back(std::move(file));
        }
        FileCount = static_cast<int>(Files.size());
        Length = offset;
    } else {
        Errors.emplace_back("Corrupt File: Missing both \"info.length\" and \"info.files\" segments (should "
                            "have one or the other)");
    }
}

// SHA-1 over the exact stored bytes of the "info" value, never a re-encoding.
void TTorrentFile::ComputeInfoHash(TStream& stream) {
    // Returns with InfoHash left empty when no info range was recorded in the top-level table.
    if (!Tree->Exists("_info_start") || !Tree->Exists("_info_length"))
        return;
    const std::int64_t start = Scalar(*Tree, "_info_start").Value;
    std::int64_t remaining = Scalar(*Tree, "_info_length").Value;
    const std::int64_t saved = stream.Position();
    TSHA1 digest;
    // The stream is moved back to the info value's first byte and then returned to its saved
    // position at the end.
    stream.SetPosition(start);
    // Read in pieces: the recorded length is never trusted for an allocation.
    std::string buffer(64 * 1024, '\0');
    while (remaining > 0) {
        // Reads at most 64 KiB at a time. For example, 150000 bytes are read as 65536, 65536 and
        // 18928.
        const auto want = static_cast<std::size_t>(std::min<std::int64_t>(remaining, buffer.size()));
        const std::size_t got = stream.Read(buffer.data(), want);
        // A stream shorter than the recorded range ends the loop, and the hash then covers only
        // the bytes actually read.
        if (got == 0)
            break;
        digest.Transform(buffer.data(), got);
        remaining -= static_cast<std::int64_t>(got);
    }
    // Finish must come before DigestBytes, which throws on an open digest.
    digest.Finish();
    const auto& raw = digest.DigestBytes();
    InfoHashRaw.assign(raw.begin(), raw.end());
    InfoHash = digest.DigestHex();
    stream.SetPosition(saved);
}

DateTime UnixTimeToDateTime(std::int64_t seconds) {
    // The seconds become a fraction of days added to kUnixDateDelta: 43200 seconds adds half a
    // day.
    return kUnixDateDelta + static_cast<double>(seconds) / kSecsPerDay;
}

} // namespace lumen
