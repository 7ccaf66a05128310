// TNWHTTPDownloader over PerformHttpTransfer (a file or a stream as target,
// resume, progress, cancel) and the thread that runs it.
#include "core/http_downloader.h"

#include <chrono>
#include <memory>
#include <unistd.h>

#include "core/clock.h"
#include "core/http_transfer.h"
#include "core/main_thread.h"
#include "core/message_pump.h"
#include "core/nw_utils.h"

namespace lumen {

namespace {
// How long a progress report waits for the main thread before it is skipped.
constexpr std::chrono::seconds kProgressInvokeTimeout{10};
// The main-thread wait handles events in slices of this length.
constexpr std::chrono::milliseconds kPumpSlice{50};
} // namespace

// ---- TNWHTTPDownloaderThread

TNWHTTPDownloaderThread::~TNWHTTPDownloaderThread() {
    Stop();
    WaitFor();
}

std::string TNWHTTPDownloaderThread::ErrorText() const {
    std::lock_guard lock(m_mutex);
    return m_errorText;
}

void TNWHTTPDownloaderThread::SetErrorText(const std::string& text) {
    std::lock_guard lock(m_mutex);
    m_errorText = text;
}

void TNWHTTPDownloaderThread::Start() {
    if (m_thread.joinable())
        return; // one transfer per object
    m_thread = std::thread([this] {
        Run();
        // Wakes a main thread that waits in its pump for this end.
        if (MainThread* mt = GetMainThread())
            mt->Post([] {});
    });
}

void TNWHTTPDownloaderThread::Run() {
    try {
        Execute();
    } catch (const std::exception& e) {
        Success = false;
        SetErrorText(e.what());
    } catch (...) {
        Success = false;
        SetErrorText("Unknown error");
    }
    Done = true;
}

void TNWHTTPDownloaderThread::WaitFor() {
    if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id())
        m_thread.join();
}

void TNWHTTPDownloaderThread::DoProgress() {
    if (!OnProgress)
        return;
    auto report = [this] {
        OnProgress(this, FileSize.load(), BytesReceived.load() + StartSize.load(), DestFileName);
    };
    MainThread* mt = GetMainThread();
    if (InMainThread && mt && !mt->IsMainThread())
        mt->InvokeAndWait(report, kProgressInvokeTimeout); // skipped when the main thread is gone
    else
        report();
}

void TNWHTTPDownloaderThread::ReportProgressThrottled(std::uint32_t now) {
    // The first read always reports; the unsigned difference survives the tick's wrap.
    if (m_reported && now - m_lastReportTick <= kNWHTTPDownloaderProgressMs)
        return;
    m_reported = true;
    m_lastReportTick = now;
    DoProgress();
}

void TNWHTTPDownloaderThread::Execute() {
    Success = false;
    BytesReceived = 0;
    StartSize = 0;
    WriteError = 0;
    SetErrorText({});
    m_reported = false;

    HttpTransferRequest request;
    request.url = URL;
    request.userAgent = UserAgent;
    request.headersOnly = SizeOnly;
    request.stop = &StopRequested;
    request.timeBound = TimeBound;
    if (!SizeOnly && !Stream) {
        const std::int64_t held = GetFileSizeOf(DestFileName);
        if (held > 0)
            request.resumeFrom = held;
    }

    std::unique_ptr<TFileStream> file;
    TStream* target = nullptr;

    HttpTransferEvents events;
    events.redirect = [this](const std::string& newUrl) {
        if (OnRedirect)
            OnRedirect(this, newUrl);
    };
    events.begin = [&](std::int64_t offset, std::int64_t expected, std::string& error) {
        FileSize = expected >= 0 ? expected : DefaultFileSize;
        if (Stream) {
            target = Stream;
            return true;
        }
        try {
            if (offset > 0) {
                file = std::make_unique<TFileStream>(DestFileName, fmOpenReadWrite | fmShareDenyWrite);
                if (file->Size() != offset) {
                    error = "The partial file changed during the transfer";
                    file.reset();
                    return false;
                }
                file->Seek(0, SeekOrigin::End);
            } else {
                // Nothing kept (or the server starts over): the file begins empty.
                file = std::make_unique<TFileStream>(DestFileName, fmCreate);
            }
        } catch (const std::exception& e) {
            error = e.what();
            return false;
        }
        target = file.get();
        StartSize = file->Size();
        return true;
    };
    events.write = [&](const char* data, std::size_t size, std::string& error) {
        // The time of a read is taken when it arrives, before it is published.
        const std::uint32_t now = AppClock().TickCount();
        try {
            target->WriteBuffer(data, size);
        } catch (const EWriteError& e) {
            // Why the target took no more (a full disk) is kept for the caller.
            WriteError = e.Errno();
            error = e.what();
            return false;
        }
        BytesReceived += static_cast<std::int64_t>(size);
        ReportProgressThrottled(now);
        return true;
    };

    const HttpTransferResult result = PerformHttpTransfer(request, events);
    SetErrorText(result.errorText);

    if (SizeOnly) {
        if (result.ok)
            FileSize = result.expectedSize >= 0 ? result.expectedSize : DefaultFileSize;
        Success = result.ok && !StopRequested;
        return;
    }

    // A clean end alone is not enough: the target must also hold the whole size.
    Success = result.ok && !StopRequested && target && target->Size() >= FileSize.load();

    const bool openedFile = file != nullptr;
    file.reset();
    if (openedFile && DeleteFailedDownloads && !Success)
        ::unlink(DestFileName.c_str());
}

