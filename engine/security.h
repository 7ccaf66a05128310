#pragma once
// The start-up module that keeps one instance per user session: the
// single-instance guard and the counter that numbers the hand-off files.
#include <functional>
#include <string>

#include "core/nw_setting.h"
#include "core/nw_settings_registry.h"
#include "core/once_only.h"

namespace lumen {

class TSecurity {
public:
    TSecurity();

    TNWOnceOnly Loner;
    // The registry store of the counter ("\SOFTWARE\Nordwick Software\Lumenvale 1.0\").
    // Declared before the setting: it outlives it.
    TNWSettingsRegistry Settings;
    // Counts the hand-off files ever written; never reset or decreased.
    TNWSettingInteger SubscribeCounterSetting{"State", "SubscribeCounter", 0};

    // The main window's answers to the two requests; empty while there is no
    // main window, and then the requests do nothing.
    std::function<void()> ShowMainWindow;  // restore from the notification area
    std::function<void()> ShutDownAndQuit; // the shutdown routine, then end the loop

    // The running instance's answer to a second start without an address.
    void LonerPopup(TNWOnceOnly& sender);
    // The answer to a close request of another process of the user.
    void LonerCloseRequest(TNWOnceOnly& sender);

    // Hands url to the running instance: advances the counter (atomically across
    // processes) and writes the hand-off file of that number into the data
    // folder, or of the next free number. Throws when either cannot be written.
    void AddFeedByURL(const std::string& url);
};

} // namespace lumen
