#pragma once
// One episode download: TDownloader is the task a watcher keeps, TDownloaderDM
// performs the transfer on a downloader-pool thread and holds what the
// Downloads list shows. The transfer writes a partial file (the target with
// ".dl" appended) that a later try resumes; the end of the task settles the
// file name, records the download in one transaction and hands the file on.
// A crash at any point of that end is taken up by the next try: a partial file
// is resumed, a finished but unrecorded file is recorded without a second
// transfer, a recorded file waits as a pending move for the player.
//
// Threads: the transfer and its completion run on a pool thread (progress
// arrives on the same thread). The main thread reads the published values
// (atomics, and the texts through their locked getters) and calls Cancel and
// CurrentSpeed. Tasks are held by shared_ptr; the pool's work item holds one
// too, so a task is never freed under its run.
#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "core/datetime.h"
#include "core/http_downloader.h"
#include "engine/common_helpers.h"
#include "engine/cps_list.h"
#include "engine/download_host.h"

namespace lumen {

class FileLauncher;
class TData;
struct SpaceEntry;

// Free space must exceed the announced length by this much before a transfer starts.
constexpr std::int64_t kDownloadSpareBytes = 1048576;
// How many partial-file names (".dl", ".dl.dl", ...) a task tries before it gives up.
constexpr int kMaxPartialFileNames = 8;
// Every partial name of a target named from a feed fits a file name.
static_assert(kSafeNameMaxBytes + 3 * kMaxPartialFileNames <= 255);

class TDownloaderDM {
public:
    TDownloaderDM();
    ~TDownloaderDM();
    TDownloaderDM(const TDownloaderDM&) = delete;
    TDownloaderDM& operator=(const TDownloaderDM&) = delete;

    // The transfer component (on a pool thread, never on the main thread).
    TNWHTTPDownloader DL;

    // ---- published state
    std::atomic<bool> Success{false};
    // The completion steps have ended (every branch but the hand-over of a
    // torrent to its client sets it).
    std::atomic<bool> Completed{false};
    // Copies of the task's values; set before the task is submitted.
    int FeedID = 0;
    std::string URL;
    std::string Key;
    std::string ItemTitle;
    std::string FeedTitle;
    DateTime PubDate = 0;
    std::int64_t EnclosureLength = 0;

    std::string TargetFile() const;
    void SetTargetFile(const std::string& fileName);
    std::string PartialFile() const;
    std::string StatusText() const;
    std::string DetailText() const;
    // Replaces both texts together, so a reader never sees half a change.
    void SetTexts(const std::string& status, const std::string& detail);
    // Reads both texts together.
    void GetTexts(std::string& status, std::string& detail) const;
    // The subscription is being deleted: nothing more is recorded. Set and
    // tested under the database lock, so a record either lands before the
    // subscription's rows are deleted or not at all.
    std::atomic<bool> Discarded{false};
    // A cancel for the next check: the episode stays unseen (no history entry).
    std::atomic<bool> OfferAgain{false};
    std::string RedirectURL() const;

    std::atomic<bool> MovingToPlayer{false};
    std::atomic<int> Percent{0};
    std::atomic<std::uint32_t> StartTick{0};
    std::atomic<std::uint32_t> LastSampleTick{0};
    std::atomic<std::int64_t> LastSampleBytes{0};
    std::atomic<bool> Aborted{false};
    TCPSList Speeds;
    // Bytes of the file so far, the resumed part included.
    std::atomic<std::int64_t> BytesReceived{0};

    // ---- work
    // The transfer and its completion (pool thread).
    void PerformDownload();
    // The free bytes of the partial file's disk are at least what this
    // transfer still needs (EnclosureLength less what the partial file holds
    // already, plus kDownloadSpareBytes) beside what the other running
    // transfers onto the same file system still have to write; a free space
    // that cannot be told is not enough. Keeps the figures for the refusal.
    bool EnoughSpace();
    // Ends a running transfer as cancelled (main thread).
    void Abort();
    // Ends a running transfer as failed, keeping its partial file (shutdown).
    void Stop();
    // Turns a progress report into the rate sample, percentage and texts.
    void UpdateProgress(std::int64_t total, std::int64_t received);
    // The completion: cancelled, failed or succeeded.
    void FinishDownload();
    // Bytes per second since the previous call (main thread, status pump).
    std::int64_t CurrentSpeed();
    // Records each file that the downloaded torrent fileName announces. True
    // when the file is torrent metainfo that lists at least one file.
    bool RecordTorrent(const std::string& fileName);

