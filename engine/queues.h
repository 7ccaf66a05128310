#pragma once
// The five queues through which worker threads hand results to the main thread.
// The running engine owns them; without one (tests of single pieces) each
// accessor gives a queue of its own that lives to the end of the process.
#include <type_traits>

#include "engine/failed_download.h"
#include "engine/flooder.h"
#include "engine/hand_off.h"
#include "engine/lockable_list.h"

namespace lumen {

// Finished files for the player page's media list (hand-off entries).
THandOffQueue& NewFilesQueue();
// Finished files for a media-player playlist (hand-off entries).
THandOffQueue& WMPQueue();
// Finished files for iTunes (hand-off entries).
THandOffQueue& ITunesQueue();
// Flood reports, at most one per watcher (AddFlood).
TFloodQueue& FloodQueue();
// Failed downloads waiting for their retry (RetryFailedDownloads).
TFailedDownloadsQueue& FailedDownloadsQueue();

// The engine's set of the five queues, of the accessors' types.
struct EngineQueues {
    std::remove_reference_t<decltype(NewFilesQueue())> newFiles;
    std::remove_reference_t<decltype(WMPQueue())> wmp;
    std::remove_reference_t<decltype(ITunesQueue())> iTunes;
    std::remove_reference_t<decltype(FloodQueue())> flood;
    std::remove_reference_t<decltype(FailedDownloadsQueue())> failedDownloads;
};

} // namespace lumen
