#pragma once
// A player engine that records what it is told and plays whatever a test says.
#include <memory>
#include <string>
#include <vector>

#include "ui/player/media_backend.h"

namespace lumen::test {

class FakeMediaBackend : public MediaBackend {
public:
    // What the engine was told and what it reports; shared with the test,
    // since the frame owns the engine.
    struct State {
        std::vector<std::string> calls;
        bool playing = false;
        std::int64_t lengthMs = 0;
        std::int64_t positionMs = 0;
        std::string error;
    };

    explicit FakeMediaBackend(std::shared_ptr<State> state) : m_state(std::move(state)) {}

    void AttachVideo(QWidget*) override { m_state->calls.push_back("attach"); }
    void Play(const std::string& path) override {
        m_state->calls.push_back("play " + path);
        m_state->playing = true;
    }
    void Resume() override {
        m_state->calls.push_back("resume");
        m_state->playing = true;
    }
    void Pause() override {
        m_state->calls.push_back("pause");
        m_state->playing = false;
    }
    void Stop() override {
        m_state->calls.push_back("stop");
        m_state->playing = false;
    }
    bool IsPlaying() override { return m_state->playing; }
    std::int64_t LengthMs() override { return m_state->lengthMs; }
    std::int64_t PositionMs() override { return m_state->positionMs; }
    void SeekMs(std::int64_t position) override {
        m_state->calls.push_back("seek " + std::to_string(position));
    }
    std::string Error() override { return m_state->error; }

private:
    std::shared_ptr<State> m_state;
};

} // namespace lumen::test
