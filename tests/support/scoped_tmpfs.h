#pragma once
// A small tmpfs mounted on a folder, for tests of a disk that fills up for
// real. Mounting needs the right to (root, CAP_SYS_ADMIN); where it is
// missing, Mounted() is false and Why() tells why, so the test can skip.
#include <sys/mount.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>

namespace lumen::test {

class ScopedTmpfs {
public:
    // Mounts a tmpfs of `bytes` (rounded down to whole pages) on folder,
    // creating the folder when missing.
    ScopedTmpfs(const std::string& folder, std::int64_t bytes) : m_folder(folder) {
        std::error_code ec;
        std::filesystem::create_directories(folder, ec);
        const std::string options = "size=" + std::to_string(bytes) + ",mode=0700";
        if (::mount("tmpfs", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0)
            m_mounted = true;
        else
            m_why = "cannot mount a tmpfs here (" + std::string(std::strerror(errno)) + ")";
    }
    ~ScopedTmpfs() {
        if (m_mounted)
            ::umount2(m_folder.c_str(), MNT_DETACH);
    }
    ScopedTmpfs(const ScopedTmpfs&) = delete;
    ScopedTmpfs& operator=(const ScopedTmpfs&) = delete;

    bool Mounted() const { return m_mounted; }
    const std::string& Why() const { return m_why; }

private:
    std::string m_folder;
    bool m_mounted = false;
    std::string m_why;
};

} // namespace lumen::test
