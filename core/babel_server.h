#pragma once
// The translation server: loads the translation file, knows its languages and
// the current one, and keeps the translators (TNWBabel) of every form and
// module; a language change makes each of them apply the new language. Main
// thread only.
//
// The file may be enciphered with TEA; the key is the setting
// Settings\Security TranslationKey, handed in with SetKey.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/babel_store.h"
#include "core/stream.h"
#include "core/tea.h"

namespace lumen {

class TNWBabel;

// The built-in translation key (32 hex digits), the setting's default.
std::string DefaultTranslationKeyHex();
// 32 hex digits as a key; raises TNWException for any other text.
TEAKey TranslationKeyFromHex(const std::string& hex);

class TNWBabelServer {
public:
    TNWBabelServer();
    ~TNWBabelServer();
    TNWBabelServer(const TNWBabelServer&) = delete;
    TNWBabelServer& operator=(const TNWBabelServer&) = delete;

    const std::string& FileName() const { return m_fileName; }
    // Nothing for an unchanged name. An existing file is loaded; else a file of
    // that name among the program's read-only files; else the server is emptied
    // and DefaultLanguage becomes -1. A file that cannot be read raises the
    // error of LoadFromStream (the languages and forms stay as they were).
    void SetFileName(const std::string& value);

    int DefaultLanguage() const { return m_defaultLanguage; }
    // Accepted only when it differs and is a language of the file.
    void SetDefaultLanguage(int value);

    bool EncryptFile() const { return m_encryptFile; }
    // A change rewrites the file (when there is a name) in the new form.
    void SetEncryptFile(bool value);

    int Language() const { return m_language; }
    // Nothing for the current language; otherwise every registered translator
    // translates to it, in registration order. A translator that fails is
    // logged and the next one runs.
    void SetLanguage(int index);
    // The LANGID of the current language; 0xFFFF when it is none of the file's.
    std::uint16_t LanguageID() const;
    // The abbreviation of the current language ("ENU"), or "-Unknown-".
    std::string LanguageName() const;

    const TNWLanguageList& Languages() const { return m_languages; }
    TNWLanguageList& Languages() { return m_languages; }
    const TNWFormTranslations& Forms() const { return m_forms; }
    TNWFormTranslations& Forms() { return m_forms; }
    bool Active() const { return m_active; }

    void LoadFromFile();
    void SaveToFile();
    // The stream's bytes from its position to its end. Sets EncryptFile from
    // what it finds. Raises EBabelFormatError for a truncated or damaged body
    // and TNWException "Illegal buffer size, must be even 64bits" for an
    // enciphered body of a bad length; on any error nothing changes.
    void LoadFromStream(TStream& s);
    void SaveToStream(TStream& s);

    void RegisterBabel(TNWBabel* babel);
    void UnregisterBabel(TNWBabel* babel);
    const std::vector<TNWBabel*>& Babels() const { return m_babels; }

    // After creation: finds the file among the program's read-only files when
    // the named one does not exist, activates the server and picks the start
    // language (DefaultLanguage, else the thread locale's language, else one
    // of the same primary language, else the first).
    void Loaded();

    void SetKey(const TEAKey& key) { m_key = key; }
    // Where the thread locale comes from (tests inject their own).
    void SetThreadLocaleSource(std::function<std::uint16_t()> source) { m_threadLocale = std::move(source); }

private:
    std::string m_fileName;
    int m_defaultLanguage = -1;
    bool m_encryptFile = false;
    int m_language = 0;
    bool m_active = false;
    bool m_destroying = false;
    TNWLanguageList m_languages;
    TNWFormTranslations m_forms;
    std::vector<TNWBabel*> m_babels;
    TEAKey m_key;
    std::function<std::uint16_t()> m_threadLocale;
};

// Turns every text of forms that is not marked UTF-8 into UTF-8 from the code
// page of its language (the source texts from Windows-1252), and marks it.
void NormalizeTranslationsToUtf8(TNWFormTranslations& forms, const TNWLanguageList& languages);

} // namespace lumen
