#pragma once
// The five queues through which worker threads hand results to the main thread.
// They exist from their first use to the end of the process.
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

} // namespace lumen
