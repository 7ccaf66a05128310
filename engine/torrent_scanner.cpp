// The finished-torrent scanner: files a torrent of a subscription announced,
// moved from the client's folder into the subscription's download folder and
// handed on.
#include "engine/torrent_scanner.h"

#include <memory>

#include "core/dir_walk.h"
#include "core/file_move.h"
#include "core/nw_utils.h"
#include "engine/common_helpers.h"
#include "engine/data.h"
#include "engine/hand_off.h"
#include "engine/mover_api.h"
#include "engine/queues.h"
#include "engine/settings_dm.h"
#include "engine/stat_counters.h"
#include "engine/watcher_list.h"

namespace lumen {

namespace {

// The stored title of the first watcher of feedID; "" when there is none.
std::string WatcherTitle(IDownloadHostList& watchers, std::int64_t feedID) {
    std::string title;
    watchers.ForEachHost([&](IDownloadHost& host) {
        if (host.HostFeedID() != feedID)
            return true;
        title = host.HostTitle();
        return false;
    });
    return title;
}

} // namespace

void CollectFiles(const std::string& folder, std::vector<std::string>& list) {
    const std::string dir = AddTrailingBackslash(folder);
    WalkFiles(dir, [&](const std::string& relativeFolder, const std::string& name) {
        list.push_back(dir + relativeFolder + name);
    });
}

void ScanTorrentDoneFolder(TData& data, IDownloadHostList& watchers) {
    const std::string folder = SettingsDM().TorrentsDoneFolderSetting.AsString();
    if (folder.empty())
        return;
    std::vector<std::string> files;
    CollectFiles(folder, files);
    for (const std::string& path : files) {
        std::int64_t feedID = 0;
        std::int64_t size = 0;
        if (data.FindTorrentDownload(path, feedID, size))
            HandleFinishedTorrentFile(data, watchers, path, feedID, size);
    }
}

void ScanTorrentDoneFolder() {
    ScanTorrentDoneFolder(Data(), WatcherList());
}

void HandleFinishedTorrentFile(TData& data, IDownloadHostList& watchers, const std::string& fileName,
                               std::int64_t feedID, std::int64_t size) {
    const std::string title = WatcherTitle(watchers, feedID);
    if (title.empty())
        return;
    // A file the client is still writing is not taken yet.
    if (GetFileSizeOf(fileName) != size)
        return;

    TSettingsDM& settings = SettingsDM();
    const std::string downloadPath = settings.DLPathSetting.AsString();
    if (downloadPath.empty())
        return;
    const std::string folder = settings.DownloadsInOneFolderSetting.AsBoolean()
                                   ? ExcludeTrailingBackslash(downloadPath)
                                   : AddTrailingBackslash(downloadPath) + SanitizeFileName(title);
    if (!ForceFolders(folder))
        return;

    int error = 0;
    const std::string target =
        MoveFileToUniqueName(fileName, AddTrailingBackslash(folder) + ExtractFileName(fileName), {}, error);
    if (target.empty())
        return; // stays for the next scan

    Stats().AddDownload(static_cast<int>(feedID), size);
    HandOnFinishedFile(data, title, target);
}

} // namespace lumen
