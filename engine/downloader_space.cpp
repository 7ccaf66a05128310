// The free space a download needs before its transfer starts: the rest of
// the episode that is not on disk yet and a spare MiB, beside what the other
// running transfers onto the same file system will still write, against the
// disk's free bytes (through a probe tests replace); each transfer's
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

struct SpaceCount {
    std::int64_t freeBytes = -1; // the disk's free bytes, -1 when they cannot be told
    std::int64_t others = 0;     // what the other transfers there still have to write
};

// The free bytes of folder's disk and what the other transfers on the same
// file system (all but self) still have to write. The caller holds g_spaceLock.
SpaceCount CountSpace(const std::string& folder, const SpaceEntry* self) {
    SpaceCount count;
    count.freeBytes = DiskFreeBytes(folder);
    if (count.freeBytes < 0)
        return count;
    const std::optional<dev_t> device = DeviceOf(folder);
    if (!device)
        return count;
    for (const SpaceEntry* entry : g_spaceEntries)
        if (entry != self && entry->device == *device)
            count.others += entry->Outstanding();
    return count;
}

} // namespace

std::int64_t TDownloaderDM::OwnSpaceNeed() const {
    // What the partial file holds is on the disk already: only the rest of
    // the announced length is still to come.
    const std::int64_t onDisk = m_claim ? m_claim->Size() : 0;
    return std::max<std::int64_t>(0, EnclosureLength - onDisk) + kDownloadSpareBytes;
}

bool TDownloaderDM::MeasureSpace(const SpaceEntry* self) {
    const SpaceCount count = CountSpace(ExtractFilePath(PartialFile()), self);
    m_spaceNeeded = OwnSpaceNeed() + count.others;
    m_spaceFree = count.freeBytes;
    return m_spaceFree >= 0 && m_spaceFree >= m_spaceNeeded;
}

std::string TDownloaderDM::SpaceFiguresText() const {
    return FormatSize(2, m_spaceNeeded) + " needed, " +
           (m_spaceFree < 0 ? std::string("free space unknown") : FormatSize(2, m_spaceFree) + " free");
}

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

bool TDownloaderDM::EnoughSpace() {
    std::lock_guard lock(g_spaceLock);
    return MeasureSpace(m_space ? m_space->Entry() : nullptr);
}

bool TDownloaderDM::ReserveSpace() {
    m_space.reset();
    const std::string folder = ExtractFilePath(PartialFile());
    const std::optional<dev_t> device = DeviceOf(folder);
    // The test and the reservation under one lock: of two transfers that
    // start together, the second sees what the first takes.
    std::lock_guard lock(g_spaceLock);
    if (!MeasureSpace(nullptr))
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
