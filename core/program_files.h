#pragma once
// Where the program's read-only files live (the translation file, the help
// pages): beside the executable when its folder holds the file, else in
// "../share/lumenvale/" beside it, where an installation puts them.
#include <string>

namespace lumen {

// The full name of name (a file, or a folder ending in '/') below the read-only
// files' folder by the rule above. When neither place holds it, the installed
// place is given.
std::string ProgramFilePath(const std::string& name);

// Tests point the executable's folder elsewhere; an empty text restores it.
void OverrideProgramFolder(const std::string& folder);

// The folder of the help pages (ending in '/'); empty until it is set. Set by
// the language module and the main window, read by the help viewer.
std::string ApplicationHelpFolder();
void SetApplicationHelpFolder(const std::string& folder);

} // namespace lumen
