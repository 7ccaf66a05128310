/*
 * Registers this program as the handler of URL schemes through the desktop's MIME associations.
 * These are x-scheme-handler/<scheme> keys in the user's mimeapps.list. If the data folders hold
 * an entry named kSchemeHandlerEntryName that runs the same program, that entry is made the
 * default handler; otherwise a local entry is written from the built-in entry text into the user's
 * applications folder and named instead. Files are held as vectors of lines and edited in place by
 * FindKey and SetKey, which keep other groups, keys and blank lines, and ReplaceFileLines writes
 * each changed file whole. RegisterProtocol first retires the entry at EarlierEntryFile when
 * IsEarlierVersionEntry accepts it, then registers; UnregisterProtocol takes the scheme out of the
 * list and out of both entries.
 */
#include "platform/url_schemes.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <set>
#include <sstream>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "lumen_desktop_entry.h"
#include "platform/ascii_text.h"
#include "platform/autostart.h"
#include "platform/file_replace.h"
#include "platform/home_folder.h"

namespace lumen {

// mimeapps.list names handlers by these file names, so they must match the files written and
// searched for below.
const char* const kSchemeHandlerEntryName = "lumenvale.desktop";
const char* const kLocalSchemeHandlerEntryName = "lumenvale-local.desktop";

namespace {

// Group headers are compared whole after trimming, so a header with blanks around it still
// matches.
const char* const kDefaultGroup = "[Default Applications]";
const char* const kAddedGroup = "[Added Associations]";
const char* const kEntryGroup = "[Desktop Entry]";

// For example, scheme "pcast" gives "x-scheme-handler/pcast".
std::string SchemeMimeType(const std::string& scheme) {
    return "x-scheme-handler/" + scheme;
}

// The file's lines without their line ends; missing is true when there is no file.
bool ReadLines(const std::string& fileName, std::vector<std::string>& lines, bool& missing) {
    lines.clear();
    missing = false;
    struct stat st {};
    // A missing file counts as success with no lines, so callers can go on and create it; any
    // other stat error fails.
    if (::stat(fileName.c_str(), &st) != 0) {
        missing = errno == ENOENT;
        return missing;
    }
    std::ifstream f(fileName, std::ios::binary);
    if (!f)
        return false;
    std::string line;
    while (std::getline(f, line))
        lines.push_back(line);
    return !f.bad();
}

bool MakeFolders(const std::string& folder) {
    std::string path;
    std::stringstream parts(folder);
    std::string part;
    // Creates each component from the top down, so "/a/b/c" tries "/a", "/a/b" and "/a/b/c";
    // components that already exist are fine.
    while (std::getline(parts, part, '/')) {
        if (part.empty())
            continue;
        path += "/" + part;
        if (::mkdir(path.c_str(), 0755) != 0 && errno != EEXIST)
            return false;
    }
    struct stat st {};
    // The last check catches a path whose final part exists as something other than a folder,
    // which mkdir reports as EEXIST.
    return ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Replaces the file whole, so a crash never leaves another program's
// associations cut off.
bool ReplaceFileLines(const std::string& fileName, const std::vector<std::string>& lines) {
    // A file name without a slash has no folder to make, so it fails.
    const std::size_t slash = fileName.rfind('/');
    if (slash == std::string::npos || !MakeFolders(fileName.substr(0, slash)))
        return false;
    std::string data;
    for (const auto& l : lines)
        data += l + "\n";
    struct stat st {};
    // An existing file keeps its permission bits; a new file gets 0644.
    const mode_t mode = ::stat(fileName.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644;
    return ReplaceFileContent(fileName, data, mode);
}

bool IsGroupLine(const std::string& line) {
    const std::string_view t = TrimAscii(line);
    return !t.empty() && t.front() == '[';
}

// The index of the line "key=..." inside group, or -1; groupLine gets the
// group's own line (-1 when the group is missing).
int FindKey(const std::vector<std::string>& lines, const std::string& group, const std::string& key,
            int& groupLine) {
    groupLine = -1;
    bool inGroup = false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (IsGroupLine(lines[i])) {
            // Every group header sets inGroup again, so keys are only taken from inside group. If
            // the group appears twice, both parts are searched, but groupLine keeps the first
            // header.
            inGroup = TrimAscii(lines[i]) == group;
            if (inGroup && groupLine < 0)
                groupLine = static_cast<int>(i);
            continue;
        }
        if (!inGroup)
            continue;
        const std::size_t eq = lines[i].find('=');
        // The key is compared after trimming, so "key = value" is found; lines without "=" are
        // passed over.
        if (eq != std::string::npos && TrimAscii(std::string_view(lines[i]).substr(0, eq)) == key)
            return static_cast<int>(i);
    }
    return -1;
}

std::string ValueOf(const std::string& line) {
    const std::size_t eq = line.find('=');
    return eq == std::string::npos ? std::string()
                                   : std::string(TrimAscii(std::string_view(line).substr(eq + 1)));
}

std::vector<std::string> SplitList(const std::string& value) {
    std::vector<std::string> items;
    std::stringstream ss(value);
    std::string item;
    // Empty items are dropped, so "a.desktop;;b.desktop;" gives two items and a trailing ';' adds
    // none.
    while (std::getline(ss, item, ';')) {
        item = std::string(TrimAscii(item));
        if (!item.empty())
            items.push_back(item);
    }
    return items;
}

std::string JoinList(const std::vector<std::string>& items) {
    // Every item is followed by ';', as desktop lists are written: {"a", "b"} gives "a;b;".
    std::string s;
    for (const auto& i : items)
        s += i + ";";
    return s;
}

// Sets key=value in group, adding the group at the end when it is missing.
void SetKey(std::vector<std::string>& lines, const std::string& group, const std::string& key,
            const std::string& value) {
    int groupLine = -1;
    const int at = FindKey(lines, group, key, groupLine);
    const std::string line = key + "=" + value;
    // An existing key is replaced where it stands.
    if (at >= 0) {
        lines[static_cast<std::size_t>(at)] = line;
        return;
    }
    if (groupLine < 0) {
        // A blank line separates the new group from what came before, unless the lines already end
        // with a blank one.
        if (!lines.empty() && !TrimAscii(lines.back()).empty())
            lines.push_back("");
        lines.push_back(group);
        lines.push_back(line);
        return;
    }
    // After the group's last key, so that blank lines between groups stay put.
    std::size_t insertAt = static_cast<std::size_t>(groupLine) + 1;
    // Example: a group header at 3, keys at 4 and 5, a blank at 6 and the next group at 7 give
    // insertAt 6, so the new key goes before the blank line.
    for (std::size_t i = insertAt; i < lines.size() && !IsGroupLine(lines[i]); ++i)
        if (!TrimAscii(lines[i]).empty())
            insertAt = i + 1;
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(insertAt), line);
}

std::string SchemeOfMimeType(const std::string& type) {
    // The prefix is "x-scheme-handler/"; a type without it gives "".
    static const std::string prefix = SchemeMimeType("");
    return type.rfind(prefix, 0) == 0 ? type.substr(prefix.size()) : std::string();
}

std::string EntryValue(const std::vector<std::string>& lines, const std::string& key) {
    int groupLine = -1;
    const int at = FindKey(lines, kEntryGroup, key, groupLine);
    return at >= 0 ? ValueOf(lines[static_cast<std::size_t>(at)]) : std::string();
}

std::vector<std::string> EntryTypes(const std::vector<std::string>& lines) {
    return SplitList(EntryValue(lines, "MimeType"));
}

// The program of an open command: between the first and the last double
// quote, before the placeholder %1.
std::string ProgramOfCommand(std::string_view command) {
    // Example: "\"/opt/app/run\" %1" loses " %1" and then its outer quotes, giving /opt/app/run; a
    // command without quotes keeps its text apart from the placeholder.
    static constexpr std::string_view kPlaceholder = " %1";
    if (command.size() >= kPlaceholder.size() &&
        command.substr(command.size() - kPlaceholder.size()) == kPlaceholder)
        command.remove_suffix(kPlaceholder.size());
    // Only the outermost pair of quotes is removed, so quotes inside the path stay.
    if (command.size() >= 2 && command.front() == '"' && command.back() == '"')
        command = command.substr(1, command.size() - 2);
    return std::string(command);
}

// The arguments of an Exec value as the desktop runs them: the file's string
// escapes, then blanks between arguments (inside double quotes a backslash
// takes the next character), then "%%" as "%".
std::vector<std::string> ExecArguments(const std::string& value) {
    std::string unescaped;
    // First pass: a backslash followed by s, n, t or r gives that character, and any other escaped
    // character stands for itself, a backslash included. A backslash at the very end is kept.
    for (std::size_t i = 0; i < value.size(); ++i) {
        char c = value[i];
        if (c == '\\' && i + 1 < value.size()) {
            switch (value[++i]) {
            case 's':
                c = ' ';
                break;
            case 'n':
                c = '\n';
                break;
            case 't':
                c = '\t';
                break;
            case 'r':
                c = '\r';
                break;
            default:
                c = value[i];
            }
        }
        unescaped += c;
    }
    std::vector<std::string> arguments;
    std::string current;
    bool started = false, quoted = false;
    // Second pass: blanks outside quotes split the arguments. started lets an empty quoted pair ""
    // count as an argument of its own.
    for (std::size_t i = 0; i < unescaped.size(); ++i) {
        const char c = unescaped[i];
        if (quoted && c == '\\' && i + 1 < unescaped.size()) {
            current += unescaped[++i];
        } else if (c == '"') {
            quoted = !quoted;
            started = true;
        } else if (c == ' ' && !quoted) {
            if (started)
                arguments.push_back(current);
            current.clear();
            started = false;
        } else if (c == '%' && i + 1 < unescaped.size() && unescaped[i + 1] == '%') {
            current += c;
            started = true;
            ++i;
        } else {
            current += c;
            started = true;
        }
    }
    if (started)
        arguments.push_back(current);
    return arguments;
}

// The file a program name runs: itself when it holds a slash, else the first
// executable of that name in $PATH.
std::string ResolveProgram(const std::string& name) {
    // A name with a slash is taken as a path without checking that it exists.
    if (name.find('/') != std::string::npos)
        return name;
    const char* path = std::getenv("PATH");
    std::stringstream folders(path ? path : "");
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        // Empty and relative PATH entries are skipped, so the current folder is never searched.
        if (folder.empty() || folder.front() != '/')
            continue;
        const std::string candidate = folder + "/" + name;
        struct stat st {};
        if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
            ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return {};
}

bool SameProgram(const std::string& a, const std::string& b) {
    // Empty names never match, so a program that could not be resolved is never the same as
    // another.
    if (a.empty() || b.empty())
        return false;
    if (a == b)
        return true;
    struct stat sa {};
    struct stat sb {};
    // Different paths to one file, through links or hard links, match by device and inode; a path
    // that does not exist matches only an identical string.
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

// The entry opens a URL with command's program and nothing else.
bool EntryRunsCommand(const std::vector<std::string>& entry, const std::string& command) {
    const std::string exec = EntryValue(entry, "Exec");
    // The quick case is an Exec value equal to the one ExecFromCommand writes for this command.
    if (exec == ExecFromCommand(command))
        return true;
    const std::vector<std::string> arguments = ExecArguments(exec);
    // Otherwise Exec must be exactly a program and one URL field code, such as "run %u". The
    // program is looked up in PATH and must be the same file as the command's program; any extra
    // argument fails.
    return arguments.size() == 2 && (arguments[1] == "%u" || arguments[1] == "%U") &&
           SameProgram(ResolveProgram(arguments[0]), ProgramOfCommand(command));
}

std::string ApplicationsFile(const std::string& dataFolder, const std::string& name) {
    // With no data folder the result is "", which callers treat as no file.
    return dataFolder.empty() ? std::string() : dataFolder + "/applications/" + name;
}

// The file the desktop takes for an entry name: the user's, then the
// system's in their order.
std::string FindEntryFile(const std::string& name) {
    // The user's data folder comes first, so a user entry hides a system entry of the same name.
    std::vector<std::string> folders{GetDataHomeFolder()};
    for (const std::string& folder : GetDataFolders())
        folders.push_back(folder);
    for (const std::string& folder : folders) {
        const std::string file = ApplicationsFile(folder, name);
        struct stat st {};
        // Only regular files count, and the first one found wins.
        if (!file.empty() && ::stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode))
            return file;
    }
    return {};
}

std::string EarlierEntryFile() {
    return ApplicationsFile(GetDataHomeFolder(), kSchemeHandlerEntryName);
}

// What an earlier version wrote and nobody changed: the group, the keys it
// wrote and nothing else, its name, and none but our schemes.
bool IsEarlierVersionEntry(const std::vector<std::string>& lines) {
    // Any key outside this set, any text before the group header, or a second group header makes
    // the entry count as changed.
    static const std::set<std::string> written{"Type", "Name",     "Comment", "Exec",
                                               "Icon", "Terminal", "MimeType"};
    bool grouped = false;
    for (const std::string& line : lines) {
        const std::string_view text = TrimAscii(line);
        if (text.empty())
            continue;
        if (!grouped) {
            if (text != kEntryGroup)
                return false;
            grouped = true;
            continue;
        }
        const std::size_t eq = text.find('=');
        if (eq == std::string::npos || written.count(std::string(TrimAscii(text.substr(0, eq)))) == 0)
            return false;
    }
    // The values must match as well: the Name checked here, Type Application and an Exec that is
    // not empty.
    if (!grouped || EntryValue(lines, "Name") != "Lumenvale" || EntryValue(lines, "Type") != "Application" ||
        EntryValue(lines, "Exec").empty())
        return false;
    // Each listed type must be the pcast or podcast scheme; an entry with no MimeType passes.
    for (const std::string& type : EntryTypes(lines))
        if (type != SchemeMimeType("pcast") && type != SchemeMimeType("podcast"))
            return false;
    return true;
}

// The first handler of scheme in mimeapps.list; "" when none or unreadable.
std::string DefaultHandler(const std::string& scheme) {
    std::vector<std::string> list;
    bool missing = false;
    const std::string listFile = MimeAppsListFile();
    // A missing or unreadable list means there is no default handler.
    if (listFile.empty() || !ReadLines(listFile, list, missing) || missing)
        return {};
    int groupLine = -1;
    const int at = FindKey(list, kDefaultGroup, SchemeMimeType(scheme), groupLine);
    if (at < 0)
        return {};
    const std::vector<std::string> handlers = SplitList(ValueOf(list[static_cast<std::size_t>(at)]));
    // The first listed handler is the default: "a.desktop;b.desktop;" gives "a.desktop".
    return handlers.empty() ? std::string() : handlers.front();
}

// This copy's entry: the installed entry's lines, with Exec and TryExec
// naming the program of command, handling types.
std::vector<std::string> LocalEntryLines(const std::string& command, const std::vector<std::string>& types) {
    std::vector<std::string> lines;
    // Starts from kInstalledDesktopEntryText, so the local entry carries the same keys as the
    // installed one.
    std::stringstream text(kInstalledDesktopEntryText);
    std::string line;
    while (std::getline(text, line))
        lines.push_back(line);
    // Trailing blank lines are dropped, so the written entry ends at its last key.
    while (!lines.empty() && TrimAscii(lines.back()).empty())
        lines.pop_back();
    SetKey(lines, kEntryGroup, "Exec", ExecFromCommand(command));
    // TryExec names the program alone, so the desktop can hide the entry once that program is
    // gone.
    SetKey(lines, kEntryGroup, "TryExec", DesktopStringValue(ProgramOfCommand(command)));
    SetKey(lines, kEntryGroup, "MimeType", JoinList(types));
    return lines;
}

// Takes name out of every association of the list's default and added
// groups; a line that names nothing more goes.
void DropHandlerFromList(std::vector<std::string>& lines, const std::string& name) {
    bool inGroup = false;
    // i only advances past lines that stay; after an erase, the next line has moved to index i.
    for (std::size_t i = 0; i < lines.size();) {
        if (IsGroupLine(lines[i])) {
            const std::string_view group = TrimAscii(lines[i]);
            inGroup = group == kDefaultGroup || group == kAddedGroup;
            ++i;
            continue;
        }
        const std::size_t eq = lines[i].find('=');
        if (!inGroup || eq == std::string::npos) {
            ++i;
            continue;
        }
        const std::vector<std::string> handlers = SplitList(ValueOf(lines[i]));
        std::vector<std::string> kept;
        for (const std::string& h : handlers)
            if (h != name)
                kept.push_back(h);
        // Lines that do not name name are left byte for byte; a changed line is written again as
        // trimmed key=list.
        if (kept.size() == handlers.size()) {
            ++i;
        } else if (kept.empty()) {
            lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(i));
        } else {
            lines[i] =
                std::string(TrimAscii(std::string_view(lines[i]).substr(0, eq))) + "=" + JoinList(kept);
            ++i;
        }
    }
}

// Registration without looking for an earlier version's entry.
bool RegisterHandler(const std::string& scheme, const std::string& command) {
    const std::string entryFile = SchemeHandlerEntryFile();
    const std::string listFile = MimeAppsListFile();
    if (entryFile.empty() || listFile.empty())
        return false;
    std::string handler = kSchemeHandlerEntryName;
    // An installed entry that runs command's program is preferred; otherwise the local entry is
    // written.
    const bool installed = !InstalledSchemeHandlerEntry(command).empty();
    if (!installed) {
        std::vector<std::string> entry;
        bool missing = false;
        // The local entry is read first so the schemes it already handles are kept; a missing
        // entry gives no types.
        if (!ReadLines(entryFile, entry, missing))
            return false;
        std::vector<std::string> types = EntryTypes(entry);
        // The scheme is added once only: types {x-scheme-handler/pcast} plus podcast gives both.
        if (std::find(types.begin(), types.end(), SchemeMimeType(scheme)) == types.end())
            types.push_back(SchemeMimeType(scheme));
        if (!ReplaceFileLines(entryFile, LocalEntryLines(command, types)))
            return false;
        handler = kLocalSchemeHandlerEntryName;
    }
    std::vector<std::string> list;
    bool missing = false;
    if (!ReadLines(listFile, list, missing))
        return false;
    // The installed entry takes over from a copy that is not installed: that
    // copy's entry goes, names and all, or the menu would show "Lumenvale"
    // twice. The list no longer names it before the entry goes, so no
    // association ever points at a missing entry.
    if (installed)
        DropHandlerFromList(list, kLocalSchemeHandlerEntryName);
    // The default line for the scheme now names this handler alone; handlers it named before are
    // dropped from that line, but not from Added Associations.
    SetKey(list, kDefaultGroup, SchemeMimeType(scheme), handler + ";");
    if (!ReplaceFileLines(listFile, list))
        return false;
    // The local entry file goes only after the list has stopped naming it. A failed unlink is
    // ignored, and the registration still reports success.
    if (installed && ::unlink(entryFile.c_str()) == 0)
        SyncFolderOf(entryFile);
    return true;
}

// Removes scheme from the entry's types; the file goes when none is left.
void RemoveSchemeFromEntry(const std::string& entryFile, const std::string& scheme) {
    std::vector<std::string> lines;
    bool missing = false;
    // A missing or unreadable entry is left alone.
    if (entryFile.empty() || !ReadLines(entryFile, lines, missing) || missing)
        return;
    const std::vector<std::string> types = EntryTypes(lines);
    std::vector<std::string> kept;
    for (const auto& t : types)
        if (t != SchemeMimeType(scheme))
            kept.push_back(t);
    // When no type is left, including for an entry that listed none, the file is removed.
    if (kept.empty()) {
        ::unlink(entryFile.c_str());
        return;
    }
    // The file is written again only when scheme was listed; write failures are ignored.
    if (kept.size() != types.size()) {
        SetKey(lines, kEntryGroup, "MimeType", JoinList(kept));
        ReplaceFileLines(entryFile, lines);
    }
}

} // namespace

