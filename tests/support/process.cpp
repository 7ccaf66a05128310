/*
 * Runs helper programs in the background and collects how they ended. Start builds the child's
 * environment and argument arrays, forks, points the child's stdout and stderr at fresh temp files
 * and stdin at /dev/null, then execs. Running polls with waitpid without blocking and, once the
 * child is reaped, stores the exit code or signal and both files' text in m_result for good. Wait
 * and Stop are built on Running: Wait polls every 10 ms, and Stop sends SIGTERM, waits, then sends
 * SIGKILL. KilledAtCrashPoint forks the test itself and arms a crash point, and WaitUntil polls
 * any condition.
 */
#include "tests/support/process.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "platform/crash_point.h"

extern char** environ;

namespace lumen::test {

namespace {
// mkstemp creates the file, so the name is unique and exists; the child later opens it without
// O_CREAT, which relies on that.
std::string MakeTempName(const char* tag) {
    std::string t = std::string(P_tmpdir) + "/lumen-proc-" + tag + "-XXXXXX";
    const int fd = ::mkstemp(t.data());
    if (fd < 0)
        throw std::runtime_error("mkstemp failed");
    ::close(fd);
    return t;
}

std::string Slurp(const std::string& name) {
    std::ifstream f(name, std::ios::binary);
    std::ostringstream ss;
    ss << f.rdbuf();
    return ss.str();
}
} // namespace

// Stop runs only while the child has not been reaped yet; the temp files are removed in every
// case.
BackgroundProcess::~BackgroundProcess() {
    if (m_pid > 0 && !m_result)
        Stop(std::chrono::milliseconds(1000));
    if (!m_outFile.empty())
        ::unlink(m_outFile.c_str());
    if (!m_errFile.empty())
        ::unlink(m_errFile.c_str());
}

void BackgroundProcess::Start(const std::vector<std::string>& argv, const EnvChanges& env,
                              const std::string& cwd) {
    if (argv.empty())
        throw std::invalid_argument("empty argv");
    m_outFile = MakeTempName("out");
    m_errFile = MakeTempName("err");
    // Clearing the old result lets Running poll the new child instead of reporting the previous
    // one as finished.
    m_result.reset();

    // Build the child's environment before forking.
    std::map<std::string, std::string> vars;
    // Entries without '=' are skipped; the map sorts names, and the changes below override or
    // remove inherited ones.
    for (char** e = environ; *e; ++e) {
        const char* eq = std::strchr(*e, '=');
        if (eq)
            vars[std::string(static_cast<const char*>(*e), eq)] = eq + 1;
    }
    for (const auto& [k, v] : env) {
        if (v)
            vars[k] = *v;
        else
            vars.erase(k);
    }
    std::vector<std::string> envStrings;
    for (const auto& [k, v] : vars)
        envStrings.push_back(k + "=" + v);
    std::vector<char*> envp;
    for (auto& s : envStrings)
        envp.push_back(s.data());
    envp.push_back(nullptr);
    // Copied so that argp can hold the non-const char pointers that execve takes.
    std::vector<std::string> args = argv;
    std::vector<char*> argp;
    for (auto& a : args)
        argp.push_back(a.data());
    argp.push_back(nullptr);

    const pid_t pid = ::fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0) {
        const int out = ::open(m_outFile.c_str(), O_WRONLY | O_TRUNC);
        const int err = ::open(m_errFile.c_str(), O_WRONLY | O_TRUNC);
        const int in = ::open("/dev/null", O_RDONLY);
        if (out >= 0)
            ::dup2(out, 1);
        if (err >= 0)
            ::dup2(err, 2);
        if (in >= 0)
            ::dup2(in, 0);
        // 126 marks a failed chdir and 127 a failed execve; argp[0] is used as a path, with no
        // PATH search.
        if (!cwd.empty() && ::chdir(cwd.c_str()) != 0)
            ::_exit(126);
        ::execve(argp[0], argp.data(), envp.data());
        ::_exit(127);
    }
    m_pid = pid;
}

// Reaps at most once: after that m_result is set and this returns false without calling waitpid.
bool BackgroundProcess::Running() {
    if (m_pid <= 0 || m_result)
        return false;
    int status = 0;
    const pid_t r = ::waitpid(m_pid, &status, WNOHANG);
    if (r == 0)
        return true;
    ProcessResult res;
    // If waitpid failed, the result keeps exitCode -1 and signal 0.
    if (r == m_pid) {
        if (WIFEXITED(status))
            res.exitCode = WEXITSTATUS(status);
        else if (WIFSIGNALED(status))
            res.signal = WTERMSIG(status);
    }
    res.out = Slurp(m_outFile);
    res.err = Slurp(m_errFile);
    m_result = res;
    return false;
}

// On timeout m_result stays empty, so a later Wait or Stop still sees the process running.
ProcessResult BackgroundProcess::Wait(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (Running()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            ProcessResult r;
            r.timedOut = true;
            r.out = Slurp(m_outFile);
            r.err = Slurp(m_errFile);
            return r;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return m_result ? *m_result : ProcessResult{};
}

// Second wait of 5 s after SIGKILL; if even that times out, the timed-out result is returned.
ProcessResult BackgroundProcess::Stop(std::chrono::milliseconds grace) {
    if (Running()) {
        ::kill(m_pid, SIGTERM);
        ProcessResult r = Wait(grace);
        if (r.timedOut) {
            ::kill(m_pid, SIGKILL);
            r = Wait(std::chrono::milliseconds(5000));
        }
        return r;
    }
    return m_result ? *m_result : ProcessResult{};
}

std::string BackgroundProcess::Output() const {
    return Slurp(m_outFile);
}
std::string BackgroundProcess::ErrorOutput() const {
    return Slurp(m_errFile);
}

ProcessResult RunProcess(const std::vector<std::string>& argv, const EnvChanges& env,
                         std::chrono::milliseconds timeout, const std::string& cwd) {
    BackgroundProcess p;
    p.Start(argv, env, cwd);
    ProcessResult r = p.Wait(timeout);
    // The stopped result is marked timed out even when it holds a real exit code or signal.
    if (r.timedOut) {
        ProcessResult stopped = p.Stop(std::chrono::milliseconds(1000));
        stopped.timedOut = true;
        return stopped;
    }
    return r;
}

namespace {
const char* g_crashPoint = nullptr;

// Points are compared by text, so any equal string arms it, not only the same pointer.
void KillAtArmedPoint(const char* point) {
    if (g_crashPoint && std::strcmp(point, g_crashPoint) == 0)
        ::kill(::getpid(), SIGKILL);
}
} // namespace

bool KilledAtCrashPoint(const char* point, const std::function<void()>& work) {
    const pid_t pid = ::fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0) {
        g_crashPoint = point;
        SetCrashPointHandler(KillAtArmedPoint);
        int code = 0;
        try {
            // An exception ends the child with code 2, a normal return with 0; neither counts as a
            // kill.
            work();
        } catch (...) {
            code = 2;
        }
        // Never back into the test framework of the parent's copy.
        ::_exit(code);
    }
    int status = 0;
    // Retried on EINTR so that a signal arriving in the parent does not leave the child unreaped.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

bool WaitUntil(const std::function<bool()>& cond, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!cond()) {
        // At the deadline cond is checked once more, so a condition that came true during the last
        // sleep still counts.
        if (std::chrono::steady_clock::now() >= deadline)
            return cond();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

} // namespace lumen::test
