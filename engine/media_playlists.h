#pragma once
// Media-player playlists: finished files handed to "Windows Media Player" go
// into M3U playlists in the user's music folder under "Playlists", where the
// desktop's media players look for them. One playlist for everything
// (WMPSinglePlaylistSetting, named by WMPPlayListNameSetting) or one per
// podcast. A playlist is "#EXTM3U" and then one absolute path per line (UTF-8,
// LF), each path once, rewritten atomically.
//
// The playlists never go into the download folder or the player folder: the
// media list would show them and auto-delete would remove them.
//
// Main thread (the status pump's drain, through the player page or without it).
#include <string>

namespace lumen {

// The music folder + "/Playlists" (platform/user_dirs.h); "" without a music folder.
std::string MediaPlaylistsFolder();

// folder + "/" + the safe name of playlistName + ".m3u".
std::string MediaPlaylistFileName(const std::string& folder, const std::string& playlistName);

// Adds path to the playlist playlistName in folder, creating both when
// missing; a path already listed is not added again. Throws TNWException when
// the path is not absolute or holds a line break, or when the playlist cannot
// be written (the old one is then left whole).
void AddToM3UPlaylist(const std::string& folder, const std::string& playlistName, const std::string& path);

// The media-player hand-off of one finished file: the playlist named by the
// settings (WMPPlayListNameSetting when WMPSinglePlaylistSetting is on, else
// podcastName) in MediaPlaylistsFolder(). Throws TNWException on failure, also
// when that folder lies in the download or player folder.
void AddToWMPPlaylist(const std::string& podcastName, const std::string& path);

} // namespace lumen
