#pragma once
// The portable player's playlist: one extended M3U file in the player root that
// lists every file below it, with folders written with backslashes and lines
// ended by CR LF, as the players read it.
#include <string>
#include <unordered_map>
#include <vector>

namespace lumen {

// Seconds of play by full path of a player file; filled as files are met and
// kept by its owner (the mover) for its whole life.
using TDurationCache = std::unordered_map<std::string, int>;

// The duration given to a file not yet in the cache.
int TrackDuration(const std::string& fileName);

// The playlist's full name for root: root + its last folder's name + ".m3u",
// or root + "playlist.m3u" for "/".
std::string M3UFileName(const std::string& root);

// Appends the two lines of every file below folder (skipping *.m3u files) to
// lines, a folder's lines where the listing meets the folder. prefix is the
// relative folder of folder with backslashes ("" at the root).
void AddM3UFolder(const std::string& folder, const std::string& prefix, std::vector<std::string>& lines,
                  TDurationCache& durations);

// Rewrites the playlist of root, or deletes it when no file is left. Throws
// TNWException when the playlist cannot be written; an old playlist is then
// left whole.
void WriteM3U(const std::string& root, TDurationCache& durations);

} // namespace lumen
