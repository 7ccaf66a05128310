/*
 * Shared helpers for the engine: the product's identity from the version header's macros, the
 * choice and caching of the data folder, display texts for sizes, numbers and durations, file
 * names taken from URLs, SQL literal texts, case-insensitive title comparison, and the saved state
 * of a tree header. The data folder is resolved from the environment and the user's account by
 * CurrentDataFolderInputs and ResolveDataFolder, then kept in a mutex-guarded global that
 * OverrideDataFolder can replace. A URL's file name passes through FileNameFromURL, PercentDecode
 * and SanitizeFileName in that order. SaveTreeStateBytes writes the layout that LoadTreeStateBytes
 * checks and reads back.
 */
#include "engine/common_helpers.h"

#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cwctype>
#include <locale.h>
#include <mutex>
#include <pwd.h>
#include <unistd.h>

#include "core/clock.h"
#include "core/nw_streams.h"
#include "core/nw_utils.h"
#include "core/utf_text.h"
#include "lumen_version.h"
#include "platform/ascii_text.h"

namespace lumen {

// ---- product identity

std::string GetProductName() {
    return LUMEN_PRODUCT_NAME;
}
std::string GetProductVersion() {
    return LUMEN_PRODUCT_VERSION;
}
std::string GetFileVersion() {
    return LUMEN_FILE_VERSION;
}
std::string GetCompanyName() {
    return LUMEN_COMPANY_NAME;
}
std::string GetLegalNotice() {
    return LUMEN_LEGAL_NOTICE;
}
std::string GetProductTitle() {
    return GetProductName() + " " + GetProductVersion();
}

// Keeps the version up to its first dot and appends 0: version "2.7.1" gives productName + " 2.0",
// and a version without a dot gives productName + " 0".
std::string VersionFolderNameFor(const std::string& productName, const std::string& productVersion) {
    const std::size_t dot = productVersion.find('.');
    if (dot == std::string::npos)
        return productName + " 0";
    return productName + " " + productVersion.substr(0, dot + 1) + "0";
}

std::string GetVersionFolderName() {
    return VersionFolderNameFor(GetProductName(), GetProductVersion());
}

// ---- data folder

DataFolderInputs CurrentDataFolderInputs() {
    DataFolderInputs in;
    in.currentFolder = GetCurrentFolder();
    in.programFolder = GetProgramFolder();
    // XDG_DATA_HOME counts only as an absolute path; otherwise .local/share under HOME is used, or
    // under the account's home from the password database when HOME is unset or empty, and
    // dataHome stays empty when neither is known.
    const char* xdg = std::getenv("XDG_DATA_HOME");
    if (xdg && *xdg == '/') {
        in.dataHome = xdg;
    } else {
        const char* home = std::getenv("HOME");
        std::string h = home ? home : "";
        if (h.empty()) {
            if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir)
                h = pw->pw_dir;
        }
        if (!h.empty())
            in.dataHome = AddTrailingBackslash(h) + ".local/share";
    }
    // The password database's account name wins; USER is used only when that lookup fails.
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_name)
        in.userName = pw->pw_name;
    else if (const char* u = std::getenv("USER"))
        in.userName = u;
    in.productName = GetProductName();
    in.productVersion = GetProductVersion();
    in.companyName = GetCompanyName();
    return in;
}

