// The multi-patch applier: a patch file's additions, deletions and patched
// files applied and checked, and the targets left for the swapper.
#include "core/patcher.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include "core/bzip2_stream.h"
#include "core/crc32.h"
#include "core/log_sink.h"
#include "core/nw_utils.h"
#include "platform/process_launcher.h"

namespace lumen {

namespace fs = std::filesystem;

namespace {

// The patch file is malformed beyond one record: it ends early or holds a
// name longer than any path. Ends the run.
struct BrokenPatchFile {};

// No path is longer; a longer name is a broken file, not a name.
constexpr std::size_t kMaxNameBytes = 4096;

// Reads two bytes with the low byte first, so bytes 0x34 0x12 give 0x1234; copy table entries use
// it for their length.
std::uint16_t Le16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
// Reads four bytes with the low byte first. Each byte is widened before its shift, so the top byte
// cannot run into the sign bit of int.
std::uint32_t Le32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// Deletes a temporary file unless it was handed on.
class TempFileGuard {
public:
    // An empty name means there is nothing to delete.
    explicit TempFileGuard(std::string name) : m_name(std::move(name)) {}
    ~TempFileGuard() {
        if (!m_name.empty())
            ::unlink(m_name.c_str());
    }
    TempFileGuard(const TempFileGuard&) = delete;
    TempFileGuard& operator=(const TempFileGuard&) = delete;
    // Clearing the name hands the file on, and the destructor then leaves it alone. Callers do
    // this just before the rename, so a temporary file that lands in the swap list stays on disk.
    void Release() { m_name.clear(); }

private:
    std::string m_name;
};

// Gives access and modification time the same whole second, read from the DOS value in local time.
// A failure raises.
void SetFileTime(const std::string& fileName, std::uint32_t dosDateTime) {
    const std::time_t t = TimeTFromDosDateTime(dosDateTime);
    struct timespec times[2] = {{t, 0}, {t, 0}};
    if (::utimensat(AT_FDCWD, fileName.c_str(), times, 0) != 0)
        throw TNWException("Cannot set the date of \"" + fileName + "\": " + std::strerror(errno));
}

// The file is made in the target's folder so the later rename stays within one file system. An
// empty name from CreateTempFile counts as failure and is reported with errno.
std::string MakeTempBeside(const std::string& target) {
    const std::string temp = CreateTempFile("PAT", ".tmp", ExtractFilePath(target));
    if (temp.empty())
        throw TNWException("Cannot create a temporary file beside \"" + target +
                           "\": " + std::strerror(errno));
    return temp;
}

} // namespace

// ---- dates

std::uint32_t DosDateTimeFromTimeT(std::time_t t) {
    std::tm lt{};
    // tm_year counts from 1900, so below 80 means before 1980, which the format cannot hold; such
    // a time, or one localtime_r cannot convert, gets the format's first day.
    if (!::localtime_r(&t, &lt) || lt.tm_year < 80)
        return (1u << 21) | (1u << 16); // 1980-01-01 00:00:00, the format's first day
    // Date word: years since 1980 in bits 9 to 15, month 1 to 12 in bits 5 to 8, day in bits 0 to
    // 4; 2000-03-15 gives (20<<9)|(3<<5)|15 = 10351.
    const std::uint32_t date = (static_cast<std::uint32_t>(lt.tm_year - 80) << 9) |
                               (static_cast<std::uint32_t>(lt.tm_mon + 1) << 5) |
                               static_cast<std::uint32_t>(lt.tm_mday);
    // Time word: hour in bits 11 to 15, minute in bits 5 to 10, seconds halved in bits 0 to 4;
    // 13:45:31 gives (13<<11)|(45<<5)|15 = 28079, and the odd second is lost.
    const std::uint32_t time = (static_cast<std::uint32_t>(lt.tm_hour) << 11) |
                               (static_cast<std::uint32_t>(lt.tm_min) << 5) |
                               static_cast<std::uint32_t>(lt.tm_sec / 2);
    return (date << 16) | time;
}

std::time_t TimeTFromDosDateTime(std::uint32_t d) {
    std::tm lt{};
    // Unpacks the fields DosDateTimeFromTimeT packed. tm_isdst -1 lets mktime decide whether
    // daylight saving applied at that local time.
    lt.tm_year = static_cast<int>((d >> 25) & 0x7F) + 80;
    lt.tm_mon = static_cast<int>((d >> 21) & 0x0F) - 1;
    lt.tm_mday = static_cast<int>((d >> 16) & 0x1F);
    lt.tm_hour = static_cast<int>((d >> 11) & 0x1F);
    lt.tm_min = static_cast<int>((d >> 5) & 0x3F);
    lt.tm_sec = static_cast<int>(d & 0x1F) * 2;
    lt.tm_isdst = -1;
    return std::mktime(&lt);
}

// ---- the reading side

// The decompressed stream, or one patch record's block within it (limit >= 0).
// Reads never go past the limit; a parent that ends before it is a broken file.
class TNWPatcher::Source : public TStream {
public:
    // A limit of -1 means no limit (the whole decompressed stream); otherwise it is the byte count
    // of one patch block.
    Source(TStream& parent, std::int64_t limit) : m_parent(parent), m_remaining(limit) {}

