#pragma once
// Reads a BitTorrent metainfo file: announce addresses, name, pieces, the file
// list and the info hash. Problems are collected in Errors instead of raised.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/datetime.h"
#include "core/stream.h"
#include "engine/torrent/object_hash.h"

namespace lumen {

struct TTorrentPiece {
    std::string Hash;    // 40 lower-case hexadecimal digits
    std::string RawHash; // the 20 bytes
};

struct TTorrentSubFile {
    std::string Name; // the file's own name
    std::string Path; // the folders above it, each followed by '\'; empty for a single file
    std::int64_t Length = 0;
    std::int64_t Offset = 0; // where the file starts in the torrent's concatenated data
};

class TTorrentFile {
public:
    TTorrentFile();

    // Decodes the metainfo at the stream's position. False when the data is not
    // bencoded metainfo at all; True otherwise, even with lines in Errors.
    bool Load(TStream& stream);
    // Empties every field.
    void Clear();

    std::string Announce;
    std::string Name;
    std::string Comment;
    std::int64_t Length = 0;
    DateTime CreationDate = 0;
    int FileCount = 0;
    std::vector<std::string> Errors;
    std::unique_ptr<TObjectHash> Tree;
    std::string InfoHash;
    std::string InfoHashRaw;
    bool MultiFile = false;
    std::vector<TTorrentSubFile> Files;
    std::vector<TTorrentPiece> Pieces;
    int PieceLength = 0;
    std::vector<std::string> AnnounceList;

private:
    void LoadInfo(const TObjectHash& info);
    void ComputeInfoHash(TStream& stream);
};

// Seconds since 1970-01-01 UTC as a DateTime (the value stays in UTC).
DateTime UnixTimeToDateTime(std::int64_t seconds);

} // namespace lumen
