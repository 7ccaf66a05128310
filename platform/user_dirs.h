#pragma once
// The user's well-known folders of the desktop (Music, Documents, ...), as the
// XDG user-dirs file names them: lines like XDG_MUSIC_DIR="$HOME/Music" in
// $XDG_CONFIG_HOME/user-dirs.dirs.
#include <string>

namespace lumen {

// The folder of an XDG user-dirs entry ("MUSIC" for XDG_MUSIC_DIR) from
// user-dirs.dirs, without a trailing '/'; "" when the file has no usable entry
// (only absolute paths and paths starting with $HOME count).
std::string GetUserDirFromFile(const std::string& name);

// The music folder: XDG_MUSIC_DIR from user-dirs.dirs, else the home folder +
// "/Music"; "" without either.
std::string GetMusicFolder();

} // namespace lumen