// ---- TCustomNWHTTPDownloader

TCustomNWHTTPDownloader::~TCustomNWHTTPDownloader() {
    Cancel();
    std::unique_lock lock(m_mutex);
    // A transfer in another thread is waited for; a wait from inside our own
    // Download (an event handler destroying us) would never end.
    if (m_busy > 0 && m_caller != std::this_thread::get_id())
        m_idle.wait(lock, [this] { return m_busy == 0; });
}

std::string TCustomNWHTTPDownloader::ErrorText() const {
    std::lock_guard lock(m_mutex);
    return m_errorText;
}

bool TCustomNWHTTPDownloader::Running() const {
    std::lock_guard lock(m_mutex);
    return m_thread != nullptr;
}

void TCustomNWHTTPDownloader::Cancel() {
    std::lock_guard lock(m_mutex);
    if (m_thread)
        m_thread->Stop();
    Cancelled = true;
}

bool TCustomNWHTTPDownloader::Download(TStream* stream) {
    Finished = false;
    Cancelled = false;

    TNWHTTPDownloaderThread thread;
    thread.URL = URL;
    thread.DestFileName = DestFileName;
    thread.SizeOnly = SizeOnly;
    thread.OnProgress = OnProgress;
    thread.InMainThread = InMainThread;
    thread.UserAgent = UserAgent;
    thread.DefaultFileSize = DefaultFileSize;
    thread.TimeBound = TimeBound;
    thread.Stream = stream;
    thread.DeleteFailedDownloads = DeleteFailedDownloads;
    thread.OnRedirect = OnRedirect;
    {
        std::lock_guard lock(m_mutex);
        m_thread = &thread;
        // A Cancel that came after the reset above still ends this transfer.
        if (Cancelled)
            thread.Stop();
        ++m_busy;
        m_caller = std::this_thread::get_id();
    }

    MainThread* mt = GetMainThread();
    if (mt && mt->IsMainThread() && HasMessagePump()) {
        thread.Start();
        while (!thread.Done)
            ProcessMessages(kPumpSlice);
        thread.WaitFor();
    } else {
        thread.Run();
    }

    {
        std::lock_guard lock(m_mutex);
        Success = thread.Success.load();
        FileSize = thread.FileSize.load();
        WriteError = thread.WriteError.load();
        m_errorText = thread.ErrorText();
        m_thread = nullptr;
    }
    Finished = true;

    const bool result = Success;
    if (result)
        DoFinished();
    else
        DoError();
    SizeOnly = false;

    {
        std::lock_guard lock(m_mutex);
        --m_busy;
        m_idle.notify_all();
    }
    return result;
}

std::int64_t TCustomNWHTTPDownloader::GetRemoteFileSize() {
    SizeOnly = true;
    return Download(nullptr) ? FileSize.load() : -1;
}

void TCustomNWHTTPDownloader::DoFinished() {
    if (OnFinished)
        OnFinished(this, FileSize.load(), DestFileName);
}

void TCustomNWHTTPDownloader::DoError() {
    if (OnError)
        OnError(this);
}

} // namespace lumen