std::string ResolveDataFolder(const DataFolderInputs& in) {
    // Portable use: a "data" folder in the current folder counts only when it is
    // really ours (launchers start in the home folder, where ~/data is common).
    if (!in.currentFolder.empty()) {
        const std::string cur = AddTrailingBackslash(in.currentFolder) + "data/";
        if (FolderExists(cur) &&
            (FileExists(cur + "settings.xml") || FileExists(cur + in.productName + ".db")))
            return cur;
    }
    // A data folder beside the program needs no marker file: its existence alone selects it.
    if (!in.programFolder.empty()) {
        const std::string prog = AddTrailingBackslash(in.programFolder) + "data/";
        if (FolderExists(prog))
            return prog;
    }
    std::string folder;
    if (!in.dataHome.empty()) {
        const std::string base = AddTrailingBackslash(AddTrailingBackslash(in.dataHome) + in.companyName);
        folder = base + VersionFolderNameFor(in.productName, in.productVersion);
        // When this version's folder is missing, productName + " 1.0" up to the major version's
        // folder are tried in that order and the first existing one wins; for "3.2" that is 1.0,
        // then 2.0, then 3.0. An unparsable major part counts as 1.
        if (!FolderExists(folder)) {
            const std::size_t dot = in.productVersion.find('.');
            const std::string majorText = in.productVersion.substr(0, dot);
            int major = 1;
            const auto r = std::from_chars(majorText.data(), majorText.data() + majorText.size(), major);
            if (r.ec != std::errc() || r.ptr != majorText.data() + majorText.size())
                major = 1;
            for (int k = 1; k <= major; ++k) {
                const std::string older = base + in.productName + " " + std::to_string(k) + ".0";
                if (FolderExists(older)) {
                    folder = older;
                    break;
                }
            }
        }
    } else {
        // With no data home at all, the folder is named after the user inside the program folder.
        folder = AddTrailingBackslash(in.programFolder) + in.userName;
    }
    folder = ExcludeTrailingBackslash(folder);
    // A missing folder is created with mode 0700, so only its owner can use it.
    if (!FolderExists(folder))
        ForceFolders(folder, 0700);
    return AddTrailingBackslash(folder);
}

namespace {
std::mutex g_dataFolderMutex;
std::string g_dataFolder;
} // namespace

// The first call resolves and caches the folder under the mutex; later calls, and calls after
// OverrideDataFolder, return the cached text.
std::string GetDataFolder() {
    std::lock_guard lock(g_dataFolderMutex);
    if (g_dataFolder.empty())
        g_dataFolder = ResolveDataFolder(CurrentDataFolderInputs());
    return g_dataFolder;
}

void OverrideDataFolder(const std::string& folder) {
    std::lock_guard lock(g_dataFolderMutex);
    g_dataFolder = AddTrailingBackslash(folder);
}

// ---- display formats

namespace {
std::string FixedText(double value, int decimals) {
    char buf[128];
    const auto r =
        std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals < 0 ? 0 : decimals);
    return std::string(buf, r.ptr);
}
} // namespace

std::string FormatSize(int decimals, std::int64_t size) {
    const char* unit = "KiB";
    double value;
    // The value is divided by the largest unit it exceeds, else shown in KiB: with decimals 1 in
    // the C locale, 1536 gives "1.5KiB" and 3221225472 gives "3.0GiB".
    if (size > 1073741824LL) {
        value = static_cast<double>(size) / 1073741824.0;
        unit = "GiB";
    } else if (size > 1048576LL) {
        value = static_cast<double>(size) / 1048576.0;
        unit = "MiB";
    } else {
        value = static_cast<double>(size) / 1024.0;
    }
    return FormatFixed(value, decimals) + unit;
}

std::string FormatFixed(double value, int decimals) {
    std::string text = FixedText(value, decimals);
    // The current C locale's decimal point replaces '.', so under a locale using ',' 2.5 with one
    // decimal gives "2,5".
    const lconv* lc = std::localeconv();
    const std::string sep = (lc && lc->decimal_point && *lc->decimal_point) ? lc->decimal_point : ".";
    if (sep != ".") {
        const std::size_t p = text.find('.');
        if (p != std::string::npos)
            text.replace(p, 1, sep);
    }
    return text;
}

std::string FormatDuration(double seconds) {
    // Rounded to whole seconds first; hours show only when there is at least one: 125 seconds give
    // "2:05", 3725 give "1:02:05".
    const auto total = static_cast<long long>(std::nearbyint(seconds));
    const long long h = total / 3600;
    const long long r = total % 3600;
    char buf[64];
    if (h <= 0)
        std::snprintf(buf, sizeof buf, "%lld:%.2lld", r / 60, r % 60);
    else
        std::snprintf(buf, sizeof buf, "%lld:%.2lld:%.2lld", h, r / 60, r % 60);
    return buf;
}

