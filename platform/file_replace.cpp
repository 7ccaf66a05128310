/*
 * Creates and recognises the program's temporary file names, and replaces whole files without
 * leaving them cut short. ReplaceFileContent creates a temporary beside the target with
 * CreateTempFileIn and fills it with WriteAllToFd. It then sets the mode, fsyncs, closes and
 * renames the file over the target, and finally flushes the folder with SyncFolderOf. The name
 * checkers recognise leftovers of this scheme and of earlier ones.
 */
#include "platform/file_replace.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/crash_point.h"

namespace lumen {

namespace {

// "a/b" gives "a", "/b" gives "/", and "b" gives ".".
std::string FolderOf(const std::string& fileName) {
    const std::size_t slash = fileName.rfind('/');
    return slash == std::string::npos ? "." : (slash == 0 ? "/" : fileName.substr(0, slash));
}

bool IsLetterOrDigit(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// prefix followed by exactly six letters or digits (what mkstemp puts in).
bool IsPrefixAndSixRandom(std::string_view name, std::string_view prefix) {
    if (name.size() != prefix.size() + 6 || name.substr(0, prefix.size()) != prefix)
        return false;
    for (const char c : name.substr(prefix.size()))
        if (!IsLetterOrDigit(c))
            return false;
    return true;
}

} // namespace

bool WriteAllToFd(int fd, const std::string& data) {
    const char* p = data.data();
    std::size_t left = data.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = EIO;
            return false;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    return true;
}

void SyncFolderOf(const std::string& fileName) {
    const int dirFd = ::open(FolderOf(fileName).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
}

bool IsTempFileName(std::string_view name) {
    return IsPrefixAndSixRandom(name, kTempFilePrefix);
}

bool IsEarlierTempFileName(std::string_view name, std::string_view base) {
    if (name.size() <= base.size() || name.substr(0, base.size()) != base)
        return false;
    // One suffix or more: a copy of such a leftover got a suffix of its own.
    std::string_view rest = name.substr(base.size());
    while (!rest.empty()) {
        // Each round takes a dot and six letters or digits. With base "x.db", "x.db.AbC123.XyZ789"
        // passes in two rounds, while "x.db.AbC12" fails on size.
        if (rest.size() < 7 || rest[0] != '.' || !IsPrefixAndSixRandom(rest.substr(1, 6), {}))
            return false;
        rest.remove_prefix(7);
    }
    return true;
}

bool IsEarlierRewriteTempFileName(std::string_view name) {
    constexpr std::string_view ext = ".tmp";
    if (name.size() <= ext.size() || name.substr(name.size() - ext.size()) != ext)
        return false;
    const std::string_view stem = name.substr(0, name.size() - ext.size());
    return IsPrefixAndSixRandom(stem, "MP3") || IsPrefixAndSixRandom(stem, "ID3TMP");
}

int CreateTempFileIn(const std::string& folder, std::string& path) {
    // An empty folder means the current one, and a slash is added unless the folder already ends
    // in one; mkostemp then replaces the six X characters in place.
    std::string name = (folder.empty() ? std::string(".") : folder);
    if (name.back() != '/')
        name += '/';
    name += kTempFilePrefix;
    name += "XXXXXX";
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0)
        return -1;
    path = name;
    return fd;
}

bool ReplaceFileContent(const std::string& fileName, const std::string& content, mode_t mode) {
    std::string tmp;
    const int fd = CreateTempFileIn(FolderOf(fileName), tmp);
    if (fd < 0)
        return false;
    // The steps stop at the first failure. err keeps that failure's errno, because close and
    // unlink may overwrite it.
    bool ok = WriteAllToFd(fd, content) && ::fchmod(fd, mode) == 0 && ::fsync(fd) == 0;
    int err = ok ? 0 : errno;
    // A close error after otherwise successful steps also fails the replacement.
    if (::close(fd) != 0 && ok) {
        err = errno;
        ok = false;
    }
    if (ok)
        CrashPoint("replace-written");
    if (ok && ::rename(tmp.c_str(), fileName.c_str()) != 0) {
        err = errno;
        ok = false;
    }
    // On failure the temporary is removed and errno is set back to the first error; fileName was
    // never touched.
    if (!ok) {
        ::unlink(tmp.c_str());
        errno = err;
        return false;
    }
    // The rename itself reaches the disk with its folder.
    SyncFolderOf(fileName);
    return true;
}

} // namespace lumen
