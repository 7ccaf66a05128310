#pragma once
// The VLC player: libvlc, embedded in a widget of ours where the window system
// allows it (X11).
#include <memory>
#include <string>

#include "ui/player/media_backend.h"

struct libvlc_instance_t;
struct libvlc_media_player_t;

namespace lumen {

class VlcBackend final : public MediaBackend {
public:
    // A player on the process's libvlc, or nullptr when libvlc cannot start
    // (not installed, no plug-ins): VLC then counts as unavailable.
    static std::unique_ptr<VlcBackend> Create();
    ~VlcBackend() override;
    VlcBackend(const VlcBackend&) = delete;
    VlcBackend& operator=(const VlcBackend&) = delete;

    void AttachVideo(QWidget* host) override;
    void Play(const std::string& path) override;
    void Resume() override;
    void Pause() override;
    void Stop() override;
    bool IsPlaying() override;
    std::int64_t LengthMs() override;
    std::int64_t PositionMs() override;
    void SeekMs(std::int64_t position) override;
    std::string Error() override;

private:
    VlcBackend(libvlc_instance_t* instance, libvlc_media_player_t* player)
        : m_instance(instance), m_player(player) {}

    libvlc_instance_t* m_instance;
    libvlc_media_player_t* m_player;
};

} // namespace lumen