std::string GetCurrentYearText() {
    int y, m, d;
    DecodeDate(AppClock().Now(), y, m, d);
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d", y);
    return buf;
}

DateTime HoursToDateTime(int hours) {
    return EncodeTime(hours, 0, 0, 0);
}

std::string CutAtControlChar(const std::string& text) {
    for (std::size_t i = 0; i < text.size(); ++i)
        if (static_cast<unsigned char>(text[i]) < 32)
            return text.substr(0, i);
    return text;
}

bool IsMP3(const std::string& fileName) {
    // The extension is lowered byte by byte, so "Song.MP3" counts as MP3.
    std::string ext = ExtractFileExt(fileName);
    for (char& c : ext)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext == ".mp3";
}

// ---- file names

namespace {
// The first bytes of s up to maxBytes, not cutting a UTF-8 character in two.
std::string CutUtf8(const std::string& s, std::size_t maxBytes) {
    return s.substr(0, Utf8PrefixLength(s, maxBytes));
}

// Blanks and dots at the end of a name are lost or refused by many file
// systems; "" (and so "." and "..") becomes "_".
std::string TrimNameEnd(std::string s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '.'))
        s.pop_back();
    return s.empty() ? std::string("_") : s;
}

// The length of the bidirectional control that starts at s[i] in UTF-8, else
// 0: the embeddings and overrides U+202A to U+202E, the isolates U+2066 to
// U+2069 and the marks U+200E, U+200F and U+061C. Their first byte never
// continues another character, so these bytes are such a control wherever
// they stand.
std::size_t BidiControlLength(const std::string& s, std::size_t i) {
    const auto at = [&](std::size_t k) {
        return i + k < s.size() ? static_cast<unsigned char>(s[i + k]) : 0u;
    };
    if (at(0) == 0xD8 && at(1) == 0x9C)
        return 2;
    if (at(0) != 0xE2)
        return 0;
    const unsigned b1 = at(1), b2 = at(2);
    if (b1 == 0x80 && ((b2 >= 0xAA && b2 <= 0xAE) || b2 == 0x8E || b2 == 0x8F))
        return 3;
    if (b1 == 0x81 && b2 >= 0xA6 && b2 <= 0xA9)
        return 3;
    return 0;
}

// The length of the bidirectional control that s ends with, else 0.
std::size_t BidiControlAtEnd(const std::string& s) {
    for (const std::size_t length : {2u, 3u})
        if (s.size() >= length && BidiControlLength(s, s.size() - length) == length)
            return length;
    return 0;
}
} // namespace

std::string SanitizeFileName(const std::string& name) {
    // A bidirectional control would make the name show in another order than
    // it is stored in ("rtl-\u202Eexe.mp3" shows as "rtl-3pm.exe"): removed.
    // Removing one can join the bytes around it into another ("\xE2" RLO
    // "\x80\xAE" is RLO again), so each is removed as soon as the bytes kept
    // so far end with one: what is left holds none.
    std::string s;
    s.reserve(name.size());
    for (const char c : name) {
        s.push_back(c);
        s.resize(s.size() - BidiControlAtEnd(s));
    }
    // Each listed character and each control byte or DEL becomes '_', one byte for one; bytes from
    // 0x80 up stay, so UTF-8 characters pass unchanged.
    for (char& c : s) {
        const auto u = static_cast<unsigned char>(c);
        switch (c) {
        case '\\':
        case '/':
        case ':':
        case '*':
        case '?':
        case '"':
        case '<':
        case '>':
        case '|':
            c = '_';
            break;
        default:
            if (u < 32 || u == 127)
                c = '_';
        }
    }
    // Leading blanks go here; trailing blanks and dots go in TrimNameEnd.
    const std::size_t first = s.find_first_not_of(' ');
    if (first == std::string::npos)
        s.clear();
    else
        s = s.substr(first);
    s = TrimNameEnd(s);
    constexpr std::size_t kMax = kSafeNameMaxBytes;
    // Over kSafeNameMaxBytes the stem is cut on a UTF-8 boundary so stem and extension fit
    // together; an extension longer than 16 bytes is dropped and cut along with the rest.
    if (s.size() > kMax) {
        std::string ext = ExtractFileExt(s);
        if (ext.size() > 16)
            ext.clear();
        // The cut may leave blanks or dots at the end, or nothing at all.
        std::string stem = CutUtf8(s.substr(0, s.size() - ext.size()), kMax - ext.size());
        // With an extension the stem stays as cut, since the name then ends in the extension.
        s = ext.empty() ? TrimNameEnd(stem) : stem + ext;
    }
    return s;
}

