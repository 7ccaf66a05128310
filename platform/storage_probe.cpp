/*
 * Finds the mount that holds a path and whether the block device under it is removable. MountOf
 * makes the path absolute and resolves its links with ResolvePathForProbe. It then reads the whole
 * mountinfo file on every call, parses it with ParseMountInfo and picks the longest matching mount
 * point with FindMountFor. IsRemovable turns the mount's major:minor number into a device folder
 * under the sys block folder and reads its removable flag, taking the disk's flag for a partition.
 * Between calls only the two file locations given to the constructor are kept.
 */
#include "platform/storage_probe.h"

#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

namespace lumen {

namespace fs = std::filesystem;

namespace {

// The kernel escapes blank, tab, newline and backslash as three octal digits.
std::string DecodeOctalEscapes(const std::string& field) {
    // Bounds are checked first, so a backslash near the end of the field is copied as it is
    // instead of being read past the string.
    const auto isOctal = [&](std::size_t k) {
        return k < field.size() && field[k] >= '0' && field[k] <= '7';
    };
    std::string out;
    out.reserve(field.size());
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && isOctal(i + 1) && isOctal(i + 2) && isOctal(i + 3)) {
            // Example: "\040" gives 0*64 + 4*8 + 0 = 32, the blank character.
            out.push_back(static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 +
                                            (field[i + 3] - '0')));
            // Skips the three digits; the loop's ++i then moves past the last one.
            i += 3;
            continue;
        }
        out.push_back(field[i]);
    }
    return out;
}

// Accepts only decimal "major:minor"; for example "8:17" gives major 8 and minor 17.
bool ParseDevice(const std::string& text, unsigned& major, unsigned& minor) {
    const std::size_t colon = text.find(':');
    // Rejects text with no colon and text whose major or minor part is empty.
    if (colon == std::string::npos || colon == 0 || colon + 1 == text.size())
        return false;
    char* end = nullptr;
    // errno is cleared first so that an overflow reported by strtoul can be told apart from an
    // older error.
    errno = 0;
    const unsigned long a = std::strtoul(text.c_str(), &end, 10);
    // The major number must end exactly at the colon, so "8x:1" fails here.
    if (errno != 0 || end != text.c_str() + colon)
        return false;
    const unsigned long b = std::strtoul(text.c_str() + colon + 1, &end, 10);
    // errno needs no new clearing because the first call left it at 0. The minor number must run
    // to the end of the text, and the UINT_MAX checks matter where unsigned long is wider than
    // unsigned.
    if (errno != 0 || *end != '\0' || a > UINT_MAX || b > UINT_MAX)
        return false;
    major = static_cast<unsigned>(a);
    minor = static_cast<unsigned>(b);
    return true;
}

std::string WithoutTrailingSlash(std::string s) {
    // A lone "/" is kept, so the root mount point stays "/" while "/mnt//" becomes "/mnt".
    while (s.size() > 1 && s.back() == '/')
        s.pop_back();
    return s;
}

bool ReadWholeFile(const std::string& fileName, std::string& out) {
    std::ifstream in(fileName, std::ios::binary);
    if (!in)
        return false;
    // Reads in binary, so the bytes are kept as they are; an empty file succeeds, and only a
    // stream error fails.
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

bool EntryExists(const std::string& path) {
    struct stat st {};
    // lstat looks at the entry itself, so a link whose target is gone still counts as present.
    return ::lstat(path.c_str(), &st) == 0;
}

} // namespace

std::vector<MountEntry> ParseMountInfo(const std::string& text) {
    std::vector<MountEntry> mounts;
    std::istringstream lines(text);
    std::string line;
    // Each line is split on whitespace. Escaped blanks arrive as \040, so no field holds a blank
    // before it is decoded.
    while (std::getline(lines, line)) {
        std::vector<std::string> fields;
        std::istringstream words(line);
        for (std::string w; words >> w;)
            fields.push_back(w);
        // id parent major:minor root mount-point options [optional...] - type source super-options
        std::size_t separator = 6;
        // The number of optional fields before "-" varies, so the separator is searched for from
        // field 6 on; a line without it is skipped.
        while (separator < fields.size() && fields[separator] != "-")
            ++separator;
        if (separator >= fields.size())
            continue;
        MountEntry entry;
        // A line whose device field does not parse is skipped whole.
        if (!ParseDevice(fields[2], entry.major, entry.minor))
            continue;
        entry.mountPoint = WithoutTrailingSlash(DecodeOctalEscapes(fields[4]));
        // Empty and relative mount points are dropped, so FindMountFor only ever compares absolute
        // paths.
        if (entry.mountPoint.empty() || entry.mountPoint[0] != '/')
            continue;
        // fsType and source stay empty when the line ends too soon after the separator.
        if (separator + 1 < fields.size())
            entry.fsType = fields[separator + 1];
        if (separator + 2 < fields.size())
            entry.source = DecodeOctalEscapes(fields[separator + 2]);
        mounts.push_back(std::move(entry));
    }
    return mounts;
}

