#pragma once
// A key pressed as the user presses it: in the active window, at the control
// that has the focus, so the window's shortcuts and focus moves see it.
#include <QTest>
#include <QWidget>

namespace lumen::test {

// Shows and activates focus's window, gives focus the focus and presses key
// there; false when the window could not be made active.
inline bool PressKeyAt(QWidget& focus, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QWidget* window = focus.window();
    window->show();
    window->activateWindow();
    if (!QTest::qWaitForWindowActive(window))
        return false;
    focus.setFocus(Qt::OtherFocusReason);
    QTest::keyClick(&focus, key, modifiers);
    return true;
}

} // namespace lumen::test
