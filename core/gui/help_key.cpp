// F1 bound to a dialog's Help button.
#include "core/gui/help_key.h"

#include <QAbstractButton>
#include <QKeySequence>
#include <QPointer>
#include <QShortcut>
#include <QWidget>

namespace lumen {

// F1 clicks the Help button itself, so the key follows the same route as the button and opens the
// same topic.
void BindHelpKey(QWidget& window, QAbstractButton& helpButton) {
    auto* key = new QShortcut(QKeySequence(Qt::Key_F1), &window);
    // WindowShortcut makes F1 fire while the window or any of its child widgets has focus.
    key->setContext(Qt::WindowShortcut);
    // If the button is destroyed before the window, the QPointer becomes null and F1 then does
    // nothing.
    QPointer<QAbstractButton> button(&helpButton);
    QObject::connect(key, &QShortcut::activated, &window, [button] {
        if (button && button->isEnabled() && button->isVisible())
            button->click();
    });
}

} // namespace lumen
