// TSecurity: the single-instance guard's handlers and the addresses handed over
// by a later start.
#include "engine/security.h"

#include "engine/common_helpers.h"
#include "engine/startup.h"

namespace lumen {

// The guard's handlers capture this and forward to the two member handlers; automatic loading and
// saving of the registry store are turned off, so the counter is read and written only through the
// setting's own calls.
TSecurity::TSecurity() {
    Loner.SetUniqueID("LumenvaleMutex");
    Loner.SetFallbackFolder(GetDataFolder());
    Loner.OnPopup = [this](TNWOnceOnly& sender) { LonerPopup(sender); };
    Loner.OnCloseRequest = [this](TNWOnceOnly& sender) { LonerCloseRequest(sender); };
    Settings.SetCompany("Nordwick Software");
    Settings.SetApp("Lumenvale 1.0");
    Settings.SetPrefix("\\SOFTWARE\\");
    Settings.SetAutoLoad(false);
    Settings.SetAutoSave(false);
    // The counter is attached only after the store's company, application and prefix are set, so
    // it binds to the finished store.
    SubscribeCounterSetting.SetContainer(&Settings);
}

void TSecurity::LonerPopup(TNWOnceOnly&) {
    if (ShowMainWindow)
        ShowMainWindow();
}

void TSecurity::LonerCloseRequest(TNWOnceOnly&) {
    if (ShutDownAndQuit)
        ShutDownAndQuit();
}

void TSecurity::AddFeedByURL(const std::string& url) {
    // The number the counter yields names the hand-off file, so two starts handing over addresses
    // at the same time write different files.
    const std::int32_t number = SubscribeCounterSetting.Increment();
    WriteHandOffFile(GetDataFolder(), number, url);
}

} // namespace lumen
