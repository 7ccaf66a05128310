#include "engine/security.h"

namespace lumen {

TSecurity::TSecurity() {
    Loner.SetUniqueID("LumenvaleMutex");
    Loner.OnPopup = [this](TNWOnceOnly& sender) { LonerPopup(sender); };
    Loner.OnCloseRequest = [this](TNWOnceOnly& sender) { LonerCloseRequest(sender); };
}

void TSecurity::LonerPopup(TNWOnceOnly&) {
    if (ShowMainWindow)
        ShowMainWindow();
}

void TSecurity::LonerCloseRequest(TNWOnceOnly&) {
    if (ShutDownAndQuit)
        ShutDownAndQuit();
}

} // namespace lumen
