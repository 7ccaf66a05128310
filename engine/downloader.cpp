#include "engine/downloader.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <filesystem>
#include <set>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <utility>

#include "core/clock.h"
#include "core/log_sink.h"
#include "core/nw_utils.h"
#include "engine/common_helpers.h"
#include "engine/data.h"
#include "engine/mover_api.h"
#include "engine/mp3_tag_repair.h"
#include "engine/queues.h"
#include "engine/rss.h"
#include "engine/rss_watcher.h"
#include "engine/settings_dm.h"
#include "engine/stat_counters.h"
#include "engine/torrent/torrent_file.h"
#include "engine/torrent_scanner.h"
#include "platform/process_launcher.h"

namespace lumen {

namespace {

// Indexes of the database module's status texts.
constexpr int kTextPartiallyDownloaded = 1;
constexpr int kTextDownloaded = 2;
constexpr int kTextDownloadingAt = 3;
constexpr int kTextDownloadCancelled = 12;
constexpr int kTextAwaitingDownload = 20;
constexpr int kTextMovingToPlayer = 23;
constexpr int kTextNotEnoughSpace = 25;

// Rate samples are taken at most this often.
constexpr std::uint32_t kSampleIntervalMs = 500;

std::string Text(int index) {
    return Data().Texts[index];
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

// ---- partial files claimed by tasks of this process

std::mutex g_claimLock;
std::set<std::string> g_claimedPartials;

std::string ClaimKey(const std::string& path) {
    return std::filesystem::path(path).lexically_normal().string();
}

bool ClaimName(const std::string& path) {
    std::lock_guard lock(g_claimLock);
    return g_claimedPartials.insert(ClaimKey(path)).second;
}

void UnclaimName(const std::string& path) {
    std::lock_guard lock(g_claimLock);
    g_claimedPartials.erase(ClaimKey(path));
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
// would splice two episodes into one file. A file system without extended
// attributes keeps no mark; its partial files resume by name alone.
constexpr char kSourceAttribute[] = "user.lumenvale.source";

bool WrittenFromAnotherAddress(int fd, const std::string& mark) {
    char value[64];
    const ssize_t n = ::fgetxattr(fd, kSourceAttribute, value, sizeof value);
    if (n < 0)
        return errno == ERANGE; // a mark, and too long to be ours
    return std::string(value, static_cast<std::size_t>(n)) != mark;
}

} // namespace

// The partial file a task writes: its name is taken in this process and the
// file is locked against other processes until the task lets it go.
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
    // Marks the file as written from the address with this digest.
    void MarkSource(const std::string& mark) const {
        ::fsetxattr(m_fd, kSourceAttribute, mark.data(), mark.size(), 0);
    }
    // The finished file keeps no mark.
    void ClearSource() const { ::fremovexattr(m_fd, kSourceAttribute); }
    // This task made the file (nothing was there to resume).
    bool Created() const { return m_created; }

private:
    std::string m_path;
    int m_fd;
    bool m_created;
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
    const std::int64_t freeBytes = DiskFreeBytes(ExtractFilePath(PartialFile()));
    return freeBytes >= EnclosureLength + kDownloadSpareBytes;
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
        if (!existed && !EnoughSpace()) {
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
            UnclaimName(partial);
            continue;
        }
        if (!LockWholeFile(fd)) {
            // Written by another program right now.
            ::close(fd);
            UnclaimName(partial);
            continue;
        }
        if (!created && WrittenFromAnotherAddress(fd, mark)) {
            // Left for the retry of its own episode.
            ::close(fd);
            UnclaimName(partial);
            continue;
        }
        if (created && existed && !EnoughSpace()) {
            // The old file went away meanwhile: no new one without the space.
            ::unlink(partial.c_str());
            ::close(fd);
            UnclaimName(partial);
            return Start::NoSpace;
        }
        m_claim = std::make_unique<PartialClaim>(partial, fd, created);
        if (!created) {
            if (!EnoughSpace())
                return Start::NoSpace;
            LogValues({"Resume " + RedactUrl(URL) + " from " + Decimal(m_claim->Size())});
        }
        m_claim->MarkSource(mark);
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

void TDownloaderDM::PerformDownload() {
    Success = false;
    m_noSpace = false;
    m_startError.clear();
    Start start = Start::Transfer;
    if (!Aborted)
        start = ChoosePartialFile();
    switch (start) {
    case Start::Transfer:
        if (!Aborted)
            Transfer();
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
    Data().AddHistory(FeedID, Key);
    Completed = true;
}

void TDownloaderDM::FinishFailed(const std::string& reason, bool keepStatus) {
    std::string failure = reason;
    if (failure.empty())
        failure = m_noSpace ? Text(kTextNotEnoughSpace) : m_startError;
    if (failure.empty())
        failure = DL.ErrorText();
    if (failure.empty())
        failure = Text(kTextPartiallyDownloaded);
    const std::string tail = failure + " " + Decimal(LastSampleBytes.load());
    // A refusal for lack of space keeps its own text; everything else shows the
    // reason and the byte count.
    SetTexts(keepStatus ? StatusText() : tail, {});
    LogValues({RedactUrl(URL) + ": " + tail});
    // A partial file this task made and never wrote to holds nothing to resume.
    const bool empty = m_claim && m_claim->Created() && m_claim->Size() == 0;
    ReleasePartial(empty);
    FailedDownloadsQueue().AddLocked(
        std::make_unique<TFailedDownload>(URL, m_plannedTarget, Key, EnclosureLength, ItemTitle, FeedTitle,
                                          FeedID, PubDate, AppClock().TickCount()));
    Completed = true;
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
    if (m_claim)
        m_claim->ClearSource();
    SetTargetFile(used);
    return true;
}

void TDownloaderDM::RecordDownload() {
    TData& data = Data();
    data.SetLastPubDate(FeedID, PubDate);
    data.AddDownload(FeedID, Key, ItemTitle, AppClock().Now(), URL);
    data.Unflag(FeedID, Key);
    data.AddHistory(FeedID, Key);
    if (SettingsDM().AddFilenamesToHistorySetting.AsBoolean()) {
        // One empty key would mark every address without an extension as seen.
        const std::string nameKey = FileNameKey(URL);
        if (!nameKey.empty())
            data.AddHistory(FeedID, nameKey);
    }
}

void TDownloaderDM::FinishSucceeded() {
    std::string error;
    if (!SettleFileName(error)) {
        // Nothing is recorded for a file that is not in place; the partial file
        // stays for the retry.
        FinishFailed(error, false);
        return;
    }
    ReleasePartial(false);
    SetTexts(Text(kTextDownloaded), {});

    try {
        RecordDownload();
    } catch (const std::exception& e) {
        // The file is in place: it is still handed on.
        LogValues({"DL - Database: " + RedactUrl(URL) + ": " + e.what()});
    }

    TSettingsDM& settings = SettingsDM();
    const std::string target = TargetFile();
    const std::int64_t size = GetFileSizeOf(target);
    const std::string ext = LowerExt(target);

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

    if (ext == ".torrent" && settings.TorrentsActiveSetting.AsBoolean()) {
        // Only metainfo that could be read goes to the client; its files are
        // picked up when the client has finished them.
        if (RecordTorrent(target)) {
            std::string launchError;
            if (!TorrentLauncher()->OpenFile(target, launchError))
                LogValues({"DL - Torrent: " + launchError});
        } else {
            LogValues({"DL - Torrent: " + target + " holds no torrent metainfo"});
        }
        return;
    }

    Stats().AddDownload(FeedID, std::max(EnclosureLength, size));
    HandOff(target);
    Completed = true;
}

void TDownloaderDM::HandOff(const std::string& fileName) {
    if (!SettingsDM().MoverDoMoveSetting.AsBoolean()) {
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
    // Busy, refused or failed: the mover thread takes it later.
    if (!moved)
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
    DM->m_plannedTarget = TargetFile;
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

void TDownloader::Stop() {
    std::lock_guard lock(m_stateLock);
    if (Running)
        DM->Stop();
    else
        Done = true;
}

void TDownloader::Cancel() {
    std::lock_guard lock(m_stateLock);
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
    if (!Data().DownloaderPool().Submit([task] { task->RunDownload(); }))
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
