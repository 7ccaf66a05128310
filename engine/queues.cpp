#include "engine/queues.h"

namespace lumen {

THandOffQueue& NewFilesQueue() {
    static THandOffQueue queue;
    return queue;
}

THandOffQueue& WMPQueue() {
    static THandOffQueue queue;
    return queue;
}

THandOffQueue& ITunesQueue() {
    static THandOffQueue queue;
    return queue;
}

TFloodQueue& FloodQueue() {
    static TFloodQueue queue;
    return queue;
}

TFailedDownloadsQueue& FailedDownloadsQueue() {
    static TFailedDownloadsQueue queue;
    return queue;
}

} // namespace lumen
