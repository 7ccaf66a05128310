// The free space a download needs before its transfer starts: the disk's
// free bytes (through a probe tests replace) less what the other running
// transfers onto the same file system will still write, each transfer's
// reservation of that room, and the disk's state after a failed write.
#include "engine/downloader.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <optional>
#include <sys/stat.h>
#include <vector>

#include "core/nw_utils.h"
#include "engine/common_helpers.h"
#include "engine/downloader_internal.h"

namespace lumen {

namespace {

std::mutex g_serviceLock;
std::shared_ptr<const DiskFreeProbe> g_diskFreeProbe;

std::int64_t DiskFreeBytes(const std::string& folder) {
    std::shared_ptr<const DiskFreeProbe> probe;
    {
        std::lock_guard lock(g_serviceLock);
        probe = g_diskFreeProbe;
    }
    return probe ? (*probe)(folder) : GetDiskFreeBytes(folder);
}

std::mutex g_spaceLock;
std::vector<const SpaceEntry*> g_spaceEntries; // under g_spaceLock

std::optional<dev_t> DeviceOf(const std::string& folder) {
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0)
        return std::nullopt;
    return st.st_dev;
}

// The free bytes of folder's disk less what the other transfers on the same
// file system (all but self) still have to write; -1 when the free space
// cannot be told. The caller holds g_spaceLock.
std::int64_t SpaceLeft(const std::string& folder, const SpaceEntry* self) {
    std::int64_t left = DiskFreeBytes(folder);
    if (left < 0)
        return -1;
    const std::optional<dev_t> device = DeviceOf(folder);
    if (!device)
        return left;
    for (const SpaceEntry* entry : g_spaceEntries)
        if (entry != self && entry->device == *device)
            left -= entry->Outstanding();
    return left;
}

} // namespace

TDownloaderDM::SpaceReservation::SpaceReservation(dev_t device, std::int64_t expected, std::int64_t onDisk) {
    m_entry.device = device;
    m_entry.expected = expected;
    m_entry.onDisk = onDisk;
    g_spaceEntries.push_back(&m_entry);
}

TDownloaderDM::SpaceReservation::~SpaceReservation() {
    std::lock_guard lock(g_spaceLock);
    g_spaceEntries.erase(std::remove(g_spaceEntries.begin(), g_spaceEntries.end(), &m_entry),
                         g_spaceEntries.end());
}

bool TDownloaderDM::EnoughSpace() const {
    std::lock_guard lock(g_spaceLock);
    const std::int64_t left = SpaceLeft(ExtractFilePath(PartialFile()), m_space ? m_space->Entry() : nullptr);
    return left >= 0 && left >= EnclosureLength + kDownloadSpareBytes;
}

bool TDownloaderDM::ReserveSpace() {
    m_space.reset();
    const std::string folder = ExtractFilePath(PartialFile());
    const std::optional<dev_t> device = DeviceOf(folder);
    // The test and the reservation under one lock: of two transfers that
    // start together, the second sees what the first takes.
    std::lock_guard lock(g_spaceLock);
    const std::int64_t left = SpaceLeft(folder, nullptr);
    if (left < 0 || left < EnclosureLength + kDownloadSpareBytes)
        return false;
    if (device)
        m_space = std::make_unique<SpaceReservation>(*device, EnclosureLength, m_claim ? m_claim->Size() : 0);
    return true;
}

std::string TDownloaderDM::DiskStateText() const {
    const std::string partial = m_claim ? m_claim->Path() : PartialFile();
    const std::int64_t onDisk = m_claim ? m_claim->Size() : std::max<std::int64_t>(0, GetFileSizeOf(partial));
    std::string text = FormatSize(2, onDisk) + " on disk";
    if (const std::int64_t freeBytes = DiskFreeBytes(ExtractFilePath(partial)); freeBytes >= 0)
        text += ", " + FormatSize(2, freeBytes) + " free";
    return text;
}

void SetDiskFreeProbe(DiskFreeProbe probe) {
    auto p = probe ? std::make_shared<const DiskFreeProbe>(std::move(probe)) : nullptr;
    std::lock_guard lock(g_serviceLock);
    g_diskFreeProbe = std::move(p);
}

} // namespace lumen
