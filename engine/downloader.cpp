// The download task and its transfer: TDownloader, the task a watcher keeps,
// and its module TDownloaderDM with the texts the Downloads list shows, the
// start of a transfer (a finished file taken up, or a partial file chosen to
// resume or begin), the transfer with its rate samples and speed, and the
// creation of tasks on the downloader pool.
#include "engine/downloader.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <exception>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>
#include <utility>

#include "core/clock.h"
#include "core/log_sink.h"
#include "core/nw_utils.h"
#include "engine/common_helpers.h"
#include "engine/data.h"
#include "engine/downloader_internal.h"
#include "engine/rss.h"
#include "platform/process_launcher.h"

namespace lumen {

namespace {

// Rate samples are taken at most this often.
constexpr std::uint32_t kSampleIntervalMs = 500;

std::mutex g_serviceLock;
std::shared_ptr<FileLauncher> g_torrentLauncher;

} // namespace

std::string Text(DataTextId name) {
    return Data().Texts[name];
}

std::string Decimal(std::int64_t value) {
    return std::to_string(value);
}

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
        bool recorded = false;
        try {
            recorded = Data().HasDownload(FeedID, Key);
        } catch (const std::exception& e) {
            // The database cannot tell now: the record of the file asks again
            // when it is written. A transfer would fetch the episode twice.
            LogValues({"DL - " + RedactUrl(URL) + ": " + e.what()});
        }
        if (recorded) {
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
    m_recordHeldBack = false;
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
        SetTexts(Text(kTextNotEnoughSpace) + ", " + SpaceFiguresText(), {});
        Success = false;
        break;
    case Start::NoName:
        m_startError = "No free partial file name for " + TargetFile();
        Success = false;
        break;
    }
    FinishDownload();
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
    if (DM->m_recordHeldBack) {
        HandRecordOver();
        return;
    }
    EndRun();
}

void TDownloader::EndRun() {
    std::lock_guard lock(m_stateLock);
    Running = false;
    Done = true;
}

void TDownloader::HandRecordOver() {
    // The pool thread goes on to other downloads; the committer writes the
    // record, in turn with the others held back, and completes the task.
    std::shared_ptr<TDownloader> self = shared_from_this();
    TData& data = Data();
    try {
        data.CommitWhenFree([self, &data] { self->DM->WriteHeldRecord(data); },
                            [self, &data](std::exception_ptr error) {
                                self->DM->EndHeldRecord(data, error);
                                self->EndRun();
                            });
    } catch (...) {
        DM->EndHeldRecord(data, std::current_exception());
        EndRun();
    }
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
