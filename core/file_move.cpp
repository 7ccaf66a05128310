// Moving a file to another folder or drive: a rename, else a copy in pieces
// with progress into a temporary file renamed into place.
#include "core/file_move.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "core/nw_utils.h"
#include "platform/crash_point.h"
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

// Copies from into a hidden temporary file in the folder of to, flushed to its
// drive, so that the final name only ever holds a whole copy: a crash or a
// pulled drive leaves a temporary file (removed at the next start), never a
// cut-off episode under its own name. Returns 0 with tmp set, or an errno
// value with nothing left behind.
int CopyToTemp(const std::string& from, const std::string& to, const FileMoveOptions& options,
               std::string& tmp) {
    FdCloser source(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
    if (source.Get() < 0)
        return errno;
    struct stat st {};
    if (::fstat(source.Get(), &st) != 0)
        return errno;
    if (S_ISDIR(st.st_mode))
        return EISDIR;
    FdCloser target(CreateTempFileIn(ExtractFilePath(to), tmp));
    if (target.Get() < 0)
        return errno;
    int err = ::fchmod(target.Get(), st.st_mode & 0777) == 0 ? 0 : errno;
    if (err == 0)
        err =
            CopyContent(source.Get(), target.Get(), static_cast<std::int64_t>(st.st_size), options.progress);
    const int closeErr = target.Close();
    if (err == 0)
        err = closeErr;
    if (err != 0)
        ::unlink(tmp.c_str());
    return err;
}

// Puts the flushed copy tmp in place under to, or under the next free name of
// it when unique, never replacing a file; then the source goes. Returns the
// name used, or "" with error set (tmp is then removed).
std::string PlaceCopy(const std::string& tmp, const std::string& from, const std::string& to, bool unique,
                      int& error) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string target = unique ? MakeUniqueFileName(to) : to;
        error = RenameNoReplace(tmp, target);
        if (error == 0) {
            SyncFolderOf(target);
            // The copy is whole under its name; a crash before the source goes
            // leaves the same file twice, which the next move recognises.
            CrashPoint("move-copied");
            ::unlink(from.c_str());
            return target;
        }
        if (error != EEXIST || !unique)
            break;
    }
    ::unlink(tmp.c_str());
    return {};
}

// True when both files hold the same bytes.
bool SameContent(const std::string& a, const std::string& b) {
    if (GetFileSizeOf(a) != GetFileSizeOf(b) || GetFileSizeOf(a) < 0)
        return false;
    FdCloser fa(::open(a.c_str(), O_RDONLY | O_CLOEXEC));
    FdCloser fb(::open(b.c_str(), O_RDONLY | O_CLOEXEC));
    if (fa.Get() < 0 || fb.Get() < 0)
        return false;
    std::string bufA(kFileMoveChunk, '\0');
    std::string bufB(kFileMoveChunk, '\0');
    for (;;) {
        const ssize_t na = ::read(fa.Get(), bufA.data(), bufA.size());
        if (na < 0 && errno == EINTR)
            continue;
        if (na < 0)
            return false;
        std::size_t got = 0;
        while (got < static_cast<std::size_t>(na)) {
            const ssize_t nb = ::read(fb.Get(), bufB.data() + got, static_cast<std::size_t>(na) - got);
            if (nb < 0 && errno == EINTR)
                continue;
            if (nb <= 0)
                return false;
            got += static_cast<std::size_t>(nb);
        }
        if (na == 0)
            return true;
        if (bufA.compare(0, got, bufB, 0, got) != 0)
            return false;
    }
}

// A move to another drive that a crash cut off after the copy was in place
// left the same file under wanted (or a unique name of it) and at from. That
// copy is the move's result: the source goes instead of a second copy.
std::string FindFinishedCopy(const std::string& from, const std::string& wanted) {
    const std::string folder = ExtractFilePath(wanted);
    const std::string ext = ExtractFileExt(wanted);
    std::string base = ExtractFileNameNoExt(wanted);
    for (int i = 0; i < 100; ++i, base += "(1)") {
        const std::string candidate = folder + base + ext;
        if (!FileExists(candidate))
            return {};
        if (SameContent(from, candidate))
            return candidate;
    }
    return {};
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
    if (FileExists(to))
        return EEXIST;
    std::string tmp;
    int error = CopyToTemp(from, to, options, tmp);
    if (error == 0)
        PlaceCopy(tmp, from, to, false, error);
    return error;
}

std::string MoveFileToUniqueName(const std::string& from, const std::string& wanted,
                                 const FileMoveOptions& options, int& error) {
    error = 0;
    if (from.empty() || wanted.empty()) {
        error = ENOENT;
        return {};
    }
    if (options.allowRename) {
        // Bounded: a name taken between the test and the rename tries the next one.
        for (int attempt = 0; attempt < 100; ++attempt) {
            const std::string target = MakeUniqueFileName(wanted);
            error = RenameNoReplace(from, target);
            if (error == 0) {
                SyncFolderOf(target);
                return target;
            }
            if (error != EEXIST)
                break;
        }
        if (error != EXDEV)
            return {};
    }
    if (const std::string done = FindFinishedCopy(from, wanted); !done.empty()) {
        ::unlink(from.c_str());
        error = 0;
        return done;
    }
    std::string tmp;
    error = CopyToTemp(from, wanted, options, tmp);
    if (error != 0)
        return {};
    return PlaceCopy(tmp, from, wanted, true, error);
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
