// Whole files fetched afresh from an address into a temporary file renamed into
// place, on the calling thread or one of their own.
#include "engine/url_downloader.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "core/message_pump.h"
#include "core/nw_utils.h"
#include "engine/common_helpers.h"

namespace lumen {

void TURLDownloaderThread::Execute() {
    if (DestFileName.empty()) {
        Success = false;
        SetErrorText("Cannot create a temporary file beside \"" + FileName + "\"");
        return;
    }
    TNWHTTPDownloaderThread::Execute();
    if (Success && std::rename(DestFileName.c_str(), FileName.c_str()) != 0) {
        Success = false;
        SetErrorText("Cannot rename \"" + DestFileName + "\" to \"" + FileName + "\". " +
                     std::strerror(errno));
    }
    if (!Success)
        ::unlink(DestFileName.c_str());
}

std::unique_ptr<TNWHTTPDownloaderThread> StartURLDownloaderThread(const std::string& URL,
                                                                  const std::string& FileName) {
    auto thread = std::make_unique<TURLDownloaderThread>();
    thread->URL = URL;
    thread->FileName = FileName;
    // Created empty, so the transfer starts from zero; renamed over FileName on success.
    thread->DestFileName = CreateTempFileBeside(FileName);
    thread->DeleteFailedDownloads = true;
    thread->UserAgent = GetProductTitle();
    thread->Start();
    return thread;
}

bool DownloadURLToFile(const std::string& URL, const std::string& FileName, bool ProcessMessages,
                       std::string& ErrorText) {
    ErrorText.clear();
    auto thread = StartURLDownloaderThread(URL, FileName);
    if (ProcessMessages) {
        while (!thread->Done)
            lumen::ProcessMessages(std::chrono::milliseconds(50));
    }
    thread->WaitFor();
    const bool result = thread->Success;
    if (!result)
        ErrorText = thread->ErrorText();
    thread.reset();
    if (!result)
        ::unlink(FileName.c_str());
    return result;
}

} // namespace lumen
