#include "engine/mover_api.h"

#include <mutex>

namespace lumen {

namespace {
std::mutex g_moverMutex;
std::shared_ptr<IMover> g_mover;
} // namespace

std::shared_ptr<IMover> GetMover() {
    std::lock_guard lock(g_moverMutex);
    return g_mover;
}

void SetMover(std::shared_ptr<IMover> mover) {
    std::lock_guard lock(g_moverMutex);
    g_mover = std::move(mover);
}

} // namespace lumen