    // Loops until it has min(count, remaining) bytes, because the parent may return fewer. So it
    // comes up short only at a block's limit. A parent that runs dry throws BrokenPatchFile, which
    // ApplyMultiPatchStream turns into nwapeInvalidPatchFile.
    std::size_t Read(void* buffer, std::size_t count) override {
        std::size_t want = count;
        if (m_remaining >= 0)
            want = static_cast<std::size_t>(
                std::min<std::int64_t>(m_remaining, static_cast<std::int64_t>(count)));
        auto* p = static_cast<std::uint8_t*>(buffer);
        std::size_t got = 0;
        while (got < want) {
            const std::size_t n = m_parent.Read(p + got, want - got);
            if (n == 0)
                throw BrokenPatchFile{};
            got += n;
        }
        // Only a bounded source counts down; -1 stays -1.
        if (m_remaining >= 0)
            m_remaining -= static_cast<std::int64_t>(got);
        return got;
    }
    // The source is read-only and forward-only.
    std::size_t Write(const void*, std::size_t) override { throw EWriteError(); }
    std::int64_t Seek(std::int64_t, SeekOrigin) override { throw EStreamError("A patch stream cannot seek"); }

    std::uint32_t ReadU32() {
        std::uint8_t b[4];
        ReadBuffer(b, 4);
        return Le32(b);
    }
    std::uint8_t ReadU8() {
        std::uint8_t b = 0;
        ReadBuffer(&b, 1);
        return b;
    }
    // A zero-ended string; the end of a block also ends it.
    std::string ReadName() {
        std::string s;
        char c = 0;
        while (Read(&c, 1) == 1 && c != 0) {
            if (s.size() >= kMaxNameBytes)
                throw BrokenPatchFile{};
            s.push_back(c);
        }
        return s;
    }
    // Reads and discards in 8 KiB pieces, since the source cannot seek.
    void Skip(std::int64_t count) {
        std::uint8_t buf[8192];
        while (count > 0) {
            const auto n = static_cast<std::size_t>(std::min<std::int64_t>(count, sizeof buf));
            ReadBuffer(buf, n);
            count -= static_cast<std::int64_t>(n);
        }
    }
    // Leaves the parent at the byte after the block, so the outer loop reads the next type byte.
    // Does nothing without a limit or once the block is used up.
    void SkipRest() {
        if (m_remaining > 0)
            Skip(m_remaining);
    }

private:
    // Either the decompression stream or an outer Source; it must outlive this object.
    TStream& m_parent;
    std::int64_t m_remaining;
};

// ---- TNWPatcher

TNWPatcher::TNWPatcher()
    : StartProgram(StartProcess), m_old(kNWPatchBufferSize), m_literals(kNWPatchBufferSize),
      m_table(kNWPatchBufferSize), m_output(kNWPatchBufferSize) {}

TNWPatcher::~TNWPatcher() = default;

// Only raises the flag. The record loop and the copy loops test it between pieces. Nothing shown
// clears it.
void TNWPatcher::Cancel() {
    m_cancel = true;
}

// Override point for subclasses; the default just forwards to OnTranslateFileName.
void TNWPatcher::DoTranslateFileName(std::string& AFileName) {
    if (OnTranslateFileName)
        OnTranslateFileName(this, AFileName);
}

// Example with MainDir "/opt/app/": "%MAINDIR%\bin\x" becomes "%MAINDIR%/bin/x", then
// "/opt/app/bin/x".
std::string TNWPatcher::TranslateFileName(const std::string& Name) {
    // The separators first, so that a '\' inside MainDir itself stays as it is.
    std::string result = ReplaceAll(Name, "\\", "/");
    // Without a MainDir the macros stay in the name, and TargetAllowed then rejects every target
    // anyway.
    if (!m_mainDir.empty()) {
        result = ReplaceAll(result, "%MAINDIR%/", m_mainDir);
        // A "%MAINDIR%" with no separator after it still gets MainDir passed through
        // AddTrailingBackslash.
        result = ReplaceAll(result, "%MAINDIR%", AddTrailingBackslash(m_mainDir));
    }
    DoTranslateFileName(result);
    return result;
}

// Returns errno rather than throwing, so PutInPlace can fall back to the swap list. It is virtual
// so a subclass can put files in place another way.
int TNWPatcher::ReplaceTarget(const std::string& TempFile, const std::string& Target) {
    return ::rename(TempFile.c_str(), Target.c_str()) == 0 ? 0 : errno;
}

// Lexical checks come first and cost nothing; the resolved-path check runs only for names that
// pass them.
bool TNWPatcher::TargetAllowed(const std::string& name) const {
    if (m_mainDir.empty() || name.empty())
        return false;
    // "%SYS%" and "%WIN%" name no folder of ours: a patch may change only the
    // program's own files.
    if (name.find("%SYS%") != std::string::npos || name.find("%WIN%") != std::string::npos)
        return false;
    const fs::path path(name);
    // A trailing '/' names a folder, not a file.
    if (!path.is_absolute() || name.back() == '/')
        return false;
    // Any ".." part is refused, even one that would stay inside MainDir.
    for (const fs::path& part : path)
        if (part == "..")
            return false;
    if (!IsPathBelow(m_mainDir, name))
        return false;
    // Symbolic links on the way (or the target itself) must not lead out.
    std::error_code ec;
    // weakly_canonical resolves links only in the parts that exist and keeps the rest as written.
    // A new file in folders not yet made still passes.
    const fs::path realRoot = fs::weakly_canonical(fs::path(m_mainDir), ec);
    if (ec)
        return false;
    const fs::path realTarget = fs::weakly_canonical(path, ec);
    if (ec)
        return false;
    return IsPathBelow(realRoot.string(), realTarget.string());
}

// m_total may still be -1 here until a patch record fills it in.
void TNWPatcher::Progress(std::int64_t count) {
    m_done += count;
    if (OnProgress)
        OnProgress(this, m_total, m_done);
}

// Sets the error and returns false, so callers can write return InvalidPatch().
bool TNWPatcher::InvalidPatch() {
    m_lastError = nwapeInvalidPatchFile;
    return false;
}

// When the rename fails, the temporary file stays where it is and "temp=target" is listed for
// SwapFiles.
void TNWPatcher::PutInPlace(const std::string& temp, const std::string& target, TNWSwapList& swapList) {
    if (ReplaceTarget(temp, target) != 0)
        swapList.push_back(temp + "=" + target);
}

bool TNWPatcher::ApplyMultiPatch(const std::string& FileName, TNWSwapList& SwapList) {
    TFileStream file(FileName, fmOpenRead | fmShareDenyWrite);
    TBZip2DecompressionStream unpacked(file);
    return ApplyMultiPatchStream(unpacked, SwapList);
}

// Error and progress restart with each run; the cancel flag does not.
bool TNWPatcher::ApplyMultiPatchStream(TStream& Stream, TNWSwapList& SwapList) {
    m_lastError = nwapeNoError;
    m_done = 0;
    // The outer source has no limit; only patch records get bounded sub-sources.
    Source s(Stream, -1);
    try {
        if (s.ReadName() != kNWMultiPatchSignature)
            return InvalidPatch();
        // Read as unsigned, then taken as signed 32-bit so 0xFFFFFFFF becomes -1 before it is
        // widened.
        m_total = static_cast<std::int32_t>(s.ReadU32());
        bool ok = true;
        std::uint8_t type = s.ReadU8();
        while (type != 0 && !m_cancel) {
            switch (type) {
            case 1:
                ok = ApplyAdd(s, SwapList);
                break;
            case 2:
                ok = ApplyDelete(s);
                break;
            case 3:
                ok = ApplyPatchBlock(s, SwapList);
                break;
            default:
                return InvalidPatch();
            }
            // cancelRest starts true, so without a handler the first failed record ends the run. A
            // handler that sets it false clears the error and moves on to the next record.
            if (!ok && !m_cancel) {
                bool cancelRest = true;
                if (OnApplyMultiPatchError)
                    OnApplyMultiPatchError(this, m_lastError, cancelRest);
                if (cancelRest) {
                    Cancel();
                } else {
                    m_lastError = nwapeNoError;
                    ok = true;
                }
            }
            // After a cancel no further type byte is read; the rest of the stream is left unread.
            if (m_cancel)
                break;
            type = s.ReadU8();
        }
        return m_cancel ? false : ok;
    } catch (const BrokenPatchFile&) {
        return InvalidPatch();
    }
}

// OnBeginFile fires before the target check. Date and size are read before it too, so a refused
// record can still be skipped.
bool TNWPatcher::ApplyAdd(Source& s, TNWSwapList& swapList) {
    const std::string name = TranslateFileName(s.ReadName());
    if (OnBeginFile)
        OnBeginFile(this, name);
    const std::uint32_t date = s.ReadU32();
    const std::int64_t size = s.ReadU32();
    if (!TargetAllowed(name)) {
        // Skipping the content keeps the stream in step when a handler lets the run go on.
        s.Skip(size);
        m_lastError = nwapeInvalidDestFile;
        return false;
    }

    const std::string folder = ExtractFilePath(name);
    std::error_code ec;
    // Missing folders are made. A failure here raises rather than failing only this record.
    fs::create_directories(folder, ec);
    if (ec)
        throw TNWException("Cannot create folder \"" + folder + "\": " + ec.message());

    const std::string temp = MakeTempBeside(name);
    // Until Release, any return or exception deletes the temporary file, and the target stays
    // untouched.
    TempFileGuard guard(temp);
    {
        TFileStream out(temp, fmOpenWrite);
        // A replaced file keeps its permissions; a new one gets the usual ones.
        struct stat st {};
        // stat follows links. The 07777 mask keeps the setuid, setgid and sticky bits along with
        // the permissions.
        const mode_t mode = ::stat(name.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644;
        ::fchmod(out.Handle(), mode);
        std::int64_t left = size;
        // Copies in buffer-sized pieces so a cancel is seen within one piece; progress counts
        // content bytes.
        while (left > 0 && !m_cancel) {
            const auto n = static_cast<std::size_t>(std::min<std::int64_t>(left, kNWPatchBufferSize));
            s.ReadBuffer(m_literals.data(), n);
            out.WriteBuffer(m_literals.data(), n);
            left -= static_cast<std::int64_t>(n);
            Progress(static_cast<std::int64_t>(n));
        }
        if (m_cancel)
            return false; // the old file stays as it was
        // The data must reach the disk before the rename makes this file the target.
        if (!out.Sync())
            throw TNWException("Cannot write \"" + temp + "\": " + std::strerror(errno));
    }
    // Set only after the stream has closed at the end of the block, so no later write changes the
    // date.
    SetFileTime(temp, date);
    guard.Release();
    PutInPlace(temp, name, swapList);
    return true;
}

bool TNWPatcher::ApplyDelete(Source& s) {
    const std::string raw = s.ReadName();
    // Counts the name and its zero byte, so "a.txt" adds 6.
    Progress(static_cast<std::int64_t>(raw.size()) + 1);
    const std::string name = TranslateFileName(raw);
    if (OnBeginFile)
        OnBeginFile(this, name);
    if (!TargetAllowed(name)) {
        m_lastError = nwapeInvalidDestFile;
        return false;
    }
    struct stat st {};
    // lstat and unlink act on a link itself, not on what it points to. A target that is already
    // gone sets nwapeDestNotFound but still counts as done.
    if (::lstat(name.c_str(), &st) == 0) {
        if (::unlink(name.c_str()) != 0)
            throw TNWException("Cannot delete \"" + name + "\": " + std::strerror(errno));
        m_lastError = nwapeNoError;
    } else {
        m_lastError = nwapeDestNotFound;
    }
    return !m_cancel;
}

bool TNWPatcher::ApplyPatchBlock(Source& s, TNWSwapList& swapList) {
    // The length bounds every read of this record, so a malformed record cannot read into the next
    // one.
    const std::int64_t length = s.ReadU32();
    // The block is read where it stands, never allocated at its stated length.
    Source block(s, length);
    bool ok = false;
    try {
        ok = ApplyPatchRecord(block, swapList);
    } catch (const EReadError&) {
        // The record's own data ended before its fields or blocks did.
        ok = InvalidPatch();
    }
    // Even after a failure midway, such as a version mismatch, the rest of the block is skipped so
    // the next record parses. After a cancel there is no next record.
    if (!m_cancel)
        block.SkipRest();
    return ok;
}

bool TNWPatcher::ApplyPatchRecord(Source& s, TNWSwapList& swapList) {
    const std::string name = TranslateFileName(s.ReadName());
    if (OnBeginFile)
        OnBeginFile(this, name);
    if (!TargetAllowed(name)) {
        m_lastError = nwapeInvalidDestFile;
        return false;
    }
    const std::string version = s.ReadName();
    const std::int64_t oldSize = s.ReadU32();
    const std::uint32_t oldDate = s.ReadU32();
    const std::uint32_t newDate = s.ReadU32();
    const std::uint32_t expectedCrc = s.ReadU32();
    const std::uint32_t newLength = s.ReadU32();

    struct stat st {};
    // Only an existing regular file can be patched.
    if (::stat(name.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        m_lastError = nwapeDestNotFound;
        return false;
    }
    // Version text, size and DOS date must all match exactly. The file's time is packed at
    // 2-second resolution before the compare.
    if (GetFileVersionText(name) != version || static_cast<std::int64_t>(st.st_size) != oldSize ||
        DosDateTimeFromTimeT(st.st_mtime) != oldDate) {
        m_lastError = nwapeInvalidDestFile;
        return false;
    }
    // The -1 from the header is replaced by the first patched file's old size.
    if (m_total == -1)
        m_total = static_cast<std::int64_t>(st.st_size);

    // Others may go on reading (and writing) the target meanwhile.
    TFileStream oldFile(name, fmOpenRead | fmShareDenyNone);
    const std::string temp = MakeTempBeside(name);
    TempFileGuard guard(temp);
    {
        TFileStream newFile(temp, fmOpenWrite);
        ::fchmod(newFile.Handle(), st.st_mode & 07777);
        // On failure the stream closes, then the guard deletes the temporary file; the target
        // stays as it was.
        if (!ApplyPatchBody(s, oldFile, newFile, expectedCrc, newLength))
            return false;
        if (!newFile.Sync())
            throw TNWException("Cannot write \"" + temp + "\": " + std::strerror(errno));
    }
    SetFileTime(temp, newDate);
    guard.Release();
    PutInPlace(temp, name, swapList);
    return true;
}

// Each block reads its next oldCount bytes of the old file into m_old, then adds a literal run or
// a copy. The CRC runs over every byte written, starting from kNWPatchCRCStart, and is compared
// only at the end.
bool TNWPatcher::ApplyPatchBody(Source& s, TStream& oldFile, TStream& newFile, std::uint32_t expectedCrc,
                                std::uint32_t newLength) {
    m_lastError = nwapeNoError;
    std::uint32_t crc = kNWPatchCRCStart;
    std::int64_t written = 0;
    std::uint8_t* const a = m_old.data();
    std::uint8_t* const lit = m_literals.data();
    std::uint8_t* const out = m_output.data();
    constexpr std::uint64_t kSize = kNWPatchBufferSize;

    while (written < newLength && !m_cancel) {
        const std::uint32_t oldCount = s.ReadU32();
        // No count may exceed the buffers, which all hold kNWPatchBufferSize bytes.
        if (oldCount > kSize)
            return InvalidPatch();
        // The old file was checked to have its recorded size: reading past its
        // end means the patch does not belong to it.
        for (std::size_t got = 0; got < oldCount;) {
            const std::size_t n = oldFile.Read(a + got, oldCount - got);
            if (n == 0)
                return InvalidPatch();
            got += n;
        }
        // Progress counts the old bytes consumed as well as the literal bytes.
        Progress(oldCount);

        const std::uint8_t kind = s.ReadU8();
        if (kind == 0) {
            const std::uint32_t n = s.ReadU32();
            // A zero-length run ends the body early; the CRC is still checked.
            if (n == 0)
                break;
            if (n > kSize)
                return InvalidPatch();
            s.ReadBuffer(lit, n);
            Progress(n);
            newFile.WriteBuffer(lit, n);
            crc = CRC32Update(crc, lit, n);
            written += n;
        } else if (kind == 1) {
            const std::uint32_t literalLength = s.ReadU32();
            const std::uint32_t tableLength = s.ReadU32();
            if (literalLength > kSize || tableLength > kSize)
                return InvalidPatch();
            s.ReadBuffer(lit, literalLength);
            s.ReadBuffer(m_table.data(), tableLength);
            // 1-based positions in the output (p) and in the literals (q).
            std::uint64_t p = 1, q = 1;
            // Each 12-byte entry holds the length in bytes 0 to 1, the offset in bytes 4 to 7 and
            // the position in bytes 8 to 11. Bytes beyond the last whole entry are ignored.
            for (std::uint32_t i = 0; i < tableLength / 12; ++i) {
                const std::uint8_t* entry = m_table.data() + 12 * static_cast<std::size_t>(i);
                const std::uint64_t length = Le16(entry);
                const std::uint64_t offset = Le32(entry + 4);
                const std::uint64_t position = Le32(entry + 8);
                // The gap before an entry is filled from the literals. Entries (4, 10, 1) then (3,
                // 1, 8): the first copies old bytes 10 to 13 to output 1 to 4, so p=5; the second
                // writes literals 1 to 3 to output 5 to 7, so p=8 and q=4, then copies old bytes 1
                // to 3, ending at p=11, 10 bytes. A position at or below p adds no literals, and
                // literals after the last gap are never written.
                if (position > p) {
                    const std::uint64_t gap = position - p;
                    if (q - 1 + gap > literalLength || p - 1 + gap > kSize)
                        return InvalidPatch();
                    std::memcpy(out + p - 1, lit + q - 1, gap);
                    p += gap;
                    q += gap;
                }
                if (offset < 1 || offset - 1 + length > kSize || p - 1 + length > kSize)
                    return InvalidPatch();
                std::memcpy(out + p - 1, a + offset - 1, length);
                p += length;
            }
            // p ends one past the last filled byte, so p - 1 bytes are written.
            newFile.WriteBuffer(out, p - 1);
            crc = CRC32Update(crc, out, p - 1);
            written += static_cast<std::int64_t>(p - 1);
        } else {
            return InvalidPatch();
        }
    }
    // A cancel returns false and leaves LastError unchanged.
    if (m_cancel)
        return false;
    if (crc != expectedCrc) {
        m_lastError = nwapeCRCError;
        return false;
    }
    return true;
}

bool TNWPatcher::SwapFiles(const TNWSwapList& SwapList, const std::string& SwapperLanguage,
                           const std::string& ExeName, const std::string& Swapper) {
    if (SwapList.empty())
        return false;
    std::error_code ec;
    // An empty Swapper means "swapper" in the program's folder; a relative name is made absolute
    // against the current folder.
    const std::string swapper =
        fs::absolute(Swapper.empty() ? GetProgramFolder() + kNWDefaultSwapperName : Swapper, ec).string();
    const std::string exe = fs::absolute(ExeName.empty() ? GetProgramFileName() : ExeName, ec).string();
    // The list file goes beside the swapper, with the CR LF line ends the header describes.
    const std::string listFile = ExtractFilePath(swapper) + kNWSwapListFileName;
    std::string text;
    for (const std::string& line : SwapList)
        text += line + "\r\n";
    try {
        WriteFileAtomic(listFile, text, 0644);
    } catch (const std::exception& e) {
        LogValues({"Update: the list of files to swap could not be written", e.what()});
        return false;
    }
    std::string error;
    // The arguments go in this order: swapper, language, list file, program.
    if (!StartProgram || !StartProgram({swapper, SwapperLanguage, listFile, exe}, error)) {
        LogValues({"Update: the swapper could not be started", error});
        return false;
    }
    // A shutdown is asked for only once the swapper has started.
    if (OnRequestShutdown)
        OnRequestShutdown();
    return true;
}

} // namespace lumen
