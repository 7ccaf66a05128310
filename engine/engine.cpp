// Placeholder until the engine owner lands: every call reports that it is missing.
#include "engine/engine.h"

#include <stdexcept>

namespace lumen {

namespace {
[[noreturn]] void Missing() { throw std::logic_error("the engine is not built yet"); }
} // namespace

struct Engine::State {};

Engine::Engine(TSettingsDM&, EngineOptions) { Missing(); }
Engine::~Engine() = default;
void Engine::Start() { Missing(); }
void Engine::RequestStop() { Missing(); }
void Engine::Stop(std::chrono::milliseconds) { Missing(); }
void Engine::Stop() { Missing(); }
bool Engine::Started() const { Missing(); }
bool Engine::StopRequested() const { Missing(); }
bool Engine::Stopped() const { Missing(); }
TData& Engine::Data() { Missing(); }
TSettingsDM& Engine::Settings() { Missing(); }
TStatCounters& Engine::Stats() { Missing(); }
TRSSWatcherList& Engine::Watchers() { Missing(); }
TMoverDM& Engine::Mover() { Missing(); }
StatusPump& Engine::Pump() { Missing(); }
Subscriptions& Engine::Subs() { Missing(); }
Engine& RunningEngine() { Missing(); }
Engine* RunningEngineIfAny() { return nullptr; }

} // namespace lumen
