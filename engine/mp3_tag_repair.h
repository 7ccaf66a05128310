#pragma once
// The repair of the tags of a downloaded MP3 file: missing artist, album and
// title are filled from the feed and episode, the genre is set as the user
// asks, and the file is written anew with the tag in front of the unchanged
// audio.
#include <cstdint>
#include <string>

#include "core/stream.h"

namespace lumen {

// The two genre settings ("Settings" ChangeGenre and ChangeGenreTo).
struct FixID3Options {
    bool changeGenre = true;
    std::string changeGenreTo = "Lumenvale";
};

// Returns true when the file was rewritten. A file that needs nothing, or that
// cannot be read, copied or replaced, stays byte for byte as it was, and no
// temporary file stays behind. Frames other than the six text frames it sets
// are kept.
bool FixID3Tags(const std::string& fileName, const std::string& feedTitle, const std::string& episodeTitle,
                const FixID3Options& options = {});

// ExistingTagSize, with any error counting as no tag (the stream back at its start).
std::int64_t SafeExistingTagSize(TStream& stream);

} // namespace lumen
