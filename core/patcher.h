#pragma once
// The multi-patch applier: one bzip2-compressed file that adds, deletes and
// patches files of the installed program, checks every patched file with
// CRC-32, and collects the targets it could not replace for the swapper.
//
// Decompressed layout (integers 32-bit little-endian, strings zero-ended):
//   "NWPM100\0", total (signed; -1: the first patched file's old size),
//   records, each a type byte (1 add, 2 delete, 3 patch), then type byte 0.
//   add:    name, DOS date, size, content
//   delete: name
//   patch:  a length and a block of that many bytes: name, version text, old
//           size, old DOS date, new DOS date, expected CRC, new length, blocks
//   block:  old count, kind (0 literal run: n and n bytes, n = 0 ends;
//           1 copy: literal length a, table length b, a literals, b / 12
//           entries of 16-bit length, 2 reserved bytes, 1-based offset into
//           the old bytes, 1-based position in the output)
//
// Record names: "%MAINDIR%\" and "%MAINDIR%" stand for MainDir, '\' is a
// folder separator. Every target must lie below MainDir (no "..", no
// symbolic link leading out, no "%SYS%" or "%WIN%", which name no folder of the program);
// a record that names another place fails with nwapeInvalidDestFile.
//
// Files are never left half written: adds and patches write a "PAT" temporary
// file in the target's folder and rename it over the target when complete.
// A rename that fails leaves "temporary=target" in the swap list, and
// SwapFiles hands that list to the swapper program.
//
// A run is synchronous in the caller's thread; Cancel may be called from any
// thread. Events fire in the thread of the run.
#include <atomic>
#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "core/stream.h"

namespace lumen {

enum TNWApplyPatchError {
    nwapeNoError,
    nwapePatchNotFound, // never set: a missing patch file raises instead
    nwapeDestNotFound,
    nwapeCRCError,
    nwapeInvalidPatchFile,
    nwapeInvalidDestFile,
};

enum TNWMakePatchError { nwmpeNoError, nwmpeOldFileNotFound, nwmpeNewFileNotFound };

// Lines "temporary file=target file", both full paths.
using TNWSwapList = std::vector<std::string>;

using TNWPatchProgressEvent =
    std::function<void(void* Sender, std::int64_t TotalBytes, std::int64_t DoneBytes)>;
using TNWMakeMultiPatchErrorEvent =
    std::function<void(void* Sender, TNWMakePatchError Status, bool& CancelRest)>;
using TNWApplyMultiPatchErrorEvent =
    std::function<void(void* Sender, TNWApplyPatchError Status, bool& CancelRest)>;
using TNWMultiPatchBeginFileEvent = std::function<void(void* Sender, const std::string& FileName)>;
using TTranslateFileNameEvent = std::function<void(void* Sender, std::string& AFileName)>;
// Starts a program from an argument vector; false with a reason when it cannot.
using TNWProgramStarter = std::function<bool(const std::vector<std::string>& argv, std::string& error)>;

inline constexpr std::size_t kNWPatchBufferSize = 0x8000;
inline constexpr const char* kNWMultiPatchSignature = "NWPM100";
inline constexpr std::uint32_t kNWPatchCRCStart = 0xF0F0F0F0u;
inline constexpr const char* kNWSwapListFileName = "swapfiles.dat";
inline constexpr const char* kNWDefaultSwapperName = "swapper";

// DOS packed date and time (date in the high word) of a time, in local time at
// 2-second resolution, and back.
std::uint32_t DosDateTimeFromTimeT(std::time_t t);
std::time_t TimeTFromDosDateTime(std::uint32_t dosDateTime);

class TNWPatcher {
public:
    TNWPatcher();
    virtual ~TNWPatcher();
    TNWPatcher(const TNWPatcher&) = delete;
    TNWPatcher& operator=(const TNWPatcher&) = delete;

    // The program folder "%MAINDIR%" stands for, ending with '/'; also the
    // folder every target must lie below.
    const std::string& MainDir() const { return m_mainDir; }
    void SetMainDir(const std::string& value) { m_mainDir = value; }

    TNWPatchProgressEvent OnProgress;
    // Declared for a patch maker; the applier never fires it.
    TNWMakeMultiPatchErrorEvent OnMakeMultiPatchError;
    // After a failed record: CancelRest (true on entry) ends the run; false goes on.
    TNWApplyMultiPatchErrorEvent OnApplyMultiPatchError;
    TNWMultiPatchBeginFileEvent OnBeginFile;
    TTranslateFileNameEvent OnTranslateFileName;
    // How SwapFiles starts the swapper (StartProcess unless a test sets another).
    TNWProgramStarter StartProgram;
    // SwapFiles asks for the program's end through this once the swapper runs.
    std::function<void()> OnRequestShutdown;

    TNWApplyPatchError LastError() const { return m_lastError; }
    // Cancelled once: every later run of this object stops at once.
    bool Cancelled() const { return m_cancel.load(); }

    // Applies a multi-patch file. True when every record was applied (or its
    // error passed over by OnApplyMultiPatchError) and nothing was cancelled.
    // File system errors and corrupt compressed data raise.
    bool ApplyMultiPatch(const std::string& FileName, TNWSwapList& SwapList);
    // The same over a decompressed stream.
    bool ApplyMultiPatchStream(TStream& Stream, TNWSwapList& SwapList);

    // With a non-empty list: writes it as "swapfiles.dat" (CR LF lines) beside
    // the swapper (empty Swapper: "swapper" in the program's folder), starts
    // the swapper with SwapperLanguage, the list file and ExeName (empty: this
    // program) as arguments, full paths, and then raises OnRequestShutdown.
    // False when there was nothing to do or the swapper could not be started
    // (logged; the program goes on).
    bool SwapFiles(const TNWSwapList& SwapList, const std::string& SwapperLanguage,
                   const std::string& ExeName, const std::string& Swapper);

    // Ends the run at its next test. Safe from any thread.
    virtual void Cancel();

    // The macros replaced, '\' made '/', then OnTranslateFileName.
    std::string TranslateFileName(const std::string& Name);

protected:
    virtual void DoTranslateFileName(std::string& AFileName);
    // Puts a finished temporary file in the target's place, replacing it.
    // Returns 0 or an errno value.
    virtual int ReplaceTarget(const std::string& TempFile, const std::string& Target);

private:
    class Source;
    bool ApplyAdd(Source& s, TNWSwapList& swapList);
    bool ApplyDelete(Source& s);
    bool ApplyPatchRecord(Source& s, TNWSwapList& swapList);
    bool ApplyPatchBlock(Source& s, TNWSwapList& swapList);
    bool ApplyPatchBody(Source& s, TStream& oldFile, TStream& newFile, std::uint32_t expectedCrc,
                        std::uint32_t newLength);
    bool InvalidPatch();
    bool TargetAllowed(const std::string& name) const;
    void Progress(std::int64_t count);
    void PutInPlace(const std::string& temp, const std::string& target, TNWSwapList& swapList);

    std::string m_mainDir;
    TNWApplyPatchError m_lastError = nwapeNoError;
    std::atomic<bool> m_cancel{false};
    std::int64_t m_total = 0;
    std::int64_t m_done = 0;
    // Old bytes, literals, table and output of a block; they keep their bytes
    // from one block to the next.
    std::vector<std::uint8_t> m_old, m_literals, m_table, m_output;
};

} // namespace lumen