    void DLProgress(void* sender, std::int64_t bytesTotal, std::int64_t bytesReceived,
                    const std::string& fileName);
    void DLRedirect(void* sender, const std::string& newURL);

private:
    class PartialClaim;
    class SpaceReservation;
    enum class Start { Transfer, NoSpace, NoName };

    // EnoughSpace, and when there is, holds what this transfer will still
    // write against the file system's free space until it ends (replacing
    // what it held before), so transfers that start together cannot all
    // count the same free bytes.
    bool ReserveSpace();
    // What this transfer still needs on its disk: the announced length less
    // what its partial file holds, and the spare bytes.
    std::int64_t OwnSpaceNeed() const;
    // The free-space test (the caller holds the space lock): the figures of
    // it are kept for a refusal.
    bool MeasureSpace(const SpaceEntry* self);
    // The figures of the last free-space test: "3.00MiB needed, 1.20MiB free".
    std::string SpaceFiguresText() const;
    // After a failed write: how much of the partial file is on disk and, when
    // it can be told, how much room is left there ("2.00MiB on disk, 0.00KiB free").
    std::string DiskStateText() const;

    // Finds a finished file of this episode that a crash left unrecorded and
    // claims it. True when the task completes that file instead of a transfer.
    bool TakeFinishedFile();
    Start ChoosePartialFile();
    void Transfer();
    void FinishCancelled();
    void FinishFailed(const std::string& failureText, bool keepStatus);
    void FinishSucceeded();
    bool SettleFileName(std::string& error);
    bool GoesToTorrentClient() const;
    bool GoesToPlayer() const;
    // Records the download (and the pending move, when given) in one
    // transaction; returns the pending move's ID.
    std::int64_t RecordDownload(TData& data, const std::string& pendingMove);
    // The record that another program's lock kept out, written by the
    // database's committer (under its lock), and what follows it there.
    void WriteHeldRecord(TData& data);
    void EndHeldRecord(TData& data, const std::exception_ptr& error);
    // What follows the record of a finished file (or its failure): its
    // leftovers removed, its tags repaired, the file handed on. moveNow: the
    // move to the player may run here, else the mover thread makes it.
    void CompleteRecorded(bool recorded, std::int64_t pendingMove, bool moveNow);
    // Removes the partial files and waiting retries of this episode, which is
    // finished now (from this address or another one).
    void RemoveLeftPartials();
    void HandOff(const std::string& fileName, bool toPlayer, std::int64_t pendingMove, bool moveNow);
    void ReleasePartial(bool deleteIt);

    mutable std::mutex m_textLock;
    std::string m_statusText;
    std::string m_detailText;
    std::string m_targetFile;
    std::string m_partialFile;
    std::string m_redirectURL;
    // The request the task was created with, target as planned (a retry makes
    // the same request again).
    TDownloadRequest m_request;
    std::atomic<bool> m_stopped{false};
    // Set by the first progress report of the transfer.
    std::atomic<bool> m_sampling{false};
    // The task completes a file finished before the program last ended.
    bool m_finishedBefore = false;
    // The record of the finished file: when it finished, its file-name key,
    // the file as a pending move to the player ("" when it does not go
    // there) and that move's ID once a held-back record is written.
    DateTime m_finishedAt = 0;
    std::string m_nameKey;
    std::string m_heldMove;
    std::int64_t m_heldMoveID = 0;
    // Another program's lock kept the record out: the task hands it to the
    // database's committer and ends when it is written.
    bool m_recordHeldBack = false;
    // Why the transfer never started (no space, no free partial-file name).
    bool m_noSpace = false;
    // The last free-space test: what the transfer needed (the others'
    // outstanding bytes included) and what was free (-1: unknown).
    std::int64_t m_spaceNeeded = 0;
    std::int64_t m_spaceFree = -1;
    std::string m_startError;
    std::unique_ptr<PartialClaim> m_claim;
    // Held from the free-space check to the end of the transfer.
    std::unique_ptr<SpaceReservation> m_space;

