// Message boxes as QMessageBox, from the flag values of UserPrompt.
#include "core/gui/qt_user_prompt.h"

#include <QAbstractButton>
#include <QString>
#include <cstdio>
#include <vector>

#include "core/shutdown_flag.h"

namespace lumen {

namespace {

// The buttons of a button-flag value, in the order the default-button flag counts them.
std::vector<QMessageBox::StandardButton> ButtonsOf(int flags) {
    // The low four bits pick the button set; any value not listed here, the plain OK value among
    // them, yields the single OK button, so the list is never empty.
    switch (flags & 0x000F) {
    case MB_OKCANCEL:
        return {QMessageBox::Ok, QMessageBox::Cancel};
    case MB_ABORTRETRYIGNORE:
        return {QMessageBox::Abort, QMessageBox::Retry, QMessageBox::Ignore};
    case MB_YESNOCANCEL:
        return {QMessageBox::Yes, QMessageBox::No, QMessageBox::Cancel};
    case MB_YESNO:
        return {QMessageBox::Yes, QMessageBox::No};
    case MB_RETRYCANCEL:
        return {QMessageBox::Retry, QMessageBox::Cancel};
    default:
        return {QMessageBox::Ok};
    }
}
} // namespace

// Reads the three fields of flags in turn: the icon from bits 4 to 7, the buttons from ButtonsOf,
// and the default from bits 8 to 11 as an index into that same button list.
MessageBoxLook MessageBoxLookFor(int flags) {
    MessageBoxLook look;
    switch (flags & 0x00F0) {
    case MB_ICONHAND:
        look.icon = QMessageBox::Critical;
        break;
    case MB_ICONQUESTION:
        look.icon = QMessageBox::Question;
        break;
    case MB_ICONWARNING:
        look.icon = QMessageBox::Warning;
        break;
    case MB_ICONINFORMATION:
        look.icon = QMessageBox::Information;
        break;
    default:
        look.icon = QMessageBox::NoIcon;
    }
    const auto buttons = ButtonsOf(flags);
    // Starts from NoButton because the struct's default is Ok, which would otherwise stay in a set
    // such as Yes and No.
    look.buttons = QMessageBox::NoButton;
    for (auto b : buttons)
        look.buttons |= b;
    const std::size_t defaultIndex = static_cast<std::size_t>((flags & 0x0F00) >> 8);
    // An index past the list falls back to the first button: default index 2 with Yes and No picks
    // Yes; front() is valid since ButtonsOf never returns an empty list.
    look.defaultButton = defaultIndex < buttons.size() ? buttons[defaultIndex] : buttons.front();
    return look;
}

int AnswerForButton(QMessageBox::StandardButton button) {
    switch (button) {
    case QMessageBox::Ok:
        return IDOK;
    case QMessageBox::Cancel:
        return IDCANCEL;
    case QMessageBox::Abort:
        return IDABORT;
    case QMessageBox::Retry:
        return IDRETRY;
    case QMessageBox::Ignore:
        return IDIGNORE;
    case QMessageBox::Yes:
        return IDYES;
    case QMessageBox::No:
        return IDNO;
    default:
        // Any button not in the list, NoButton among them, gives 0, which callers read as no
        // answer.
        return 0;
    }
}

int UnansweredResult(int flags) {
    const MessageBoxLook look = MessageBoxLookFor(flags);
    // Cancel is tested before No, so Yes/No/Cancel answers IDCANCEL, Yes/No answers IDNO and OK
    // alone answers IDOK.
    if (look.buttons.testFlag(QMessageBox::Cancel))
        return IDCANCEL;
    if (look.buttons.testFlag(QMessageBox::No))
        return IDNO;
    return IDOK;
}

std::unique_ptr<QMessageBox> BuildMessageBox(const std::string& text, const std::string& caption, int flags) {
    const MessageBoxLook look = MessageBoxLookFor(flags);
    auto box = std::make_unique<QMessageBox>();
    box->setIcon(look.icon);
    box->setWindowTitle(QString::fromStdString(caption));
    // Texts come from feeds and files too: never read them as markup.
    box->setTextFormat(Qt::PlainText);
    box->setText(QString::fromStdString(ExpandLineBreaks(text)));
    box->setStandardButtons(look.buttons);
    box->setDefaultButton(look.defaultButton);
    box->setWindowModality(Qt::ApplicationModal);
    return box;
}

int QtUserPrompt::MessageBox(const std::string& text, const std::string& caption, int flags) {
    // Once the program is shutting down nobody is asked: the box would hold
    // the shutdown, and its answer could start new work.
    if (!m_interactive || ShutdownRequested()) {
        // Line breaks are expanded as in the box, so the logged text reads the same as the shown
        // one.
        std::fprintf(stderr, "%s: %s\n", caption.c_str(), ExpandLineBreaks(text).c_str());
        std::fflush(stderr);
        return UnansweredResult(flags);
    }
    const auto box = BuildMessageBox(text, caption, flags);
    // Blocks in a nested event loop until the application-modal box is closed.
    box->exec();
    const int answer = AnswerForButton(box->standardButton(box->clickedButton()));
    // A close that maps to no known button gives 0 and falls back to the unanswered result.
    return answer != 0 ? answer : UnansweredResult(flags);
}

} // namespace lumen
