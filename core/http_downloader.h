#pragma once
// Fetches one file over HTTP into a file or a caller's stream: resumes a file
// that exists, reports progress at most twice a second, can stop after the
// headers to learn the size, and can be cancelled from another thread.
//
// Threads: a transfer runs in the thread that asks for it (the downloader
// pool's threads call Download directly). A caller on the main thread, when a
// message pump is installed (core/message_pump.h), has the transfer run on a
// thread of its own and handles the window's events while it waits. Code that
// polls instead starts a TNWHTTPDownloaderThread itself and watches Done.
// The transfer rules (schemes, status, Range, timeouts) are those of
// core/http_transfer.h.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "core/http_transfer.h"
#include "core/stream.h"

namespace lumen {

inline constexpr const char* kNWHTTPDownloaderDefaultAgent = "NWHTTPDownloader";
// Progress is reported at most once per this many milliseconds.
inline constexpr std::uint32_t kNWHTTPDownloaderProgressMs = 500;

// Sender is the object that raised the event: the thread for progress and
// redirects, the component for finished and error.
using TNWHTTPDownloaderProgressEvent = std::function<void(
    void* Sender, std::int64_t BytesTotal, std::int64_t BytesReceived, const std::string& FileName)>;
using TNWHTTPDownloaderFinishedEvent =
    std::function<void(void* Sender, std::int64_t FileSize, const std::string& FileName)>;
using TNWHTTPDownloaderErrorEvent = std::function<void(void* Sender)>;
using TNWHTTPDownloaderRedirectEvent = std::function<void(void* Sender, const std::string& NewURL)>;

// One transfer, with its parameters and results. Run() performs it in the
// calling thread; Start() on a thread of its own.
class TNWHTTPDownloaderThread {
public:
    TNWHTTPDownloaderThread() = default;
    // Stops and joins a transfer still running on its own thread.
    virtual ~TNWHTTPDownloaderThread();
    TNWHTTPDownloaderThread(const TNWHTTPDownloaderThread&) = delete;
    TNWHTTPDownloaderThread& operator=(const TNWHTTPDownloaderThread&) = delete;

    // ---- parameters: set before Start or Run
    std::string URL;
    std::string DestFileName;
    bool SizeOnly = false;
    // Progress events run on the main thread (through the MainThread dispatcher).
    bool InMainThread = true;
    // A caller's target: written from its position, neither resumed nor deleted.
    TStream* Stream = nullptr;
    std::string UserAgent = kNWHTTPDownloaderDefaultAgent;
    bool DeleteFailedDownloads = false;
    // The expected size when the answer carries no usable Content-Length.
    std::int64_t DefaultFileSize = 0;
    // A file keeps the low-speed rule alone; a list read into memory is a document.
    HttpTimeBound TimeBound = HttpTimeBound::None;
    TNWHTTPDownloaderRedirectEvent OnRedirect;
    TNWHTTPDownloaderProgressEvent OnProgress;

    // ---- results, published while it runs
    std::atomic<bool> Success{false};
    std::atomic<std::int64_t> FileSize{0};
    std::atomic<bool> StopRequested{false};
    // Size of the target file when it was opened (the part kept from before).
    std::atomic<std::int64_t> StartSize{0};
    std::atomic<bool> Done{false};
    // Bytes read in this transfer.
    std::atomic<std::int64_t> BytesReceived{0};
    // The system's error number when writing the target failed (a full disk:
    // ENOSPC); 0 when no write failed or the target gave no reason.
    std::atomic<int> WriteError{0};
    std::string ErrorText() const;

    // Runs the transfer on a thread of its own; poll Done, then read the results.
    void Start();
    // Runs the transfer in the calling thread; Done is set when it returns.
    void Run();
    // Asks the transfer to end after its current step. Safe from any thread.
    void Stop() { StopRequested = true; }
    // Waits for a thread started with Start.
    void WaitFor();
    // Raises OnProgress with the whole size and the bytes of the target so far.
    void DoProgress();

protected:
    // The transfer itself; derived classes may add work before Done is set.
    // A derived class that overrides it stops and joins in its own destructor.
    virtual void Execute();
    void SetErrorText(const std::string& text);

private:
    void ReportProgressThrottled(std::uint32_t now);

    std::thread m_thread;
    mutable std::mutex m_mutex;
    std::string m_errorText;
    bool m_reported = false;
    std::uint32_t m_lastReportTick = 0;
};

class TCustomNWHTTPDownloader {
public:
    TCustomNWHTTPDownloader() = default;
    // Cancels a running transfer and waits for it to end.
    virtual ~TCustomNWHTTPDownloader();
    TCustomNWHTTPDownloader(const TCustomNWHTTPDownloader&) = delete;
    TCustomNWHTTPDownloader& operator=(const TCustomNWHTTPDownloader&) = delete;

    // ---- properties
    std::string URL;
    std::string DestFileName;
    bool InMainThread = true;
    std::string UserAgent = kNWHTTPDownloaderDefaultAgent;
    // Delete the target file after a failed transfer (off: partial files stay to be resumed).
    bool DeleteFailedDownloads = false;
    TNWHTTPDownloaderProgressEvent OnProgress;
    TNWHTTPDownloaderFinishedEvent OnFinished;
    TNWHTTPDownloaderErrorEvent OnError;
    TNWHTTPDownloaderRedirectEvent OnRedirect;

    // ---- state
    std::int64_t DefaultFileSize = 0;
    // The time bound of the next transfers (none for files, the document bound for lists).
    HttpTimeBound TimeBound = HttpTimeBound::None;
    bool SizeOnly = false;
    std::atomic<bool> Success{false};
    std::atomic<std::int64_t> FileSize{0};
    std::atomic<bool> Cancelled{false};
    std::atomic<bool> Finished{false};
    std::string ErrorText() const;
    // The last transfer ended because its target could not be written: the
    // system's error number (ErrorText then says why), else 0.
    std::atomic<int> WriteError{0};
    // A transfer is running.
    bool Running() const;

    // Runs one transfer into stream, or into DestFileName when stream is null;
    // returns when it has ended. Raises OnFinished or OnError in the calling thread.
    bool Download(TStream* stream = nullptr);
    // The size the address would deliver (Content-Length, else DefaultFileSize);
    // -1 when the request fails.
    std::int64_t GetRemoteFileSize();
    // Ends a running transfer after its current step. Safe from any thread.
    void Cancel();

protected:
    virtual void DoFinished();
    virtual void DoError();

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_idle;
    TNWHTTPDownloaderThread* m_thread = nullptr;
    int m_busy = 0;
    std::thread::id m_caller;
    std::string m_errorText;
};

// The form the program uses; the behaviour lives in TCustomNWHTTPDownloader.
class TNWHTTPDownloader : public TCustomNWHTTPDownloader {};

} // namespace lumen
