#pragma once
// The VLC player's frame: the playback controls over libvlc.
#include "ui/player/playback_frame.h"

namespace lumen {

class TVLCFrame : public PlaybackFrame {
    Q_OBJECT

public:
    using PlaybackFrame::PlaybackFrame;
};

} // namespace lumen
