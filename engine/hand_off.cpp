// The hand-off queues of finished files drained on the main thread.
#include "engine/hand_off.h"

#include <exception>

#include "core/log_sink.h"

namespace lumen {

void DrainHandOffQueue(THandOffQueue& queue, const HandOffConsumer& consume) {
    DrainHandOffEntries(queue, [&consume](const HandOffEntry& e) { consume(e.podcastName, e.path); });
}

void DrainHandOffEntries(THandOffQueue& queue, const std::function<void(const HandOffEntry&)>& consume) {
    // The consumers may be slow (players, playlists); writers must not wait for them.
    auto entries = queue.TakeAll();
    for (const HandOffEntry& e : entries) {
        try {
            consume(e);
        } catch (const std::exception& ex) {
            LogValues({"Hand-off of " + e.path + " failed: " + ex.what()});
        } catch (...) {
            LogValues({"Hand-off of " + e.path + " failed"});
        }
    }
}

} // namespace lumen
