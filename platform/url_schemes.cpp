#include "platform/url_schemes.h"

#include <cerrno>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/autostart.h"
#include "platform/file_replace.h"
#include "platform/home_folder.h"

namespace lumen {

const char* const kSchemeHandlerEntryName = "lumenvale.desktop";

namespace {

const char* const kDefaultGroup = "[Default Applications]";
const char* const kEntryGroup = "[Desktop Entry]";

std::string SchemeMimeType(const std::string& scheme) {
    return "x-scheme-handler/" + scheme;
}

// The file's lines without their line ends; missing is true when there is no file.
bool ReadLines(const std::string& fileName, std::vector<std::string>& lines, bool& missing) {
    lines.clear();
    missing = false;
    struct stat st {};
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
    while (std::getline(parts, part, '/')) {
        if (part.empty())
            continue;
        path += "/" + part;
        if (::mkdir(path.c_str(), 0755) != 0 && errno != EEXIST)
            return false;
    }
    struct stat st {};
    return ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Replaces the file whole, so a crash never leaves another program's
// associations cut off.
bool ReplaceFileLines(const std::string& fileName, const std::vector<std::string>& lines) {
    const std::size_t slash = fileName.rfind('/');
    if (slash == std::string::npos || !MakeFolders(fileName.substr(0, slash)))
        return false;
    std::string data;
    for (const auto& l : lines)
        data += l + "\n";
    struct stat st {};
    const mode_t mode = ::stat(fileName.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644;
    return ReplaceFileContent(fileName, data, mode);
}

std::string Trim(const std::string& s) {
    const std::size_t b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos)
        return {};
    const std::size_t e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

bool IsGroupLine(const std::string& line) {
    const std::string t = Trim(line);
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
            inGroup = Trim(lines[i]) == group;
            if (inGroup && groupLine < 0)
                groupLine = static_cast<int>(i);
            continue;
        }
        if (!inGroup)
            continue;
        const std::size_t eq = lines[i].find('=');
        if (eq != std::string::npos && Trim(lines[i].substr(0, eq)) == key)
            return static_cast<int>(i);
    }
    return -1;
}

std::string ValueOf(const std::string& line) {
    const std::size_t eq = line.find('=');
    return eq == std::string::npos ? std::string() : Trim(line.substr(eq + 1));
}

std::vector<std::string> SplitList(const std::string& value) {
    std::vector<std::string> items;
    std::stringstream ss(value);
    std::string item;
    while (std::getline(ss, item, ';')) {
        item = Trim(item);
        if (!item.empty())
            items.push_back(item);
    }
    return items;
}

std::string JoinList(const std::vector<std::string>& items) {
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
    if (at >= 0) {
        lines[static_cast<std::size_t>(at)] = line;
        return;
    }
    if (groupLine < 0) {
        if (!lines.empty() && !Trim(lines.back()).empty())
            lines.push_back("");
        lines.push_back(group);
        lines.push_back(line);
        return;
    }
    // After the group's last key, so that blank lines between groups stay put.
    std::size_t insertAt = static_cast<std::size_t>(groupLine) + 1;
    for (std::size_t i = insertAt; i < lines.size() && !IsGroupLine(lines[i]); ++i)
        if (!Trim(lines[i]).empty())
            insertAt = i + 1;
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(insertAt), line);
}

} // namespace

std::string SchemeHandlerEntryFile() {
    const std::string data = GetDataHomeFolder();
    return data.empty() ? std::string() : data + "/applications/" + kSchemeHandlerEntryName;
}

std::string MimeAppsListFile() {
    const std::string config = GetConfigHomeFolder();
    return config.empty() ? std::string() : config + "/mimeapps.list";
}

std::string ExecFromCommand(const std::string& command) {
    // The program's path lies between the first and the last double quote, so
    // a path holding a double quote itself is still taken whole; the Windows
    // placeholder %1 behind it is the URL field code %u.
    static constexpr std::string_view kPlaceholder = " %1";
    std::string_view program = command;
    const bool takesUrl = program.size() >= kPlaceholder.size() &&
                          program.substr(program.size() - kPlaceholder.size()) == kPlaceholder;
    if (takesUrl)
        program.remove_suffix(kPlaceholder.size());
    if (program.size() >= 2 && program.front() == '"' && program.back() == '"')
        program = program.substr(1, program.size() - 2);
    return DesktopExecLine({std::string(program)}) + (takesUrl ? " %u" : "");
}

