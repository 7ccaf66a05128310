#pragma once
// The start-up module that keeps one instance per user session: the
// single-instance guard and the counter that numbers the hand-off files.
#include <functional>
#include <string>

#include "core/once_only.h"

namespace lumen {

class TSecurity {
public:
    TSecurity();

    TNWOnceOnly Loner;

    // The main window's answers to the two requests; empty while there is no
    // main window, and then the requests do nothing.
    std::function<void()> ShowMainWindow;  // restore from the notification area
    std::function<void()> ShutDownAndQuit; // the shutdown routine, then end the loop

    // The running instance's answer to a second start without an address.
    void LonerPopup(TNWOnceOnly& sender);
    // The answer to a close request of another process of the user.
    void LonerCloseRequest(TNWOnceOnly& sender);
};

} // namespace lumen
