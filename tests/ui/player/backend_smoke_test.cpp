// Each real player engine plays a WAV file that the test writes; an engine
// that cannot start on this machine (no media back end, no libvlc, no sound
// output) skips its test.
#include <gtest/gtest.h>

#include <QApplication>
#include <QVBoxLayout>
#include <QWidget>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "tests/core/gui/qt_app.h"
#include "tests/support/temp_dir.h"
#include "ui/player/qt_media_backend.h"
#include "ui/player/vlc_backend.h"

namespace lumen {
namespace {

// seconds of a 440 Hz tone, 8 kHz mono 16-bit PCM.
std::string WavBytes(int seconds) {
    const std::uint32_t rate = 8000;
    const std::uint32_t samples = rate * static_cast<std::uint32_t>(seconds);
    std::string out;
    auto u32 = [&out](std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    };
    auto u16 = [&out](std::uint16_t v) {
        out.push_back(static_cast<char>(v & 0xFF));
        out.push_back(static_cast<char>(v >> 8));
    };
    out += "RIFF";
    u32(36 + samples * 2);
    out += "WAVEfmt ";
    u32(16);
    u16(1); // PCM
    u16(1); // mono
    u32(rate);
    u32(rate * 2);
    u16(2);
    u16(16);
    out += "data";
    u32(samples * 2);
    for (std::uint32_t i = 0; i < samples; ++i)
        u16(static_cast<std::uint16_t>(
            static_cast<std::int16_t>(8000 * std::sin(2 * M_PI * 440 * i / rate))));
    return out;
}

// Pumps events until done() holds or the bound passes; whether it held.
bool PumpUntil(const std::function<bool()>& done, std::chrono::seconds bound) {
    const auto end = std::chrono::steady_clock::now() + bound;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// Plays the file and reports whether the position moved; skips when the
// engine reports that it cannot play here.
void ExpectPlays(MediaBackend& backend, const std::string& file) {
    QWidget host;
    host.setLayout(new QVBoxLayout);
    backend.AttachVideo(&host);
    backend.Play(file);
    // An engine may play without sound (no audio output): it says so, and plays.
    const auto failed = [&] { return !backend.Error().empty() && !backend.IsPlaying(); };
    const bool ended =
        PumpUntil([&] { return backend.PositionMs() > 0 || failed(); }, std::chrono::seconds(60));
    const std::string error = backend.Error();
    if (failed()) {
        backend.Stop();
        GTEST_SKIP() << "The engine cannot play here: " << error;
    }
    EXPECT_TRUE(ended);
    EXPECT_GT(backend.PositionMs(), 0);
    EXPECT_GT(backend.LengthMs(), 0);
    backend.Stop();
}

class BackendSmokeTest : public test::TempDirTest {
protected:
    void SetUp() override {
        test::TestApp();
        wav = tmp.WriteFile("tone.wav", WavBytes(3));
    }
    std::string wav;
};

TEST_F(BackendSmokeTest, BuiltInPlayerPlaysAWav) {
    QtMediaBackend backend;
    if (!backend.Available())
        GTEST_SKIP() << "Qt Multimedia has no media back end here";
    ExpectPlays(backend, wav);
}

// A file no engine can decode: the built-in player stops counting it as
// playing and says why, instead of a pause button over "00:00 / 00:00". The
// error is the current file's: the next file starts without it, and a file
// that fails again says so again.
TEST_F(BackendSmokeTest, BuiltInPlayerReportsAFileItCannotPlayAndForgetsItWithTheNext) {
    QtMediaBackend backend;
    if (!backend.Available())
        GTEST_SKIP() << "Qt Multimedia has no media back end here";
    const std::string junk = tmp.WriteFile("junk.mp3", std::string(4096, '\x5a'));
    QWidget host;
    host.setLayout(new QVBoxLayout);
    backend.AttachVideo(&host);
    const auto cannotPlay = [&] { return backend.Error().find("cannot be played") != std::string::npos; };
    backend.Play(junk);
    EXPECT_TRUE(PumpUntil([&] { return cannotPlay() && !backend.IsPlaying(); }, std::chrono::seconds(30)))
        << backend.Error();

    backend.Play(wav);
    EXPECT_FALSE(cannotPlay()) << backend.Error();
    PumpUntil([&] { return backend.PositionMs() > 0 || cannotPlay(); }, std::chrono::seconds(30));
    if (backend.PositionMs() == 0 && cannotPlay()) {
        backend.Stop();
        GTEST_SKIP() << "The engine cannot play here: " << backend.Error();
    }

    backend.Play(junk);
    EXPECT_TRUE(PumpUntil(cannotPlay, std::chrono::seconds(30))) << backend.Error();
    backend.Play(junk);
    EXPECT_FALSE(cannotPlay()) << "the same file again starts afresh";
    EXPECT_TRUE(PumpUntil(cannotPlay, std::chrono::seconds(30))) << backend.Error();
    backend.Stop();
}

TEST_F(BackendSmokeTest, VLCPlaysAWav) {
    std::unique_ptr<VlcBackend> backend = VlcBackend::Create();
    if (!backend)
        GTEST_SKIP() << "libvlc cannot start here";
    ExpectPlays(*backend, wav);
}

} // namespace
} // namespace lumen
