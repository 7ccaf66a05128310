/*
 * Finds the user's desktop folders by reading user-dirs.dirs line by line. GetUserDirFromFile
 * matches XDG_<name>_DIR= lines, takes the quoted value through QuotedValue, expands a leading
 * $HOME and keeps only absolute results, trimmed by WithoutTrailingSlash. GetMusicFolder uses it
 * for MUSIC and falls back to the home folder's Music.
 */
#include "platform/user_dirs.h"

#include <fstream>

#include "platform/home_folder.h"

namespace lumen {

namespace {

// The value between the quotes, with shell backslash escapes undone; false
// when the line is not a quoted assignment.
bool QuotedValue(const std::string& text, std::string& out) {
    // A backslash passes the next character through literally. Anything after the closing quote,
    // such as a comment, is ignored.
    if (text.size() < 2 || text.front() != '"')
        return false;
    out.clear();
    for (std::size_t i = 1; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\\' && i + 1 < text.size()) {
            out.push_back(text[++i]);
        } else if (c == '"') {
            return true;
        } else {
            out.push_back(c);
        }
    }
    return false;
}

std::string WithoutTrailingSlash(std::string s) {
    // A lone "/" is kept, so the root folder stays a path.
    while (s.size() > 1 && s.back() == '/')
        s.pop_back();
    return s;
}

} // namespace

std::string GetUserDirFromFile(const std::string& name) {
    const std::string config = GetConfigHomeFolder();
    if (config.empty())
        return {};
    std::ifstream in(config + "/user-dirs.dirs");
    const std::string key = "XDG_" + name + "_DIR=";
    std::string line, found;
    while (std::getline(in, line)) {
        const std::size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos || line.compare(start, key.size(), key) != 0)
            continue;
        std::string value;
        if (!QuotedValue(line.substr(start + key.size()), value))
            continue;
        // $HOME counts only as a whole word: "$HOMEX/a" is not absolute and is dropped below.
        if (value.rfind("$HOME", 0) == 0 && (value.size() == 5 || value[5] == '/')) {
            const std::string home = GetHomeFolder();
            if (home.empty())
                continue;
            // A home of "/" adds nothing, so "$HOME/Music" gives "/Music" and not "//Music".
            // "$HOME" alone becomes "" and then "/".
            value = (home == "/" ? "" : home) + value.substr(5);
            if (value.empty())
                value = "/";
        } else if (value.empty() || value.front() != '/') {
            continue;
        }
        found = WithoutTrailingSlash(value); // the last entry wins, as when the shell reads it
    }
    return found;
}

std::string GetMusicFolder() {
    if (std::string music = GetUserDirFromFile("MUSIC"); !music.empty())
        return music;
    const std::string home = GetHomeFolder();
    if (home.empty())
        return {};
    return (home == "/" ? "" : home) + "/Music";
}

} // namespace lumen