bool RegisterProtocol(const std::string& scheme, const std::string& command, const std::string& description) {
    const std::string entryFile = SchemeHandlerEntryFile();
    const std::string listFile = MimeAppsListFile();
    if (entryFile.empty() || listFile.empty())
        return false;

    std::vector<std::string> entry;
    bool missing = false;
    if (!ReadLines(entryFile, entry, missing))
        return false;
    int groupLine = -1;
    const int mimeLine = FindKey(entry, kEntryGroup, "MimeType", groupLine);
    std::vector<std::string> types = mimeLine >= 0
                                         ? SplitList(ValueOf(entry[static_cast<std::size_t>(mimeLine)]))
                                         : std::vector<std::string>();
    bool listed = false;
    for (const auto& t : types)
        listed = listed || t == SchemeMimeType(scheme);
    if (!listed)
        types.push_back(SchemeMimeType(scheme));
    SetKey(entry, kEntryGroup, "Type", "Application");
    SetKey(entry, kEntryGroup, "Name", "Lumenvale");
    SetKey(entry, kEntryGroup, "Comment", description);
    SetKey(entry, kEntryGroup, "Exec", ExecFromCommand(command));
    // The program's icon (installed in the hicolor theme): this entry shadows
    // the installed one of the same name.
    SetKey(entry, kEntryGroup, "Icon", "lumenvale");
    SetKey(entry, kEntryGroup, "Terminal", "false");
    SetKey(entry, kEntryGroup, "MimeType", JoinList(types));
    if (!ReplaceFileLines(entryFile, entry))
        return false;

    std::vector<std::string> list;
    if (!ReadLines(listFile, list, missing))
        return false;
    SetKey(list, kDefaultGroup, SchemeMimeType(scheme), std::string(kSchemeHandlerEntryName) + ";");
    return ReplaceFileLines(listFile, list);
}

bool IsProtocolOwner(const std::string& scheme, const std::string& command) {
    std::vector<std::string> list, entry;
    bool missing = false;
    if (!ReadLines(MimeAppsListFile(), list, missing) || missing)
        return false;
    int groupLine = -1;
    const int at = FindKey(list, kDefaultGroup, SchemeMimeType(scheme), groupLine);
    if (at < 0)
        return false;
    const std::vector<std::string> handlers = SplitList(ValueOf(list[static_cast<std::size_t>(at)]));
    if (handlers.empty() || handlers.front() != kSchemeHandlerEntryName)
        return false;
    if (!ReadLines(SchemeHandlerEntryFile(), entry, missing) || missing)
        return false;
    const int execLine = FindKey(entry, kEntryGroup, "Exec", groupLine);
    return execLine >= 0 && ValueOf(entry[static_cast<std::size_t>(execLine)]) == ExecFromCommand(command);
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
                if (h != kSchemeHandlerEntryName)
                    others.push_back(h);
            if (others.size() != handlers.size()) {
                if (others.empty())
                    lines.erase(lines.begin() + at);
                else
                    lines[static_cast<std::size_t>(at)] = SchemeMimeType(scheme) + "=" + JoinList(others);
                ReplaceFileLines(listFile, lines);
            }
        }
    }

    const std::string entryFile = SchemeHandlerEntryFile();
    if (entryFile.empty() || !ReadLines(entryFile, lines, missing) || missing)
        return;
    const int mimeLine = FindKey(lines, kEntryGroup, "MimeType", groupLine);
    std::vector<std::string> types = mimeLine >= 0
                                         ? SplitList(ValueOf(lines[static_cast<std::size_t>(mimeLine)]))
                                         : std::vector<std::string>();
    std::vector<std::string> kept;
    for (const auto& t : types)
        if (t != SchemeMimeType(scheme))
            kept.push_back(t);
    if (kept.empty()) {
        ::unlink(entryFile.c_str());
        return;
    }
    if (kept.size() != types.size()) {
        SetKey(lines, kEntryGroup, "MimeType", JoinList(kept));
        ReplaceFileLines(entryFile, lines);
    }
}

} // namespace lumen
