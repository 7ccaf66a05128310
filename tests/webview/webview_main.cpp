// The embedded browser's tests: the real browser module, offscreen.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <cstdlib>

#include "controls/web_page_view.h"
#include "tests/core/gui/qt_app.h"

#if defined(__SANITIZE_ADDRESS__)
// The browser engine frees one of its own objects through a base of another
// size when a page closes; every other check stays on.
extern "C" const char* __asan_default_options() {
    return "new_delete_type_mismatch=0";
}
#endif

int main(int argc, char** argv) {
    // Tests run as root, where the browser engine's sandbox cannot start.
    ::setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
    // As the program sets them.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QCoreApplication::setAttribute(Qt::AA_DontCreateNativeWidgetSiblings);
    lumen::WebPageView::SetModuleFile(LUMEN_WEBVIEW_MODULE);
    testing::InitGoogleTest(&argc, argv);
    lumen::test::TestApp();
    return RUN_ALL_TESTS();
}
