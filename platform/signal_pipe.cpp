/*
 * Routes SIGTERM, SIGINT and SIGHUP into a non-blocking pipe whose descriptors live in a
 * file-level array, so the handler needs no object. The constructor refuses a second instance by
 * checking that array. The destructor resets the array to -1 so that a new instance can be made.
 */
#include "platform/signal_pipe.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <stdexcept>
#include <unistd.h>

namespace lumen {

namespace {
int g_pipe[2] = {-1, -1};
constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

// Async-signal-safe: one write, errno kept.
void OnSignal(int signalNumber) {
    const int saved = errno;
    const auto b = static_cast<unsigned char>(signalNumber);
    // When the pipe is full, the write fails and the signal is dropped rather than blocking the
    // handler.
    [[maybe_unused]] const ssize_t n = ::write(g_pipe[1], &b, 1);
    errno = saved;
}
} // namespace

SignalPipe::SignalPipe() {
    if (g_pipe[0] >= 0)
        throw std::logic_error("SignalPipe exists already");
    if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        throw std::runtime_error("Cannot create the signal pipe");
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    // SA_RESTART restarts system calls that the signal interrupted.
    sa.sa_flags = SA_RESTART;
    for (int s : kSignals)
        ::sigaction(s, &sa, nullptr);
}

SignalPipe::~SignalPipe() {
    for (int s : kSignals)
        ::signal(s, SIG_DFL);
    ::close(g_pipe[0]);
    ::close(g_pipe[1]);
    g_pipe[0] = g_pipe[1] = -1;
}

int SignalPipe::ReadFd() const {
    return g_pipe[0];
}

std::vector<int> SignalPipe::ReadSignals() {
    std::vector<int> signals;
    unsigned char b = 0;
    // The non-blocking read fails once the pipe is empty, so the loop never waits.
    while (::read(g_pipe[0], &b, 1) == 1)
        signals.push_back(b);
    return signals;
}

} // namespace lumen