namespace {

// The value of the count hex digits at text[at], or -1.
int HexDigitsValue(std::string_view text, std::size_t at, std::size_t count) {
    if (at + count > text.size())
        return -1;
    int value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        const int digit = AsciiHexValue(text[i]);
        if (digit < 0)
            return -1;
        value = value * 16 + digit;
    }
    return value;
}

} // namespace

std::string PercentDecode(std::string_view text, bool plusAsSpace) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // "%41" gives 'A', "%u00E9" gives é as two UTF-8 bytes, and a %u surrogate such as
        // "%uD800" is dropped whole; a '%' starting neither form stays as it is.
        if (c == '+' && plusAsSpace) {
            out += ' ';
        } else if (c != '%') {
            out += c;
        } else if (const int byte = HexDigitsValue(text, i + 1, 2); byte >= 0) {
            out += static_cast<char>(byte);
            i += 2;
        } else if (const int unit =
                       i + 1 < text.size() && text[i + 1] == 'u' ? HexDigitsValue(text, i + 2, 4) : -1;
                   unit >= 0) {
            if (unit < 0xD800 || unit > 0xDFFF)
                AppendUtf8(out, static_cast<char32_t>(unit));
            i += 5;
        } else {
            out += c;
        }
    }
    return out;
}

std::string FileNameFromEmbeddedURL(const std::string& text) {
    const std::size_t p = text.rfind("http://");
    std::string t = p == std::string::npos ? text : text.substr(p);
    const std::size_t slash = t.rfind('/');
    if (slash != std::string::npos)
        t = t.substr(slash + 1);
    return SanitizeFileName(t);
}

std::string FileNameFromURL(const std::string& url) {
    const std::size_t last = url.rfind("http:");
    // An "http:" after the first character means another address is embedded, and its file name is
    // taken instead.
    if (last != std::string::npos && last >= 1)
        return FileNameFromEmbeddedURL(url);
    std::string work = url;
    const std::size_t q = url.find('?');
    if (q != std::string::npos) {
        work = url.substr(0, q);
        TNWStringParser parts(url.substr(q + 1), false, "&");
        while (parts.HasMoreTokens()) {
            const std::string piece = parts.NextToken();
            const std::size_t eq = piece.find('=');
            const std::string value = PercentDecode(eq == std::string::npos ? piece : piece.substr(eq + 1));
            if (value.find("http:") != std::string::npos)
                return FileNameFromEmbeddedURL(value);
        }
    }
    const std::size_t slash = work.rfind('/');
    return SanitizeFileName(slash == std::string::npos ? work : work.substr(slash + 1));
}

// ---- SQL value texts

std::string SqlQuote(const std::string& text) {
    // Each single quote is doubled: it's becomes 'it''s'.
    return "'" + ReplaceAll(text, "'", "''") + "'";
}
std::string SqlLiteral(std::int64_t value) {
    return std::to_string(value);
}
std::string SqlLiteral(int value) {
    return std::to_string(value);
}
std::string SqlLiteral(bool value) {
    return value ? "'Y'" : "'N'";
}
std::string SqlLiteral(const std::string& value) {
    return SqlQuote(value);
}
std::string SqlLiteral(const char* value) {
    // A null pointer gives the empty literal ''.
    return SqlQuote(value ? value : "");
}
std::string SqlLiteral(double value) {
    return FloatToText(value);
}

