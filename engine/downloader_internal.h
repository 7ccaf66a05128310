#pragma once
// What the source files of the download task (engine/downloader*.cpp) share:
// its status texts, the claims, locks and marks on the files a task works on,
// and the room a running transfer will still take.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "engine/data_texts.h"
#include "engine/downloader.h"

namespace lumen {

// The database module's status texts used here.
constexpr DataTextId kTextPartiallyDownloaded = DataTextId::PartiallyDownloaded;
constexpr DataTextId kTextDownloaded = DataTextId::Downloaded;
constexpr DataTextId kTextDownloadingAt = DataTextId::DownloadingAt;
constexpr DataTextId kTextDownloadCancelled = DataTextId::DownloadCancelled;
constexpr DataTextId kTextAwaitingDownload = DataTextId::AwaitingDownload;
constexpr DataTextId kTextMovingToPlayer = DataTextId::MovingToPlayer;
constexpr DataTextId kTextNotEnoughSpace = DataTextId::NotEnoughSpace;

// The database module's text, in its current language.
std::string Text(DataTextId name);
std::string Decimal(std::int64_t value);

// ---- files claimed by tasks of this process (engine/downloader_files.cpp)

// Takes the name for this process; false when another task has it.
bool ClaimName(const std::string& path);
void UnclaimName(const std::string& path);
// A lock on the whole file for this open file description.
bool LockWholeFile(int fd);

// A partial file carries a digest of the address it is written from (never the
// address itself, which may hold a password). Two episodes whose addresses end
// in the same file name share the partial name, and resuming the other's bytes
// would splice two episodes into one file. It also carries a digest of its
// episode (subscription and item key): a partial of an episode that has since
// been finished from another address is removed, and a finished file keeps the
// episode's mark until its download is recorded, so that the next try finds it
// after a crash instead of fetching it again. A file system without extended
// attributes keeps no marks; its partial files resume by name alone.
constexpr char kSourceAttribute[] = "user.lumenvale.source";
constexpr char kEpisodeAttribute[] = "user.lumenvale.episode";

std::string EpisodeMark(int feedID, const std::string& key);
// The file carries the mark of another address than this one.
bool WrittenFromAnotherAddress(int fd, const std::string& mark);
std::vector<std::string> FilesOfEpisode(const std::string& folder, const std::string& mark, bool partials);
int OpenLocked(const std::string& path);

// ---- room that running transfers will still take (engine/downloader_space.cpp)

// A transfer that passed the free-space check counts here until it ends, by
// the file system of its partial file: the size it expects the file to reach
// (as the transfer knows it: the answer's length, else the announced one) and
// what of it is on disk. The difference is free now but will not be for long;
// a check that ignored it would let transfers that start together each count
// the same free bytes, and together fill the disk.
struct SpaceEntry {
    dev_t device = 0;
    std::atomic<std::int64_t> expected{0};
    std::atomic<std::int64_t> onDisk{0};
    std::int64_t Outstanding() const { return std::max<std::int64_t>(0, expected.load() - onDisk.load()); }
};

// The file a task works on (the partial file, then the finished file): its
// name is taken in this process and the file is locked against other
// processes until the task lets it go.
class TDownloaderDM::PartialClaim {
public:
    PartialClaim(std::string path, int fd, bool created)
        : m_path(std::move(path)), m_fd(fd), m_created(created) {}
    ~PartialClaim() {
        ::close(m_fd);
        UnclaimName(m_path);
    }
    PartialClaim(const PartialClaim&) = delete;
    PartialClaim& operator=(const PartialClaim&) = delete;

    std::int64_t Size() const {
        struct stat st {};
        return ::fstat(m_fd, &st) == 0 ? static_cast<std::int64_t>(st.st_size) : 0;
    }
    const std::string& Path() const { return m_path; }
    // The file was renamed to path: the claim goes with it.
    void Renamed(const std::string& path) {
        UnclaimName(m_path);
        m_path = path;
        ClaimName(m_path);
    }
    // Marks the file as written from the address with this digest, for this episode.
    void Mark(const std::string& source, const std::string& episode) const {
        ::fsetxattr(m_fd, kSourceAttribute, source.data(), source.size(), 0);
        ::fsetxattr(m_fd, kEpisodeAttribute, episode.data(), episode.size(), 0);
    }
    // A finished file whose download is recorded keeps no marks.
    void ClearMarks() const {
        ::fremovexattr(m_fd, kSourceAttribute);
        ::fremovexattr(m_fd, kEpisodeAttribute);
    }
    // This task made the file (nothing was there to resume).
    bool Created() const { return m_created; }

private:
    std::string m_path;
    int m_fd;
    bool m_created;
};

// What this task's transfer will still write, counted against the free space
// of its file system from the free-space check to the end of the transfer.
class TDownloaderDM::SpaceReservation {
public:
    // Counted from here on; the caller holds g_spaceLock.
    SpaceReservation(dev_t device, std::int64_t expected, std::int64_t onDisk);
    ~SpaceReservation();
    SpaceReservation(const SpaceReservation&) = delete;
    SpaceReservation& operator=(const SpaceReservation&) = delete;

    const SpaceEntry* Entry() const { return &m_entry; }
    // The transfer's progress: the whole size it expects and the bytes on disk.
    void Update(std::int64_t expected, std::int64_t onDisk) {
        m_entry.expected = expected;
        m_entry.onDisk = onDisk;
    }

private:
    SpaceEntry m_entry;
};

} // namespace lumen
