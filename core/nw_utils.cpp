// String, hex, file, folder and temporary-name utilities, and the delimiter
// tokenizer.
#include "core/nw_utils.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "core/utf_text.h"
#include "lumen_version.h"
#include "platform/ascii_text.h"
#include "platform/file_replace.h"

namespace lumen {

// ---- TNWStringParser

TNWStringParser::TNWStringParser(std::string text, bool allowEmpty, std::string delimiters)
    : Text(std::move(text)), Delimiters(std::move(delimiters)), AllowEmpty(allowEmpty) {}

// Scans from the 1-based Position, collecting non-delimiter characters into Token, and stops after
// consuming the delimiter that ends a non-empty token (any delimiter when AllowEmpty is set) or at
// the end of Text. Example with "," on "a,,b": AllowEmpty false gives "a" then "b"; AllowEmpty
// true gives "a", "" and "b". A trailing delimiter never yields a final empty token.
bool TNWStringParser::HasMoreTokens() {
    if (Prepared)
        return HasMore;
    bool answer = false;
    const int len = static_cast<int>(Text.size());
    for (;;) {
        if (Position > len) {
            answer = false;
            break;
        }
        // Position is 1-based, so the character under it is at index Position - 1.
        const char c = Text[Position - 1];
        const bool isDelim = Delimiters.find(c) != std::string::npos;
        if (!isDelim) {
            Token.push_back(c);
            ++Position;
            // The text ended inside a token: report it even though no delimiter follows.
            if (Position > len) {
                answer = true;
                break;
            }
            continue;
        }
        if (!Token.empty() || AllowEmpty) {
            ++Position;
            answer = true;
            break;
        }
        // Without AllowEmpty, a leading or repeated delimiter is skipped and the scan goes on.
        ++Position;
    }
    // Caches the answer so that repeated HasMoreTokens calls do not advance until NextToken takes
    // the token.
    Prepared = true;
    HasMore = answer;
    return answer;
}

// Prepares a token if the caller skipped HasMoreTokens, then hands Token over by swapping, which
// leaves Token empty for the next scan; returns "" once the text is used up.
std::string TNWStringParser::NextToken() {
    if (!Prepared)
        HasMoreTokens();
    std::string result;
    result.swap(Token);
    Prepared = false;
    return result;
}

// ---- names and paths

namespace {
std::size_t LastDelimiter(const std::string& s, const char* delims) {
    const std::size_t p = s.find_last_of(delims);
    return p;
}
const char* NameDelims(PathRules rules) {
    // Windows rules end a name only at '\' or ':'; Posix rules only at '/'.
    return rules == PathRules::Windows ? "\\:" : "/";
}
const char* ExtDelims(PathRules rules) {
    // '.' is searched together with the separators, so a dot is an extension only when no
    // separator follows it.
    return rules == PathRules::Windows ? ".\\:/" : "./";
}
} // namespace

std::string ExtractFileName(const std::string& path, PathRules rules) {
    const std::size_t p = LastDelimiter(path, NameDelims(rules));
    return p == std::string::npos ? path : path.substr(p + 1);
}

std::string ExtractFilePath(const std::string& path) {
    const std::size_t p = path.rfind('/');
    return p == std::string::npos ? std::string() : path.substr(0, p + 1);
}

// The last of dot or separator decides the result: "a/b.tar.gz" gives ".gz", "dir.v2/file" gives
// "" because '/' comes last, and "a/.bashrc" gives ".bashrc".
std::string ExtractFileExt(const std::string& path, PathRules rules) {
    const std::size_t p = LastDelimiter(path, ExtDelims(rules));
    if (p == std::string::npos || path[p] != '.')
        return {};
    return path.substr(p);
}

std::string ExtractFileNameNoExt(const std::string& path, PathRules rules) {
    const std::string name = ExtractFileName(path, rules);
    const std::string ext = ExtractFileExt(name, rules);
    if (ext.empty())
        return name;
    return name.substr(0, name.size() - ext.size());
}

// Always uses Posix rules, and ext should carry its dot: "a/b.txt" with ".log" gives "a/b.log"; a
// path without extension just gets ext appended.
std::string ChangeFileExt(const std::string& path, const std::string& ext) {
    const std::string old = ExtractFileExt(path);
    return path.substr(0, path.size() - old.size()) + ext;
}

std::string AddTrailingBackslash(const std::string& s) {
    if (s.empty() || s.back() == '/')
        return s;
    return s + '/';
}

std::string ExcludeTrailingBackslash(const std::string& s) {
    // The size check keeps a lone "/" (the root) unchanged.
    if (s.size() > 1 && s.back() == '/')
        return s.substr(0, s.size() - 1);
    return s;
}

// Positions are 1-based and 0 means not found or invalid input: PosFrom("b", "abcb", 3) searches
// from index 2 and returns 4.
int PosFrom(const std::string& subStr, const std::string& s, int from) {
    if (from < 1 || subStr.empty() || from > static_cast<int>(s.size()))
        return 0;
    const std::size_t p = s.find(subStr, static_cast<std::size_t>(from - 1));
    return p == std::string::npos ? 0 : static_cast<int>(p) + 1;
}

int LastPos(const std::string& subStr, const std::string& s) {
    if (subStr.empty())
        return 0;
    const std::size_t p = s.rfind(subStr);
    return p == std::string::npos ? 0 : static_cast<int>(p) + 1;
}

bool IsWinNT() {
    return true;
}

std::int64_t GetDiskFreeBytes(const std::string& path) {
    struct statvfs st {};
    if (::statvfs(path.c_str(), &st) != 0)
        return -1;
    // Blocks available to an unprivileged user times the fragment size; -1 when statvfs fails.
    return static_cast<std::int64_t>(st.f_bavail) * static_cast<std::int64_t>(st.f_frsize);
}

std::string ReplaceAll(const std::string& s, const std::string& oldText, const std::string& newText) {
    // An empty search text would never advance start, so the text is returned unchanged.
    if (oldText.empty())
        return s;
    std::string out;
    std::size_t start = 0;
    for (;;) {
        // Matches are replaced left to right without overlap and the inserted text is not searched
        // again: replacing "aa" by "a" in "aaaa" gives "aa".
        const std::size_t p = s.find(oldText, start);
        if (p == std::string::npos)
            break;
        out.append(s, start, p - start);
        out += newText;
        start = p + oldText.size();
    }
    out.append(s, start, std::string::npos);
    return out;
}

std::string CreateTempFile(const std::string& prefix, const std::string& ext, const std::string& folder) {
    std::string dir = folder.empty() ? GetTempFolder() : AddTrailingBackslash(folder);
    if (dir.empty())
        return {};
    // mkostemps replaces the six X characters with unique ones and creates the file exclusively;
    // the extension follows them as a suffix.
    std::string tmpl = dir + prefix + "XXXXXX" + ext;
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    // The suffix length tells mkostemps where the X characters end; O_CLOEXEC keeps the descriptor
    // out of child processes.
    const int fd = ::mkostemps(buf.data(), static_cast<int>(ext.size()), O_CLOEXEC);
    if (fd < 0)
        return {};
    ::fchmod(fd, 0600);
    ::close(fd);
    // The descriptor is closed at once; callers get only the name of the now existing empty file.
    return std::string(buf.data());
}

std::string CreateTempFileBeside(const std::string& fileName) {
    std::string path;
    // CreateTempFileIn fills path and returns a descriptor, negative on failure; only the name is
    // kept.
    const int fd = CreateTempFileIn(ExtractFilePath(fileName), path);
    if (fd < 0)
        return {};
    ::close(fd);
    return path;
}

std::string GetTempFileNameIn(const std::string& folder, const std::string& prefix, unsigned unique) {
    if (unique == 0)
        return CreateTempFile(prefix, ".tmp", folder.empty() ? std::string(".") : folder);
    char hex[16];
    // Only the low 16 bits are used, in upper-case hex: unique 0x1234A gives "234A", so
    // "./nw234A.tmp" for prefix "nw" and an empty folder. Nothing is created or checked for
    // existence.
    std::snprintf(hex, sizeof hex, "%X", unique & 0xFFFFu);
    return AddTrailingBackslash(folder.empty() ? std::string(".") : folder) + prefix + hex + ".tmp";
}

std::string GetTempFileNameInTemp(const std::string& prefix, unsigned unique) {
    const std::string t = GetTempFolder();
    if (t.empty())
        return {};
    return GetTempFileNameIn(t, prefix, unique);
}

std::string GetTempFolder() {
    const char* env = std::getenv("TMPDIR");
    std::string base = (env && *env) ? env : "/tmp";
    // One folder per user id: with TMPDIR unset and uid 1000 this is "/tmp/lumenvale-1000".
    const std::string dir = AddTrailingBackslash(base) + "lumenvale-" + std::to_string(::getuid());
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
        return {};
    struct stat st {};
    // lstat rather than stat, so a symbolic link or another user's folder placed at that name is
    // refused instead of followed.
    if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
        return {};
    // A folder that already existed with group or other permission bits is tightened to 0700, or
    // refused if chmod fails.
    if ((st.st_mode & 077) != 0 && ::chmod(dir.c_str(), 0700) != 0)
        return {};
    return dir + '/';
}

std::string GetShortPath(const std::string& path) {
    return path;
}

std::string GetProgramFileName() {
    char buf[PATH_MAX];
    // readlink does not terminate the text, so its returned length builds the string; this reads
    // the Linux /proc entry of the running process.
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0)
        return {};
    return std::string(buf, static_cast<std::size_t>(n));
}

