#pragma once
// Hand-off entries: what worker threads leave in the finished-file queues for
// the main thread. An entry is a typed value (the podcast name and the file's
// full path, both UTF-8), so no character of a title or a path can be taken
// for a separator.
#include <functional>
#include <ostream>
#include <string>
#include <utility>

#include "engine/lockable_list.h"

namespace lumen {

struct HandOffEntry {
    std::string podcastName;
    std::string path;
    // Where the file lay before a move brought it to path (the mover's moves
    // of files that waited in the download folder); empty otherwise.
    std::string movedFrom;

    bool operator==(const HandOffEntry&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const HandOffEntry& entry) {
    return out << '{' << entry.podcastName << ", " << entry.path << '}';
}

inline HandOffEntry MakeHandOffEntry(std::string podcastName, std::string path) {
    return HandOffEntry{std::move(podcastName), std::move(path), {}};
}

// A finished-file queue (NewFilesQueue, WMPQueue, ITunesQueue).
using THandOffQueue = TLockableList<HandOffEntry>;

using HandOffConsumer = std::function<void(const std::string& podcastName, const std::string& path)>;

// Takes every entry out under the queue's lock, releases it, then hands each
// entry to consume, oldest first. An entry whose consumer throws is logged and
// the rest are still handed over. Main thread.
void DrainHandOffQueue(THandOffQueue& queue, const HandOffConsumer& consume);
void DrainHandOffEntries(THandOffQueue& queue, const std::function<void(const HandOffEntry&)>& consume);

} // namespace lumen
