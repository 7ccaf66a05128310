#pragma once
// The program as the desktop's handler of URL schemes (pcast:, podcast:). The
// handler is the desktop entry "lumenvale.desktop" in $XDG_DATA_HOME/applications
// (its Exec line carries the program's command, its MimeType line the schemes),
// and the scheme's default association in $XDG_CONFIG_HOME/mimeapps.list under
// [Default Applications]. mimeapps.list is shared with every other program, so
// it is edited line by line and every line that is not ours stays as it was.
#include <string>

namespace lumen {

// "lumenvale.desktop"
extern const char* const kSchemeHandlerEntryName;

// The desktop entry and mimeapps.list of this user, from the environment.
std::string SchemeHandlerEntryFile();
std::string MimeAppsListFile();

// The Exec value (as written in the entry file) for an open command in the
// Windows form: the program's path in double quotes, a blank and %1. The path
// is quoted and escaped as DesktopExecLine does, %1 becomes the field code %u.
std::string ExecFromCommand(const std::string& command);

// Makes our entry handle scheme with command and makes it the scheme's default
// handler. Returns false (having written nothing more) when a file cannot be
// written.
bool RegisterProtocol(const std::string& scheme, const std::string& command, const std::string& description);
// True when the scheme's default handler is our entry and the entry's command
// equals command exactly. Any read error counts as not owned.
bool IsProtocolOwner(const std::string& scheme, const std::string& command);
// Removes our default association of scheme (another program's stays) and the
// scheme from our entry; the entry goes when it handles no scheme any more.
void UnregisterProtocol(const std::string& scheme);

} // namespace lumen
