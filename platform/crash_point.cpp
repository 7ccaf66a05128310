/*
 * Keeps one process-wide handler in an atomic, so any thread may reach CrashPoint while a test
 * sets it.
 */
#include "platform/crash_point.h"

#include <atomic>

namespace lumen {

namespace {
std::atomic<CrashPointHandler> g_handler{nullptr};
} // namespace

void SetCrashPointHandler(CrashPointHandler handler) {
    g_handler.store(handler);
}

void CrashPoint(const char* point) {
    if (const CrashPointHandler handler = g_handler.load())
        handler(point);
}

} // namespace lumen
