#pragma once
// Opening a web address in the desktop's browser. Only http and https
// addresses are handed to the desktop's opener: a feed's "file:" address or a
// ".desktop" file could otherwise start a program. Anything else is logged
// and refused. The show-notes links and the main window's open actions come
// through here.
#include <functional>
#include <string>
#include <string_view>

namespace lumen {

// True when the address begins with "http://" or "https://" (the scheme in
// any letter case).
bool IsWebAddress(std::string_view address);

// Hands an address to the program that shows web pages; false with error set
// when it cannot be started.
using WebOpener = std::function<bool(const std::string& address, std::string& error)>;
// Installs the opener (tests install a recorder); an empty function restores
// the desktop's opener ("xdg-open"). Main thread only.
void SetWebOpener(WebOpener opener);

// Opens a web address; refuses (and logs) every other one. False when refused
// or when the opener failed (also logged).
bool OpenWebAddress(const std::string& address);

} // namespace lumen
