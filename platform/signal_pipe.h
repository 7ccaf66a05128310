#pragma once
// Termination signals (SIGTERM, SIGINT, SIGHUP) turned into bytes on a pipe:
// the handler only writes the signal's number, and the program reads it from
// its event loop, where anything may be done. One object at a time.
//
//   SignalPipe pipe;                       // handlers installed
//   watch pipe.ReadFd() for reading ...
//   for (int sig : pipe.ReadSignals()) ... // what arrived, in order
#include <vector>

namespace lumen {

class SignalPipe {
public:
    // Installs the handlers; std::logic_error when another object exists,
    // std::runtime_error when the pipe cannot be made.
    SignalPipe();
    // Restores the default handlers and closes the pipe.
    ~SignalPipe();
    SignalPipe(const SignalPipe&) = delete;
    SignalPipe& operator=(const SignalPipe&) = delete;

    int ReadFd() const;
    // The signals that arrived since the last call, without blocking.
    std::vector<int> ReadSignals();
};

} // namespace lumen
