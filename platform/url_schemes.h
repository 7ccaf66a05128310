#pragma once
// The program as the desktop's handler of URL schemes (pcast:, podcast:): the
// scheme's default association in $XDG_CONFIG_HOME/mimeapps.list, under
// [Default Applications], names a desktop entry whose Exec runs the program.
//
// That entry is the installed one, "lumenvale.desktop" as the desktop finds it
// in $XDG_DATA_DIRS/applications, when its Exec runs this program; nothing but
// mimeapps.list is written then. A copy of the program that is not installed
// (a build folder, an unpacked archive) writes an entry of its own,
// "lumenvale-local.desktop" in $XDG_DATA_HOME/applications: the installed
// entry's fields (it is the copy's menu entry too), with Exec and TryExec
// naming this program. Under a name of its own it never hides an installed
// entry, which runs the installed program; and when the copy's folder is gone,
// its TryExec hides it. The entry "lumenvale.desktop" that earlier versions
// wrote to $XDG_DATA_HOME/applications did hide the installed one: it is
// removed when it is recognisably theirs, and what it handled carried over.
//
// mimeapps.list is shared with every other program, so it is edited line by
// line and every line that is not ours stays as it was.
#include <string>

namespace lumen {

// "lumenvale.desktop": the installed entry.
extern const char* const kSchemeHandlerEntryName;
// "lumenvale-local.desktop": the entry of a copy that is not installed.
extern const char* const kLocalSchemeHandlerEntryName;

// The entry of a copy that is not installed and mimeapps.list, of this user,
// from the environment ("" without a home folder).
std::string SchemeHandlerEntryFile();
std::string MimeAppsListFile();
// The entry file the desktop finds under "lumenvale.desktop" when its Exec
// runs the program of command (the program itself, or its name found through
// $PATH, with the URL as the only argument); "" otherwise.
std::string InstalledSchemeHandlerEntry(const std::string& command);

// The Exec value (as written in the entry file) for an open command, the form
// ProtocolCommand makes: the program's path in double quotes, a blank and %1.
// The path is quoted and escaped as DesktopExecLine does, %1 becomes the field
// code %u.
std::string ExecFromCommand(const std::string& command);

// Makes scheme's default handler an entry that runs command: the installed
// one when it runs the program of command, else this copy's own entry (which
// then also lists the scheme). description is not written: the entry carries
// the installed entry's Comment. Returns false (having
// written nothing more) when a file cannot be written.
bool RegisterProtocol(const std::string& scheme, const std::string& command, const std::string& description);
// True when the scheme's default handler is one of our two entries and the
// entry the desktop finds under that name runs command. Any read error counts
// as not owned.
bool IsProtocolOwner(const std::string& scheme, const std::string& command);
// Removes our default associations of scheme (another program's stays) and
// the scheme from this copy's entry, which goes when it handles no scheme any
// more. The installed entry stays as it is.
void UnregisterProtocol(const std::string& scheme);

// At start: an entry that an earlier version wrote as
// $XDG_DATA_HOME/applications/lumenvale.desktop (it hides the installed
// entry) is removed when nothing but that version wrote it, and the schemes it
// made this program's (command) are registered again as above.
void ReplaceEarlierSchemeHandlerEntry(const std::string& command);

} // namespace lumen
