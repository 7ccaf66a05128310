// The table of common languages by LANGID and the look-ups over it (names,
// codes, locales), and texts decoded from a language's code page.
#include "core/lang_locale.h"

#include <cerrno>
#include <cstdlib>
#include <iconv.h>

#include "core/nw_utils.h"

namespace lumen {

const std::vector<LocaleInfo>& LocaleTable() {
    // Built on the first call and kept for the program's life, so the pointers FindLocale returns
    // stay valid; entry order matters because lookups take the first match.
    static const std::vector<LocaleInfo> table = {
        {0x0409, "ENU", "English", "English (United States)", "en_US", 1252},
        {0x0809, "ENG", "English", "English (United Kingdom)", "en_GB", 1252},
        {0x0C09, "ENA", "English", "English (Australia)", "en_AU", 1252},
        {0x1009, "ENC", "English", "English (Canada)", "en_CA", 1252},
        {0x1409, "ENZ", "English", "English (New Zealand)", "en_NZ", 1252},
        {0x1809, "ENI", "English", "English (Ireland)", "en_IE", 1252},
        {0x041D, "SVE", "Swedish", "svenska (Sverige)", "sv_SE", 1252},
        {0x081D, "SVF", "Swedish", "svenska (Finland)", "sv_FI", 1252},
        {0x0406, "DAN", "Danish", "dansk (Danmark)", "da_DK", 1252},
        {0x0414, "NOR", "Norwegian", "norsk bokm\u00e5l (Norge)", "nb_NO", 1252},
        {0x0814, "NON", "Norwegian", "nynorsk (Noreg)", "nn_NO", 1252},
        {0x040B, "FIN", "Finnish", "suomi (Suomi)", "fi_FI", 1252},
        {0x040F, "ISL", "Icelandic", "\u00edslenska (\u00cdsland)", "is_IS", 1252},
        {0x0407, "DEU", "German", "Deutsch (Deutschland)", "de_DE", 1252},
        {0x0807, "DES", "German", "Deutsch (Schweiz)", "de_CH", 1252},
        {0x0C07, "DEA", "German", "Deutsch (\u00d6sterreich)", "de_AT", 1252},
        {0x040C, "FRA", "French", "fran\u00e7ais (France)", "fr_FR", 1252},
        {0x080C, "FRB", "French", "fran\u00e7ais (Belgique)", "fr_BE", 1252},
        {0x0C0C, "FRC", "French", "fran\u00e7ais (Canada)", "fr_CA", 1252},
        {0x100C, "FRS", "French", "fran\u00e7ais (Suisse)", "fr_CH", 1252},
        {0x0413, "NLD", "Dutch", "Nederlands (Nederland)", "nl_NL", 1252},
        {0x0813, "NLB", "Dutch", "Nederlands (Belgi\u00eb)", "nl_BE", 1252},
        {0x0410, "ITA", "Italian", "italiano (Italia)", "it_IT", 1252},
        {0x0C0A, "ESN", "Spanish", "espa\u00f1ol (Espa\u00f1a)", "es_ES", 1252},
        {0x080A, "ESM", "Spanish", "espa\u00f1ol (M\u00e9xico)", "es_MX", 1252},
        {0x0816, "PTG", "Portuguese", "portugu\u00eas (Portugal)", "pt_PT", 1252},
        {0x0416, "PTB", "Portuguese", "portugu\u00eas (Brasil)", "pt_BR", 1252},
        {0x0403, "CAT", "Catalan", "catal\u00e0 (Espanya)", "ca_ES", 1252},
        {0x042D, "EUQ", "Basque", "euskara (Espainia)", "eu_ES", 1252},
        {0x0456, "GLC", "Galician", "galego (Espa\u00f1a)", "gl_ES", 1252},
        {0x0415, "PLK", "Polish", "polski (Polska)", "pl_PL", 1250},
        {0x0405, "CSY", "Czech", "\u010de\u0161tina (\u010cesko)", "cs_CZ", 1250},
        {0x041B, "SKY", "Slovak", "sloven\u010dina (Slovensko)", "sk_SK", 1250},
        {0x040E, "HUN", "Hungarian", "magyar (Magyarorsz\u00e1g)", "hu_HU", 1250},
        {0x0424, "SLV", "Slovenian", "sloven\u0161\u010dina (Slovenija)", "sl_SI", 1250},
        {0x041A, "HRV", "Croatian", "hrvatski (Hrvatska)", "hr_HR", 1250},
        {0x0418, "ROM", "Romanian", "rom\u00e2n\u0103 (Rom\u00e2nia)", "ro_RO", 1250},
        {0x0419, "RUS", "Russian",
         "\u0440\u0443\u0441\u0441\u043a\u0438\u0439 (\u0420\u043e\u0441\u0441\u0438\u044f)", "ru_RU", 1251},
        {0x0422, "UKR", "Ukrainian",
         "\u0443\u043a\u0440\u0430\u0457\u043d\u0441\u044c\u043a\u0430 "
         "(\u0423\u043a\u0440\u0430\u0457\u043d\u0430)",
         "uk_UA", 1251},
        {0x0402, "BGR", "Bulgarian",
         "\u0431\u044a\u043b\u0433\u0430\u0440\u0441\u043a\u0438 "
         "(\u0411\u044a\u043b\u0433\u0430\u0440\u0438\u044f)",
         "bg_BG", 1251},
        {0x0408, "ELL", "Greek",
         "\u0395\u03bb\u03bb\u03b7\u03bd\u03b9\u03ba\u03ac (\u0395\u03bb\u03bb\u03ac\u03b4\u03b1)", "el_GR",
         1253},
        {0x041F, "TRK", "Turkish", "T\u00fcrk\u00e7e (T\u00fcrkiye)", "tr_TR", 1254},
        {0x040D, "HEB", "Hebrew", "\u05e2\u05d1\u05e8\u05d9\u05ea (\u05d9\u05e9\u05e8\u05d0\u05dc)", "he_IL",
         1255},
        {0x0401, "ARA", "Arabic",
         "\u0627\u0644\u0639\u0631\u0628\u064a\u0629 "
         "(\u0627\u0644\u0645\u0645\u0644\u0643\u0629 \u0627\u0644\u0639\u0631\u0628\u064a\u0629 "
         "\u0627\u0644\u0633\u0639\u0648\u062f\u064a\u0629)",
         "ar_SA", 1256},
        {0x0425, "ETI", "Estonian", "eesti (Eesti)", "et_EE", 1257},
        {0x0426, "LVI", "Latvian", "latvie\u0161u (Latvija)", "lv_LV", 1257},
        {0x0427, "LTH", "Lithuanian", "lietuvi\u0173 (Lietuva)", "lt_LT", 1257},
        {0x042A, "VIT", "Vietnamese", "Ti\u1ebfng Vi\u1ec7t (Vi\u1ec7t Nam)", "vi_VN", 1258},
        {0x041E, "THA", "Thai", "\u0e44\u0e17\u0e22 (\u0e44\u0e17\u0e22)", "th_TH", 874},
        {0x0411, "JPN", "Japanese", "\u65e5\u672c\u8a9e (\u65e5\u672c)", "ja_JP", 932},
        {0x0804, "CHS", "Chinese", "\u4e2d\u6587 (\u4e2d\u56fd)", "zh_CN", 936},
        {0x0412, "KOR", "Korean", "\ud55c\uad6d\uc5b4 (\ub300\ud55c\ubbfc\uad6d)", "ko_KR", 949},
        {0x0404, "CHT", "Chinese", "\u4e2d\u6587 (\u53f0\u7063)", "zh_TW", 950},
    };
    return table;
}

const LocaleInfo* FindLocale(std::uint16_t langId) {
    // Linear search for the first entry with exactly this LANGID; on nullptr the name lookups give
    // "-Unknown-" and CodePageCharset gives 1252.
    for (const LocaleInfo& info : LocaleTable())
        if (info.langId == langId)
            return &info;
    return nullptr;
}

std::string LanguageAbbreviation(std::uint16_t langId) {
    const LocaleInfo* info = FindLocale(langId);
    return info ? info->abbreviation : "-Unknown-";
}

std::string LanguageEnglishName(std::uint16_t langId) {
    const LocaleInfo* info = FindLocale(langId);
    return info ? info->englishName : "-Unknown-";
}

std::string LanguageSettingName(std::uint16_t langId) {
    std::string name = LanguageEnglishName(langId);
    // Lowers ASCII letters only, which covers every English name in the table; the fallback
    // becomes "-unknown-".
    for (char& c : name)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return name;
}

namespace {

std::string LanguageCode(const std::string& posix) {
    // "sv_SE" gives "sv"; with no underscore, find returns npos and the whole string is kept.
    return posix.substr(0, posix.find('_'));
}

// Other codes of the same language.
std::string CanonicalLanguage(const std::string& code) {
    // Maps these codes onto the ones the table uses, so "no_NO" matches nb_NO and "iw_IL" matches
    // he_IL.
    if (code == "no")
        return "nb";
    if (code == "iw")
        return "he";
    return code;
}

} // namespace

std::uint16_t LangIdFromPosixLocale(const std::string& locale) {
    // language[_territory][.codeset][@modifier]
    std::string name = locale.substr(0, locale.find_first_of(".@"));
    const std::size_t underscore = name.find('_');
    const std::string language = CanonicalLanguage(name.substr(0, underscore));
    const std::string territory =
        underscore == std::string::npos ? std::string() : name.substr(underscore + 1);
    // Checked after CanonicalLanguage, so "C.UTF-8" lands here too; all comparisons are
    // case-sensitive.
    if (language.empty() || language == "C" || language == "POSIX")
        return kLangIdEnglishUS;
    const std::string wanted = language + "_" + territory;
    // An exact language_territory match wins; with no territory, wanted ends in "_" and cannot
    // match, so the territory test skips this loop.
    for (const LocaleInfo& info : LocaleTable())
        if (!territory.empty() && wanted == info.posixLocale)
            return info.langId;
    // Otherwise the first entry with the same language gives its primary id: "sv_AX" finds sv_SE,
    // and 0x041D & 0x03FF is 0x001D; for "en" the en_US entry is used because it comes first.
    for (const LocaleInfo& info : LocaleTable())
        if (LanguageCode(info.posixLocale) == language)
            return info.langId & kPrimaryLanguageMask;
    return kLangIdEnglishUS;
}

std::uint16_t ThreadLocaleLangId() {
    // LC_ALL is consulted before LC_MESSAGES and LANG, the precedence POSIX gives them for
    // messages; an empty value counts as unset.
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(variable);
        if (value && *value)
            return LangIdFromPosixLocale(value);
    }
    return kLangIdEnglishUS;
}

