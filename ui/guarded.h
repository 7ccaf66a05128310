#pragma once
// The program's handling of a failure that reaches an event handler (an
// action, a button, a timer): the log line "Exception", message; nothing is
// shown and the event loop goes on. No exception may leave a Qt slot.
//
//   connect(action, &QAction::triggered, this, [this] { RunGuarded([this] { ExportOPML(this); }); });
#include <functional>

namespace lumen {

// Runs handler; true when it ran through, false when it threw (logged).
bool RunGuarded(const std::function<void()>& handler);

} // namespace lumen
