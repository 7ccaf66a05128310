#pragma once
// What the playback frame needs of a player engine: open and play a file,
// pause, resume, stop, and the length and position to show. The built-in
// player (Qt Multimedia) and the VLC player (libvlc) implement it; tests use
// a fake. Main thread only.
#include <cstdint>
#include <string>

class QWidget;

namespace lumen {

class MediaBackend {
public:
    virtual ~MediaBackend() = default;

    // Shows the picture of video files in host (an empty widget with a layout,
    // owned by the frame).
    virtual void AttachVideo(QWidget* host) = 0;
    // Opens path (a local file) and starts playing it.
    virtual void Play(const std::string& path) = 0;
    // Plays the current media again: resumes a pause, restarts after a stop.
    virtual void Resume() = 0;
    virtual void Pause() = 0;
    virtual void Stop() = 0;
    virtual bool IsPlaying() = 0;
    // Milliseconds; 0 while unknown.
    virtual std::int64_t LengthMs() = 0;
    virtual std::int64_t PositionMs() = 0;
    virtual void SeekMs(std::int64_t position) = 0;
    // Why the current media cannot play; "" while nothing went wrong.
    virtual std::string Error() = 0;
};

} // namespace lumen
