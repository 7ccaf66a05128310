// The controls of a player engine: the picture, the position bar with its
// times, and play, pause and stop.
#include "ui/player/playback_frame.h"

#include <QSlider>
#include <QStyle>
#include <algorithm>

#include "engine/lang.h"
#include "ui_playback_frame.h"

namespace lumen {

namespace {
// Pads 0 to 9 with a leading zero, so 7 gives "07"; larger values print as they are, so 125 gives
// "125".
std::string TwoDigits(std::int64_t v) {
    return (v < 10 ? "0" : "") + std::to_string(v);
}
} // namespace

// Negative input counts as 0. Minutes wrap at 60, and hours appear only from 3600 up. For example,
// 75 gives "01:15", 3725 gives "01:02:05", and -5 gives "00:00".
std::string FormatSeconds(std::int64_t seconds) {
    const std::int64_t s = std::max<std::int64_t>(seconds, 0);
    const std::string minutesAndSeconds = TwoDigits(s / 60 % 60) + ":" + TwoDigits(s % 60);
    return s < 3600 ? minutesAndSeconds : TwoDigits(s / 3600) + ":" + minutesAndSeconds;
}

// Position comes first, so a length of 3725 and a position of 75 give "01:15 / 01:02:05".
std::string FormatPlayTime(std::int64_t lengthSeconds, std::int64_t positionSeconds) {
    return FormatSeconds(positionSeconds) + " / " + FormatSeconds(lengthSeconds);
}

PlaybackFrame::PlaybackFrame(std::unique_ptr<MediaBackend> backend, QWidget* parent)
    : QFrame(parent), m_ui(std::make_unique<Ui::PlaybackFrame>()), m_backend(std::move(backend)),
      m_babel(this, "TVLCFrame", HasLang() ? &Lang().BabelSrv : nullptr) {
    m_ui->setupUi(this);
    m_babel.Loaded();
    m_ui->VideoHost->setAutoFillBackground(true);
    QPalette black = m_ui->VideoHost->palette();
    black.setColor(QPalette::Window, Qt::black);
    m_ui->VideoHost->setPalette(black);
    m_ui->StopBtn->setIcon(style()->standardIcon(QStyle::SP_MediaStop));
    // Both buttons stay disabled until a CheckerTimer run finds the backend playing or paused.
    SetPlayPauseImage(ImagePlay);
    m_ui->PlayPauseBtn->setEnabled(false);
    m_ui->StopBtn->setEnabled(false);
    m_ui->ErrorLbl->setStyleSheet(QStringLiteral("color: #b00000"));
    // The video's own window is made at the first play, and it alone: native
    // windows around it would keep the embedded browser of another sheet from
    // drawing into the main window.
    m_ui->VideoHost->setAttribute(Qt::WA_DontCreateNativeAncestors);

    connect(m_ui->PlayPauseBtn, &QToolButton::clicked, this, [this] { PlayPauseBtnClick(); });
    connect(m_ui->StopBtn, &QToolButton::clicked, this, [this] { StopBtnClick(); });
    connect(m_ui->PosBar, &QSlider::valueChanged, this, [this](int v) { PosBarChange(v); });
    // The labels, the bar and the buttons change only through this poll, four times a second, and
    // through the direct calls in Play.
    m_checker.setInterval(250);
    connect(&m_checker, &QTimer::timeout, this, [this] { CheckerTimer(); });
    m_checker.start();
}

PlaybackFrame::~PlaybackFrame() {
    m_checker.stop();
}

void PlaybackFrame::Play(const std::string& path) {
    m_paused = false;
    // What went wrong with the file before is no word on this one.
    m_errorCleared = false;
    m_ui->ErrorLbl->clear();
    // The backend gets the video host once, before the first play, and later plays reuse it.
    if (!m_videoAttached) {
        m_backend->AttachVideo(m_ui->VideoHost);
        m_videoAttached = true;
    }
    m_backend->Play(path);
    // Refreshes the controls now instead of waiting up to 250 ms for the next tick.
    CheckerTimer();
}

void PlaybackFrame::Stop() {
    m_backend->Stop();
}

void PlaybackFrame::StopIfPlaying() {
    if (m_backend->IsPlaying())
        m_backend->Stop();
}

// Toggles on the frame's own m_paused flag and does not ask the backend. The icon shows what the
// next click will do.
void PlaybackFrame::PlayPauseBtnClick() {
    if (m_paused) {
        m_paused = false;
        m_backend->Resume();
        SetPlayPauseImage(ImagePause);
    } else {
        m_paused = true;
        m_backend->Pause();
        SetPlayPauseImage(ImagePlay);
    }
}

void PlaybackFrame::PosBarChange(int value) {
    // m_updating is set while UpdateBar moves the slider, so those changes do not seek. Slider
    // values are seconds, hence the factor 1000.
    if (m_updating)
        return;
    m_seeking = true;
    m_backend->SeekMs(static_cast<std::int64_t>(value) * 1000);
    m_seeking = false;
}

void PlaybackFrame::CheckerTimer() {
    // Why nothing plays, or plays without sound: never a silent failure.
    const QString error = m_errorCleared ? QString() : QString::fromStdString(m_backend->Error());
    if (m_ui->ErrorLbl->text() != error)
        m_ui->ErrorLbl->setText(error);
    // While m_paused is set the controls stay live, even if the backend does not report playing.
    if (m_paused || m_backend->IsPlaying()) {
        const std::int64_t length = m_backend->LengthMs() / 1000;
        const std::int64_t position = m_backend->PositionMs() / 1000;
        m_ui->TimePanel->setText(QString::fromStdString(FormatPlayTime(length, position)));
        UpdateBar(length, position);
        SetPlayPauseImage(m_paused ? ImagePlay : ImagePause);
        m_ui->PlayPauseBtn->setEnabled(true);
        m_ui->StopBtn->setEnabled(true);
    } else {
        m_ui->TimePanel->clear();
        // Nothing plays: no pause bars over a file that failed.
        SetPlayPauseImage(ImagePlay);
        m_ui->PlayPauseBtn->setEnabled(false);
        m_ui->StopBtn->setEnabled(false);
    }
}

void PlaybackFrame::UpdateBar(std::int64_t lengthSeconds, std::int64_t positionSeconds) {
    if (m_seeking)
        return;
    m_updating = true;
    // The length is capped at INT32_MAX for the slider's int. The page step is a twentieth of it,
    // at least 1 (300 s gives 15). The position is clamped into 0..length.
    const int length = static_cast<int>(std::min<std::int64_t>(lengthSeconds, INT32_MAX));
    m_ui->PosBar->setMaximum(length);
    m_ui->PosBar->setPageStep(std::max(1, length / 20));
    m_ui->PosBar->setValue(static_cast<int>(std::clamp<std::int64_t>(positionSeconds, 0, length)));
    m_updating = false;
}

QString PlaybackFrame::ErrorText() const {
    return m_ui->ErrorLbl->text();
}

void PlaybackFrame::ClearError() {
    m_errorCleared = true;
    m_ui->ErrorLbl->clear();
}

void PlaybackFrame::SetPlayPauseImage(int image) {
    // The poll calls this every tick, so an unchanged image skips setIcon.
    if (image == m_playPauseImage)
        return;
    m_playPauseImage = image;
    m_ui->PlayPauseBtn->setIcon(
        style()->standardIcon(image == ImagePause ? QStyle::SP_MediaPause : QStyle::SP_MediaPlay));
}

} // namespace lumen