std::string SchemeHandlerEntryFile() {
    // The local entry lives in the user's applications folder; "" when the data home is unknown.
    return ApplicationsFile(GetDataHomeFolder(), kLocalSchemeHandlerEntryName);
}

std::string MimeAppsListFile() {
    const std::string config = GetConfigHomeFolder();
    return config.empty() ? std::string() : config + "/mimeapps.list";
}

std::string InstalledSchemeHandlerEntry(const std::string& command) {
    const std::string file = FindEntryFile(kSchemeHandlerEntryName);
    std::vector<std::string> entry;
    bool missing = false;
    if (file.empty() || !ReadLines(file, entry, missing) || missing)
        return {};
    // The file is returned only if it opens URLs with command's program, so an entry that runs
    // some other program does not count.
    return EntryRunsCommand(entry, command) ? file : std::string();
}

std::string ExecFromCommand(const std::string& command) {
    // The program's path lies between the first and the last double quote, so
    // a path holding a double quote itself is still taken whole; the
    // placeholder %1 behind it is the URL field code %u.
    static constexpr std::string_view kPlaceholder = " %1";
    // Example: "\"/opt/app/run\" %1" gives DesktopExecLine of /opt/app/run followed by " %u"; a
    // command without " %1" gets no field code.
    const bool takesUrl =
        command.size() >= kPlaceholder.size() &&
        std::string_view(command).substr(command.size() - kPlaceholder.size()) == kPlaceholder;
    return DesktopExecLine({ProgramOfCommand(command)}) + (takesUrl ? " %u" : "");
}

