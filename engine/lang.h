#pragma once
// The language module: the program's one translation server and the two text
// tables that the engine and start-up need outside any window: the status the
// feed check writes on each item (StatusTexts) and the "/uninstall" question
// (UninstallTexts). Created second at start-up, right after the settings
// module; the first one created is the one Lang() returns while it lives.
//
// Worker threads read StatusTexts (GetText) while the main thread may switch
// the language: the lines are swapped whole.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "core/babel.h"
#include "core/babel_server.h"
#include "core/text_container.h"

namespace lumen {

class TSettingsDM;
class UserPrompt;

struct LangOptions {
    // The translation file; empty: "Lumenvale.BTF" among the program's read-only files.
    std::string translationFile;
    // The thread locale as a LANGID; empty: from LC_ALL, LC_MESSAGES, LANG.
    std::function<std::uint16_t()> threadLocale;
};

class TLang {
public:
    // Loads the translation file (a damaged one raises EBabelFormatError naming
    // it), picks the start language, translates the module's own tables and
    // runs DataModuleCreate.
    explicit TLang(TSettingsDM& settings, LangOptions options = {});
    ~TLang();
    TLang(const TLang&) = delete;
    TLang& operator=(const TLang&) = delete;

    // The help folder (help/<LanguageName>/ among the read-only files, of the
    // start language), then the stored language (the setting Language compared
    // unchanged with each language's lower-case English name).
    void DataModuleCreate();

    // Index 0..4: forced, already downloaded, too old, newer items downloaded, downloading.
    static const TCustomNWTextContainer::Lines& DefaultStatusTexts();
    // Index 0 the caption, 1 the question, 2 the refusal for a folder that is not ours.
    static const TCustomNWTextContainer::Lines& DefaultUninstallTexts();

private:
    // Declared before the components: the translator refers to it.
    TNWModuleTranslationOwner m_owner{"TLang"};
    TSettingsDM& m_settings;

public:
    TNWBabelServer BabelSrv;
    TNWTextContainer StatusTexts{"StatusTexts", DefaultStatusTexts()};
    TNWBabel Babel{m_owner};
    TNWTextContainer UninstallTexts{"UninstallTexts", DefaultUninstallTexts()};
};

// The start's language module. A translation file that cannot be read is
// logged and shown in an error box naming the file; nullptr then, and the
// program ends (a half-translated program is worse than none).
std::unique_ptr<TLang> OpenLang(TSettingsDM& settings, UserPrompt& prompt, LangOptions options = {});

// The program's language module. Raises std::logic_error when none exists.
TLang& Lang();
bool HasLang();

} // namespace lumen
