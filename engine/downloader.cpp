#include "engine/downloader.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <set>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "core/clock.h"
#include "core/log_sink.h"
#include "core/nw_utils.h"
#include "engine/common_helpers.h"
#include "engine/data.h"
#include "engine/failed_download.h"
#include "engine/finished_file_road.h"
#include "engine/mover_api.h"
#include "engine/mp3_tag_repair.h"
#include "engine/queues.h"
#include "engine/rss.h"
#include "engine/rss_watcher.h"
#include "engine/settings_dm.h"
#include "engine/stat_counters.h"
#include "engine/torrent/torrent_file.h"
#include "engine/torrent_scanner.h"
#include "platform/crash_point.h"
#include "platform/file_replace.h"
#include "platform/process_launcher.h"

namespace lumen {

namespace {

// The database module's status texts used here.
constexpr DataTextId kTextPartiallyDownloaded = DataTextId::PartiallyDownloaded;
constexpr DataTextId kTextDownloaded = DataTextId::Downloaded;
constexpr DataTextId kTextDownloadingAt = DataTextId::DownloadingAt;
constexpr DataTextId kTextDownloadCancelled = DataTextId::DownloadCancelled;
constexpr DataTextId kTextAwaitingDownload = DataTextId::AwaitingDownload;
constexpr DataTextId kTextMovingToPlayer = DataTextId::MovingToPlayer;
constexpr DataTextId kTextNotEnoughSpace = DataTextId::NotEnoughSpace;

// Rate samples are taken at most this often.
constexpr std::uint32_t kSampleIntervalMs = 500;

std::string Text(DataTextId name) {
    return Data().Texts[name];
}

std::string Decimal(std::int64_t value) {
    return std::to_string(value);
}

std::string LowerExt(const std::string& fileName) {
    std::string ext = ExtractFileExt(fileName);
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return ext;
}

// ---- injectable services

std::mutex g_serviceLock;
std::shared_ptr<const DiskFreeProbe> g_diskFreeProbe;
std::shared_ptr<FileLauncher> g_torrentLauncher;

std::int64_t DiskFreeBytes(const std::string& folder) {
    std::shared_ptr<const DiskFreeProbe> probe;
    {
        std::lock_guard lock(g_serviceLock);
        probe = g_diskFreeProbe;
    }
    return probe ? (*probe)(folder) : GetDiskFreeBytes(folder);
}

// ---- room that running transfers will still take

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

// ---- files claimed by tasks of this process: partial files being written,
// finished files being completed

std::mutex g_claimLock;
std::set<std::string> g_claimedFiles;

std::string ClaimKey(const std::string& path) {
    return std::filesystem::path(path).lexically_normal().string();
}

bool ClaimName(const std::string& path) {
    std::lock_guard lock(g_claimLock);
    return g_claimedFiles.insert(ClaimKey(path)).second;
}

void UnclaimName(const std::string& path) {
    std::lock_guard lock(g_claimLock);
    g_claimedFiles.erase(ClaimKey(path));
}

// A write lock on the whole file that belongs to this open file description:
// another process (or another open of this one) cannot take it meanwhile, and
// closing other descriptors of the file does not drop it.
bool LockWholeFile(int fd) {
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = 0;
    fl.l_len = 0;
    return ::fcntl(fd, F_OFD_SETLK, &fl) == 0;
}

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
constexpr char kPartialExt[] = ".dl";

std::string EpisodeMark(int feedID, const std::string& key) {
    return MD5Hex(std::to_string(feedID) + "\n" + key);
}

// The mark of an open file, or nullopt when it has none (or one that is not ours).
std::optional<std::string> ReadMark(int fd, const char* attribute) {
    char value[64];
    const ssize_t n = ::fgetxattr(fd, attribute, value, sizeof value);
    if (n < 0)
        return errno == ERANGE ? std::optional<std::string>(std::string()) : std::nullopt;
    return std::string(value, static_cast<std::size_t>(n));
}

bool WrittenFromAnotherAddress(int fd, const std::string& mark) {
    const std::optional<std::string> source = ReadMark(fd, kSourceAttribute);
    return source && *source != mark;
}

bool IsPartialName(const std::string& name) {
    return name.size() > 3 && name.compare(name.size() - 3, 3, kPartialExt) == 0;
}

// The regular files of folder that carry this episode mark, partial files or
// finished ones as asked. Hidden temporary files never count.
std::vector<std::string> FilesOfEpisode(const std::string& folder, const std::string& mark, bool partials) {
    std::vector<std::string> files;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        const std::string name = entry.path().filename().string();
        if (IsPartialName(name) != partials || IsTempFileName(name))
            continue;
        std::error_code typeError;
        if (!entry.is_regular_file(typeError) || entry.is_symlink(typeError))
            continue;
        char value[64];
        const ssize_t n = ::lgetxattr(entry.path().c_str(), kEpisodeAttribute, value, sizeof value);
        if (n > 0 && std::string(value, static_cast<std::size_t>(n)) == mark)
            files.push_back(entry.path().string());
    }
    return files;
}

// Opens and locks a file of the download folder for this task; -1 when it is
// gone or another program holds it.
int OpenLocked(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return -1;
    if (!LockWholeFile(fd)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

bool IsDownloadCompleting(const std::string& fileName) {
    std::lock_guard lock(g_claimLock);
    return g_claimedFiles.count(ClaimKey(fileName)) > 0;
}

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
    SpaceReservation(dev_t device, std::int64_t expected, std::int64_t onDisk) {
        m_entry.device = device;
        m_entry.expected = expected;
        m_entry.onDisk = onDisk;
        g_spaceEntries.push_back(&m_entry);
    }
    ~SpaceReservation() {
        std::lock_guard lock(g_spaceLock);
        g_spaceEntries.erase(std::remove(g_spaceEntries.begin(), g_spaceEntries.end(), &m_entry),
                             g_spaceEntries.end());
    }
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

// ---- TDownloaderDM

TDownloaderDM::TDownloaderDM() {
    DL.InMainThread = false;
    DL.DeleteFailedDownloads = false;
    DL.UserAgent = GetProductTitle();
    DL.OnProgress = [this](void* sender, std::int64_t total, std::int64_t received, const std::string& file) {
        DLProgress(sender, total, received, file);
    };
    DL.OnRedirect = [this](void* sender, const std::string& newURL) { DLRedirect(sender, newURL); };
    m_statusText = Text(kTextAwaitingDownload);
}

TDownloaderDM::~TDownloaderDM() = default;

std::string TDownloaderDM::TargetFile() const {
    std::lock_guard lock(m_textLock);
    return m_targetFile;
}

void TDownloaderDM::SetTargetFile(const std::string& fileName) {
    std::lock_guard lock(m_textLock);
    m_targetFile = fileName;
}

std::string TDownloaderDM::PartialFile() const {
    std::lock_guard lock(m_textLock);
    return m_partialFile;
}

std::string TDownloaderDM::StatusText() const {
    std::lock_guard lock(m_textLock);
    return m_statusText;
}

std::string TDownloaderDM::DetailText() const {
    std::lock_guard lock(m_textLock);
    return m_detailText;
}

void TDownloaderDM::SetTexts(const std::string& status, const std::string& detail) {
    std::lock_guard lock(m_textLock);
    m_statusText = status;
    m_detailText = detail;
}

void TDownloaderDM::GetTexts(std::string& status, std::string& detail) const {
    std::lock_guard lock(m_textLock);
    status = m_statusText;
    detail = m_detailText;
}

std::string TDownloaderDM::RedirectURL() const {
    std::lock_guard lock(m_textLock);
    return m_redirectURL;
}

void TDownloaderDM::DLProgress(void*, std::int64_t bytesTotal, std::int64_t bytesReceived,
                               const std::string&) {
    // A cancel or stop that came just before the transfer started is repeated
    // here: the transfer component forgets cancels made before it begins.
    if (Aborted || m_stopped)
        DL.Cancel();
    UpdateProgress(bytesTotal, bytesReceived);
}

void TDownloaderDM::DLRedirect(void*, const std::string& newURL) {
    std::lock_guard lock(m_textLock);
    m_redirectURL = newURL;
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

void TDownloaderDM::Abort() {
    Aborted = true;
    DL.Cancel();
}

void TDownloaderDM::Stop() {
    m_stopped = true;
    DL.Cancel();
}

TDownloaderDM::Start TDownloaderDM::ChoosePartialFile() {
    const std::string mark = MD5Hex(URL);
    std::string partial = TargetFile() + ".dl";
    for (int attempt = 0; attempt < kMaxPartialFileNames; ++attempt, partial += ".dl") {
        {
            std::lock_guard lock(m_textLock);
            m_partialFile = partial;
        }
        // Another task of this process writes it.
        if (!ClaimName(partial))
            continue;
        const bool existed = FileExists(partial);
        if (!existed && !ReserveSpace()) {
            UnclaimName(partial);
            return Start::NoSpace;
        }
        bool created = false;
        int fd = ::open(partial.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0)
            created = true;
        else if (errno == EEXIST)
            fd = ::open(partial.c_str(), O_RDWR | O_CLOEXEC);
        if (fd < 0) {
            m_space.reset();
            UnclaimName(partial);
            continue;
        }
        if (!LockWholeFile(fd)) {
            // Written by another program right now.
            ::close(fd);
            m_space.reset();
            UnclaimName(partial);
            continue;
        }
        if (!created && WrittenFromAnotherAddress(fd, mark)) {
            // Left for the retry of its own episode.
            ::close(fd);
            m_space.reset();
            UnclaimName(partial);
            continue;
        }
        if (created && existed && !ReserveSpace()) {
            // The old file went away meanwhile: no new one without the space.
            ::unlink(partial.c_str());
            ::close(fd);
            UnclaimName(partial);
            return Start::NoSpace;
        }
        m_claim = std::make_unique<PartialClaim>(partial, fd, created);
        if (!created) {
            if (!ReserveSpace())
                return Start::NoSpace;
            LogValues({"Resume " + RedactUrl(URL) + " from " + Decimal(m_claim->Size())});
        }
        m_claim->Mark(mark, EpisodeMark(FeedID, Key));
        return Start::Transfer;
    }
    return Start::NoName;
}

void TDownloaderDM::Transfer() {
    LastSampleBytes = 0;
    DL.URL = ReplaceAll(URL, " ", "%20");
    DL.DestFileName = PartialFile();
    DL.DefaultFileSize = EnclosureLength;
    bool ok = false;
    if (!Aborted && !m_stopped) {
        try {
            ok = DL.Download();
        } catch (...) {
            ok = false;
        }
    }
    Success = ok;
}

bool TDownloaderDM::TakeFinishedFile() {
    const std::string folder = ExtractFilePath(TargetFile());
    for (const std::string& file : FilesOfEpisode(folder, EpisodeMark(FeedID, Key), false)) {
        if (!ClaimName(file))
            continue; // another task of ours completes it
        const int fd = OpenLocked(file);
        if (fd < 0) {
            UnclaimName(file);
            continue;
        }
        m_claim = std::make_unique<PartialClaim>(file, fd, false);
        if (Data().HasDownload(FeedID, Key)) {
            // Recorded before the crash came: only the marks were left.
            m_claim->ClearMarks();
            m_claim.reset();
            continue;
        }
        {
            std::lock_guard lock(m_textLock);
            m_partialFile = file;
            m_targetFile = file;
        }
        LogValues({"Completing " + file + ", finished before the program ended"});
        return true;
    }
    return false;
}

void TDownloaderDM::PerformDownload() {
    Success = false;
    m_noSpace = false;
    m_startError.clear();
    m_finishedBefore = false;
    // A crash after the transfer but before its record left the finished file:
    // it is completed now instead of fetched again.
    bool finishedBefore = false;
    try {
        finishedBefore = !Aborted && !m_stopped && TakeFinishedFile();
    } catch (const std::exception& e) {
        // Without the database the file cannot be completed now; a transfer can.
        m_claim.reset();
        LogValues({"DL - " + RedactUrl(URL) + ": " + e.what()});
    }
    if (finishedBefore) {
        m_finishedBefore = true;
        Success = true;
        FinishDownload();
        return;
    }
    Start start = Start::Transfer;
    if (!Aborted)
        start = ChoosePartialFile();
    switch (start) {
    case Start::Transfer:
        if (!Aborted)
            Transfer();
        // What it wrote is on disk now, and the free space says so.
        m_space.reset();
        break;
    case Start::NoSpace:
        m_noSpace = true;
        SetTexts(Text(kTextNotEnoughSpace), {});
        Success = false;
        break;
    case Start::NoName:
        m_startError = "No free partial file name for " + TargetFile();
        Success = false;
        break;
    }
    FinishDownload();
}

void TDownloaderDM::ReleasePartial(bool deleteIt) {
    if (!m_claim)
        return;
    // Deleted while still locked, so no other task can have taken it up.
    if (deleteIt)
        ::unlink(m_claim->Path().c_str());
    m_claim.reset();
}

void TDownloaderDM::FinishDownload() {
    try {
        if (Aborted)
            FinishCancelled();
        else if (!Success)
            FinishFailed({}, m_noSpace);
        else
            FinishSucceeded();
    } catch (const std::exception& e) {
        ReleasePartial(false);
        LogValues({"DL - " + RedactUrl(URL) + ": " + e.what()});
        Completed = true;
    } catch (...) {
        ReleasePartial(false);
        LogValues({"DL - " + RedactUrl(URL) + ": unknown error"});
        Completed = true;
    }
}

void TDownloaderDM::FinishCancelled() {
    SetTexts(Text(kTextDownloadCancelled), {});
    ReleasePartial(true);
    if (!OfferAgain) {
        DataLock lock(Data());
        // Cancelled for good: an episode chosen at subscription is no longer.
        if (!Discarded)
            Data().RecordCancelled(FeedID, Key);
    }
    Completed = true;
}

void TDownloaderDM::FinishFailed(const std::string& reason, bool keepStatus) {
    std::string failure = reason;
    if (failure.empty())
        failure = m_startError;
    // The partial file took no more (a full disk): the transfer's error says why.
    const bool writeFailed = failure.empty() && !m_noSpace && DL.WriteError.load() != 0;
    if (failure.empty() && !m_noSpace)
        failure = DL.ErrorText();
    if (failure.empty())
        failure = Text(kTextPartiallyDownloaded);
    // After a failed write the bytes at the last rate sample say nothing;
    // what is on disk and the room left there do.
    const std::string tail =
        writeFailed ? failure + ", " + DiskStateText() : failure + " " + Decimal(LastSampleBytes.load());
    // A refusal for lack of space keeps its own text on show and is logged as a
    // failed transfer of nothing ("Partially downloaded 0"); everything else
    // shows the reason and the byte count, or what is on disk.
    SetTexts(keepStatus ? StatusText() : tail, {});
    LogValues({RedactUrl(URL) + ": " + tail});
    // A partial file this task made and never wrote to holds nothing to resume.
    const bool empty = m_claim && m_claim->Created() && m_claim->Size() == 0;
    ReleasePartial(empty);
    FailedDownloadsQueue().AddLocked(std::make_unique<TFailedDownload>(m_request, AppClock().TickCount()));
    Completed = true;
}

std::string TDownloaderDM::DiskStateText() const {
    const std::string partial = m_claim ? m_claim->Path() : PartialFile();
    const std::int64_t onDisk = m_claim ? m_claim->Size() : std::max<std::int64_t>(0, GetFileSizeOf(partial));
    std::string text = FormatSize(2, onDisk) + " on disk";
    if (const std::int64_t freeBytes = DiskFreeBytes(ExtractFilePath(partial)); freeBytes >= 0)
        text += ", " + FormatSize(2, freeBytes) + " free";
    return text;
}

bool TDownloaderDM::SettleFileName(std::string& error) {
    std::string target = TargetFile();
    const std::string redirect = RedirectURL();
    if (!redirect.empty())
        target = RedirectTargetFile(target, redirect);
    const std::string name = ExtractFileName(target);
    const std::string ext = ExtractFileExt(name);
    const std::string base = name.substr(0, name.size() - ext.size());
    const std::string partial = PartialFile();
    // Never replaces a file: an existing name gets "(1)" appended, also when it
    // appears between the test and the rename.
    const std::string used = RenameToUniqueName(partial, ExtractFilePath(target), base, ext);
    if (used.empty()) {
        error = "Cannot rename " + partial + " to " + target + ": " + std::strerror(errno);
        return false;
    }
    // The finished file stays claimed (the mover leaves it alone) and keeps its
    // marks until its download is recorded.
    if (m_claim)
        m_claim->Renamed(used);
    SetTargetFile(used);
    return true;
}

std::int64_t TDownloaderDM::RecordDownload(const std::string& pendingMove) {
    // One empty key would mark every address without an extension as seen.
    const std::string nameKey =
        SettingsDM().AddFilenamesToHistorySetting.AsBoolean() ? FileNameKey(URL) : std::string();
    DataLock lock(Data());
    if (Discarded)
        throw TNWException("the subscription was deleted");
    return Data().RecordDownload(FeedID, Key, nameKey, ItemTitle, AppClock().Now(), URL, PubDate,
                                 pendingMove);
}

void TDownloaderDM::RemoveLeftPartials() {
    const std::string folder = ExtractFilePath(TargetFile());
    for (const std::string& partial : FilesOfEpisode(folder, EpisodeMark(FeedID, Key), true)) {
        // Never one that a task is writing now, here or in another program.
        if (!ClaimName(partial))
            continue;
        const int fd = OpenLocked(partial);
        if (fd >= 0) {
            ::unlink(partial.c_str());
            ::close(fd);
        }
        UnclaimName(partial);
    }
    // A retry waiting for another address of this episode would fetch it twice.
    TFailedDownloadsQueue::Guard guard(FailedDownloadsQueue());
    auto& waiting = guard.Items();
    waiting.erase(std::remove_if(waiting.begin(), waiting.end(),
                                 [this](const std::unique_ptr<TFailedDownload>& f) {
                                     return f->Request.FeedID == FeedID && f->Request.Key == Key;
                                 }),
                  waiting.end());
}

void TDownloaderDM::FinishSucceeded() {
    if (!m_finishedBefore) {
        std::string error;
        if (!SettleFileName(error)) {
            // Nothing is recorded for a file that is not in place; the partial file
            // stays for the retry.
            FinishFailed(error, false);
            return;
        }
        CrashPoint("download-renamed");
    }
    SetTexts(Text(kTextDownloaded), {});

    TSettingsDM& settings = SettingsDM();
    const std::string target = TargetFile();
    const std::string ext = LowerExt(target);
    const bool toTorrentClient = ext == ".torrent" && settings.TorrentsActiveSetting.AsBoolean();
    const bool toPlayer = !toTorrentClient && settings.MoverDoMoveSetting.AsBoolean();

    // The record and the pending move to the player in one transaction: after
    // a crash either the next check completes the marked file, or the episode
    // is in the history and the mover thread takes the file.
    std::int64_t pendingMove = 0;
    bool recorded = false;
    try {
        pendingMove = RecordDownload(toPlayer ? target : std::string());
        recorded = true;
    } catch (const std::exception& e) {
        // The file is in place: it is still handed on, and its marks let the
        // next check record it.
        LogValues({"DL - Database: " + RedactUrl(URL) + ": " + e.what()});
    }
    if (recorded) {
        CrashPoint("download-recorded");
        if (m_claim)
            m_claim->ClearMarks();
        RemoveLeftPartials();
    }
    const std::int64_t size = GetFileSizeOf(target);

    if (ext == ".mp3" && settings.MassageMP3sSetting.AsBoolean()) {
        try {
            FixID3Options options;
            options.changeGenre = settings.ChangeGenreSetting.AsBoolean();
            options.changeGenreTo = settings.ChangeGenreToSetting.AsString();
            FixID3Tags(target, FeedTitle, ItemTitle, options);
        } catch (...) {
            // A file whose tags cannot be repaired is still a good download.
        }
    }

    if (toTorrentClient) {
        // Only metainfo that could be read goes to the client; its files are
        // picked up when the client has finished them.
        if (RecordTorrent(target)) {
            std::string launchError;
            if (!TorrentLauncher()->OpenFile(target, launchError))
                LogValues({"DL - Torrent: " + launchError});
        } else {
            LogValues({"DL - Torrent: " + target + " holds no torrent metainfo"});
        }
        ReleasePartial(false);
        return;
    }

    Stats().AddDownload(FeedID, std::max(EnclosureLength, size));
    HandOff(target, toPlayer, pendingMove);
    ReleasePartial(false);
    Completed = true;
}

void TDownloaderDM::HandOff(const std::string& fileName, bool toPlayer, std::int64_t pendingMove) {
    if (!toPlayer) {
        HandOnFinishedFile(Data(), FeedTitle, fileName);
        return;
    }
    // The road to the player shows the move in the Downloads list while it runs.
    bool moved = false;
    std::shared_ptr<IMover> mover = GetMover();
    if (mover && !mover->IsBusy()) {
        MovingToPlayer = true;
        SetTexts(Text(kTextMovingToPlayer), {});
        try {
            std::string newPath;
            moved = mover->MoveToPlayer(fileName, newPath, false);
            if (moved)
                NewFilesQueue().AddLocked(MakeHandOffEntry(FeedTitle, newPath));
            SetTexts(Text(kTextDownloaded), {});
        } catch (const std::exception& e) {
            SetTexts(Text(kTextDownloaded), {});
            LogValues({std::string("DL - Move: ") + e.what()});
        }
        MovingToPlayer = false;
    }
    if (moved) {
        if (pendingMove != 0)
            Data().DeletePendingMove(pendingMove);
        return;
    }
    // Busy, refused or failed: the mover thread takes it later. Meanwhile it
    // lies in the download folder and is listed there, as at the next start
    // (the claim on the file keeps the mover away until this task ends, so
    // the mover's entry for it always comes later).
    NewFilesQueue().AddLocked(MakeHandOffEntry(FeedTitle, fileName));
    if (pendingMove == 0)
        Data().AddPendingMove(fileName);
}

bool TDownloaderDM::RecordTorrent(const std::string& fileName) {
    TMemoryStream stream;
    stream.LoadFromFile(fileName);
    TTorrentFile torrent;
    if (!torrent.Load(stream) || torrent.Files.empty())
        return false;
    for (const TTorrentSubFile& file : torrent.Files)
        Data().AddTorrentDownload(FeedID, file.Name, file.Length);
    return true;
}

void TDownloaderDM::UpdateProgress(std::int64_t total, std::int64_t received) {
    const std::uint32_t now = AppClock().TickCount();
    if (!m_sampling.exchange(true)) {
        StartTick = now;
        LastSampleTick = now;
    }
    if (Completed)
        return;
    BytesReceived = received;
    if (m_space)
        m_space->Update(total, received);
    const std::uint32_t sinceSample = now - LastSampleTick.load();
    if (sinceSample < kSampleIntervalMs)
        return;

    const double seconds = sinceSample / 1000.0;
    auto rate = static_cast<std::int64_t>(
        std::nearbyint(static_cast<double>(received - LastSampleBytes.load()) / seconds));
    if (rate <= 0)
        rate = 1;
    LastSampleBytes = received;
    LastSampleTick = now;
    Speeds.Add(now, rate);
    const std::int64_t central = Speeds.Central();

    const std::int64_t left = std::max<std::int64_t>(0, total - received);
    const double remaining = central > 0 ? static_cast<double>(left) / static_cast<double>(central) : 0.0;
    std::uint32_t elapsedMs = now - StartTick.load();
    if (elapsedMs == 0)
        elapsedMs = 1;
    const double elapsed = elapsedMs / 1000.0;

    int percent = 0;
    if (total != 0) {
        const double p = std::nearbyint(static_cast<double>(received) * 100.0 / static_cast<double>(total));
        percent = static_cast<int>(std::clamp(p, 0.0, 100.0));
    }
    Percent = percent;

    if (!Completed)
        SetTexts(Text(kTextDownloadingAt) + " " + FormatSize(2, central) + "/s",
                 FormatSize(2, received) + " " + FormatDuration(elapsed) + "/" + FormatDuration(remaining));
}

std::int64_t TDownloaderDM::CurrentSpeed() {
    const std::uint32_t now = AppClock().TickCount();
    const std::int64_t bytes = BytesReceived.load();
    // The first call only sets the starting point: counting every byte so far
    // as received in the last millisecond would show an absurd rate.
    if (!m_speedStarted) {
        m_speedStarted = true;
        m_lastSpeedTick = now;
        m_lastSpeedBytes = bytes;
        return 0;
    }
    std::uint32_t span = now - m_lastSpeedTick;
    if (span == 0)
        span = 1;
    const auto result = static_cast<std::int64_t>(
        std::nearbyint(static_cast<double>(bytes - m_lastSpeedBytes) / (span / 1000.0)));
    m_lastSpeedBytes = bytes;
    m_lastSpeedTick = now;
    return result;
}

// ---- TDownloader

TDownloader::TDownloader() : DM(std::make_unique<TDownloaderDM>()) {}

TDownloader::~TDownloader() {
    Running = false;
    Done = true;
}

void TDownloader::Setup(const TDownloadRequest& request) {
    EnclosureLength = request.EnclosureLength;
    FeedID = request.FeedID;
    PubDate = request.PubDate;
    ItemTitle = request.ItemTitle;
    FeedTitle = request.FeedTitle;
    URL = request.URL;
    TargetFile = request.TargetFile;
    Key = request.Key;

    DM->FeedID = FeedID;
    DM->URL = URL;
    DM->Key = Key;
    DM->ItemTitle = ItemTitle;
    DM->FeedTitle = FeedTitle;
    DM->PubDate = PubDate;
    DM->EnclosureLength = EnclosureLength;
    DM->SetTargetFile(TargetFile);
    DM->m_request = request;
}

void TDownloader::RunDownload() {
    {
        std::lock_guard lock(m_stateLock);
        if (Done)
            return;
        Running = true;
    }
    try {
        DM->PerformDownload();
    } catch (const std::exception& e) {
        LogValues({"DL - " + RedactUrl(URL) + ": " + e.what()});
    } catch (...) {
        LogValues({"DL - " + RedactUrl(URL) + ": unknown error"});
    }
    std::lock_guard lock(m_stateLock);
    Running = false;
    Done = true;
}

DownloadState TDownloader::ReadState() const {
    DownloadState state;
    state.itemTitle = ItemTitle;
    state.feedTitle = FeedTitle;
    state.url = URL;
    state.key = Key;
    state.feedID = FeedID;
    DM->GetTexts(state.status, state.detail);
    state.percent = DM->Percent;
    state.bytesReceived = DM->BytesReceived;
    state.size = EnclosureLength;
    state.running = Running;
    state.done = Done;
    state.success = DM->Success;
    state.completed = DM->Completed;
    state.cancelRequested = CancelRequested;
    state.movingToPlayer = DM->MovingToPlayer;
    return state;
}

void TDownloader::Discard() {
    DM->Discarded = true;
    Cancel();
}

void TDownloader::Stop() {
    std::lock_guard lock(m_stateLock);
    if (Running)
        DM->Stop();
    else
        Done = true;
}

void TDownloader::Cancel(bool offerAgain) {
    std::lock_guard lock(m_stateLock);
    // Before the abort: the run reads it when it ends.
    if (offerAgain)
        DM->OfferAgain = true;
    CancelRequested = true;
    if (Running)
        DM->Abort();
    else
        Done = true;
}

// ---- creation

std::shared_ptr<TDownloader> NewDownload(const std::string& URL, const std::string& TargetFile,
                                         const std::string& Key, DateTime PubDate, int FeedID,
                                         const std::string& FeedTitle, const std::string& ItemTitle,
                                         std::int64_t EnclosureLength) {
    auto task = std::make_shared<TDownloader>();
    task->Setup(
        TDownloadRequest{URL, TargetFile, Key, PubDate, FeedID, FeedTitle, ItemTitle, EnclosureLength});
    // The work item holds the task, so it outlives a removal from its watcher.
    // A shutdown of the pool stops a running transfer; its partial file stays.
    if (!Data().DownloaderPool().SubmitStoppable([task] { task->RunDownload(); }, [task] { task->Stop(); }))
        task->Done = true;
    return task;
}

void InstallDownloadFactory() {
    SetNewDownloadFactory([](const TDownloadRequest& r) -> std::shared_ptr<IDownload> {
        return NewDownload(r.URL, r.TargetFile, r.Key, r.PubDate, r.FeedID, r.FeedTitle, r.ItemTitle,
                           r.EnclosureLength);
    });
}

std::shared_ptr<TDownloader> AsDownloader(const std::shared_ptr<IDownload>& download) {
    return std::dynamic_pointer_cast<TDownloader>(download);
}

std::string RedirectTargetFile(const std::string& targetFile, const std::string& redirectURL) {
    if (redirectURL.empty())
        return targetFile;
    const std::string name = FileNameFromURL(redirectURL);
    // The safe-name helper's stand-in for an empty, "." or ".." name is no name.
    if (name.empty() || name == SanitizeFileName({}))
        return targetFile;
    const std::string ext = ExtractFileExt(name);
    const bool otherExt = ext != ExtractFileExt(ExtractFileName(targetFile));
    // Digits of the extension ("mp3", "mp4") say nothing about the episode.
    const std::string base = name.substr(0, name.size() - ext.size());
    const bool hasDigit = base.find_first_of("0123456789") != std::string::npos;
    if (!otherExt && !hasDigit)
        return targetFile;
    const std::string folder = ExtractFilePath(targetFile);
    const std::string candidate = folder + name;
    if (folder.empty() || !IsPathBelow(folder, candidate))
        return targetFile;
    return candidate;
}

void SetDiskFreeProbe(DiskFreeProbe probe) {
    auto p = probe ? std::make_shared<const DiskFreeProbe>(std::move(probe)) : nullptr;
    std::lock_guard lock(g_serviceLock);
    g_diskFreeProbe = std::move(p);
}

void SetTorrentLauncher(std::shared_ptr<FileLauncher> launcher) {
    std::lock_guard lock(g_serviceLock);
    g_torrentLauncher = std::move(launcher);
}

std::shared_ptr<FileLauncher> TorrentLauncher() {
    std::lock_guard lock(g_serviceLock);
    if (!g_torrentLauncher)
        g_torrentLauncher = std::make_shared<CommandFileLauncher>();
    return g_torrentLauncher;
}

} // namespace lumen
