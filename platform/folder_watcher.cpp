/*
 * Keeps one inotify descriptor with a watch on each folder of a tree. Start checks the root, opens
 * the descriptor and walks the tree with AddTree, which calls AddOne for each folder. AddOne
 * records every watch by descriptor in m_paths and by device and inode in m_seen. ReadEvents
 * drains the descriptor, forgets watches the kernel removed and walks folders created or moved in.
 * Stop closes the descriptor and clears all state; Start and the destructor both call it first.
 */
#include "platform/folder_watcher.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace lumen {

namespace {

// IN_ONLYDIR and IN_DONT_FOLLOW make the kernel refuse a non-folder or a symbolic link, even if
// the path changed after lstat.
constexpr std::uint32_t kMask = IN_ATTRIB | IN_CLOSE_WRITE | IN_MODIFY | IN_CREATE | IN_DELETE |
                                IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR |
                                IN_DONT_FOLLOW;

// Deeper than any real download tree; keeps a pathological one bounded.
constexpr int kMaxDepth = 64;

} // namespace

FolderWatcher::~FolderWatcher() {
    Stop();
}

bool FolderWatcher::Start(const std::string& folder) {
    Stop();
    struct stat st {};
    if (folder.empty() || ::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return false;
    m_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_fd < 0)
        return false;
    m_folder = folder;
    // Trailing slashes are dropped, so paths built as folder + '/' + name get single slashes; "/"
    // itself stays.
    while (m_folder.size() > 1 && m_folder.back() == '/')
        m_folder.pop_back();
    AddTree(m_folder);
    // m_paths is empty only when the root itself could not be watched, because a failed root adds
    // no children.
    if (m_paths.empty()) {
        Stop();
        return false;
    }
    return true;
}

void FolderWatcher::Stop() {
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_paths.clear();
    m_seen.clear();
    m_folder.clear();
}

bool FolderWatcher::AddOne(const std::string& folder) {
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return false;
    const FolderId id =
        std::make_pair(static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino));
    // A device and inode pair already present means a second path to a watched folder, and it is
    // skipped.
    if (!m_seen.insert(id).second)
        return false;
    const int wd = ::inotify_add_watch(m_fd, folder.c_str(), kMask);
    if (wd < 0) {
        // The id is released so a later attempt on the same folder is not blocked.
        m_seen.erase(id);
        return false;
    }
    m_paths[wd] = {folder, id};
    return true;
}

void FolderWatcher::AddTree(const std::string& root) {
    // Iterative, so a deep tree cannot exhaust the stack.
    std::vector<std::pair<std::string, int>> pending{{root, 0}};
    while (!pending.empty()) {
        auto [folder, depth] = std::move(pending.back());
        pending.pop_back();
        // At kMaxDepth the folder is watched, but its children are not listed.
        if (!AddOne(folder) || depth >= kMaxDepth)
            continue;
        DIR* dir = ::opendir(folder.c_str());
        if (!dir)
            continue;
        while (const dirent* e = ::readdir(dir)) {
            const std::string name = e->d_name;
            if (name == "." || name == "..")
                continue;
            const std::string path = folder + '/' + name;
            struct stat st {};
            // lstat: a link to a folder is a link, never followed.
            if (::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
                pending.emplace_back(path, depth + 1);
        }
        ::closedir(dir);
    }
}

bool FolderWatcher::ReadEvents() {
    if (m_fd < 0)
        return false;
    bool changed = false;
    alignas(inotify_event) char buffer[16384];
    for (;;) {
        const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
        // The descriptor is non-blocking, so an empty queue ends the loop with n < 0 instead of
        // waiting.
        if (n <= 0)
            break;
        for (ssize_t off = 0; off < n;) {
            const auto* ev = reinterpret_cast<const inotify_event*>(buffer + off);
            // Each record is the fixed header followed by len name bytes, so off skips both.
            off += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
            // An overflow means events were lost; it is reported as a change, though no new
            // folders get watched.
            if (ev->mask & IN_Q_OVERFLOW) {
                changed = true;
                continue;
            }
            if (ev->mask & IN_IGNORED) {
                // The folder went: its inode may come back as a new folder.
                if (const auto gone = m_paths.find(ev->wd); gone != m_paths.end()) {
                    m_seen.erase(gone->second.id);
                    m_paths.erase(gone);
                }
                continue;
            }
            changed = true;
            const auto it = m_paths.find(ev->wd);
            // Events with no name concern the watched folder itself, so there is no child to add.
            if (it == m_paths.end() || ev->len == 0)
                continue;
            if ((ev->mask & IN_ISDIR) && (ev->mask & (IN_CREATE | IN_MOVED_TO)))
                AddTree(it->second.path + '/' + ev->name);
        }
    }
    return changed;
}

} // namespace lumen
