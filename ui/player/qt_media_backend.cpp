#include "ui/player/qt_media_backend.h"

#include <QLayout>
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

std::string QtMediaBackend::Error() {
    if (!m_player.isAvailable())
        return "Qt Multimedia has no media back end";
    if (m_player.error() != QMediaPlayer::NoError)
        return m_player.errorString().toStdString();
    if (m_player.mediaStatus() == QMediaPlayer::InvalidMedia)
        return "The file cannot be played";
    return {};
}

} // namespace lumen
