#pragma once
// The one QApplication of a GUI test process, on the offscreen platform unless
// another is set. It is destroyed when the tests end, before the exit
// handlers: Qt's own globals (the input devices of shown windows) are gone by
// then.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>

namespace lumen::test {

inline QApplication& TestApp() {
    static QApplication* app = [] {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
        static int argc = 1;
        static char name[] = "lumen_gui_tests";
        static char* argv[] = {name, nullptr};
        struct Teardown : testing::Environment {
            QApplication* app;
            explicit Teardown(QApplication* a) : app(a) {}
            void TearDown() override { delete app; }
        };
        auto* created = new QApplication(argc, argv);
        testing::AddGlobalTestEnvironment(new Teardown(created));
        return created;
    }();
    return *app;
}

} // namespace lumen::test
