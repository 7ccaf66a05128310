#pragma once
// Desktop entry files as the desktop reads them, for tests of what we write.
#include <string>
#include <vector>

namespace lumen::test {

// Reads an Exec value back as the desktop does, written here from the Desktop
// Entry rules and not from the writer: the file's string escapes first, then
// the arguments (blanks separate them; inside double quotes a backslash takes
// the next of " ` $ \ literally), then %% as %.
inline std::vector<std::string> SplitDesktopExecValue(const std::string& value) {
    std::string s;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '\\' && i + 1 < value.size()) {
            const char n = value[++i];
            s += n == 'n' ? '\n' : n == 't' ? '\t' : n == 'r' ? '\r' : n == 's' ? ' ' : n;
        } else {
            s += value[i];
        }
    }
    std::vector<std::string> args;
    std::string arg;
    bool inArg = false, quoted = false;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (quoted) {
            if (c == '\\' && i + 1 < s.size() && std::string("\"`$\\").find(s[i + 1]) != std::string::npos)
                arg += s[++i];
            else if (c == '"')
                quoted = false;
            else
                arg += c;
        } else if (c == ' ') {
            if (inArg)
                args.push_back(arg);
            arg.clear();
            inArg = false;
        } else if (c == '"') {
            quoted = inArg = true;
        } else {
            arg += c;
            inArg = true;
        }
    }
    if (inArg)
        args.push_back(arg);
    for (auto& a : args) {
        std::string out;
        for (std::size_t i = 0; i < a.size(); ++i) {
            out += a[i];
            if (a[i] == '%' && i + 1 < a.size() && a[i + 1] == '%')
                ++i;
        }
        a = out;
    }
    return args;
}

// The Exec value of an entry file's text ("" without one).
inline std::string DesktopEntryExec(const std::string& entry) {
    const std::size_t at = entry.find("\nExec=");
    if (at == std::string::npos)
        return {};
    const std::size_t from = at + 6;
    return entry.substr(from, entry.find('\n', from) - from);
}

} // namespace lumen::test
