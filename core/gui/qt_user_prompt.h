#pragma once
// Message boxes of the running program: the flag values of UserPrompt (36,
// 48, 52, 64, 68, 292: buttons, icon and default button) shown as a QMessageBox with the same buttons, icon
// and default button.
#include <QMessageBox>
#include <memory>
#include <string>

#include "core/user_prompt.h"

namespace lumen {

struct MessageBoxLook {
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons = QMessageBox::Ok;
    QMessageBox::StandardButton defaultButton = QMessageBox::Ok;
};

// Buttons (low 4 bits), icon (next 4) and default button (next 4) of flags.
MessageBoxLook MessageBoxLookFor(int flags);
// The answer code of a pressed button (IDYES 6, IDNO 7, IDOK 1 ...).
int AnswerForButton(QMessageBox::StandardButton button);
// The answer of a box that was closed without a button, or that nobody can
// see: Cancel when there is one, else No when there is one, else OK.
int UnansweredResult(int flags);
// A modal box with the text (line breaks expanded, shown as plain text) and caption.
std::unique_ptr<QMessageBox> BuildMessageBox(const std::string& text, const std::string& caption, int flags);

class QtUserPrompt final : public UserPrompt {
public:
    // interactive false: no window can be seen (offscreen platform), so the text
    // goes to standard error and the box answers as if closed unanswered.
    explicit QtUserPrompt(bool interactive = true) : m_interactive(interactive) {}
    int MessageBox(const std::string& text, const std::string& caption, int flags) override;

private:
    bool m_interactive;
};

} // namespace lumen
