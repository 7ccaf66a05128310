#pragma once
// Our own table of the common languages, so that every language a translation
// file names is known whatever locales the system has installed: per language
// identifier (LANGID, the 16-bit number the translation file gives a language)
// the three-letter abbreviation
// ("ENU", "SVE", "SVF"), the English name of the language, the native name with
// its territory (the language menu's captions), the POSIX locale and the ANSI
// code page that texts of that language were written in.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace lumen {

struct LocaleInfo {
    std::uint16_t langId;
    const char* abbreviation; // "SVE"
    const char* englishName;  // "Swedish"
    const char* nativeName;   // "svenska (Sverige)", UTF-8
    const char* posixLocale;  // "sv_SE"
    int codePage;             // 1252
};

constexpr std::uint16_t kLangIdEnglishUS = 0x0409;
constexpr std::uint16_t kPrimaryLanguageMask = 0x03FF;

const std::vector<LocaleInfo>& LocaleTable();
const LocaleInfo* FindLocale(std::uint16_t langId);

// The abbreviation of langId, or "-Unknown-" when the table has none.
std::string LanguageAbbreviation(std::uint16_t langId);
// The English language name, or "-Unknown-".
std::string LanguageEnglishName(std::uint16_t langId);
// The English name in lower case ("swedish"): how the setting Language names a language.
std::string LanguageSettingName(std::uint16_t langId);

// The LANGID of a POSIX locale name ("sv_FI.UTF-8@euro" is 0x081D). A known
// language with an unknown or no territory gives its primary language id
// ("sv_AX" is 0x001D); "C", "POSIX", an empty or unknown name give 0x0409.
std::uint16_t LangIdFromPosixLocale(const std::string& locale);
// The locale of the calling thread's environment: the first set (non-empty) of
// LC_ALL, LC_MESSAGES and LANG, as a LANGID.
std::uint16_t ThreadLocaleLangId();

// The iconv name of the code page that texts of langId were written in
// ("CP1252" for languages the table does not know).
std::string CodePageCharset(std::uint16_t langId);
// bytes in charset (an iconv name) as UTF-8; a byte sequence that the code page
// does not map becomes U+FFFD. Raises TNWException when iconv lacks the charset.
std::string DecodeToUtf8(const std::string& bytes, const std::string& charset);

} // namespace lumen
