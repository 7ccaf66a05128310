#pragma once
// The program's handling of a failure that reaches an event handler (an
// action, a button, a timer, a slot): the log line "Exception", message;
// nothing is shown and the event loop goes on. No exception may leave a Qt
// slot.
//
//   connect(action, &QAction::triggered, this, guarded([this] { ExportOPML(this); }));
//   RunGuarded([this] { ... });
//
// While a guarded handler runs, GuardedDepth() is above zero: the shutdown
// sequence waits for it to return before it takes the modules down.
// GuardedApplication logs what slips past every guard, as a back-stop.
#include <QApplication>
#include <functional>
#include <type_traits>
#include <utility>

namespace lumen {

// Runs handler; true when it ran through, false when it threw (logged).
bool RunGuarded(const std::function<void()>& handler);

// The number of guarded handlers on the stack now (main thread).
int GuardedDepth();

// A callable that runs fn guarded, with the arguments it gets when fn takes
// them (a slot may drop a signal's arguments, as Qt allows).
template <typename Fn> auto guarded(Fn fn) {
    return [fn = std::move(fn)](auto&&... args) {
        RunGuarded([&] {
            if constexpr (std::is_invocable_v<const Fn&, decltype(args)...>)
                fn(std::forward<decltype(args)>(args)...);
            else
                fn();
        });
    };
}

// The application object of the program: an exception that leaves an event
// handler unguarded is logged and dropped.
class GuardedApplication : public QApplication {
public:
    GuardedApplication(int& argc, char** argv) : QApplication(argc, argv) {}
    bool notify(QObject* receiver, QEvent* event) override;
};

} // namespace lumen
