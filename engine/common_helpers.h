#pragma once
// Helpers the engine and the windows share: product identity, the data folder,
// display formats, file names from feed addresses, SQL value texts, the title
// prefix comparison and the saved header state of a tree.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/datetime.h"

namespace lumen {

// ---- product identity
std::string GetProductName();     // "Lumenvale"
std::string GetProductVersion();  // "2.1"
std::string GetFileVersion();     // four numbers with points
std::string GetCompanyName();     // "Nordwick Software"
std::string GetLegalNotice();
std::string GetProductTitle();    // "Lumenvale 2.1": window title and user agent
std::string GetVersionFolderName(); // "Lumenvale 2.0"
// The folder name for a product name and version (the rule behind GetVersionFolderName).
std::string VersionFolderNameFor(const std::string& productName, const std::string& productVersion);

// ---- data folder
struct DataFolderInputs {
    std::string currentFolder;  // the process's current folder
    std::string programFolder;  // the folder of the executable
    std::string dataHome;       // $XDG_DATA_HOME, else ~/.local/share; "" when there is no home
    std::string userName;       // used only when there is no dataHome
    std::string productName = "Lumenvale";
    std::string productVersion = "2.1";
    std::string companyName = "Nordwick Software";
};
// The inputs of this process, from its environment.
DataFolderInputs CurrentDataFolderInputs();
// Works the data folder out (creating it with mode 0700 when it is not a portable
// "data" folder) and returns it with a trailing '/'.
std::string ResolveDataFolder(const DataFolderInputs& in);
// The data folder of this process: resolved on the first call, then fixed.
std::string GetDataFolder();
// Fixes the data folder before its first use (tests and tools).
void OverrideDataFolder(const std::string& folder);

// ---- display formats
// value with that many decimals (rounded half to even on the exact binary
// value) and the user's decimal separator, never a group separator.
std::string FormatFixed(double value, int decimals);
// Bytes as "<n>KiB", "<n>MiB" or "<n>GiB" with the user's decimal separator.
std::string FormatSize(int decimals, std::int64_t size);
// "m:ss" or "h:mm:ss"; seconds rounded half to even.
std::string FormatDuration(double seconds);
std::string GetCurrentYearText();
// Hours (0..23) as a time of day; EConvertError otherwise.
DateTime HoursToDateTime(int hours);
// The text up to its first character below 32.
std::string CutAtControlChar(const std::string& text);
bool IsMP3(const std::string& fileName);

// ---- file names from outside text
// The longest name SanitizeFileName gives: NAME_MAX (255) less room for the
// names the program derives from one, so that they fit as well: a partial
// download adds ".dl" once for each name it tries (kMaxPartialFileNames of the
// download task, 8: 24 bytes) and a playlist ".m3u". Unique names ("(1)"
// appended) cut their stem themselves (UniqueFileName); the hidden temporary
// names of files written in place are not derived from the name.
inline constexpr std::size_t kSafeNameMaxBytes = 231;
// A file or folder name made safe: bidirectional controls (embeddings,
// overrides, isolates and direction marks) are removed, \ / : * ? " < > |
// and control characters become '_', surrounding blanks and trailing dots go,
// "", "." and ".." become "_", and the name is capped at kSafeNameMaxBytes
// (on a UTF-8 boundary, an extension of up to 16 bytes kept).
std::string SanitizeFileName(const std::string& name);
std::string FileNameFromURL(const std::string& url);
std::string FileNameFromEmbeddedURL(const std::string& text);
// Percent-decoding of an address or its query: "%XY" is that byte, "%uXXXX"
// that character in UTF-8 (a lone surrogate gives nothing), '+' a blank where
// plusAsSpace (form values); a '%' that starts no escape stands as it is, with
// what follows it.
std::string PercentDecode(std::string_view text, bool plusAsSpace = false);

// ---- SQL value texts (for logs and tests; the database binds its values)
std::string SqlQuote(const std::string& text);
std::string SqlLiteral(std::int64_t value);
std::string SqlLiteral(int value);
std::string SqlLiteral(double value);
std::string SqlLiteral(bool value);
std::string SqlLiteral(const std::string& value);
std::string SqlLiteral(const char* value);
// General floating-point text, 15 significant digits, '.' as separator.
std::string FloatToText(double value);

// ---- incremental search
// <0, 0, >0 comparing the first characters of title (as many as prefix has) with
// prefix, without regard to case.
int CompareTitlePrefix(const std::string& title, const std::string& prefix);
// True when a and b are equal after both are lower-cased (UTF-8, character by character).
bool SameText(const std::string& a, const std::string& b);

// ---- tree header state
struct TreeHeaderState {
    std::vector<std::int32_t> widths; // per column, in column order
    std::int32_t sortColumn = -1;     // -1: none
    std::int32_t sortDirection = 0;   // 0 ascending, 1 descending
};
std::string SaveTreeStateBytes(const TreeHeaderState& state);
// Reads a saved state for a tree that has columnCount columns now. Only the
// widths present are returned (at most columnCount); a sort column or direction
// out of range comes back as -1 / 0. False when bytes is empty or unreadable.
bool LoadTreeStateBytes(const std::string& bytes, int columnCount, TreeHeaderState& out);

} // namespace lumen
