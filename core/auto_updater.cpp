// The auto-updater: the patch list fetched and read, the patch for the running
// version chosen, downloaded with its signature, checked and applied, and its
// outcome reported.
#include "core/auto_updater.h"

#include <charconv>
#include <cstdio>
#include <unistd.h>
#include <vector>

#include "core/ed25519_verify.h"
#include "core/log_sink.h"
#include "core/nw_utils.h"

namespace lumen {

namespace {

// A memory target that refuses to grow beyond its cap, so a server cannot
// fill the memory with an endless list.
class CappedMemoryStream : public TMemoryStream {
public:
    explicit CappedMemoryStream(std::int64_t cap) : m_cap(cap) {}
    // Write stores nothing of a chunk that would carry the stream past m_cap and reports 0 bytes
    // written: with a cap of 4096 and 4000 bytes held, a 200-byte chunk is refused whole rather
    // than cut to 96.
    std::size_t Write(const void* buffer, std::size_t count) override {
        if (Position() + static_cast<std::int64_t>(count) > m_cap)
            return 0;
        return TMemoryStream::Write(buffer, count);
    }

private:
    std::int64_t m_cap;
};

// A whole number with an optional sign; false for anything else.
template <typename Int> bool ParseWhole(const std::string& text, Int& value) {
    // std::from_chars takes a leading '-' but not '+', so the '+' is stepped over here: "+12"
    // gives 12, while "+" and "" give false.
    const char* first = text.data();
    const char* last = first + text.size();
    if (first != last && *first == '+')
        ++first;
    if (first == last)
        return false;
    // A value out of range for Int sets ec, and trailing text such as "12a" leaves ptr short of
    // last; both give false.
    const auto [ptr, ec] = std::from_chars(first, last, value);
    return ec == std::errc() && ptr == last;
}

// Lines as a string list reads them: CR LF, LF or CR end a line; the last
// line needs no ending.
std::vector<std::string> SplitLines(const std::string& text) {
    // Example: "a\r\nb\rc" gives "a", "b", "c"; "a\n\nb" keeps the empty middle line and gives
    // "a", "", "b".
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r' && text[i] != '\n')
            continue;
        lines.push_back(text.substr(start, i - start));
        // A CR directly followed by LF is one ending, so the LF is skipped here rather than making
        // an empty line.
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            ++i;
        start = i + 1;
    }
    // Text after the last ending becomes one more line; a text that ends with an ending adds no
    // empty line.
    if (start < text.size())
        lines.push_back(text.substr(start));
    return lines;
}

// The fields between TABs; two TABs in a row count as one.
std::vector<std::string> SplitFields(const std::string& line) {
    // Empty pieces are dropped by the end > start test: "a\t\tb\t" gives "a", "b", and an empty
    // line gives no fields at all.
    std::vector<std::string> fields;
    std::size_t start = 0;
    while (start <= line.size()) {
        std::size_t end = line.find('\t', start);
        if (end == std::string::npos)
            end = line.size();
        if (end > start)
            fields.push_back(line.substr(start, end - start));
        start = end + 1;
    }
    return fields;
}

// Runs one step of the end of Execute and logs any exception it raises under what, so the steps
// after it still run.
template <typename Fn> void Guarded(const char* what, Fn&& fn) {
    try {
        fn();
    } catch (const std::exception& e) {
        LogValues({what, e.what()});
    } catch (...) {
        LogValues({what, "Unknown error"});
    }
}

} // namespace

// Example: "1.2.10" gives "000001.000002.000010", which sorts as text above "1.2.9"
// ("000001.000002.000009"), as the numbers do.
std::string NormalizeVersion(const std::string& version) {
    std::string result;
    std::size_t start = 0;
    while (start <= version.size()) {
        std::size_t end = version.find('.', start);
        if (end == std::string::npos)
            end = version.size();
        if (end > start) {
            std::int32_t n = 0;
            // A part that is not a whole number, or is too large for int32, counts as 0: "1.x.3"
            // gives "000001.000000.000003".
            if (!ParseWhole(version.substr(start, end - start), n))
                n = 0;
            char buf[24];
            std::snprintf(buf, sizeof buf, "%.6d", static_cast<int>(n));
            if (!result.empty())
                result += '.';
            result += buf;
        }
        start = end + 1;
    }
    return result;
}

