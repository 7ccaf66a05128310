// The language module: the translation server, the status and uninstall texts
// with their English defaults, and the one instance.
#include "engine/lang.h"

#include <atomic>
#include <exception>
#include <stdexcept>

#include "core/lang_locale.h"
#include "core/log_sink.h"
#include "core/program_files.h"
#include "core/user_prompt.h"
#include "engine/common_helpers.h"
#include "engine/settings_dm.h"

namespace lumen {

namespace {

// Holds the first TLang constructed. The constructor's compare-exchange sets it only when it is
// empty, and the destructor clears it only while it still points at that same instance, so a
// second TLang never replaces or clears the first.
std::atomic<TLang*> g_lang{nullptr};

const char* const kTranslationFileName = "Lumenvale.BTF";

} // namespace

const TCustomNWTextContainer::Lines& TLang::DefaultStatusTexts() {
    static const TCustomNWTextContainer::Lines texts = {
        "Forced download",        // 0
        "Already downloaded",     // 1
        "Published too long ago", // 2
        "Newer items downloaded", // 3
        "Downloading",            // 4
    };
    return texts;
}

const TCustomNWTextContainer::Lines& TLang::DefaultUninstallTexts() {
    // "\n" is the two characters backslash and n; the message box breaks the line there.
    static const TCustomNWTextContainer::Lines texts = {
        "Uninstall",
        "Do you want to completely delete all user data for Lumenvale, including\\nyour subscriptions, "
        "downloads "
        "and history of the program?",
        "Nothing was deleted, because this is not the data folder of Lumenvale:\\n",
    };
    return texts;
}

// A key that cannot be set is only logged, so the constructor goes on and the translation file is
// still loaded.
TLang::TLang(TSettingsDM& settings, LangOptions options) : m_settings(settings) {
    try {
        BabelSrv.SetKey(settings.TranslationKey());
    } catch (const std::exception& e) {
        // The built-in key stays; only an enciphered file needs it.
        LogValues({"Translation", e.what()});
    }
    if (options.threadLocale)
        BabelSrv.SetThreadLocaleSource(std::move(options.threadLocale));
    // Both tables are added to the owner before Babel gets its server and before Babel.Loaded
    // runs.
    m_owner.Targets.AddTextContainer(StatusTexts);
    m_owner.Targets.AddTextContainer(UninstallTexts);
    Babel.SetServer(&BabelSrv);

    const std::string file =
        options.translationFile.empty() ? ProgramFilePath(kTranslationFileName) : options.translationFile;
    // Any std::exception from naming or loading the file comes out as EBabelFormatError carrying
    // the file name and the cause, which is the one type OpenLang catches.
    try {
        BabelSrv.SetFileName(file);
        BabelSrv.Loaded();
    } catch (const std::exception& e) {
        throw EBabelFormatError("Cannot read the translation file \"" + BabelSrv.FileName() +
                                "\": " + e.what());
    }
    Babel.Loaded();
    // Runs only after the file is loaded, because it reads the language list and the start
    // language's name from the server.
    DataModuleCreate();

    // Registered last, so a constructor that throws never leaves g_lang pointing at a partly built
    // object.
    TLang* none = nullptr;
    g_lang.compare_exchange_strong(none, this);
}

TLang::~TLang() {
    TLang* self = this;
    g_lang.compare_exchange_strong(self, nullptr);
}

void TLang::DataModuleCreate() {
    // Named after the start language; a later switch keeps it.
    SetApplicationHelpFolder(ProgramFilePath("help/" + BabelSrv.LanguageName() + "/"));

    const std::string stored = m_settings.LanguageSetting.AsString();
    const TNWLanguageList& languages = BabelSrv.Languages();
    // The first language whose setting name equals the stored text exactly wins. No match, or an
    // empty list, keeps the start language.
    for (int i = 0; i < languages.Count(); ++i)
        if (stored == LanguageSettingName(languages.LangId(i))) {
            BabelSrv.SetLanguage(i);
            return;
        }
}

std::unique_ptr<TLang> OpenLang(TSettingsDM& settings, UserPrompt& prompt, LangOptions options) {
    // Only EBabelFormatError is turned into a message box and nullptr; any other exception reaches
    // the caller.
    try {
        return std::make_unique<TLang>(settings, std::move(options));
    } catch (const EBabelFormatError& e) {
        LogValues({"Translation", e.what()});
        prompt.MessageBox(e.what(), GetProductTitle(), MB_OK | MB_ICONHAND);
        return nullptr;
    }
}

TLang& Lang() {
    TLang* lang = g_lang.load();
    if (!lang)
        throw std::logic_error("The language module does not exist");
    return *lang;
}

bool HasLang() {
    return g_lang.load() != nullptr;
}

} // namespace lumen
