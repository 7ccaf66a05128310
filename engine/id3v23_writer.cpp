// The ID3v2.3 tag written in front of repaired MP3 files, and the size of the
// tag a file already starts with.
#include "engine/id3v23_writer.h"

#include <cstring>

#include "core/id3_header.h"

namespace lumen {

void WriteID3TextTag(TStream& stream, const ID3TagTexts& texts, const TID3Frames& more,
                     std::uint8_t majorVersion) {
    TID3Frames frames;
    const std::pair<const char*, const std::string*> six[] = {
        {"TIT2", &texts.title},  {"TYER", &texts.year},  {"TALB", &texts.album},
        {"TPE1", &texts.artist}, {"TCON", &texts.genre}, {"TRCK", &texts.track},
    };
    for (const auto& [id, text] : six) {
        TID3Frames_Item& item = frames.Add();
        item.SetName(id);
        item.SetAsText(*text);
    }
    for (int i = 0; i < more.Count(); ++i)
        frames.Add().Assign(more.GetItem(i));

    TMemoryStream body;
    frames.WriteFrames(body, majorVersion);
    // Cutting the size to 28 bits would make readers take audio for tag or tag for audio.
    if (body.Size() > kMaxSyncsafe28)
        throw EID3Error("The ID3 tag is too large to be written");
    TID3Header header;
    header.VersionNumber = majorVersion;
    header.Size = static_cast<std::int32_t>(body.Size());
    header.Write(stream, false);
    stream.WriteBuffer(body.Data().data(), body.Data().size());
}

void TFileStreamID3V2::WriteID3v23Tag(const std::string& Artist, const std::string& Album,
                                      const std::string& Genre, const std::string& Year,
                                      const std::string& Title, const std::string& Track) {
    WriteID3TextTag(*this, ID3TagTexts{Artist, Album, Genre, Year, Title, Track}, TID3Frames{}, 3);
}

std::int64_t ExistingTagSize(TStream& stream) {
    const std::int64_t streamSize = stream.Size();
    std::uint8_t h[10];
    if (ReadUpTo(stream, h, sizeof h) != sizeof h || std::memcmp(h, "ID3", 3) != 0) {
        stream.SetPosition(0);
        return 0;
    }
    const bool footer = h[3] == 4 && (h[5] & 0x10) != 0;
    const auto size = static_cast<std::int64_t>(10 + DecodeSyncsafe(h + 6, 4) + (footer ? 10 : 0));
    // A size past the end is no tag: skipping it would drop the audio.
    if (size > streamSize) {
        stream.SetPosition(0);
        return 0;
    }
    stream.SetPosition(size);
    return size;
}

} // namespace lumen