std::string CodePageCharset(std::uint16_t langId) {
    const LocaleInfo* info = FindLocale(langId);
    // For example, 0x0419 gives "CP1251".
    return "CP" + std::to_string(info ? info->codePage : 1252);
}

std::string DecodeToUtf8(const std::string& bytes, const std::string& charset) {
    // iconv_open takes the target charset first, then the source.
    iconv_t cd = ::iconv_open("UTF-8", charset.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1))
        throw TNWException("No conversion from " + charset + " to UTF-8");
    std::string out;
    char buffer[1024];
    // iconv's interface takes a non-const char**, but it only reads the input.
    char* in = const_cast<char*>(bytes.data());
    std::size_t inLeft = bytes.size();
    // An empty input skips the loop and returns an empty string.
    while (inLeft > 0) {
        char* to = buffer;
        std::size_t toLeft = sizeof buffer;
        // Each call converts as much as fits into buffer and advances in and to; whatever it
        // produced is appended before the result is examined, so no converted output is lost.
        const std::size_t rc = ::iconv(cd, &in, &inLeft, &to, &toLeft);
        out.append(buffer, static_cast<std::size_t>(to - buffer));
        if (rc == static_cast<std::size_t>(-1)) {
            // E2BIG means only that buffer filled up, so the next pass starts with a fresh one.
            if (errno == E2BIG)
                continue;
            // A byte this code page does not map (or a cut multi-byte sequence).
            out += "\xEF\xBF\xBD";
            // Skips exactly one input byte so the next pass resumes right after it, and each
            // unmapped byte yields its own U+FFFD.
            ++in;
            --inLeft;
        }
    }
    ::iconv_close(cd);
    return out;
}

} // namespace lumen
