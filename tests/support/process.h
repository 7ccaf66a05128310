#pragma once
// Runs helper processes for tests that need two processes (a second start of
// the program, a competing writer). Output goes to files that the result reads.
#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace lumen::test {

struct ProcessResult {
    int exitCode = -1; // -1 when killed by a signal or timed out
    int signal = 0;
    bool timedOut = false;
    std::string out, err;
};

// Environment changes: a value sets the variable, nullopt removes it.
using EnvChanges = std::map<std::string, std::optional<std::string>>;

class BackgroundProcess {
public:
    BackgroundProcess() = default;
    ~BackgroundProcess(); // kills a process still running
    BackgroundProcess(const BackgroundProcess&) = delete;
    BackgroundProcess& operator=(const BackgroundProcess&) = delete;

    void Start(const std::vector<std::string>& argv, const EnvChanges& env = {}, const std::string& cwd = {});
    bool Running();
    // Waits for the end; on timeout the result says so and the process runs on.
    ProcessResult Wait(std::chrono::milliseconds timeout);
    // SIGTERM, then SIGKILL after grace.
    ProcessResult Stop(std::chrono::milliseconds grace = std::chrono::milliseconds(3000));
    pid_t Pid() const { return m_pid; }
    std::string Output() const;
    std::string ErrorOutput() const;

private:
    pid_t m_pid = -1;
    std::string m_outFile, m_errFile;
    std::optional<ProcessResult> m_result;
};

ProcessResult RunProcess(const std::vector<std::string>& argv, const EnvChanges& env = {},
                         std::chrono::milliseconds timeout = std::chrono::seconds(60),
                         const std::string& cwd = {});

// Runs work in a child process (a fork of the test) that is killed with
// SIGKILL when it reaches the named crash point (platform/crash_point.h), as a
// power cut or kill -9 would end the program there. True when the child died
// at that point; false when work ended, threw or died in another way. The
// test then checks what the next run makes of the files the child left. The
// test must run no thread of its own when it calls this (a server it needs is
// started inside work): a lock that another thread held at the fork, the
// sanitizer's allocator lock for one, would stay taken in the child for good.
bool KilledAtCrashPoint(const char* point, const std::function<void()>& work);

// Polls cond every 10 ms until it holds or timeout passes.
bool WaitUntil(const std::function<bool()>& cond, std::chrono::milliseconds timeout);

} // namespace lumen::test
