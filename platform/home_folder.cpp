/*
 * Resolves the home folder and the XDG base folders, using the environment first, then the
 * password database for the home folder, then fixed paths. A value that is not absolute is passed
 * over. Each path returned has its trailing slashes removed by WithoutTrailingSlash.
 */
#include "platform/home_folder.h"

#include <algorithm>
#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

namespace lumen {

namespace {
std::string WithoutTrailingSlash(std::string s) {
    // The size() > 1 test keeps the root "/" intact, while "/home/u//" becomes "/home/u".
    while (s.size() > 1 && s.back() == '/')
        s.pop_back();
    return s;
}
} // namespace

std::string GetHomeFolder() {
    if (const char* home = std::getenv("HOME"); home && *home == '/')
        return WithoutTrailingSlash(home);
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir && *pw->pw_dir == '/')
        return WithoutTrailingSlash(pw->pw_dir);
    return {};
}

namespace {
// The XDG rules ignore a relative value.
std::string XdgBaseFolder(const char* variable, const char* belowHome) {
    if (const char* xdg = std::getenv(variable); xdg && *xdg == '/')
        return WithoutTrailingSlash(xdg);
    const std::string home = GetHomeFolder();
    if (home.empty())
        return {};
    // A home of "/" would give "//.config", so the root is dropped and the result is "/.config".
    return (home == "/" ? "" : home) + belowHome;
}
} // namespace

std::string GetConfigHomeFolder() {
    return XdgBaseFolder("XDG_CONFIG_HOME", "/.config");
}

std::string GetDataHomeFolder() {
    return XdgBaseFolder("XDG_DATA_HOME", "/.local/share");
}

std::string GetCacheHomeFolder() {
    return XdgBaseFolder("XDG_CACHE_HOME", "/.cache");
}

std::vector<std::string> GetDataFolders() {
    std::vector<std::string> folders;
    const char* dirs = std::getenv("XDG_DATA_DIRS");
    // An unset or empty variable falls back to the default list.
    const std::string list = dirs && *dirs ? dirs : "/usr/local/share/:/usr/share/";
    std::size_t start = 0;
    // The <= lets the field after the last ':' be read. For "/a::b" this yields "/a" and "/b",
    // because the empty middle field is skipped. The step end + 1 passes size() and ends the loop.
    while (start <= list.size()) {
        const std::size_t end = std::min(list.find(':', start), list.size());
        const std::string folder = list.substr(start, end - start);
        if (!folder.empty() && folder.front() == '/')
            folders.push_back(WithoutTrailingSlash(folder));
        start = end + 1;
    }
    return folders;
}

} // namespace lumen
