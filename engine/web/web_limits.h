#pragma once
// How much of the program one client of the local web server may take. No
// request has a body: the server serves GET and HEAD and reads no further
// than a request's head.
#include <chrono>
#include <cstddef>
#include <cstdint>

namespace lumen {

struct WebServerLimits {
    // Connections served at once; far below any descriptor limit.
    std::size_t maxConnections = 64;
    // The request line and the header lines together, and the number of header lines.
    std::size_t maxHeadBytes = 32 * 1024;
    std::size_t maxHeaderLines = 100;
    // A request must have come whole this long after the server began to wait for it.
    std::chrono::milliseconds requestDeadline{10'000};
    // The first byte of a request must come within this time.
    std::chrono::milliseconds idleWait{1'000};
    // A write that finds no room for this long ends the connection.
    std::chrono::milliseconds writeTimeout{5'000};
    // An answer must be taken within this time plus its size at this rate
    // (bytes per second: 64 kbit/s, the slowest a podcast plays at), or the
    // connection is closed.
    std::chrono::milliseconds answerTimeFloor{30'000};
    std::int64_t minAnswerRate = 8 * 1024;
    // Requests answered on one connection.
    std::size_t maxRequestsPerConnection = 5;
    // A subscribe request waits for the feed probe's time bound and this
    // much more (the main thread's way to the request, and the store).
    std::chrono::milliseconds subscribeMargin{30'000};
    // Refused connections are logged by cause: the first at once, then one
    // line per cause at most this often, with the count since the last.
    std::chrono::milliseconds refusalLogInterval{60'000};
};

} // namespace lumen
