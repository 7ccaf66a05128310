/*
 * Runs an event handler and turns any exception it throws into one log line and a false result, so
 * none escapes.
 */
#include "ui/guarded.h"

#include <exception>

#include "core/log_sink.h"

namespace lumen {

bool RunGuarded(const std::function<void()>& handler) {
    try {
        handler();
        return true;
    } catch (const std::exception& e) {
        LogValues({"Exception", e.what()});
    } catch (...) {
        LogValues({"Exception", "Unknown exception"});
    }
    return false;
}

} // namespace lumen
