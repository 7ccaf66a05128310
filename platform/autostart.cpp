/*
 * Reads, writes and removes the user's desktop autostart entry file. EntryFile uses the path given
 * to XdgAutostart, else AutostartEntryFile, which joins the configuration folder, "/autostart/"
 * and the entry name. isOn scans the file for Exec and Hidden in the [Desktop Entry] group. enable
 * builds the whole file text, using DesktopExecLine for the command, and hands it to
 * ReplaceFileContent. disable unlinks the file and flushes its folder; failures in enable and
 * disable raise std::system_error with an errno value and the file name.
 */
#include "platform/autostart.h"

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string_view>
#include <system_error>
#include <unistd.h>

#include "platform/ascii_text.h"
#include "platform/file_replace.h"
#include "platform/home_folder.h"

namespace lumen {

const char* const kAutostartEntryName = "lumenvale.desktop";

namespace {

// The characters that make an Exec argument need quotes.
constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#`()";

// An empty argument is quoted so it does not vanish. Otherwise quotes are used only when asked for
// or when a kReserved character appears: "a b" becomes "\"a b\"", while "50%" becomes "50%%"
// without quotes, since % is not reserved.
std::string QuoteExecArgument(const std::string& argument, bool alwaysQuote) {
    const bool quote =
        alwaysQuote || argument.empty() || argument.find_first_of(kReserved) != std::string::npos;
    std::string out;
    if (quote)
        out += '"';
    for (const char c : argument) {
        if (c == '%') {
            out += "%%";
            continue;
        }
        // Inside quotes only these four characters get a backslash, so a"b becomes "a\"b".
        if (quote && (c == '"' || c == '`' || c == '$' || c == '\\'))
            out += '\\';
        out += c;
    }
    if (quote)
        out += '"';
    return out;
}

[[noreturn]] void RaiseFileError(int error, const std::string& what, const std::string& file) {
    throw std::system_error(error, std::generic_category(), what + " " + file);
}

} // namespace

std::string AutostartEntryFile() {
    const std::string config = GetConfigHomeFolder();
    return config.empty() ? std::string() : config + "/autostart/" + kAutostartEntryName;
}

std::string DesktopStringValue(const std::string& value) {
    std::string out;
    for (const char c : value) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            out += c;
        }
    }
    return out;
}

std::string DesktopExecLine(const std::vector<std::string>& argv) {
    std::string exec;
    for (std::size_t i = 0; i < argv.size(); ++i) {
        if (i > 0)
            exec += ' ';
        // The program (i == 0) is always quoted. The whole line then goes through
        // DesktopStringValue, so a backslash added by quoting is doubled in the file: "a\"b" is
        // written as "a\\"b".
        exec += QuoteExecArgument(argv[i], i == 0);
    }
    return DesktopStringValue(exec);
}

std::string XdgAutostart::EntryFile() const {
    return m_entryFile.empty() ? AutostartEntryFile() : m_entryFile;
}

bool XdgAutostart::isOn() {
    const std::string file = EntryFile();
    if (file.empty())
        return false;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec))
        return false;
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return false;
    // Only the keys of the [Desktop Entry] group count.
    bool inMainGroup = false;
    bool hasExec = false;
    bool hidden = false;
    std::string line;
    // A later Exec or Hidden line in the main group replaces an earlier one.
    while (std::getline(in, line)) {
        const std::string_view text = TrimAscii(line);
        if (text.empty() || text.front() == '#')
            continue;
        if (text.front() == '[') {
            // The match is exact and case-sensitive; any other group header ends the main group
            // until "[Desktop Entry]" appears again.
            inMainGroup = text == "[Desktop Entry]";
            continue;
        }
        const std::size_t eq = text.find('=');
        if (!inMainGroup || eq == std::string_view::npos)
            continue;
        const std::string_view key = TrimAscii(text.substr(0, eq));
        const std::string_view value = TrimAscii(text.substr(eq + 1));
        // Hidden counts only as exactly "true", so Hidden=True leaves the entry on.
        if (key == "Exec")
            hasExec = !value.empty();
        else if (key == "Hidden")
            hidden = value == "true";
    }
    // Reaching the end sets only eofbit and failbit, so only a real read error (badbit) turns the
    // result to off.
    return !in.bad() && hasExec && !hidden;
}

void XdgAutostart::enable(const std::vector<std::string>& command) {
    const std::string file = EntryFile();
    if (file.empty())
        RaiseFileError(ENOENT, "No configuration folder for the autostart entry", kAutostartEntryName);
    const std::filesystem::path folder = std::filesystem::path(file).parent_path();
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec)
        RaiseFileError(ec.value(), "Cannot create the autostart folder", folder.string());
    if (!std::filesystem::is_directory(folder, ec))
        RaiseFileError(ENOTDIR, "Cannot create the autostart folder", folder.string());
    const std::string content = "[Desktop Entry]\n"
                                "Type=Application\n"
                                "Name=Lumenvale\n"
                                "Exec=" +
                                DesktopExecLine(command) + "\n";
    // errno is cleared first, so a failure that sets no errno is reported as EIO rather than a
    // stale value.
    errno = 0;
    if (!ReplaceFileContent(file, content, 0644))
        RaiseFileError(errno != 0 ? errno : EIO, "Cannot write the autostart entry", file);
}

void XdgAutostart::disable() {
    const std::string file = EntryFile();
    if (file.empty())
        return;
    // ENOTDIR: a file where the folder belongs, so there is no entry either.
    if (::unlink(file.c_str()) != 0 && errno != ENOENT && errno != ENOTDIR)
        RaiseFileError(errno, "Cannot remove the autostart entry", file);
    // The folder is flushed even when no entry existed.
    SyncFolderOf(file);
}

} // namespace lumen
