// The repair of a downloaded MP3 file's tags, written anew in front of the
// unchanged audio.
#include "engine/mp3_tag_repair.h"

#include "core/id3_engine.h"
#include "core/nw_utils.h"
#include "engine/common_helpers.h"
#include "engine/id3v23_writer.h"

namespace lumen {

namespace {

// The text frames the repair writes itself; every other frame is carried over.
bool IsRepairedFrame(const std::string& id) {
    return id == "TIT2" || id == "TYER" || id == "TALB" || id == "TPE1" || id == "TCON" || id == "TRCK";
}

} // namespace

std::int64_t SafeExistingTagSize(TStream& stream) {
    try {
        return ExistingTagSize(stream);
    } catch (...) {
        try {
            stream.SetPosition(0);
        } catch (...) {
        }
        return 0;
    }
}

bool FixID3Tags(const std::string& fileName, const std::string& feedTitle, const std::string& episodeTitle,
                const FixID3Options& options) {
    ID3TagTexts texts;
    TID3Frames keep;
    std::uint8_t majorVersion = 3;
    std::int64_t readTagSize = -1; // the tag whose frames are kept
    bool changed = false;
    {
        TID3Engine engine;
        engine.SetFileName(fileName);
        try {
            engine.SetActive(true);
        } catch (...) {
            return false;
        }
        if (!engine.Active())
            return false;
        auto fill = [&changed](std::string value, const std::string& fallback) {
            value = CutAtControlChar(value);
            if (value.empty()) {
                changed = true;
                return fallback;
            }
            return value;
        };
        texts.artist = fill(engine.Artist(), feedTitle);
        texts.album = fill(engine.Album(), feedTitle);
        texts.title = fill(engine.Title(), episodeTitle);
        texts.genre = engine.Genre();
        if (options.changeGenre && texts.genre != options.changeGenreTo) {
            texts.genre = options.changeGenreTo;
            changed = true;
        }
        texts.year = engine.Year();
        texts.track = engine.Track();

        // A tag with frames that could not be read (behind a damaged extended
        // header or frame, or in the ID3v2.2 layout) cannot be carried over:
        // rewriting it would drop them.
        if (!engine.TagReadCompletely())
            return false;
        // An ID3v2.3 or v2.4 tag at the start keeps its version and every frame
        // the repair does not set (pictures, chapters, comments, links).
        const TID3Header& h = engine.Header();
        if (engine.TagSize() > 0 && engine.TagOffset() == 0 && h.VersionNumber >= 3) {
            majorVersion = h.VersionNumber;
            readTagSize = engine.TagSize();
            const TID3Frames& frames = engine.Frames();
            for (int i = 0; i < frames.Count(); ++i)
                if (!IsRepairedFrame(frames.GetItem(i).Name()))
                    keep.Add().Assign(frames.GetItem(i));
        }
        engine.SetActive(false);
    }
    if (!changed)
        return false;
    if (texts.year.empty())
        texts.year = GetCurrentYearText();
    if (texts.track.empty())
        texts.track = std::string(1, '1');

    try {
        TFileStream source(fileName, fmOpenRead | fmShareDenyWrite);
        const std::int64_t oldTag = SafeExistingTagSize(source);
        // The kept frames must come from the very tag that is cut away.
        if (readTagSize >= 0 && oldTag != readTagSize)
            return false;
        const std::int64_t audio = source.Size() - oldTag;
        RewriteFileBeside(fileName, [&](TStream& out) {
            WriteID3TextTag(out, texts, keep, majorVersion);
            source.SetPosition(oldTag);
            if (audio > 0 && CopyStreamBytes(source, out, audio) != audio)
                throw EID3Error("The file ended early while it was copied");
        });
    } catch (...) {
        return false;
    }
    return true;
}

} // namespace lumen
