// Where the program's read-only files (the translation file, the help pages)
// are found.
#include "core/program_files.h"

#include <filesystem>
#include <mutex>
#include <system_error>

#include "core/nw_utils.h"

namespace lumen {

namespace {

// Guards both folder strings.
std::mutex g_mutex;
std::string g_programFolder;
std::string g_helpFolder;

// The lock is released before GetProgramFolder runs; an empty override means none is set.
std::string ExecutableFolder() {
    {
        std::lock_guard lock(g_mutex);
        if (!g_programFolder.empty())
            return g_programFolder;
    }
    return GetProgramFolder();
}

} // namespace

// With folder "/opt/lumen/bin/" and "help.html" absent there, the result is
// "/opt/lumen/share/lumenvale/help.html". That path is not checked for existence.
std::string ProgramFilePath(const std::string& name) {
    const std::string folder = AddTrailingBackslash(ExecutableFolder());
    std::error_code ec;
    if (std::filesystem::exists(folder + name, ec))
        return folder + name;
    const std::filesystem::path installed =
        (std::filesystem::path(folder) / "../share/lumenvale" / name).lexically_normal();
    return installed.string();
}

void OverrideProgramFolder(const std::string& folder) {
    std::lock_guard lock(g_mutex);
    // An empty folder removes the override.
    g_programFolder = folder.empty() ? std::string() : AddTrailingBackslash(folder);
}

std::string ApplicationHelpFolder() {
    std::lock_guard lock(g_mutex);
    return g_helpFolder;
}

void SetApplicationHelpFolder(const std::string& folder) {
    std::lock_guard lock(g_mutex);
    g_helpFolder = folder;
}

} // namespace lumen
