#pragma once
// The tag written in front of repaired MP3 files: an ID3v2 tag with six text
// frames and nothing else (no extended header, padding, footer or
// unsynchronisation), and the size of the tag a file already starts with.
#include <cstdint>
#include <string>

#include "core/id3_frames.h"
#include "core/stream.h"

namespace lumen {

struct ID3TagTexts {
    std::string artist;
    std::string album;
    std::string genre;
    std::string year;
    std::string title;
    std::string track;
};

// Writes at the stream's position a tag of majorVersion (3 or 4): frames TIT2,
// TYER, TALB, TPE1, TCON, TRCK with the texts (every one, even when empty),
// then copies of the frames in more, in their order. Throws EID3Error when
// the tag would not fit the 28 bits of its size field, and stream errors.
void WriteID3TextTag(TStream& stream, const ID3TagTexts& texts, const TID3Frames& more,
                     std::uint8_t majorVersion);

// The new file a repaired tag is written into.
class TFileStreamID3V2 : public TFileStream {
public:
    using TFileStream::TFileStream;

    // The six-frame ID3v2.3 tag at the current position; the caller writes the audio behind it.
    void WriteID3v23Tag(const std::string& Artist, const std::string& Album, const std::string& Genre,
                        const std::string& Year, const std::string& Title, const std::string& Track);
};

// The bytes the ID3v2 tag at the stream's start occupies (header, size and a
// v2.4 footer), with the stream left at that offset; 0, at offset 0, when the
// stream does not start with "ID3" or the size reaches past the stream's end.
std::int64_t ExistingTagSize(TStream& stream);

} // namespace lumen
