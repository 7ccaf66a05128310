#pragma once
// The auto-updater: fetches the update server's patch list, picks the patch
// for the running file version, asks its host, downloads the patch with its
// Ed25519 signature, applies it with the multi-patch applier, reports the
// outcome and hands files it could not replace to the swapper.
//
// Patch list (BaseURL + PatchListFile): one line per patch, five TAB-separated
// fields (empty fields skipped): the file version it applies to (exact text),
// the new file version, the new product version, the patch file's name (at
// BaseURL + name) and the patch size in bytes. The first line for FileVersion
// that offers a higher version (NormalizeVersion order) wins; a size that is
// no number fails the check when the search reaches its line.
//
// A patch is applied only when "<patch name>.sig" (64 raw bytes) verifies it
// as Ed25519 under PublicKeyHex; without a key no patch is ever applied.
// The list is read into memory and the patch goes to a private temporary file
// (prefix "PAT") that is deleted after every run.
//
// Threads: Execute runs synchronously in the caller's thread and never pumps
// messages, so callers run it on a worker thread of their own
// (TNWAutoUpdaterThread). Every event fires in that thread; a handler may
// block (OnConfirmUpdate waiting for the user's answer). Cancel is safe from
// any thread.
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "core/http_downloader.h"
#include "core/patcher.h"

namespace lumen {

enum TNWAutoUpdaterStatus {
    nwausIdle,
    nwausBeginCheck,
    nwausEndCheck,
    nwausBeginDL,
    nwausEndDL,
    nwausExitingToPatch, // never reported here: there is no installer road
    nwausBeginApply,
    nwausEndApply,
};

enum TNWAutoUpdaterOutcome { nwauoProcessing, nwauoFailed, nwauoCompleted, nwauoNoPatchAvailable };

using TNWAutoUpdaterStatusEvent = std::function<void(void* Sender, TNWAutoUpdaterStatus Status)>;
using TNWAutoUpdaterInitProgressEvent = std::function<void(void* Sender, std::int64_t TotalBytes)>;
using TNWAutoUpdaterUpdateProgressEvent = std::function<void(void* Sender, std::int64_t DoneBytes)>;
using TNWAutoUpdaterConfirmUpdateEvent =
    std::function<void(void* Sender, const std::string& NewFileVersion, const std::string& NewProductVersion,
                       std::int64_t PatchSize, bool& PerformUpdate)>;
using TNWAutoUpdaterFinishedEvent =
    std::function<void(void* Sender, TNWAutoUpdaterOutcome Outcome, bool WillRestart)>;

// Each part of a dotted version as a whole number with at least six digits
// ("%.6d": "-5" gives "-000005", text gives "000000"), empty parts skipped,
// joined with ".". Normalised versions compare as plain text.
std::string NormalizeVersion(const std::string& version);

// The patch list and a signature are read into memory, at most this much.
inline constexpr std::int64_t kNWPatchListSizeCap = 1024 * 1024;
inline constexpr const char* kNWPatchSignatureSuffix = ".sig";

class TCustomNWAutoUpdater {
public:
    TCustomNWAutoUpdater();
    virtual ~TCustomNWAutoUpdater();
    TCustomNWAutoUpdater(const TCustomNWAutoUpdater&) = delete;
    TCustomNWAutoUpdater& operator=(const TCustomNWAutoUpdater&) = delete;

    // ---- properties: set them before Execute, in the thread that runs it

    // The program file being updated. Setting it also sets FileVersion and,
    // while MainDir is empty, MainDir (the file's folder).
    const std::string& MainExe() const { return m_mainExe; }
    void SetMainExe(const std::string& value);
    // The running file version, "%d.%d.%d.%d".
    std::string FileVersion;
    // The product version (informational).
    std::string ProductVersion;
    // The server folder; always ends with "/" when not empty.
    const std::string& BaseURL() const { return m_baseURL; }
    void SetBaseURL(const std::string& value);
    std::string PatchListFile;
    // The program folder; always ends with "/" when not empty. The patcher's
    // MainDir follows it.
    const std::string& MainDir() const { return m_mainDir; }
    void SetMainDir(const std::string& value);
    // Passed to the swapper.
    std::string SwapperLanguage;
    // The swapper to start (empty: "swapper" in the program's folder).
    std::string Restarter;
    // The Ed25519 key (64 hexadecimal digits) every patch must be signed with.
    std::string PublicKeyHex;

    TNWAutoUpdaterStatusEvent OnStatus;
    TNWAutoUpdaterInitProgressEvent OnInitProgress;
    TNWAutoUpdaterUpdateProgressEvent OnUpdateProgress;
    // Without a handler the update is performed.
    TNWAutoUpdaterConfirmUpdateEvent OnConfirmUpdate;
    // Exactly once per Execute, after the status went back to nwausIdle.
    TNWAutoUpdaterFinishedEvent OnFinished;
    // The patcher's file-name translation requests, with the updater as Sender.
    TTranslateFileNameEvent OnTranslateFileName;
    // The swapper runs: the program should end now. Raised after OnFinished.
    std::function<void()> OnRequestShutdown;

    // ---- state
    TNWAutoUpdaterStatus Status() const { return m_status.load(); }
    TNWAutoUpdaterOutcome Outcome() const { return m_outcome.load(); }
    // From the chosen patch-list line.
    std::string NewFileVersion() const;
    std::string NewProductVersion() const;
    std::string PatchFileName() const;
    std::int64_t PatchSize() const { return m_patchSize.load(); }
    // Lines "temporary=target" left by the last run.
    const TNWSwapList& SwapList() const { return m_swapList; }
    TNWPatcher& Patcher() { return m_patcher; }

    // Runs one complete update. False when the check, the download or the
    // application failed; true otherwise (also with no patch or a refusal).
    // Never raises: an exception is logged and ends the run as nwauoFailed.
    virtual bool Execute();
    // Stops the current phase; a cancelled updater fails every later phase.
    virtual void Cancel();
    bool CancelRequested() const { return m_cancelRequested.load(); }

protected:
    virtual void SetStatus(TNWAutoUpdaterStatus Status);
    virtual void DoInitProgress(std::int64_t TotalBytes);
    virtual void DoUpdateProgress(std::int64_t DoneBytes);
    virtual bool CheckForUpdate(bool& ListOK);
    virtual bool DownloadPatch();
    virtual bool ApplyPatch();
    virtual void SwapFiles();
    bool ConfirmUpdate();

private:
    void ForwardProgress(std::int64_t total, std::int64_t done);
    bool FetchToMemory(const std::string& url, std::int64_t cap, std::string& body);
    void CleanUpAfterRun();

    std::string m_mainExe;
    std::string m_baseURL;
    std::string m_mainDir;
    std::atomic<TNWAutoUpdaterStatus> m_status{nwausIdle};
    std::atomic<TNWAutoUpdaterOutcome> m_outcome{nwauoProcessing};
    // 0 none, 1 checking, 2 downloading, 3 applying: what Cancel stops.
    std::atomic<int> m_phase{0};
    std::atomic<bool> m_cancelRequested{false};
    mutable std::mutex m_mutex; // the chosen line's texts
    std::string m_patchFileName;
    std::string m_newFileVersion;
    std::string m_newProductVersion;
    std::atomic<std::int64_t> m_patchSize{0};
    std::string m_localPatchFile;
    TNWSwapList m_swapList;
    TNWHTTPDownloader m_downloader;
    TNWPatcher m_patcher;
};

class TNWAutoUpdater : public TCustomNWAutoUpdater {};

} // namespace lumen
