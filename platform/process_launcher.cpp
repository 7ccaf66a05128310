#include "platform/process_launcher.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

extern char** environ;

namespace lumen {

bool StartProcess(const std::vector<std::string>& argv, std::string& error) {
    if (argv.empty() || argv[0].empty()) {
        error = "No program to start";
        return false;
    }
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    pid_t pid = 0;
    const int rc = ::posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ);
    if (rc != 0) {
        error = "Cannot start " + argv[0] + ": " + std::strerror(rc);
        return false;
    }
    // The child must not stay a zombie; nobody here needs its exit status.
    std::thread([pid] {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return true;
}

CommandFileLauncher::CommandFileLauncher(std::vector<std::string> command) : m_command(std::move(command)) {}

bool CommandFileLauncher::OpenFile(const std::string& fileName, std::string& error) {
    if (fileName.empty()) {
        error = "No file to open";
        return false;
    }
    // An absolute path can never be read as an option of the command.
    std::error_code ec;
    std::filesystem::path path = std::filesystem::absolute(fileName, ec);
    if (ec)
        path = fileName;
    std::vector<std::string> argv = m_command;
    argv.push_back(path.string());
    return StartProcess(argv, error);
}

} // namespace lumen
