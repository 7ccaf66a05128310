#pragma once
// The controls of a player engine (a MediaBackend): the picture, a position
// bar with the elapsed and total time at its right, and a tool bar with
// play/pause and stop. The Checker timer asks the engine every 250 ms what it
// plays and shows it. The built-in player (WMPPanel) and the VLC frame
// (VLCPanel) are both this frame over their own engine.
//
// Scales: the bar spans the length in whole seconds and seeks when the user
// moves it; the time text counts whole seconds.
#include <QFrame>
#include <QTimer>
#include <cstdint>
#include <memory>
#include <string>

#include "core/gui/qt_babel.h"
#include "ui/player/media_backend.h"

namespace Ui {
class PlaybackFrame;
}

namespace lumen {

// S seconds as "mm:ss" below an hour, else "hh:mm:ss"; hours go on past 24.
std::string FormatSeconds(std::int64_t seconds);
// The elapsed time, " / ", then the length: "01:05 / 03:20".
std::string FormatPlayTime(std::int64_t lengthSeconds, std::int64_t positionSeconds);

class PlaybackFrame : public QFrame {
    Q_OBJECT

public:
    // Button images: the play arrow, the pause bars, the stop square.
    enum Image { ImagePlay = 0, ImagePause = 1, ImageStop = 2 };

    explicit PlaybackFrame(std::unique_ptr<MediaBackend> backend, QWidget* parent = nullptr);
    ~PlaybackFrame() override;

    MediaBackend& Backend() { return *m_backend; }
    QTimer& Checker() { return m_checker; }
    bool Paused() const { return m_paused; }
    int PlayPauseImage() const { return m_playPauseImage; }

    // Plays path from its start; a pause ends.
    void Play(const std::string& path);
    void Stop();
    void StopIfPlaying();

    void PlayPauseBtnClick();
    void StopBtnClick() { Stop(); }
    // The user moved the bar: seek there (not while the frame sets the bar itself).
    void PosBarChange(int value);
    // Shows what the engine plays, and the engine's error while it has one.
    void CheckerTimer();
    QString ErrorText() const;
    // Takes the engine's error off the frame until the next play: the list it
    // was about has changed.
    void ClearError();

private:
    void SetPlayPauseImage(int image);
    void UpdateBar(std::int64_t lengthSeconds, std::int64_t positionSeconds);

    std::unique_ptr<Ui::PlaybackFrame> m_ui;
    std::unique_ptr<MediaBackend> m_backend;
    QTimer m_checker;
    bool m_paused = false;
    bool m_videoAttached = false;
    bool m_errorCleared = false; // the last play's error is no longer shown
    bool m_updating = false;     // the frame sets the bar
    bool m_seeking = false;      // the user's bar change is being applied
    int m_playPauseImage = -1;
    QtFormTranslator m_babel;
};

} // namespace lumen
