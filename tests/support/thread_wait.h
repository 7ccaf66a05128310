#pragma once
// What a thread of this process is doing, as the kernel tells it: whether it
// sleeps in a system call, and in which. A test that judges that a thread did
// NOT go on (it waits for a lock, a record, a listener) first waits for the
// thread to be asleep in the call where it is meant to wait: that is the
// thread's chance to go on, had the program let it, seen as it happens
// instead of guessed with a pause.
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <initializer_list>
#include <optional>
#include <string>
#include <thread>

namespace lumen::test {

// The calling thread's id, as /proc/self/task names it.
inline pid_t CurrentThreadId() {
    return static_cast<pid_t>(::syscall(SYS_gettid));
}

// The system call thread tid sleeps in; nothing while it runs, sleeps outside
// a system call or has ended.
inline std::optional<long> BlockedSystemCall(pid_t tid) {
    std::ifstream file("/proc/self/task/" + std::to_string(tid) + "/syscall");
    long call = -1;
    if (!(file >> call) || call < 0)
        return std::nullopt;
    return call;
}

// True once thread tid sleeps in one of calls (SYS_futex: a wait for a lock or
// a condition; SYS_clock_nanosleep: a pause); false when bound passes first.
inline bool WaitUntilThreadSleepsIn(pid_t tid, std::initializer_list<long> calls,
                                    std::chrono::milliseconds bound) {
    const auto end = std::chrono::steady_clock::now() + bound;
    for (;;) {
        if (const std::optional<long> call = BlockedSystemCall(tid))
            for (const long wanted : calls)
                if (*call == wanted)
                    return true;
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// True once thread tid sleeps in any system call; false when bound passes first.
inline bool WaitUntilThreadSleeps(pid_t tid, std::chrono::milliseconds bound) {
    const auto end = std::chrono::steady_clock::now() + bound;
    while (!BlockedSystemCall(tid)) {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

} // namespace lumen::test