TCustomNWAutoUpdater::TCustomNWAutoUpdater() {
    // Events fire in the thread of Execute; the host marshals what it shows.
    m_downloader.InMainThread = false;
    // The downloader and the patcher report through one path, so the host's progress events cover
    // the check, the download and the application alike.
    m_downloader.OnProgress = [this](void*, std::int64_t total, std::int64_t received, const std::string&) {
        ForwardProgress(total, received);
    };
    m_patcher.OnProgress = [this](void*, std::int64_t total, std::int64_t done) {
        ForwardProgress(total, done);
    };
    // Without a host handler the patcher's name is left as it was.
    m_patcher.OnTranslateFileName = [this](void*, std::string& name) {
        if (OnTranslateFileName)
            OnTranslateFileName(this, name);
    };
    m_patcher.OnRequestShutdown = [this] {
        if (OnRequestShutdown)
            OnRequestShutdown();
    };
}

TCustomNWAutoUpdater::~TCustomNWAutoUpdater() = default;

// An unchanged value returns at once; an empty one clears the file but leaves FileVersion and
// MainDir as they were.
void TCustomNWAutoUpdater::SetMainExe(const std::string& value) {
    if (value == m_mainExe)
        return;
    m_mainExe = value;
    if (value.empty())
        return;
    // A path that does not exist is tried through the patcher's name translation; if that does not
    // exist either, the value is kept as given and its version is still read.
    if (!FileExists(value)) {
        const std::string expanded = m_patcher.TranslateFileName(value);
        if (FileExists(expanded))
            m_mainExe = expanded;
    }
    FileVersion = GetFileVersionText(m_mainExe);
    // Only an empty MainDir is filled in, so a folder set before MainExe is kept.
    if (m_mainDir.empty())
        SetMainDir(ExtractFilePath(m_mainExe));
}

void TCustomNWAutoUpdater::SetBaseURL(const std::string& value) {
    m_baseURL = value.empty() || value.back() == '/' ? value : value + '/';
}

void TCustomNWAutoUpdater::SetMainDir(const std::string& value) {
    // The ending is added before the comparison, so a folder given with or without it counts as
    // the same and the patcher is not set again.
    const std::string dir = AddTrailingBackslash(value);
    if (dir == m_mainDir)
        return;
    m_mainDir = dir;
    m_patcher.SetMainDir(dir);
}

std::string TCustomNWAutoUpdater::NewFileVersion() const {
    // CheckForUpdate writes these texts in the worker thread while the host may read them from
    // another, so each read takes the lock.
    std::lock_guard lock(m_mutex);
    return m_newFileVersion;
}

std::string TCustomNWAutoUpdater::NewProductVersion() const {
    std::lock_guard lock(m_mutex);
    return m_newProductVersion;
}

std::string TCustomNWAutoUpdater::PatchFileName() const {
    std::lock_guard lock(m_mutex);
    return m_patchFileName;
}

void TCustomNWAutoUpdater::SetStatus(TNWAutoUpdaterStatus Status) {
    // A status equal to the current one returns here, so OnStatus never fires twice in a row for
    // one status.
    if (Status == m_status)
        return;
    m_status = Status;
    switch (Status) {
    case nwausBeginCheck:
        m_phase = 1;
        break;
    case nwausBeginDL:
        m_phase = 2;
        break;
    case nwausBeginApply:
        m_phase = 3;
        break;
    default:
        // Every end and idle status clears the phase, so a Cancel between phases only sets the
        // flag until the next begin status passes it on.
        m_phase = 0;
        break;
    }
    // A Cancel that came just before the new phase reaches its worker too.
    if (m_cancelRequested)
        Cancel();
    if (OnStatus)
        OnStatus(this, Status);
}

void TCustomNWAutoUpdater::DoInitProgress(std::int64_t TotalBytes) {
    if (OnInitProgress)
        OnInitProgress(this, TotalBytes);
}

void TCustomNWAutoUpdater::DoUpdateProgress(std::int64_t DoneBytes) {
    if (OnUpdateProgress)
        OnUpdateProgress(this, DoneBytes);
}

void TCustomNWAutoUpdater::ForwardProgress(std::int64_t total, std::int64_t done) {
    // A done count of 0 marks the start of a transfer, so the host first gets the total and then
    // the first count.
    if (done == 0)
        DoInitProgress(total);
    DoUpdateProgress(done);
}

