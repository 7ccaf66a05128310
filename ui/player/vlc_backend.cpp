// The VLC player over libvlc, embedded in a widget of ours.
#include "ui/player/vlc_backend.h"

#include <QGuiApplication>
#include <QWidget>
#include <iterator>
#include <vlc/vlc.h>

namespace lumen {

namespace {

// One libvlc for the whole run, started on first need and kept: releasing the
// last instance unloads VLC's plug-ins, and a new one would scan them again.
libvlc_instance_t* ProcessInstance() {
    static libvlc_instance_t* const instance = [] {
        const char* const options[] = {"--quiet", "--no-video-title-show", "--no-stats"};
        return libvlc_new(static_cast<int>(std::size(options)), options);
    }();
    return instance;
}

} // namespace

std::unique_ptr<VlcBackend> VlcBackend::Create() {
    libvlc_instance_t* instance = ProcessInstance();
    if (!instance)
        return nullptr;
    libvlc_media_player_t* player = libvlc_media_player_new(instance);
    if (!player)
        return nullptr;
    libvlc_retain(instance);
    return std::unique_ptr<VlcBackend>(new VlcBackend(instance, player));
}

VlcBackend::~VlcBackend() {
    libvlc_media_player_stop(m_player);
    libvlc_media_player_release(m_player);
    libvlc_release(m_instance);
}

void VlcBackend::AttachVideo(QWidget* host) {
    // Only X11 lets another library draw into our window; elsewhere VLC shows
    // video in a window of its own.
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        libvlc_media_player_set_xwindow(m_player, static_cast<std::uint32_t>(host->winId()));
}

void VlcBackend::Play(const std::string& path) {
    // A path, not a "file://" text: VLC escapes it, so '#' or '%' in a name is no URL syntax.
    libvlc_media_t* media = libvlc_media_new_path(m_instance, path.c_str());
    if (!media)
        return;
    libvlc_media_player_set_media(m_player, media);
    libvlc_media_release(media);
    libvlc_media_player_play(m_player);
}

void VlcBackend::Resume() {
    libvlc_media_player_play(m_player);
}

void VlcBackend::Pause() {
    libvlc_media_player_set_pause(m_player, 1);
}

void VlcBackend::Stop() {
    libvlc_media_player_stop(m_player);
}

bool VlcBackend::IsPlaying() {
    return libvlc_media_player_is_playing(m_player) != 0;
}

std::int64_t VlcBackend::LengthMs() {
    const libvlc_time_t length = libvlc_media_player_get_length(m_player);
    return length > 0 ? length : 0;
}

std::int64_t VlcBackend::PositionMs() {
    const libvlc_time_t time = libvlc_media_player_get_time(m_player);
    return time > 0 ? time : 0;
}

void VlcBackend::SeekMs(std::int64_t position) {
    libvlc_media_player_set_time(m_player, position);
}

std::string VlcBackend::Error() {
    return libvlc_media_player_get_state(m_player) == libvlc_Error ? "VLC cannot play the file"
                                                                   : std::string();
}

} // namespace lumen
