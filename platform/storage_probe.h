#pragma once
// Which mount holds a path, and whether the block device under that mount is
// removable (a USB stick, a memory card). This stands in for asking the drive
// type of a drive letter. It reads the kernel's mount table and the block
// devices' "removable" flags; both locations are parameters, so tests feed it
// fixture files.
#include <optional>
#include <string>
#include <vector>

namespace lumen {

struct MountEntry {
    std::string mountPoint; // decoded; no trailing '/' except for "/" itself
    unsigned major = 0;
    unsigned minor = 0;
    std::string fsType;
    std::string source;
};

// The mounts of a mountinfo text in its order; lines it cannot read are
// skipped. Octal escapes ("\040" for a blank) are decoded.
std::vector<MountEntry> ParseMountInfo(const std::string& text);

// The mount whose mount point is the longest component prefix of path (an
// absolute path without "." or ".." parts); of stacked mounts the last listed.
// nullopt when none matches.
std::optional<MountEntry> FindMountFor(const std::vector<MountEntry>& mounts, const std::string& path);

// What the engine asks about a path's storage.
class IStorageProbe {
public:
    virtual ~IStorageProbe() = default;
    // The mount point of the mount that holds path; "" when none is found.
    virtual std::string MountPointOf(const std::string& path) const = 0;
    // Whether the device of the mount that holds path is removable. A device
    // that cannot be placed (tmpfs, network, an unknown device) is not.
    virtual bool IsOnRemovableDevice(const std::string& path) const = 0;
};

class StorageProbe : public IStorageProbe {
public:
    explicit StorageProbe(std::string mountInfoFile = "/proc/self/mountinfo",
                          std::string sysBlockFolder = "/sys/dev/block");

    // The mount that holds path, after resolving its links (a missing tail is
    // taken as written below its nearest existing folder).
    std::optional<MountEntry> MountOf(const std::string& path) const;
    // The flag file that tells whether the mount's device is removable: the
    // disk's own, also for a partition. "" when the device cannot be placed.
    std::string RemovableFlagFile(const MountEntry& mount) const;
    bool IsRemovable(const MountEntry& mount) const;

    std::string MountPointOf(const std::string& path) const override;
    bool IsOnRemovableDevice(const std::string& path) const override;

private:
    std::string m_mountInfoFile;
    std::string m_sysBlockFolder;
};

// path made absolute, its links resolved as far as it exists, the rest taken
// lexically. "" for an empty path.
std::string ResolvePathForProbe(const std::string& path);

} // namespace lumen
