// The portable player's extended M3U playlist of every file below its root.
#include "engine/m3u_writer.h"

#include <unistd.h>

#include "core/dir_walk.h"
#include "core/nw_utils.h"
#include "platform/ascii_text.h"

namespace lumen {

int TrackDuration(const std::string& /*fileName*/) {
    return 74;
}

// For a root of "/media/PLAYER/Podcasts" this gives "/media/PLAYER/Podcasts/Podcasts.m3u"; a root
// with no last folder name falls back to "playlist".
std::string M3UFileName(const std::string& root) {
    const std::string dir = AddTrailingBackslash(root);
    std::string name = LastFolderName(dir);
    if (name.empty())
        name = "playlist";
    return dir + name + ".m3u";
}

void AddM3UFolder(const std::string& folder, const std::string& prefix, std::vector<std::string>& lines,
                  TDurationCache& durations) {
    const std::string dir = AddTrailingBackslash(folder);
    WalkFiles(dir, [&](const std::string& relativeFolder, const std::string& name) {
        // The playlist does not list itself or other playlists.
        if (SameTextAscii(ExtractFileExt(name), ".m3u"))
            return;
        const std::string full = dir + relativeFolder + name;
        // Each full path is looked up first, so TrackDuration runs only the first time the cache
        // meets that path.
        auto it = durations.find(full);
        if (it == durations.end())
            it = durations.emplace(full, TrackDuration(full)).first;
        // The relative folder is shown with backslashes after the caller's prefix, and is used
        // both in the title and in the path line.
        const std::string shown = prefix + ReplaceAll(relativeFolder, "/", "\\");
        // The EXTINF title is the shown folder plus the file name without its extension; the next
        // line is the shown folder plus the full name.
        lines.push_back("#EXTINF:" + std::to_string(it->second) + "," + shown + ExtractFileNameNoExt(name));
        lines.push_back(shown + name);
    });
}

void WriteM3U(const std::string& root, TDurationCache& durations) {
    const std::string dir = AddTrailingBackslash(root);
    const std::string playlist = M3UFileName(dir);
    std::vector<std::string> lines{"#EXTM3U"};
    AddM3UFolder(dir, {}, lines, durations);
    // Only the "#EXTM3U" header means no file was found, so the old playlist is removed; unlink's
    // result is not checked.
    if (lines.size() < 2) {
        ::unlink(playlist.c_str());
        return;
    }
    std::string text;
    // Every line, the last one included, ends with CR LF.
    for (const std::string& line : lines)
        text += line + "\r\n";
    WriteFileAtomic(playlist, text);
}

} // namespace lumen
