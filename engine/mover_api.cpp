// The installed mover that download tasks and the torrent scanner reach.
#include "engine/mover_api.h"

#include <atomic>

namespace lumen {

namespace {
std::atomic<std::shared_ptr<IMover>> g_mover;
} // namespace

std::shared_ptr<IMover> GetMover() { return g_mover.load(); }

void SetMover(std::shared_ptr<IMover> mover) { g_mover.store(std::move(mover)); }

} // namespace lumen
