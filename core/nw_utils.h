#pragma once
// String, hex, file, folder and temporary-name utilities shared by every layer,
// plus the delimiter tokenizer. Paths use '/' and a trailing '/' where the
// callers expect a trailing separator.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace lumen {

class TNWException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Splits a text at any of the delimiter characters (1-based positions).
class TNWStringParser {
public:
    TNWStringParser(std::string text, bool allowEmpty, std::string delimiters);
    virtual ~TNWStringParser() = default;
    virtual bool HasMoreTokens();
    std::string NextToken();

    int Position = 1;
    std::string Text;
    std::string Delimiters;
    std::string Token;
    bool AllowEmpty = false;
    bool Prepared = false;
    bool HasMore = false;
};

// Which characters end a folder part: '/' for the paths of this system, or
// '\', ':' and '/' (PathRules::Windows) for texts that are addresses rather than
// file paths, so that the dots of an address's host are never an extension.
enum class PathRules { Posix, Windows };

std::string ExtractFileName(const std::string& path, PathRules rules = PathRules::Posix);
std::string ExtractFilePath(const std::string& path); // folder part with its trailing '/'
std::string ExtractFileExt(const std::string& path, PathRules rules = PathRules::Posix);
std::string ExtractFileNameNoExt(const std::string& path, PathRules rules = PathRules::Posix);
std::string ChangeFileExt(const std::string& path, const std::string& ext);
// Adds the path separator ('/') unless s is empty or already ends with one.
std::string AddTrailingBackslash(const std::string& s);
std::string ExcludeTrailingBackslash(const std::string& s);
int PosFrom(const std::string& subStr, const std::string& s, int from);
int LastPos(const std::string& subStr, const std::string& s);
bool IsWinNT();
std::int64_t GetDiskFreeBytes(const std::string& path);
std::string ReplaceAll(const std::string& s, const std::string& oldText, const std::string& newText);
// With unique 0 the file is created (atomically, mode 0600) and its name returned;
// otherwise the name made from unique is returned without creating anything.
std::string GetTempFileNameIn(const std::string& folder, const std::string& prefix, unsigned unique);
std::string GetTempFileNameInTemp(const std::string& prefix, unsigned unique);
// The program's private temporary folder ($TMPDIR or /tmp, then "lumenvale-<uid>",
// mode 0700, owned by us), with a trailing '/'. Empty when it cannot be made safe.
std::string GetTempFolder();
std::string GetShortPath(const std::string& path);
std::string GetFileVersionText(const std::string& fileName);
std::string GetWindowsFolder();
std::string GetSystemFolder();
// Never follows symbolic links: a link is removed, not its target.
bool DeleteFolder(const std::string& folder, bool recursive);
// Deletes files of folder whose names match mask (case-insensitive); does not
// descend. Returns the full names of the files that could not be deleted.
std::vector<std::string> DeleteFilesByMask(const std::string& folder, const std::string& mask);
std::string BytesToHex(const void* data, std::size_t count);
bool IsHexText(const std::string& s);
void HexToBytes(const std::string& text, void* buffer, std::size_t count);
std::int64_t GetFileSizeOf(const std::string& fileName);
bool FileExists(const std::string& fileName);
bool FolderExists(const std::string& path);
bool IsFolderEmpty(const std::string& folder);
std::string XMLEscape(const std::string& s);
// Every line break (CR, LF or CR LF) as CR LF, and one at the end.
std::string WithCrLfLines(std::string_view text);
std::string LastFolderName(const std::string& folder);
std::string LastFolderOfPath(const std::string& fileName);
// folder + baseName + ext; while that exists, "(1)" is appended to the base
// name again. A name that would grow past NAME_MAX cuts its base name instead
// (on a UTF-8 boundary), keeping the "(1)" marks and the extension.
std::string UniqueFileName(const std::string& folder, const std::string& baseName, const std::string& ext);
std::string MakeUniqueFileName(const std::string& fileName);

// ---- Safe file operations

// Creates a new empty file named folder + prefix + random + ext atomically with
// mode 0600 and returns its full name; "" on failure. An empty folder means
// GetTempFolder().
std::string CreateTempFile(const std::string& prefix, const std::string& ext, const std::string& folder = {});
// Creates a new, empty hidden temporary file in the folder of fileName (the one
// name form of platform/file_replace.h, mode 0600) and returns its full name;
// "" (with errno set) on failure. For content that will be renamed into place
// there: the rename stays on one file system.
std::string CreateTempFileBeside(const std::string& fileName);
// Renames without ever replacing an existing target. Returns 0 or an errno value
// (EEXIST when the target exists).
int RenameNoReplace(const std::string& from, const std::string& to);
// Renames from into folder under baseName + ext, or the next unique name
// (UniqueFileName) when that exists, never replacing a file. Returns the name
// used, or "" (with errno set) on failure.
std::string RenameToUniqueName(const std::string& from, const std::string& folder,
                               const std::string& baseName, const std::string& ext);
// Writes data to a temporary file in fileName's folder, flushes it and renames it
// over fileName. Throws TNWException on failure; the old file is then untouched.
void WriteFileAtomic(const std::string& fileName, const std::string& data, unsigned mode = 0644);
// Reads a whole file; throws TNWException when it cannot.
std::string ReadFileToString(const std::string& fileName);
// Creates folder and missing parents with the given mode. True when it exists afterwards.
bool ForceFolders(const std::string& folder, unsigned mode = 0755);
// The folder that holds this executable, with a trailing '/'.
std::string GetProgramFolder();
std::string GetProgramFileName();
std::string GetCurrentFolder();

} // namespace lumen

namespace lumen {
// True when path, read lexically ("." and ".." resolved, no links followed),
// lies inside root (root itself does not count).
bool IsPathBelow(const std::string& root, const std::string& path);
} // namespace lumen

namespace lumen {
// The general floating-point format with 15 significant digits and '.' as the
// decimal separator, whatever the locale ("0.5", "1E20", "1.5E-7").
std::string FloatToText(double value);
} // namespace lumen
