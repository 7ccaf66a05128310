// The handling of a failure that reaches an event handler: the log line,
// nothing shown.
#include "core/gui/guarded.h"

#include <exception>

#include "core/log_sink.h"

namespace lumen {

namespace {
// Per thread: the shutdown asks about the main thread's own stack.
thread_local int g_depth = 0;

struct DepthScope {
    DepthScope() { ++g_depth; }
    ~DepthScope() { --g_depth; }
};
} // namespace

int GuardedDepth() {
    return g_depth;
}

bool RunGuarded(const std::function<void()>& handler) {
    DepthScope scope;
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

bool GuardedApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        LogValues({"Exception", e.what()});
    } catch (...) {
        LogValues({"Exception", "Unknown exception"});
    }
    return false;
}

} // namespace lumen
