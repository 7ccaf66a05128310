/*
 * Forwards each start, stop request and stop of the main window straight to the engine it holds.
 */
#include "ui/main/engine_control.h"

#include "engine/engine.h"

namespace lumen {

void EngineOwnerControl::Start() {
    m_engine.Start();
}

void EngineOwnerControl::RequestStop() {
    m_engine.RequestStop();
}

void EngineOwnerControl::Stop() {
    m_engine.Stop();
}

} // namespace lumen