    // CurrentSpeed's state; main thread only.
    bool m_speedStarted = false;
    std::int64_t m_lastSpeedBytes = 0;
    std::uint32_t m_lastSpeedTick = 0;

    friend class TDownloader;
};

class TDownloader : public IDownload, public std::enable_shared_from_this<TDownloader> {
public:
    TDownloader();
    ~TDownloader() override;
    TDownloader(const TDownloader&) = delete;
    TDownloader& operator=(const TDownloader&) = delete;

    // Copies the values into the task and its module.
    void Setup(const TDownloadRequest& request);
    // The pool thread's work: nothing when cancelled while waiting.
    void RunDownload();
    // From the main thread: ends a running transfer, or keeps a waiting task
    // from ever starting. A cancelled transfer counts its episode as seen
    // unless offerAgain: then the next check of its subscription fetches it
    // again.
    void Cancel(bool offerAgain = false);
    // At shutdown: ends a running transfer like a broken connection (its partial
    // file stays for the next run), or keeps a waiting task from starting.
    void Stop();

    // IDownload
    std::string DownloadKey() const override { return Key; }
    std::string DownloadURL() const override { return URL; }
    bool IsDone() const override { return Done.load(); }
    std::uint64_t DownloadId() const override { return Id; }
    DownloadState ReadState() const override;
    std::int64_t TakeSpeed() override { return DM->CurrentSpeed(); }
    // Cancel, and the module records nothing from now on.
    void Discard() override;

    // Stable for the task's life; the Downloads list keys its rows by it.
    const std::uint64_t Id = NextDownloadId();

    std::int64_t EnclosureLength = 0;
    int FeedID = 0;
    DateTime PubDate = 0;
    std::atomic<bool> Running{false};
    std::atomic<bool> CancelRequested{false};
    std::atomic<bool> Done{false};
    const std::unique_ptr<TDownloaderDM> DM;
    std::string ItemTitle;
    std::string FeedTitle;
    std::string URL;
    std::string TargetFile;
    std::string Key;

private:
    // The run is over: Running drops, Done rises.
    void EndRun();
    // Hands the held-back record to the database's committer; the run ends
    // when it is written (or given up).
    void HandRecordOver();

    std::mutex m_stateLock; // orders Cancel against the start of the run
};

// Creates the task, submits its run to the downloader pool and returns it; the
// caller appends it to its watcher's downloads. A pool that accepts no more
// work leaves the task done without running.
std::shared_ptr<TDownloader> NewDownload(const std::string& URL, const std::string& TargetFile,
                                         const std::string& Key, DateTime PubDate, int FeedID,
                                         const std::string& FeedTitle, const std::string& ItemTitle,
                                         std::int64_t EnclosureLength);

// Makes NewDownload(TDownloadRequest) of engine/download_host.h create these
// tasks. The program calls it at start, before the watchers run.
void InstallDownloadFactory();

// A download task of this process is completing this file (it is renamed into
// place but not yet handed on): the mover thread leaves it to the task.
bool IsDownloadCompleting(const std::string& fileName);

// The task behind a watcher's download view, or nullptr when it is another kind.
std::shared_ptr<TDownloader> AsDownloader(const std::shared_ptr<IDownload>& download);

// The target after a redirect: the redirect's file name (made safe) replaces the
// planned name in the same folder when its extension differs from the planned
// one (case-sensitive) or the name before the extension holds a digit. A
// redirect without a usable file name keeps the planned target.
std::string RedirectTargetFile(const std::string& targetFile, const std::string& redirectURL);

// The free bytes on the disk of a folder (-1 when unknown). Tests install a fake;
// an empty function restores the real probe.
using DiskFreeProbe = std::function<std::int64_t(const std::string& folder)>;
void SetDiskFreeProbe(DiskFreeProbe probe);

// What opens a downloaded torrent for the BitTorrent client (the desktop's
// opener unless another launcher is installed; nullptr restores it).
void SetTorrentLauncher(std::shared_ptr<FileLauncher> launcher);
std::shared_ptr<FileLauncher> TorrentLauncher();

} // namespace lumen
