#pragma once
// The running engine as the main window starts and stops it.
#include "engine/engine.h"
#include "ui/main/main_form_parts.h"

namespace lumen {

class EngineOwnerControl final : public EngineControl {
public:
    explicit EngineOwnerControl(Engine& engine) : m_engine(engine) {}
    void Start() override { m_engine.Start(); }
    void RequestStop() override { m_engine.RequestStop(); }
    void Stop() override { m_engine.Stop(); }

private:
    Engine& m_engine;
};

} // namespace lumen
