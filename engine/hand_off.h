#pragma once
// Hand-off entries: what worker threads leave in the file queues for the main
// thread. One entry is the podcast name, the byte 0x01 (U+0001 in UTF-8) and
// the file's full path, all UTF-8 so no character of a title is lost.
#include <functional>
#include <string>

#include "engine/lockable_list.h"

namespace lumen {

constexpr char kHandOffSeparator = '\x01';

struct HandOffEntry {
    std::string podcastName;
    std::string path;
};

std::string MakeHandOffEntry(const std::string& podcastName, const std::string& path);
// Splits at the first separator. Without one, the name is empty and the whole
// entry is the path.
HandOffEntry SplitHandOffEntry(const std::string& entry);

using HandOffConsumer = std::function<void(const std::string& podcastName, const std::string& path)>;

// Takes every entry out under the queue's lock, releases it, then hands each
// entry to consume, oldest first. An entry whose consumer throws is logged and
// the rest are still handed over. Main thread.
void DrainHandOffQueue(TLockableStringList& queue, const HandOffConsumer& consume);

} // namespace lumen
