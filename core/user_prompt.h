#pragma once
// Questions and notices for the user. Engine code asks through this interface
// with one number of flags: the buttons (MB_OK ... MB_RETRYCANCEL) plus an
// icon (MB_ICONHAND ... MB_ICONINFORMATION) plus the default button
// (MB_DEFBUTTON2); the answer is the button pressed (IDOK ... IDNO). The
// stored message texts carry these numbers (MB_YESNO | MB_ICONQUESTION = 36,
// Yes = 6). The application installs a window implementation, tests a
// scripted one.
#include <string>

namespace lumen {

// Flag values (buttons | icon | default button).
constexpr int MB_OK = 0x0000;
constexpr int MB_OKCANCEL = 0x0001;
constexpr int MB_ABORTRETRYIGNORE = 0x0002;
constexpr int MB_YESNOCANCEL = 0x0003;
constexpr int MB_YESNO = 0x0004;
constexpr int MB_RETRYCANCEL = 0x0005;
constexpr int MB_ICONHAND = 0x0010;
constexpr int MB_ICONQUESTION = 0x0020;
constexpr int MB_ICONWARNING = 0x0030;
constexpr int MB_ICONINFORMATION = 0x0040;
constexpr int MB_DEFBUTTON2 = 0x0100;

// Answers.
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDABORT = 3;
constexpr int IDRETRY = 4;
constexpr int IDIGNORE = 5;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

class UserPrompt {
public:
    virtual ~UserPrompt() = default;
    // Shows text (see ExpandLineBreaks) with caption and returns the button
    // pressed (IDOK, IDYES, IDNO).
    virtual int MessageBox(const std::string& text, const std::string& caption, int flags) = 0;
};

// The text as a message box shows it: every literal backslash-n pair (the
// stored texts' line-break mark) becomes a line break; nothing else changes.
std::string ExpandLineBreaks(const std::string& text);

// The box's default button: Yes (or OK), No with MB_DEFBUTTON2.
int DefaultAnswer(int flags);

// The installed prompt. Without one nobody can answer: a Yes/No box answers No,
// so nothing is done that the user did not agree to; other boxes answer OK.
UserPrompt& GetUserPrompt();
void SetUserPrompt(UserPrompt* prompt);

} // namespace lumen
