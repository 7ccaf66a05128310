#pragma once
// F1 in a dialog does what the dialog's Help button does: the key clicks the
// button, so both take one road to the dialog's own help topic. The key is
// bound to the dialog's window and works whichever of its controls has the
// focus; while the button is disabled or hidden the key does nothing either.
//
//   BindHelpKey(*this, *ui->HelpBtn);
//
// Main thread only.
class QAbstractButton;
class QWidget;

namespace lumen {

// The key's shortcut belongs to window; the button lies inside it.
void BindHelpKey(QWidget& window, QAbstractButton& helpButton);

} // namespace lumen