std::string GetProgramFolder() {
    return ExtractFilePath(GetProgramFileName());
}

std::string GetCurrentFolder() {
    char buf[PATH_MAX];
    if (!::getcwd(buf, sizeof buf))
        return {};
    return buf;
}

std::string GetFileVersionText(const std::string& fileName) {
    char a[PATH_MAX], b[PATH_MAX];
    const std::string self = GetProgramFileName();
    // Both names are resolved through realpath, so the version is given only when fileName is this
    // executable itself, under any spelling or link.
    if (self.empty() || !::realpath(fileName.c_str(), a) || !::realpath(self.c_str(), b))
        return {};
    return std::strcmp(a, b) == 0 ? std::string(LUMEN_FILE_VERSION) : std::string();
}

std::string GetWindowsFolder() {
    return {};
}
std::string GetSystemFolder() {
    return {};
}

namespace {
bool IsDotOrDotDot(const char* n) {
    return n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0));
}
} // namespace

// Entries are classified with lstat, so a symbolic link to a folder is unlinked like a file and
// never descended into. Files are deleted after the listing is closed; the first unlink failure
// returns false, and rmdir fails while anything remains, such as subfolders when recursive is
// false.
bool DeleteFolder(const std::string& folder, bool recursive) {
    const std::string dir = AddTrailingBackslash(folder);
    std::vector<std::string> files;
    if (DIR* d = ::opendir(dir.c_str())) {
        while (dirent* e = ::readdir(d)) {
            if (IsDotOrDotDot(e->d_name))
                continue;
            const std::string full = dir + e->d_name;
            struct stat st {};
            if (::lstat(full.c_str(), &st) != 0)
                continue;
            if (S_ISDIR(st.st_mode)) {
                if (recursive)
                    DeleteFolder(full, recursive);
            } else {
                files.push_back(full);
            }
        }
        ::closedir(d);
    }
    for (const auto& f : files)
        if (::unlink(f.c_str()) != 0)
            return false;
    return ::rmdir(ExcludeTrailingBackslash(dir).c_str()) == 0;
}

