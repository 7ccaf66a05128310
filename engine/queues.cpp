// The five queues through which worker threads hand results to the main thread.
#include "engine/queues.h"

#include "engine/engine.h"

namespace lumen {

// Each accessor forwards to the running engine's queue, else to its own.

THandOffQueue& NewFilesQueue() {
    if (Engine* engine = RunningEngineIfAny())
        return engine->Queues().newFiles;
    static THandOffQueue queue;
    return queue;
}

THandOffQueue& WMPQueue() {
    if (Engine* engine = RunningEngineIfAny())
        return engine->Queues().wmp;
    static THandOffQueue queue;
    return queue;
}

THandOffQueue& ITunesQueue() {
    if (Engine* engine = RunningEngineIfAny())
        return engine->Queues().iTunes;
    static THandOffQueue queue;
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