void TCustomNWAutoUpdater::Cancel() {
    // The flag is set before the phase is read, so a phase that begins right after still sees it
    // in SetStatus or in the checks of the steps.
    m_cancelRequested = true;
    switch (m_phase.load()) {
    case 1:
    case 2:
        m_downloader.Cancel();
        break;
    case 3:
        m_patcher.Cancel();
        break;
    default:
        break;
    }
}

bool TCustomNWAutoUpdater::ConfirmUpdate() {
    // Starts true: without an OnConfirmUpdate handler, or one that leaves PerformUpdate alone, the
    // update goes ahead.
    bool perform = true;
    if (OnConfirmUpdate)
        OnConfirmUpdate(this, NewFileVersion(), NewProductVersion(), PatchSize(), perform);
    return perform;
}

bool TCustomNWAutoUpdater::FetchToMemory(const std::string& url, std::int64_t cap, std::string& body) {
    if (m_cancelRequested)
        return false;
    CappedMemoryStream target(cap);
    m_downloader.URL = url;
    m_downloader.DestFileName.clear();
    m_downloader.TimeBound = HttpTimeBound::Document;
    // Cancel is checked again after the transfer, so a download that finished just as Cancel came
    // still fails; body is left untouched on any failure.
    const bool ok = m_downloader.Download(&target) && !m_cancelRequested;
    if (ok)
        body = target.AsString();
    return ok;
}

bool TCustomNWAutoUpdater::CheckForUpdate(bool& ListOK) {
    // ListOK ends false when the remote size is unknown or below 1, when the fetch fails or is
    // cancelled, or when any line cannot be read.
    ListOK = true;
    bool found = false;
    const std::string current = NormalizeVersion(FileVersion);
    SetStatus(nwausBeginCheck);
    try {
        const std::string url = m_baseURL + PatchListFile;
        m_downloader.URL = url;
        m_downloader.TimeBound = HttpTimeBound::Document;
        // A cancelled updater never asks the server: -1 falls into the size < 1 branch.
        const std::int64_t size = m_cancelRequested ? -1 : m_downloader.GetRemoteFileSize();
        std::string text;
        if (size < 1) {
            ListOK = false;
        } else {
            DoInitProgress(size);
            if (!FetchToMemory(url, kNWPatchListSizeCap, text))
                ListOK = false;
        }
        if (ListOK) {
            for (const std::string& line : SplitLines(text)) {
                const std::vector<std::string> fields = SplitFields(line);
                // A single short line, an empty line in the middle of the list included, ends the
                // whole check as an unreadable list.
                if (fields.size() < 5)
                    throw TNWException("A patch list line has fewer than five fields");
                std::int64_t patchSize = 0;
                // The size is parsed on every line the search reaches before its versions are
                // compared, so a bad size on an earlier line fails the check even when a later
                // line would match.
                if (!ParseWhole(fields[4], patchSize))
                    throw TNWException("'" + fields[4] + "' is not a valid integer value");
                if (fields[0] == FileVersion && NormalizeVersion(fields[1]) > current) {
                    // The four values are written under one lock, so a reader never sees the names
                    // of one line with those of another.
                    std::lock_guard lock(m_mutex);
                    m_newFileVersion = fields[1];
                    m_newProductVersion = fields[2];
                    m_patchFileName = fields[3];
                    m_patchSize = patchSize;
                    found = true;
                    break;
                }
            }
        }
    } catch (const std::exception& e) {
        LogValues({"Update: the patch list could not be read", e.what()});
        ListOK = false;
        // found is reset so that Execute, seeing ListOK false, reports nwauoFailed rather than a
        // chosen patch.
        found = false;
    }
    // nwausEndCheck is reported on every path, the exception path included.
    SetStatus(nwausEndCheck);
    return found;
}