// ---- title prefix comparison

namespace {
locale_t Utf8Locale() {
    // Made once: C.UTF-8, else the locale the environment names; when both fail, FoldCase uses
    // towlower in the global locale.
    static locale_t loc = [] {
        locale_t l = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
        if (!l)
            l = ::newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr));
        return l;
    }();
    return loc;
}

char32_t FoldCase(char32_t c) {
    if (locale_t l = Utf8Locale())
        return static_cast<char32_t>(::towlower_l(static_cast<wint_t>(c), l));
    return static_cast<char32_t>(std::towlower(static_cast<wint_t>(c)));
}
} // namespace

// Compares case-folded code points up to the shorter length; 0 means the title begins with the
// prefix: ("Abcd", "aB") gives 0, ("ab", "abc") gives -1.
int CompareTitlePrefix(const std::string& title, const std::string& prefix) {
    const std::u32string t = DecodeUtf8(title);
    const std::u32string p = DecodeUtf8(prefix);
    const std::size_t n = std::min(t.size(), p.size());
    for (std::size_t i = 0; i < n; ++i) {
        const char32_t a = FoldCase(t[i]);
        const char32_t b = FoldCase(p[i]);
        if (a != b)
            return a < b ? -1 : 1;
    }
    if (t.size() < p.size())
        return -1;
    return 0;
}

bool SameText(const std::string& a, const std::string& b) {
    const std::u32string x = DecodeUtf8(a);
    const std::u32string y = DecodeUtf8(b);
    if (x.size() != y.size())
        return false;
    for (std::size_t i = 0; i < x.size(); ++i)
        if (FoldCase(x[i]) != FoldCase(y[i]))
            return false;
    return true;
}

// ---- tree header state

std::string SaveTreeStateBytes(const TreeHeaderState& state) {
    TMemoryStream s;
    // The widths' count is not stored: LoadTreeStateBytes takes the sort column and direction from
    // the last 8 bytes and counts the widths before them.
    StreamWriteVersion(s, "01.00");
    for (std::int32_t w : state.widths)
        StreamWriteInteger(s, w);
    StreamWriteInteger(s, state.sortColumn);
    StreamWriteInteger(s, state.sortDirection);
    return s.AsString();
}

bool LoadTreeStateBytes(const std::string& bytes, int columnCount, TreeHeaderState& out) {
    out = TreeHeaderState{};
    if (bytes.empty())
        return false;
    try {
        TMemoryStream s(bytes);
        StreamReadVersion(s);
        const std::int64_t rest = s.Remaining();
        // Whole 32-bit values only: anything else is a cut or damaged state,
        // whose last bytes would be misread as the sort column and direction.
        if (rest < 8 || rest % 4 != 0)
            return false;
        // Three widths leave 20 bytes after the version, so stored is 3; with columnCount 2 the
        // first two are kept and the third is still read past.
        const std::int64_t stored = (rest - 8) / 4;
        const std::int64_t take = std::min<std::int64_t>(stored, columnCount < 0 ? 0 : columnCount);
        for (std::int64_t i = 0; i < stored; ++i) {
            const std::int32_t w = StreamReadInteger(s);
            if (i < take)
                out.widths.push_back(w);
        }
        s.SetPosition(s.Size() - 8);
        const std::int32_t col = StreamReadInteger(s);
        const std::int32_t dir = StreamReadInteger(s);
        // A sort column outside 0 to columnCount - 1 becomes -1, and a direction other than 0 or 1
        // becomes 0.
        out.sortColumn = (col >= 0 && col < columnCount) ? col : -1;
        out.sortDirection = (dir == 0 || dir == 1) ? dir : 0;
        return true;
    } catch (const EStreamError&) {
        // A stream error leaves out at its defaults, not half filled.
        out = TreeHeaderState{};
        return false;
    }
}

} // namespace lumen
