#include "engine/queues.h"

#include "engine/engine.h"

namespace lumen {

// Each accessor forwards to the running engine's queue, else to its own.

TLockableStringList& NewFilesQueue() {
    if (Engine* engine = RunningEngineIfAny())
        return engine->Queues().newFiles;
    static TLockableStringList queue;
    return queue;
}

TLockableStringList& WMPQueue() {
    if (Engine* engine = RunningEngineIfAny())
        return engine->Queues().wmp;
    static TLockableStringList queue;
    return queue;
}

TLockableStringList& ITunesQueue() {
    if (Engine* engine = RunningEngineIfAny())
        return engine->Queues().iTunes;
    static TLockableStringList queue;
    return queue;
}

TFloodQueue& FloodQueue() {
    if (Engine* engine = RunningEngineIfAny())
        return engine->Queues().flood;
    static TFloodQueue queue;
    return queue;
}

TFailedDownloadsQueue& FailedDownloadsQueue() {
    if (Engine* engine = RunningEngineIfAny())
        return engine->Queues().failedDownloads;
    static TFailedDownloadsQueue queue;
    return queue;
}

} // namespace lumen
