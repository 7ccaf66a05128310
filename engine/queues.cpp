#include "engine/queues.h"

namespace lumen {

TLockableStringList& NewFilesQueue() {
    static TLockableStringList queue;
    return queue;
}

TLockableStringList& WMPQueue() {
    static TLockableStringList queue;
    return queue;
}

TLockableStringList& ITunesQueue() {
    static TLockableStringList queue;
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