bool TCustomNWAutoUpdater::DownloadPatch() {
    SetStatus(nwausBeginDL);
    bool ok = false;
    const std::string name = PatchFileName();
    // Without a key the run ends as nwauoFailed, because Execute treats a false DownloadPatch as a
    // failure.
    if (PublicKeyHex.empty()) {
        LogValues({"Update: no key to check patches with; the patch is not fetched"});
    } else {
        // The signature first: a patch without one is not worth fetching.
        std::string signature;
        // A signature over 4096 bytes is refused by the capped stream.
        if (!FetchToMemory(m_baseURL + name + kNWPatchSignatureSuffix, 4096, signature)) {
            LogValues({"Update: the patch's signature could not be fetched", name + kNWPatchSignatureSuffix});
        } else {
            // The name is kept in m_localPatchFile at once, so CleanUpAfterRun deletes the file
            // whatever happens after.
            m_localPatchFile = CreateTempFile("PAT", ".tmp");
            if (m_localPatchFile.empty())
                throw TNWException("No temporary file for the patch");
            m_downloader.URL = m_baseURL + name;
            m_downloader.DestFileName = m_localPatchFile;
            m_downloader.TimeBound = HttpTimeBound::None; // a file: the low-speed rule alone
            // The total comes from the patch list's size field, not from the server.
            DoInitProgress(PatchSize());
            if (!m_cancelRequested && m_downloader.Download() && !m_cancelRequested) {
                std::string error;
                // The whole downloaded file is checked; on failure ok stays false and the file is
                // still deleted after the run.
                ok = VerifyEd25519File(m_localPatchFile, signature, PublicKeyHex, error);
                if (!ok)
                    LogValues({"Update: the patch is not signed by the update key", name, error});
            }
        }
    }
    SetStatus(nwausEndDL);
    return ok;
}

bool TCustomNWAutoUpdater::ApplyPatch() {
    SetStatus(nwausBeginApply);
    // A cancelled updater skips the patcher entirely; otherwise m_swapList receives the lines the
    // patcher leaves for the swapper.
    const bool ok = !m_cancelRequested && m_patcher.ApplyMultiPatch(m_localPatchFile, m_swapList);
    SetStatus(nwausEndApply);
    return ok;
}

void TCustomNWAutoUpdater::SwapFiles() {
    m_patcher.SwapFiles(m_swapList, SwapperLanguage, {}, Restarter);
}

void TCustomNWAutoUpdater::CleanUpAfterRun() {
    if (!m_localPatchFile.empty()) {
        ::unlink(m_localPatchFile.c_str());
        m_localPatchFile.clear();
    }
    // Files of a run that did not complete are not handed to the swapper.
    if (m_outcome != nwauoCompleted) {
        for (const std::string& line : m_swapList)
            ::unlink(line.substr(0, line.find('=')).c_str());
        m_swapList.clear();
    }
}

bool TCustomNWAutoUpdater::Execute() {
    m_outcome = nwauoProcessing;
    bool result = true;
    bool willRestart = false;
    // Cleared first so that lines left by an earlier run can neither be swapped nor deleted by
    // this one.
    m_swapList.clear();
    try {
        if (m_mainDir.empty())
            SetMainDir(GetProgramFolder());
        bool listOK = false;
        // ConfirmUpdate is asked only when a patch was found; a refusal or no patch with a
        // readable list gives nwauoNoPatchAvailable and true.
        if (!CheckForUpdate(listOK) || !ConfirmUpdate()) {
            m_outcome = listOK ? nwauoNoPatchAvailable : nwauoFailed;
            result = listOK;
        } else if (!DownloadPatch()) {
            m_outcome = nwauoFailed;
            result = false;
        } else if (ApplyPatch()) {
            m_outcome = nwauoCompleted;
            // A restart follows only when the patcher left files it could not replace.
            willRestart = !m_swapList.empty();
        } else {
            m_outcome = nwauoFailed;
            result = false;
        }
    } catch (const std::exception& e) {
        LogValues({"Update failed", e.what()});
        m_outcome = nwauoFailed;
        result = false;
    } catch (...) {
        LogValues({"Update failed", "Unknown error"});
        m_outcome = nwauoFailed;
        result = false;
    }
    if (m_outcome != nwauoCompleted)
        willRestart = false;
    // Clean-up runs before nwausIdle and OnFinished, so their handlers see the temporary patch
    // gone and, on a failed run, an empty swap list; the swapper starts last.
    Guarded("Update: clean-up failed", [&] { CleanUpAfterRun(); });
    Guarded("Update: status handler failed", [&] { SetStatus(nwausIdle); });
    Guarded("Update: finish handler failed", [&] {
        if (OnFinished)
            OnFinished(this, m_outcome, willRestart);
    });
    if (willRestart)
        Guarded("Update: the swapper could not be started", [&] { SwapFiles(); });
    return result;
}

} // namespace lumen