std::optional<MountEntry> FindMountFor(const std::vector<MountEntry>& mounts, const std::string& path) {
    std::optional<MountEntry> best;
    for (const MountEntry& m : mounts) {
        const std::string& mp = m.mountPoint;
        bool holds = false;
        // The root mount holds every absolute path. Any other mount needs a component boundary:
        // "/mnt/a" holds "/mnt/a" and "/mnt/a/b" but not "/mnt/ab".
        if (mp == "/")
            holds = !path.empty() && path[0] == '/';
        else
            holds =
                path.compare(0, mp.size(), mp) == 0 && (path.size() == mp.size() || path[mp.size()] == '/');
        // ">=": a mount stacked on the same point later hides the earlier one.
        if (holds && (!best || mp.size() >= best->mountPoint.size()))
            best = m;
    }
    // nullopt when no mount holds path, which includes every relative path.
    return best;
}

std::string ResolvePathForProbe(const std::string& path) {
    if (path.empty())
        return {};
    // fs::absolute builds on the current directory; when it fails the result is "".
    std::error_code ec;
    fs::path p = fs::absolute(fs::path(path), ec);
    if (ec)
        return {};
    // lexically_normal drops "." and folds "..", so "/a/./b/../c/" becomes "/a/c".
    p = fs::path(WithoutTrailingSlash(p.lexically_normal().string()));
    // The longest existing head is resolved; the missing tail is kept as written.
    fs::path head = p;
    fs::path tail;
    // Walks up one component at a time until realpath succeeds. Example: for "/mnt/usb/new/file"
    // where only "/mnt/usb" exists, head stops at "/mnt/usb" with tail "new/file", and the result
    // is the resolved head joined with that tail.
    while (!head.empty()) {
        // realpath writes at most PATH_MAX bytes into buffer.
        char buffer[PATH_MAX];
        if (::realpath(head.c_str(), buffer)) {
            fs::path resolved = fs::path(buffer);
            if (!tail.empty())
                resolved /= tail;
            return WithoutTrailingSlash(resolved.lexically_normal().string());
        }
        // Stops at the root instead of going on to its empty parent.
        if (head == head.root_path())
            break;
        // The tail grows from the left: head "/a/b/c" with tail "d" becomes head "/a/b" and tail
        // "c/d".
        tail = tail.empty() ? head.filename() : head.filename() / tail;
        head = head.parent_path();
    }
    // If not even the root resolves, the normalized absolute path is returned as it is.
    return WithoutTrailingSlash(p.string());
}

// Trailing slashes are cut from the folder, so the device path built later has exactly one slash
// before "major:minor".
StorageProbe::StorageProbe(std::string mountInfoFile, std::string sysBlockFolder)
    : m_mountInfoFile(std::move(mountInfoFile)),
      m_sysBlockFolder(WithoutTrailingSlash(std::move(sysBlockFolder))) {}

std::optional<MountEntry> StorageProbe::MountOf(const std::string& path) const {
    const std::string resolved = ResolvePathForProbe(path);
    std::string text;
    // The mount table is read afresh on each call, so mounts made since the last call are seen; an
    // unreadable table gives nullopt.
    if (resolved.empty() || !ReadWholeFile(m_mountInfoFile, text))
        return std::nullopt;
    return FindMountFor(ParseMountInfo(text), resolved);
}

std::string StorageProbe::RemovableFlagFile(const MountEntry& mount) const {
    // Major 0 is the kernel's anonymous devices: tmpfs, network and virtual
    // file systems have no block device behind them.
    if (mount.major == 0)
        return {};
    // The sys block folder names each device by its numbers, for example ".../8:17".
    const std::string device =
        m_sysBlockFolder + "/" + std::to_string(mount.major) + ":" + std::to_string(mount.minor);
    // A device without such an entry cannot be placed, so "" is returned.
    if (!EntryExists(device))
        return {};
    // A partition carries no flag of its own: its disk does. The kernel resolves
    // the device link before "..", so this reaches the disk's folder.
    return EntryExists(device + "/partition") ? device + "/../removable" : device + "/removable";
}

bool StorageProbe::IsRemovable(const MountEntry& mount) const {
    const std::string flagFile = RemovableFlagFile(mount);
    std::string flag;
    // A missing or unreadable flag counts as not removable.
    if (flagFile.empty() || !ReadWholeFile(flagFile, flag))
        return false;
    // Only a first byte of '1' counts as removable.
    return !flag.empty() && flag[0] == '1';
}

std::string StorageProbe::MountPointOf(const std::string& path) const {
    const std::optional<MountEntry> mount = MountOf(path);
    return mount ? mount->mountPoint : std::string();
}

bool StorageProbe::IsOnRemovableDevice(const std::string& path) const {
    const std::optional<MountEntry> mount = MountOf(path);
    return mount && IsRemovable(*mount);
}

} // namespace lumen
