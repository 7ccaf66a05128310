#pragma once
// The one road of a finished file, for finished downloads and finished
// torrent files alike.
#include <string>

namespace lumen {

class TData;

// Hands a finished file on by the first road that the settings open: to the
// player (now when the mover is free, else as a pending move), else to the
// media list and a media-player playlist, else to the media list and iTunes,
// else to the media list alone.
void HandOnFinishedFile(TData& data, const std::string& podcastName, const std::string& path);

} // namespace lumen
