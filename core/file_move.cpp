#include "core/file_move.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "core/nw_utils.h"
#include "platform/file_replace.h"

namespace lumen {

namespace {

// Closes a descriptor once; the close of the target is checked separately,
// because a failing close can be the first sign of a write that did not land.
class FdCloser {
public:
    explicit FdCloser(int fd) : m_fd(fd) {}
    ~FdCloser() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FdCloser(const FdCloser&) = delete;
    FdCloser& operator=(const FdCloser&) = delete;
    int Get() const { return m_fd; }
    int Close() {
        const int fd = m_fd;
        m_fd = -1;
        return fd >= 0 && ::close(fd) != 0 ? errno : 0;
    }

private:
    int m_fd;
};

// Copies the bytes of source into the new file to. Returns 0 or an errno value;
// the caller removes the target on failure.
int CopyContent(int source, int target, std::int64_t total, const FileMoveProgress& progress) {
    if (progress && !progress(0, total))
        return ECANCELED;
    std::string buffer;
    std::int64_t copied = 0;
    for (;;) {
        buffer.resize(kFileMoveChunk);
        const ssize_t n = ::read(source, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return errno;
        if (n == 0)
            break;
        buffer.resize(static_cast<std::size_t>(n));
        if (!WriteAllToFd(target, buffer))
            return errno;
        copied += n;
        if (progress && !progress(copied, total))
            return ECANCELED;
    }
    // Flushed before the source goes, so a drive pulled right after the move
    // still holds the whole file.
    return ::fsync(target) == 0 ? 0 : errno;
}

int CopyThenDelete(const std::string& from, const std::string& to, const FileMoveOptions& options) {
    FdCloser source(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
    if (source.Get() < 0)
        return errno;
    struct stat st {};
    if (::fstat(source.Get(), &st) != 0)
        return errno;
    if (S_ISDIR(st.st_mode))
        return EISDIR;
    // O_EXCL: an existing file (or a link planted there) is never written through.
    FdCloser target(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, st.st_mode & 0777));
    if (target.Get() < 0)
        return errno;
    int err =
        CopyContent(source.Get(), target.Get(), static_cast<std::int64_t>(st.st_size), options.progress);
    const int closeErr = target.Close();
    if (err == 0)
        err = closeErr;
    if (err != 0) {
        ::unlink(to.c_str());
        return err;
    }
    SyncFolderOf(to);
    source.Close();
    ::unlink(from.c_str());
    return 0;
}

} // namespace

int MoveFileNoReplace(const std::string& from, const std::string& to, const FileMoveOptions& options) {
    if (from.empty() || to.empty())
        return ENOENT;
    if (options.allowRename) {
        const int rc = RenameNoReplace(from, to);
        if (rc == 0) {
            SyncFolderOf(to);
            return 0;
        }
        if (rc != EXDEV)
            return rc;
    }
    return CopyThenDelete(from, to, options);
}

std::string MoveFileToUniqueName(const std::string& from, const std::string& wanted,
                                 const FileMoveOptions& options, int& error) {
    // Bounded: a name taken between the test and the move tries the next one.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string target = MakeUniqueFileName(wanted);
        error = MoveFileNoReplace(from, target, options);
        if (error == 0)
            return target;
        if (error != EEXIST)
            return {};
    }
    return {};
}

std::int64_t FreeSpaceNear(const std::string& path) {
    if (path.empty() || path[0] != '/')
        return -1;
    std::string folder = ExcludeTrailingBackslash(path);
    while (!FolderExists(folder)) {
        const std::size_t p = folder.rfind('/');
        if (p == std::string::npos)
            return -1;
        folder = p == 0 ? "/" : folder.substr(0, p);
    }
    return GetDiskFreeBytes(folder);
}

} // namespace lumen
