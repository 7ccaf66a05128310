#pragma once
// The built-in player: Qt Multimedia (QMediaPlayer with an audio output and a
// video widget).
#include <QAudioOutput>
#include <QMediaPlayer>

#include "ui/player/media_backend.h"

class QVideoWidget;

namespace lumen {

class QtMediaBackend final : public MediaBackend {
public:
    QtMediaBackend();
    ~QtMediaBackend() override;

    // False when Qt has no media back end on this system.
    bool Available() const { return m_player.isAvailable(); }

    void AttachVideo(QWidget* host) override;
    void Play(const std::string& path) override;
    void Resume() override { m_player.play(); }
    void Pause() override { m_player.pause(); }
    void Stop() override { m_player.stop(); }
    // Not for a file that cannot be played, which the player keeps "playing".
    bool IsPlaying() override;
    std::int64_t LengthMs() override { return m_player.duration(); }
    std::int64_t PositionMs() override { return m_player.position(); }
    void SeekMs(std::int64_t position) override { m_player.setPosition(position); }
    // Also while a file plays without sound: there is no audio output.
    std::string Error() override;

private:
    // The output outlives the player that plays into it.
    QAudioOutput m_audio;
    QMediaPlayer m_player;
    // The error the player reported for the current file; the player itself
    // keeps the last file's error until the next one has loaded.
    QString m_error;
    bool m_failed = false;
};

} // namespace lumen