std::vector<std::string> DeleteFilesByMask(const std::string& folder, const std::string& mask) {
    const std::string dir = AddTrailingBackslash(folder);
    DIR* d = ::opendir(dir.c_str());
    if (!d)
        return {};
    // Matches are collected first and deleted after the listing is closed, so deleting does not
    // disturb readdir.
    std::vector<std::string> victims;
    while (dirent* e = ::readdir(d)) {
        if (IsDotOrDotDot(e->d_name))
            continue;
        // FNM_CASEFOLD is a GNU extension that makes the mask match regardless of letter case.
        if (::fnmatch(mask.c_str(), e->d_name, FNM_CASEFOLD) != 0)
            continue;
        const std::string full = dir + e->d_name;
        struct stat st {};
        if (::lstat(full.c_str(), &st) == 0 && !S_ISDIR(st.st_mode))
            victims.push_back(full);
    }
    ::closedir(d);
    std::vector<std::string> kept;
    for (const auto& v : victims)
        if (::unlink(v.c_str()) != 0 && errno != ENOENT)
            kept.push_back(v);
    return kept;
}

// Upper-case digits, high nibble first: bytes {0x0A, 0xFF} give "0AFF".
std::string BytesToHex(const void* data, std::size_t count) {
    static const char digits[] = "0123456789ABCDEF";
    const auto* p = static_cast<const std::uint8_t*>(data);
    std::string out;
    out.reserve(count * 2);
    for (std::size_t i = 0; i < count; ++i) {
        out.push_back(digits[p[i] >> 4]);
        out.push_back(digits[p[i] & 0xF]);
    }
    return out;
}

