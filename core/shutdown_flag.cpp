// The program-wide "a shutdown was requested" flag.
#include "core/shutdown_flag.h"

#include <atomic>

namespace lumen {

namespace {
std::atomic<bool> g_requested{false};
}

bool ShutdownRequested() {
    return g_requested.load();
}

bool SetShutdownRequested() {
    return !g_requested.exchange(true);
}

void ResetShutdownRequestedForTests() {
    g_requested.store(false);
}

} // namespace lumen
