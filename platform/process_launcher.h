#pragma once
// Starting other programs: always with an argument vector handed to the
// program as it is, never through a shell, so no character of a file name can
// turn into a command. The started program is not waited for.
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace lumen {

// Starts argv[0] (looked up in PATH when it holds no '/') with the other
// elements as its arguments, and returns at once; the child is reaped in the
// background when it ends. False with error set when it cannot be started.
bool StartProcess(const std::vector<std::string>& argv, std::string& error);
// The same, and when the child has ended onExit learns its exit code (128 +
// the signal's number when a signal ended it), on the reaping thread; not
// called when the start failed.
using ProcessExit = std::function<void(int exitCode)>;
bool StartProcessWatched(const std::vector<std::string>& argv, std::string& error, ProcessExit onExit);

// Hands a file to the program that the desktop (or the user) chose for it.
class FileLauncher {
public:
    virtual ~FileLauncher() = default;
    // False with error set when the program cannot be started.
    virtual bool OpenFile(const std::string& fileName, std::string& error) = 0;
};

// Opens a file by starting a command with the file's absolute path as its last
// argument: the desktop's opener ("xdg-open") unless another command is given.
class CommandFileLauncher : public FileLauncher {
public:
    explicit CommandFileLauncher(std::vector<std::string> command = {"xdg-open"});
    bool OpenFile(const std::string& fileName, std::string& error) override;
    // The same, and onExit learns how the command ended ("xdg-open" ends with
    // 3 when it finds no program for the file, 4 when that program failed).
    bool OpenFile(const std::string& fileName, std::string& error, ProcessExit onExit);
    const std::vector<std::string>& Command() const { return m_command; }

private:
    std::vector<std::string> m_command;
};

} // namespace lumen