bool RegisterProtocol(const std::string& scheme, const std::string& command, const std::string&) {
    // Retiring the entry at EarlierEntryFile first moves the schemes it was the default for over
    // to the current handler; only then is scheme registered.
    ReplaceEarlierSchemeHandlerEntry(command);
    return RegisterHandler(scheme, command);
}

bool IsProtocolOwner(const std::string& scheme, const std::string& command) {
    const std::string handler = DefaultHandler(scheme);
    // Only the two entry names written by this code count; a default pointing at any other entry
    // means this command is not the owner.
    if (handler != kSchemeHandlerEntryName && handler != kLocalSchemeHandlerEntryName)
        return false;
    const std::string file = FindEntryFile(handler);
    std::vector<std::string> entry;
    bool missing = false;
    // The handler's file is found the way the desktop finds it, and it must run command's program.
    return !file.empty() && ReadLines(file, entry, missing) && !missing && EntryRunsCommand(entry, command);
}

void UnregisterProtocol(const std::string& scheme) {
    std::vector<std::string> lines;
    bool missing = false;
    int groupLine = -1;
    const std::string listFile = MimeAppsListFile();
    if (!listFile.empty() && ReadLines(listFile, lines, missing) && !missing) {
        const int at = FindKey(lines, kDefaultGroup, SchemeMimeType(scheme), groupLine);
        if (at >= 0) {
            const std::vector<std::string> handlers = SplitList(ValueOf(lines[static_cast<std::size_t>(at)]));
            std::vector<std::string> others;
            for (const auto& h : handlers)
                if (h != kSchemeHandlerEntryName && h != kLocalSchemeHandlerEntryName)
                    others.push_back(h);
            // The list is written again only when one of the two entry names was listed; the other
            // handlers keep their order.
            if (others.size() != handlers.size()) {
                if (others.empty())
                    lines.erase(lines.begin() + at);
                else
                    lines[static_cast<std::size_t>(at)] = SchemeMimeType(scheme) + "=" + JoinList(others);
                ReplaceFileLines(listFile, lines);
            }
        }
    }
    // The scheme is also taken out of the local entry. It leaves the entry at EarlierEntryFile
    // only while IsEarlierVersionEntry still accepts that entry, so an entry someone changed is
    // left alone.
    RemoveSchemeFromEntry(SchemeHandlerEntryFile(), scheme);
    const std::string earlier = EarlierEntryFile();
    // lines is reused here; ReadLines clears it first.
    if (ReadLines(earlier, lines, missing) && !missing && IsEarlierVersionEntry(lines))
        RemoveSchemeFromEntry(earlier, scheme);
}

void ReplaceEarlierSchemeHandlerEntry(const std::string& command) {
    const std::string earlier = EarlierEntryFile();
    std::vector<std::string> lines;
    bool missing = false;
    // Nothing happens unless IsEarlierVersionEntry accepts the entry.
    if (earlier.empty() || !ReadLines(earlier, lines, missing) || missing || !IsEarlierVersionEntry(lines))
        return;
    std::vector<std::string> carried;
    // Schemes are carried over only when the entry runs command's program and is still their
    // default. An entry for another program is removed without carrying any scheme.
    if (EntryRunsCommand(lines, command))
        for (const std::string& type : EntryTypes(lines)) {
            const std::string scheme = SchemeOfMimeType(type);
            if (DefaultHandler(scheme) == kSchemeHandlerEntryName)
                carried.push_back(scheme);
        }
    // If unlink fails the function returns at once, so no scheme is registered again.
    if (::unlink(earlier.c_str()) != 0)
        return;
    SyncFolderOf(earlier);
    // Calls RegisterHandler rather than RegisterProtocol, so this function is not entered again.
    for (const std::string& scheme : carried)
        RegisterHandler(scheme, command);
}

} // namespace lumen
