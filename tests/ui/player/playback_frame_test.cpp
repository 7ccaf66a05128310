// The playback controls over a fake engine, and the time texts.
#include "ui/player/playback_frame.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QSlider>
#include <QToolButton>

#include "tests/core/gui/qt_app.h"
#include "tests/ui/player/fake_media_backend.h"

namespace lumen {
namespace {

TEST(PlayTimeTest, FormatSeconds) {
    const std::vector<std::pair<std::int64_t, std::string>> cases = {
        {0, "00:00"},        {59, "00:59"},       {3599, "59:59"}, {3600, "01:00:00"},
        {86399, "23:59:59"}, {90000, "25:00:00"}, {-5, "00:00"},   {360000, "100:00:00"},
    };
    for (const auto& [seconds, text] : cases)
        EXPECT_EQ(FormatSeconds(seconds), text) << seconds;
    EXPECT_EQ(FormatPlayTime(200, 65), "01:05 / 03:20");
}

class PlaybackFrameTest : public testing::Test {
protected:
    QApplication& app = test::TestApp(); // before any widget
    std::shared_ptr<test::FakeMediaBackend::State> state = std::make_shared<test::FakeMediaBackend::State>();
    PlaybackFrame frame{std::make_unique<test::FakeMediaBackend>(state)};
    QLabel* TimePanel = frame.findChild<QLabel*>("TimePanel");
    QToolButton* PlayPauseBtn = frame.findChild<QToolButton*>("PlayPauseBtn");
    QToolButton* StopBtn = frame.findChild<QToolButton*>("StopBtn");
    QSlider* PosBar = frame.findChild<QSlider*>("PosBar");
};

TEST_F(PlaybackFrameTest, CheckerShowsWhatPlays) {
    EXPECT_TRUE(state->calls.empty()); // the video's window comes with the first play
    EXPECT_FALSE(frame.findChild<QWidget*>("VideoHost")->testAttribute(Qt::WA_NativeWindow));
    EXPECT_TRUE(frame.Checker().isActive());
    EXPECT_EQ(frame.Checker().interval(), 250);
    frame.CheckerTimer();
    EXPECT_TRUE(TimePanel->text().isEmpty());
    EXPECT_FALSE(PlayPauseBtn->isEnabled());
    EXPECT_FALSE(StopBtn->isEnabled());

    frame.Play("/m/a.mp3");
    state->lengthMs = 200900;
    state->positionMs = 65999;
    frame.CheckerTimer();
    EXPECT_EQ(TimePanel->text(), QString("01:05 / 03:20"));
    EXPECT_EQ(PosBar->maximum(), 200);
    EXPECT_EQ(PosBar->value(), 65);
    EXPECT_EQ(PosBar->pageStep(), 10);
    EXPECT_EQ(frame.PlayPauseImage(), PlaybackFrame::ImagePause);
    EXPECT_TRUE(PlayPauseBtn->isEnabled());
    EXPECT_TRUE(StopBtn->isEnabled());
    // The frame setting its bar seeks nothing.
    EXPECT_EQ(state->calls, (std::vector<std::string>{"attach", "play /m/a.mp3"}));
}

// A failure of the engine shows at once and for as long as it lasts; a file
// that cannot play leaves no pause button behind.
TEST_F(PlaybackFrameTest, TheEnginesErrorIsShown) {
    QLabel* ErrorLbl = frame.findChild<QLabel*>("ErrorLbl");
    ASSERT_NE(ErrorLbl, nullptr);
    frame.CheckerTimer();
    EXPECT_TRUE(ErrorLbl->text().isEmpty());

    frame.Play("/m/broken.mp3");
    state->playing = false;
    state->error = "The file cannot be played: no decoder";
    frame.CheckerTimer();
    EXPECT_EQ(ErrorLbl->text(), QString("The file cannot be played: no decoder"));
    EXPECT_EQ(frame.ErrorText(), ErrorLbl->text());
    EXPECT_TRUE(TimePanel->text().isEmpty());
    EXPECT_FALSE(PlayPauseBtn->isEnabled());
    EXPECT_EQ(frame.PlayPauseImage(), PlaybackFrame::ImagePlay);

    // Playing without sound: the time runs and the reason stays in view.
    frame.Play("/m/quiet.mp3");
    state->error = "There is no audio output: nothing can be heard";
    state->lengthMs = 10000;
    state->positionMs = 2000;
    frame.CheckerTimer();
    EXPECT_EQ(TimePanel->text(), QString("00:02 / 00:10"));
    EXPECT_EQ(ErrorLbl->text(), QString("There is no audio output: nothing can be heard"));

    state->error.clear();
    frame.CheckerTimer();
    EXPECT_TRUE(ErrorLbl->text().isEmpty());
}

TEST_F(PlaybackFrameTest, PauseResumeAndStop) {
    frame.Play("/m/a.mp3");
    frame.PlayPauseBtnClick();
    EXPECT_TRUE(frame.Paused());
    EXPECT_EQ(frame.PlayPauseImage(), PlaybackFrame::ImagePlay);
    frame.CheckerTimer(); // paused: still shown, buttons on
    EXPECT_FALSE(TimePanel->text().isEmpty());
    EXPECT_TRUE(PlayPauseBtn->isEnabled());
    frame.PlayPauseBtnClick();
    EXPECT_FALSE(frame.Paused());
    EXPECT_EQ(frame.PlayPauseImage(), PlaybackFrame::ImagePause);

    frame.PlayPauseBtnClick();
    frame.Play("/m/b.mp3"); // a new file is not paused
    EXPECT_FALSE(frame.Paused());

    frame.StopIfPlaying();
    frame.StopIfPlaying(); // not playing: nothing more
    EXPECT_EQ(state->calls, (std::vector<std::string>{"attach", "play /m/a.mp3", "pause", "resume", "pause",
                                                      "play /m/b.mp3", "stop"}));
    frame.StopBtnClick();
    EXPECT_EQ(state->calls.back(), "stop");
}

TEST_F(PlaybackFrameTest, MovingTheBarSeeks) {
    frame.Play("/m/a.mp3");
    state->lengthMs = 300000;
    frame.CheckerTimer();
    PosBar->setValue(120); // as the user's drag does
    EXPECT_EQ(state->calls.back(), "seek 120000");
}

} // namespace
} // namespace lumen
