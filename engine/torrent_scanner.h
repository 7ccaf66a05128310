#pragma once
// The finished-torrent scanner: the BitTorrent client leaves finished files in
// its own folder (Torrents\DoneFolder); the main window calls the scanner when
// that folder changes. Each file that a torrent of a subscription announced is
// moved into the subscription's download folder and handed on like a finished
// download.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/download_host.h"
#include "engine/finished_file_road.h"

namespace lumen {

class TData;

// Appends the full path of every file below folder to list, in the order the
// file system lists them, descending into subfolders (links to folders are not
// followed).
void CollectFiles(const std::string& folder, std::vector<std::string>& list);

// Scans the finished-files folder and handles every expected file in it.
void ScanTorrentDoneFolder(TData& data, IDownloadHostList& watchers);
// The same over the program's database and watcher list. Main thread.
void ScanTorrentDoneFolder();

// Moves one finished file of subscription feedID into its download folder,
// counts it with the size the torrent promised and hands it on. A file of a
// subscription without a watcher, or whose size on disk is not yet size, is
// left where it is. An existing file of the same name is never replaced: the
// file gets the next free name.
void HandleFinishedTorrentFile(TData& data, IDownloadHostList& watchers, const std::string& fileName,
                               std::int64_t feedID, std::int64_t size);

} // namespace lumen
