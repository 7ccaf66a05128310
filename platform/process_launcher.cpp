/*
 * Starts programs with posix_spawnp from an argument vector and the process environment, and reaps
 * each child on a detached thread that can report its exit code. CommandFileLauncher appends the
 * file's absolute path to its command and passes the result to StartProcessWatched.
 */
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
    return StartProcessWatched(argv, error, {});
}

bool StartProcessWatched(const std::vector<std::string>& argv, std::string& error, ProcessExit onExit) {
    if (argv.empty() || argv[0].empty()) {
        error = "No program to start";
        return false;
    }
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    // posix_spawnp needs the null terminator, and argv owns the strings for the whole call.
    args.push_back(nullptr);

    pid_t pid = 0;
    const int rc = ::posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ);
    if (rc != 0) {
        // posix_spawnp returns its error number instead of setting errno.
        error = "Cannot start " + argv[0] + ": " + std::strerror(rc);
        return false;
    }
    // The child must not stay a zombie.
    std::thread([pid, onExit = std::move(onExit)] {
        int status = 0;
        pid_t ended = -1;
        while ((ended = ::waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
        }
        // Nothing is reported without a callback or when waitpid failed.
        if (!onExit || ended != pid)
            return;
        // An exit with code 3 reports 3, and an end by SIGTERM (15) reports 143.
        onExit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0));
    }).detach();
    return true;
}

CommandFileLauncher::CommandFileLauncher(std::vector<std::string> command) : m_command(std::move(command)) {}

bool CommandFileLauncher::OpenFile(const std::string& fileName, std::string& error) {
    return OpenFile(fileName, error, {});
}

bool CommandFileLauncher::OpenFile(const std::string& fileName, std::string& error, ProcessExit onExit) {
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
    return StartProcessWatched(argv, error, std::move(onExit));
}

} // namespace lumen