// True for the empty string; accepts either letter case.
bool IsHexText(const std::string& s) {
    for (char c : s) {
        const bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!ok)
            return false;
    }
    return true;
}

void HexToBytes(const std::string& text, void* buffer, std::size_t count) {
    // The text must hold exactly two hex digits per byte; on mismatch nothing is written. "4f"
    // with count 1 gives 0x4F.
    if (text.size() != 2 * count || !IsHexText(text))
        throw TNWException("Invalid code value - " + text);
    auto* out = static_cast<std::uint8_t*>(buffer);
    for (std::size_t i = 0; i < count; ++i)
        out[i] =
            static_cast<std::uint8_t>((AsciiHexValue(text[2 * i]) << 4) | AsciiHexValue(text[2 * i + 1]));
}

std::int64_t GetFileSizeOf(const std::string& fileName) {
    struct stat st {};
    // stat follows links, so this is the size of a link's target; -1 for an empty name or failure.
    if (fileName.empty() || ::stat(fileName.c_str(), &st) != 0)
        return -1;
    return static_cast<std::int64_t>(st.st_size);
}

bool FileExists(const std::string& fileName) {
    struct stat st {};
    // True for any existing non-directory, including devices and the targets of links.
    return !fileName.empty() && ::stat(fileName.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool FolderExists(const std::string& path) {
    const std::string p = ExcludeTrailingBackslash(path);
    struct stat st {};
    return !p.empty() && ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsFolderEmpty(const std::string& folder) {
    DIR* d = ::opendir(folder.c_str());
    if (!d)
        return true;
    bool empty = true;
    while (dirent* e = ::readdir(d)) {
        if (!IsDotOrDotDot(e->d_name)) {
            empty = false;
            break;
        }
    }
    ::closedir(d);
    return empty;
}

std::string XMLEscape(const std::string& s) {
    // '&' must go first, or the '&' of the entities made below would be escaped again ("<" would
    // become "&amp;lt;").
    std::string r = ReplaceAll(s, "&", "&amp;");
    r = ReplaceAll(r, "<", "&lt;");
    r = ReplaceAll(r, ">", "&gt;");
    r = ReplaceAll(r, "\"", "&quot;");
    return ReplaceAll(r, "'", "&apos;");
}

// CR LF counts as one break, but LF CR counts as two: "a\n\rb" gives "a\r\n\r\nb\r\n". Empty input
// gives "\r\n".
std::string WithCrLfLines(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 16 + 2);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
            out += "\r\n";
        } else {
            out += c;
        }
    }
    if (out.size() < 2 || out.compare(out.size() - 2, 2, "\r\n") != 0)
        out += "\r\n";
    return out;
}

