#pragma once
// The engine's owner (engine/engine.h) behind the main window's EngineControl.
#include "ui/main/main_form_parts.h"

namespace lumen {

class Engine;

class EngineOwnerControl final : public EngineControl {
public:
    explicit EngineOwnerControl(Engine& engine) : m_engine(engine) {}
    void Start() override;
    void RequestStop() override;
    // Bounded: a thread still running after the wait is left to the process end.
    void Stop() override;

private:
    Engine& m_engine;
};

} // namespace lumen
