#pragma once
// Watches a folder and every folder below it for changes (inotify): files
// created, written, renamed, deleted or with changed attributes, and folders
// created or removed. Symbolic links are never followed, and a folder reached
// twice (a bind mount) is watched once, so a link loop cannot trap the walk.
// A folder created later is watched as soon as its creation is read.
//
//   FolderWatcher w;
//   w.Start("/home/me/torrents/done");
//   poll or QSocketNotifier on w.Fd() ... then
//   if (w.ReadEvents()) ... something changed
//
// One thread only.
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>

namespace lumen {

class FolderWatcher {
public:
    FolderWatcher() = default;
    ~FolderWatcher();
    FolderWatcher(const FolderWatcher&) = delete;
    FolderWatcher& operator=(const FolderWatcher&) = delete;

    // Stops any earlier watch, then watches folder and its subfolders. False
    // (and inactive) when folder is no folder or inotify is unavailable.
    bool Start(const std::string& folder);
    void Stop();
    bool Active() const { return m_fd >= 0; }
    const std::string& Folder() const { return m_folder; }
    // Readable while events wait; -1 when inactive.
    int Fd() const { return m_fd; }
    // The number of folders watched.
    std::size_t WatchCount() const { return m_paths.size(); }

    // Reads what is pending without blocking, watches new subfolders, and
    // returns true when any change was reported.
    bool ReadEvents();

private:
    void AddTree(const std::string& folder);
    bool AddOne(const std::string& folder);

    int m_fd = -1;
    std::string m_folder;
    using FolderId = std::pair<std::uint64_t, std::uint64_t>; // device, inode
    struct Watched {
        std::string path;
        FolderId id;
    };
    std::map<int, Watched> m_paths; // by watch descriptor
    std::set<FolderId> m_seen;      // the folders watched now
};

} // namespace lumen