// One trailing '/' is dropped before the search: "/a/b/" gives "b", "b" gives "b" and "/" gives
// "".
std::string LastFolderName(const std::string& folder) {
    std::string f = folder;
    if (!f.empty() && f.back() == '/')
        f.pop_back();
    const std::size_t p = f.rfind('/');
    if (p == std::string::npos || p + 1 == f.size())
        return f;
    return f.substr(p + 1);
}

std::string LastFolderOfPath(const std::string& fileName) {
    // "/a/b/c.txt" has the folder "/a/b/", so the result is "b".
    return LastFolderName(ExtractFilePath(fileName));
}

namespace {
bool EntryExists(const std::string& name) {
    struct stat st {};
    // lstat so that a dangling symbolic link still counts as a taken name.
    return ::lstat(name.c_str(), &st) == 0;
}
} // namespace

// folder must end with '/'. Each retry appends one more "(1)": if "x.txt" exists the next try is
// "x(1).txt", then "x(1)(1).txt", with no limit on tries.
std::string UniqueFileName(const std::string& folder, const std::string& baseName, const std::string& ext) {
    std::string suffix;
    std::string name = folder + baseName + ext;
    while (EntryExists(name)) {
        suffix += "(1)";
        // A name that would grow past NAME_MAX gives up the end of its stem
        // (on a UTF-8 boundary) instead: the extension and the marks stay.
        std::size_t stem = baseName.size();
        // The second test keeps NAME_MAX - suffix - ext positive, so the stem length cannot wrap
        // around.
        if (stem + suffix.size() + ext.size() > NAME_MAX && suffix.size() + ext.size() < NAME_MAX)
            stem = Utf8PrefixLength(baseName, NAME_MAX - suffix.size() - ext.size());
        name = folder + baseName.substr(0, stem) + suffix + ext;
    }
    return name;
}

std::string MakeUniqueFileName(const std::string& fileName) {
    return UniqueFileName(ExtractFilePath(fileName), ExtractFileNameNoExt(fileName),
                          ExtractFileExt(fileName));
}

// ---- safe file operations

int RenameNoReplace(const std::string& from, const std::string& to) {
    // renameat2 with RENAME_NOREPLACE fails with EEXIST instead of replacing, checked and renamed
    // in one step by the kernel.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    const int err = errno;
    // Only the "not supported here" errors fall through to the fallbacks; any other error is
    // final.
    if (err != EINVAL && err != ENOSYS && err != ENOTSUP)
        return err;
    // The file system cannot rename without replacing: link, then unlink.
    if (::link(from.c_str(), to.c_str()) == 0) {
        ::unlink(from.c_str());
        return 0;
    }
    const int linkErr = errno;
    // link refuses an existing target in one step, so EEXIST here is as reliable as from
    // renameat2.
    if (linkErr == EEXIST)
        return EEXIST;
    if (linkErr != EPERM && linkErr != ENOTSUP && linkErr != EOPNOTSUPP)
        return linkErr;
    // No hard links either (FAT): test, then rename. Best effort only.
    if (EntryExists(to))
        return EEXIST;
    // Between the existence test and rename another process can create the target, which rename
    // would then replace.
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

std::string RenameToUniqueName(const std::string& from, const std::string& folder,
                               const std::string& baseName, const std::string& ext) {
    const std::string dir = AddTrailingBackslash(folder);
    // Each attempt recomputes the name, because another process may take it between
    // UniqueFileName's check and the rename; only EEXIST retries, up to 100 times.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string target = UniqueFileName(dir, baseName, ext);
        const int rc = RenameNoReplace(from, target);
        if (rc == 0)
            return target;
        if (rc != EEXIST) {
            errno = rc;
            return {};
        }
    }
    errno = EEXIST;
    return {};
}

