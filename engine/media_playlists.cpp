// The M3U playlists in the user's music folder that finished files handed to
// the media player go into.
#include "engine/media_playlists.h"

#include <vector>

#include "core/nw_utils.h"
#include "engine/common_helpers.h"
#include "engine/settings_dm.h"
#include "platform/user_dirs.h"

namespace lumen {

namespace {

constexpr const char* kHeader = "#EXTM3U";

// The root is compared without its trailing separator, and an empty root (an unset setting)
// matches nothing. A path equal to the root also counts, not only one below it.
bool InOrBelow(const std::string& root, const std::string& path) {
    const std::string r = ExcludeTrailingBackslash(root);
    return !r.empty() && (ExcludeTrailingBackslash(path) == r || IsPathBelow(r, path));
}

} // namespace

std::string MediaPlaylistsFolder() {
    const std::string music = GetMusicFolder();
    // Without a music folder this returns "", which AddToM3UPlaylist rejects with a TNWException.
    return music.empty() ? std::string() : AddTrailingBackslash(music) + "Playlists";
}

std::string MediaPlaylistFileName(const std::string& folder, const std::string& playlistName) {
    return AddTrailingBackslash(folder) + SanitizeFileName(playlistName) + ".m3u";
}

void AddToM3UPlaylist(const std::string& folder, const std::string& playlistName, const std::string& path) {
    if (path.empty() || path.front() != '/')
        throw TNWException("Playlist \"" + playlistName + "\": not an absolute path: " + path);
    // A path with CR or LF would be read back as several entries, so it is refused.
    if (path.find_first_of("\r\n") != std::string::npos)
        throw TNWException("Playlist \"" + playlistName + "\": a path with a line break is not listed");
    if (folder.empty())
        throw TNWException("Playlist \"" + playlistName + "\": there is no folder for playlists");
    if (!ForceFolders(folder))
        throw TNWException("Playlist folder cannot be created: " + folder);

    const std::string fileName = MediaPlaylistFileName(folder, playlistName);
    std::vector<std::string> lines;
    // The old file is split on LF with a trailing CR dropped, so CRLF files are read too. Empty
    // lines and every "#EXTM3U" line are skipped. For example "#EXTM3U\r\n/a.mp3\r\n\r\n" leaves
    // only "/a.mp3".
    if (FileExists(fileName)) {
        const std::string old = ReadFileToString(fileName);
        std::size_t start = 0;
        while (start < old.size()) {
            std::size_t end = old.find('\n', start);
            if (end == std::string::npos)
                end = old.size();
            std::string line = old.substr(start, end - start);
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            // When the last line has no LF, end equals the size, so start moves past the end and
            // the loop stops.
            start = end + 1;
            if (line.empty() || line == kHeader)
                continue;
            // A path found already returns before any write, so the file stays exactly as it was,
            // even if it had CRLF endings or blank lines.
            if (line == path)
                return; // listed already
            lines.push_back(std::move(line));
        }
    }
    // The new path goes last, and the rewrite always uses LF endings with a single header.
    lines.push_back(path);

    std::string text = std::string(kHeader) + "\n";
    for (const std::string& line : lines)
        text += line + "\n";
    WriteFileAtomic(fileName, text);
}

void AddToWMPPlaylist(const std::string& podcastName, const std::string& path) {
    TSettingsDM& settings = SettingsDM();
    // With the single-playlist setting on, every podcast's files share one playlist; otherwise the
    // podcast name picks it.
    const std::string name = settings.WMPSinglePlaylistSetting.AsBoolean()
                                 ? settings.WMPPlayListNameSetting.AsString()
                                 : podcastName;
    const std::string folder = MediaPlaylistsFolder();
    // Both the download folder and the player root are checked before any folder is created or any
    // file is written.
    if (InOrBelow(settings.DLPathSetting.AsString(), folder) ||
        InOrBelow(settings.PlayerRootPathSetting.AsString(), folder))
        throw TNWException("The playlist folder " + folder +
                           " lies in the download or player folder; no playlist is written there");
    AddToM3UPlaylist(folder, name, path);
}

} // namespace lumen
