#pragma once
// The one QApplication of a GUI test process.
#include <QApplication>

namespace lumen::test {

inline QApplication& TestApp() {
    static int argc = 1;
    static char name[] = "core_gui_tests";
    static char* argv[] = {name, nullptr};
    static QApplication app(argc, argv);
    return app;
}

} // namespace lumen::test
