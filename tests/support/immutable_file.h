#pragma once
// Makes a file or folder immutable for the life of the object: nobody, root
// included, may then delete it or change a folder's entries. Tests run as root
// in CI, where permissions cannot make a deletion fail.
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <string>

namespace lumen::test {

class ScopedImmutable {
public:
    explicit ScopedImmutable(const std::string& path) {
        m_fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        int flags = 0;
        if (m_fd >= 0 && ::ioctl(m_fd, FS_IOC_GETFLAGS, &flags) == 0) {
            flags |= FS_IMMUTABLE_FL;
            m_set = ::ioctl(m_fd, FS_IOC_SETFLAGS, &flags) == 0;
        }
    }
    ~ScopedImmutable() {
        int flags = 0;
        if (m_set && ::ioctl(m_fd, FS_IOC_GETFLAGS, &flags) == 0) {
            flags &= ~FS_IMMUTABLE_FL;
            ::ioctl(m_fd, FS_IOC_SETFLAGS, &flags);
        }
        if (m_fd >= 0)
            ::close(m_fd);
    }
    ScopedImmutable(const ScopedImmutable&) = delete;
    ScopedImmutable& operator=(const ScopedImmutable&) = delete;

    // False when this user or file system cannot do it (the test then skips).
    bool Set() const { return m_set; }

private:
    int m_fd = -1;
    bool m_set = false;
};

} // namespace lumen::test
