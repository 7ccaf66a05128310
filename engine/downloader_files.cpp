// The files a download task works on: their names claimed within this
// process, their locks against other processes, and the marks that tie a
// partial or finished file to its address and its episode.
#include "engine/downloader.h"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <sys/xattr.h>
#include <unistd.h>

#include "engine/downloader_internal.h"
#include "engine/rss.h"
#include "platform/file_replace.h"

namespace lumen {

namespace {

std::mutex g_claimLock;
std::set<std::string> g_claimedFiles;

std::string ClaimKey(const std::string& path) {
    return std::filesystem::path(path).lexically_normal().string();
}

constexpr char kPartialExt[] = ".dl";

// The mark of an open file, or nullopt when it has none (or one that is not ours).
std::optional<std::string> ReadMark(int fd, const char* attribute) {
    char value[64];
    const ssize_t n = ::fgetxattr(fd, attribute, value, sizeof value);
    if (n < 0)
        return errno == ERANGE ? std::optional<std::string>(std::string()) : std::nullopt;
    return std::string(value, static_cast<std::size_t>(n));
}

bool IsPartialName(const std::string& name) {
    return name.size() > 3 && name.compare(name.size() - 3, 3, kPartialExt) == 0;
}

} // namespace

bool ClaimName(const std::string& path) {
    std::lock_guard lock(g_claimLock);
    return g_claimedFiles.insert(ClaimKey(path)).second;
}

void UnclaimName(const std::string& path) {
    std::lock_guard lock(g_claimLock);
    g_claimedFiles.erase(ClaimKey(path));
}

// A write lock on the whole file that belongs to this open file description:
// another process (or another open of this one) cannot take it meanwhile, and
// closing other descriptors of the file does not drop it.
bool LockWholeFile(int fd) {
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = 0;
    fl.l_len = 0;
    return ::fcntl(fd, F_OFD_SETLK, &fl) == 0;
}

std::string EpisodeMark(int feedID, const std::string& key) {
    return MD5Hex(std::to_string(feedID) + "\n" + key);
}

bool WrittenFromAnotherAddress(int fd, const std::string& mark) {
    const std::optional<std::string> source = ReadMark(fd, kSourceAttribute);
    return source && *source != mark;
}

// The regular files of folder that carry this episode mark, partial files or
// finished ones as asked. Hidden temporary files never count.
std::vector<std::string> FilesOfEpisode(const std::string& folder, const std::string& mark, bool partials) {
    std::vector<std::string> files;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        const std::string name = entry.path().filename().string();
        if (IsPartialName(name) != partials || IsTempFileName(name))
            continue;
        std::error_code typeError;
        if (!entry.is_regular_file(typeError) || entry.is_symlink(typeError))
            continue;
        char value[64];
        const ssize_t n = ::lgetxattr(entry.path().c_str(), kEpisodeAttribute, value, sizeof value);
        if (n > 0 && std::string(value, static_cast<std::size_t>(n)) == mark)
            files.push_back(entry.path().string());
    }
    return files;
}

// Opens and locks a file of the download folder for this task; -1 when it is
// gone or another program holds it.
int OpenLocked(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return -1;
    if (!LockWholeFile(fd)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool IsDownloadCompleting(const std::string& fileName) {
    std::lock_guard lock(g_claimLock);
    return g_claimedFiles.count(ClaimKey(fileName)) > 0;
}

} // namespace lumen
