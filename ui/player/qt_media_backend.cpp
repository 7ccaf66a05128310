#include "ui/player/qt_media_backend.h"

#include <QLayout>
#include <QAudioDevice>
#include <QMediaDevices>
#include <QUrl>
#include <QVideoWidget>
#include <QWidget>

namespace lumen {

QtMediaBackend::QtMediaBackend() {
    m_player.setAudioOutput(&m_audio);
}

QtMediaBackend::~QtMediaBackend() {
    m_player.stop();
    m_player.setVideoOutput(nullptr);
}

void QtMediaBackend::AttachVideo(QWidget* host) {
    auto* video = new QVideoWidget(host);
    if (host->layout())
        host->layout()->addWidget(video);
    m_player.setVideoOutput(video);
}

void QtMediaBackend::Play(const std::string& path) {
    m_player.setSource(QUrl::fromLocalFile(QString::fromStdString(path)));
    m_player.play();
}

bool QtMediaBackend::IsPlaying() {
    return m_player.playbackState() == QMediaPlayer::PlayingState &&
           m_player.error() == QMediaPlayer::NoError && m_player.mediaStatus() != QMediaPlayer::InvalidMedia;
}

std::string QtMediaBackend::Error() {
    if (!m_player.isAvailable())
        return "Qt Multimedia has no media back end";
    if (m_player.error() != QMediaPlayer::NoError) {
        const std::string reason = m_player.errorString().toStdString();
        return reason.empty() ? "The file cannot be played" : "The file cannot be played: " + reason;
    }
    if (m_player.mediaStatus() == QMediaPlayer::InvalidMedia)
        return "The file cannot be played";
    if (!m_player.source().isEmpty() && QMediaDevices::audioOutputs().isEmpty())
        return "There is no audio output: nothing can be heard";
    return {};
}

} // namespace lumen
