// The built-in player over Qt Multimedia.
#include "ui/player/qt_media_backend.h"

#include <QLayout>
#include <QAudioDevice>
#include <QMediaDevices>
#include <QUrl>
#include <QVideoWidget>
#include <QWidget>

namespace lumen {

// Sets the audio output, then latches each real error the player reports into m_failed and
// m_error, which Play clears and IsPlaying and Error read.
QtMediaBackend::QtMediaBackend() {
    m_player.setAudioOutput(&m_audio);
    QObject::connect(&m_player, &QMediaPlayer::errorOccurred, &m_player,
                     [this](QMediaPlayer::Error error, const QString& text) {
                         if (error == QMediaPlayer::NoError)
                             return;
                         m_failed = true;
                         m_error = text;
                     });
}

QtMediaBackend::~QtMediaBackend() {
    // The player stops and lets go of the video widget, which its host widget owns, before the
    // player itself is destroyed.
    m_player.stop();
    m_player.setVideoOutput(nullptr);
}

void QtMediaBackend::AttachVideo(QWidget* host) {
    // The host owns the new widget, and each call adds one more.
    auto* video = new QVideoWidget(host);
    if (host->layout())
        host->layout()->addWidget(video);
    m_player.setVideoOutput(video);
}

void QtMediaBackend::Play(const std::string& path) {
    // Loaded afresh, also the same file again (the player would keep it, and
    // play nothing); no error of the file before is this one's.
    m_player.stop();
    // Clearing the source first makes even an unchanged path a new source.
    m_player.setSource(QUrl());
    m_failed = false;
    m_error.clear();
    m_player.setSource(QUrl::fromLocalFile(QString::fromStdString(path)));
    m_player.play();
}

bool QtMediaBackend::IsPlaying() {
    return m_player.playbackState() == QMediaPlayer::PlayingState && !m_failed &&
           m_player.mediaStatus() != QMediaPlayer::InvalidMedia;
}

// The checks run from most to least basic; the missing audio output is reported only once a source
// is set.
std::string QtMediaBackend::Error() {
    if (!m_player.isAvailable())
        return "Qt Multimedia has no media back end";
    if (m_failed) {
        const std::string reason = m_error.toStdString();
        // An empty error text gives the bare message.
        return reason.empty() ? "The file cannot be played" : "The file cannot be played: " + reason;
    }
    if (m_player.mediaStatus() == QMediaPlayer::InvalidMedia)
        return "The file cannot be played";
    if (!m_player.source().isEmpty() && QMediaDevices::audioOutputs().isEmpty())
        return "There is no audio output: nothing can be heard";
    return {};
}

} // namespace lumen