void WriteFileAtomic(const std::string& fileName, const std::string& data, unsigned mode) {
    // ReplaceFileContent reports failure by returning false, and errno is read for the message.
    if (!ReplaceFileContent(fileName, data, static_cast<mode_t>(mode)))
        throw TNWException("Cannot write \"" + fileName + "\": " + std::strerror(errno));
}

std::string ReadFileToString(const std::string& fileName) {
    const int fd = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw TNWException("Cannot open file \"" + fileName + "\". " + std::strerror(errno));
    std::string out;
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        // A read interrupted by a signal is simply retried.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            // errno is saved before close, which could overwrite it.
            const int err = errno;
            ::close(fd);
            throw TNWException("Cannot read file \"" + fileName + "\". " + std::strerror(err));
        }
        if (n == 0)
            break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return out;
}

// Parents are made first by recursion; their results are ignored because the final mkdir and check
// decide.
bool ForceFolders(const std::string& folder, unsigned mode) {
    const std::string f = ExcludeTrailingBackslash(folder);
    if (f.empty())
        return false;
    if (FolderExists(f))
        return true;
    const std::size_t p = f.rfind('/');
    // p > 0 stops the recursion at "/" for absolute paths such as "/a".
    if (p != std::string::npos && p > 0)
        ForceFolders(f.substr(0, p), mode);
    if (::mkdir(f.c_str(), mode) != 0 && errno != EEXIST)
        return false;
    // EEXIST is also returned when a plain file holds the name, so the result is checked again.
    return FolderExists(f);
}

} // namespace lumen

#include <filesystem>

namespace lumen {

bool IsPathBelow(const std::string& root, const std::string& path) {
    namespace fs = std::filesystem;
    if (root.empty() || path.empty())
        return false;
    // Both paths are normalized lexically; a trailing '/' on root is removed first.
    const fs::path r = fs::path(ExcludeTrailingBackslash(root)).lexically_normal();
    const fs::path p = fs::path(path).lexically_normal();
    const fs::path rel = p.lexically_relative(r);
    // An empty result means the two cannot be compared, for example one absolute and one relative;
    // "." means path is root itself.
    if (rel.empty() || rel == ".")
        return false;
    const std::string first = rel.begin()->string();
    // "/a/b/c" is below "/a/b" (relative "c"), but "/a/b/../c" normalizes to "/a/c", whose
    // relative path "../c" starts with "..".
    return first != "..";
}

} // namespace lumen

#include <charconv>

namespace lumen {

std::string FloatToText(double value) {
    char buf[64];
    // std::to_chars ignores the locale, so the decimal separator is always '.'; 15 significant
    // digits turn 0.1 + 0.2 into "0.3".
    const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, 15);
    std::string s(buf, r.ptr);
    // "1e+20" -> "1E20", "1.5e-07" -> "1.5E-7"
    const std::size_t e = s.find('e');
    if (e != std::string::npos) {
        std::string mant = s.substr(0, e);
        std::string exp = s.substr(e + 1);
        bool neg = false;
        if (!exp.empty() && (exp[0] == '+' || exp[0] == '-')) {
            neg = exp[0] == '-';
            exp.erase(0, 1);
        }
        // Leading zeros of the exponent are removed but one digit always stays, so "e-07" becomes
        // "-7" and "e+00" becomes "0".
        while (exp.size() > 1 && exp[0] == '0')
            exp.erase(0, 1);
        s = mant + "E" + (neg ? "-" : "") + exp;
    }
    return s;
}

} // namespace lumen
