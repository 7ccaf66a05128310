#include "engine/hand_off.h"

#include <exception>

#include "core/log_sink.h"

namespace lumen {

std::string MakeHandOffEntry(const std::string& podcastName, const std::string& path) {
    std::string entry;
    entry.reserve(podcastName.size() + 1 + path.size());
    entry += podcastName;
    entry += kHandOffSeparator;
    entry += path;
    return entry;
}

HandOffEntry SplitHandOffEntry(const std::string& entry) {
    const std::size_t sep = entry.find(kHandOffSeparator);
    if (sep == std::string::npos)
        return {std::string(), entry};
    return {entry.substr(0, sep), entry.substr(sep + 1)};
}

void DrainHandOffQueue(TLockableStringList& queue, const HandOffConsumer& consume) {
    // The consumers may be slow (players, playlists); writers must not wait for them.
    auto entries = queue.TakeAll();
    for (const std::string& entry : entries) {
        HandOffEntry e = SplitHandOffEntry(entry);
        try {
            consume(e.podcastName, e.path);
        } catch (const std::exception& ex) {
            LogValues({"Hand-off of " + e.path + " failed: " + ex.what()});
        } catch (...) {
            LogValues({"Hand-off of " + e.path + " failed"});
        }
    }
}

} // namespace lumen
