// The translation server: the translation file loaded (deciphered when needed),
// its languages, the current one, and the translators a language change
// reaches.
#include "core/babel_server.h"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <system_error>

#include "core/babel.h"
#include "core/lang_locale.h"
#include "core/log_sink.h"
#include "core/nw_streams.h"
#include "core/nw_utils.h"
#include "core/program_files.h"

namespace lumen {

namespace {

const char kCipherMarker[4] = {'E', 'N', 'C', '\0'};
const char kSignature[7] = {'B', 'A', 'B', 'E', 'L', '\0', '\0'};

// The text of the first bytes up to their first zero byte.
std::string LeadingText(const std::vector<std::uint8_t>& bytes, std::size_t count) {
    // Stops at the first zero byte, after count bytes or at the end of bytes, whichever comes
    // first: "ENC" followed by a zero gives "ENC", while "ENCX" gives "ENCX".
    std::string text;
    for (std::size_t i = 0; i < count && i < bytes.size() && bytes[i] != 0; ++i)
        text.push_back(static_cast<char>(bytes[i]));
    return text;
}

bool Exists(const std::string& fileName) {
    std::error_code ec;
    // An empty name, or one that names a directory or nothing, counts as missing; filesystem
    // errors go to ec instead of raising.
    return !fileName.empty() && std::filesystem::is_regular_file(fileName, ec);
}

void NormalizeList(TNWFillingStringList& list, const std::string& charset) {
    // Lists already marked UTF-8 are left alone, so normalizing twice never decodes twice.
    if (list.UTF8)
        return;
    for (std::string& text : list.Strings)
        text = DecodeToUtf8(text, charset);
    list.UTF8 = true;
}

} // namespace

std::string DefaultTranslationKeyHex() {
    return "5A1C93E07B2D46F8A1E4C06B3D9F5827";
}

TEAKey TranslationKeyFromHex(const std::string& hex) {
    TEAKey key{};
    // Exactly 2 * key.size() characters, all hexadecimal, are required before HexToBytes runs.
    if (hex.size() != 2 * key.size() || !IsHexText(hex))
        throw TNWException("Settings\\Security\\TranslationKey must hold 32 hexadecimal digits");
    HexToBytes(hex, key.data(), key.size());
    return key;
}

void NormalizeTranslationsToUtf8(TNWFormTranslations& forms, const TNWLanguageList& languages) {
    // Index 0 is the source (written in Windows-1252), index i+1 language i.
    const auto charsetOf = [&](int index) {
        // Index 0 and any index past the file's languages use the US English code page; with
        // languages [German], index 1 decodes with German's code page and index 2 with US English.
        return index >= 1 && index - 1 < languages.Count() ? CodePageCharset(languages.LangId(index - 1))
                                                           : CodePageCharset(kLangIdEnglishUS);
    };
    for (auto& form : forms.Forms()) {
        for (auto& entry : form.second.Entries()) {
            auto& item = entry.Item;
            if (auto* one = std::get_if<TNWOneTranslation>(&item)) {
                if (one->UTF8)
                    continue;
                for (int i = 0; i < one->Count(); ++i)
                    one->Strings[static_cast<std::size_t>(i)] =
                        DecodeToUtf8(one->Strings[static_cast<std::size_t>(i)], charsetOf(i));
                one->UTF8 = true;
            } else {
                // Every entry that is not one translation holds a list translation, whose string
                // lists are normalized one by one.
                auto& list = std::get<TNWListTranslation>(item);
                for (int i = 0; i < list.Count(); ++i)
                    NormalizeList(list.Items[static_cast<std::size_t>(i)], charsetOf(i));
            }
        }
    }
}

TNWBabelServer::TNWBabelServer() : m_key(TranslationKeyFromHex(DefaultTranslationKeyHex())) {}

TNWBabelServer::~TNWBabelServer() {
    // From here on UnregisterBabel leaves m_babels alone, and each translator loses its pointer to
    // this server.
    m_destroying = true;
    for (TNWBabel* babel : m_babels)
        babel->m_server = nullptr;
}

void TNWBabelServer::SetFileName(const std::string& value) {
    if (value == m_fileName)
        return;
    if (Exists(value)) {
        // The name is stored before loading, so a load that raises leaves the new name with the
        // old languages and forms.
        m_fileName = value;
        LoadFromFile();
        return;
    }
    // Only the file-name part of value is looked up among the program's files; a value whose name
    // part is empty skips this lookup.
    const std::string installed = ProgramFilePath(ExtractFileName(value));
    if (!ExtractFileName(value).empty() && Exists(installed)) {
        m_fileName = installed;
        LoadFromFile();
        return;
    }
    // Neither place has the file: the name is kept, the contents are dropped, and the current
    // language index stays as it was.
    m_fileName = value;
    m_languages.Clear();
    m_forms.Clear();
    m_defaultLanguage = -1;
}

void TNWBabelServer::SetDefaultLanguage(int value) {
    // Checked against the languages loaded now, so a default set before the file is loaded is
    // rejected.
    if (value != m_defaultLanguage && value >= 0 && value < m_languages.Count())
        m_defaultLanguage = value;
}

void TNWBabelServer::SetEncryptFile(bool value) {
    if (value == m_encryptFile)
        return;
    m_encryptFile = value;
    if (!m_fileName.empty())
        SaveToFile();
}

void TNWBabelServer::SetLanguage(int index) {
    if (index == m_language)
        return;
    m_language = index;
    // Before Loaded the index is only stored and no translator runs.
    if (!m_active)
        return;
    // A copy: a translator may unregister (close its window) while translating.
    const std::vector<TNWBabel*> babels = m_babels;
    for (TNWBabel* babel : babels) {
        // Skips translators that an earlier Translate in this loop unregistered.
        if (std::find(m_babels.begin(), m_babels.end(), babel) == m_babels.end())
            continue;
        try {
            babel->Translate(index);
        } catch (const std::exception& e) {
            LogValues({"Translation", babel->Owner().TranslationClassName(), e.what()});
        } catch (...) {
            LogValues({"Translation", babel->Owner().TranslationClassName(), "unknown error"});
        }
    }
}

std::uint16_t TNWBabelServer::LanguageID() const {
    if (m_language < 0 || m_language >= m_languages.Count())
        return 0xFFFF;
    return m_languages.LangId(m_language);
}

std::string TNWBabelServer::LanguageName() const {
    return LanguageAbbreviation(LanguageID());
}

void TNWBabelServer::LoadFromFile() {
    TFileStream file(m_fileName, fmOpenRead | fmShareDenyWrite);
    LoadFromStream(file);
}

void TNWBabelServer::SaveToFile() {
    TMemoryStream out;
    SaveToStream(out);
    WriteFileAtomic(m_fileName, out.AsString());
}

void TNWBabelServer::LoadFromStream(TStream& s) {
    const std::int64_t remaining = s.Remaining();
    // A negative Remaining gives an empty buffer, which reads as a body with neither marker nor
    // signature.
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(std::max<std::int64_t>(remaining, 0)));
    if (!bytes.empty())
        s.ReadBuffer(bytes.data(), bytes.size());

    const bool enciphered = LeadingText(bytes, 4) == "ENC";
    if (enciphered) {
        // Guards the erase below: a body that is just "ENC" is three bytes long and cannot hold
        // the four-byte marker.
        if (bytes.size() < sizeof kCipherMarker)
            throw EBabelFormatError("The translation file is truncated");
        bytes.erase(bytes.begin(), bytes.begin() + 4);
        TEADecipher(bytes.data(), bytes.size(), m_key);
    }

    TMemoryStream body(std::move(bytes));
    // A body without the signature is read as version "00.00", so its string lists carry no UTF-8
    // byte.
    std::string version = "00.00";
    if (LeadingText(body.Data(), sizeof kSignature) == "BABEL") {
        // LeadingText also matches "BABEL" at the very end of a five- or six-byte body, which is
        // shorter than the signature.
        if (body.Size() < static_cast<std::int64_t>(sizeof kSignature))
            throw EBabelFormatError("The translation file is truncated");
        body.SetPosition(sizeof kSignature);
        version = StreamReadVersion(body);
    }

    // Everything is read into locals and moved in only once all of it succeeded, so an error
    // leaves forms, languages and EncryptFile unchanged.
    TNWFormTranslations forms;
    TNWLanguageList languages;
    forms.LoadFromStreamVersion(body, version);
    languages.LoadFromStreamVersion(body, version);
    // Needs the languages to pick each string's code page, so it runs after both are read.
    NormalizeTranslationsToUtf8(forms, languages);

    m_forms = std::move(forms);
    m_languages = std::move(languages);
    m_encryptFile = enciphered;
}

void TNWBabelServer::SaveToStream(TStream& s) {
    // Mutates the held forms, so every string written is UTF-8 and flagged as such.
    NormalizeTranslationsToUtf8(m_forms, m_languages);
    TMemoryStream body;
    body.WriteBuffer(kSignature, sizeof kSignature);
    StreamWriteVersion(body, kBabelFileVersion);
    m_forms.SaveToStream(body);
    m_languages.SaveToStream(body);
    if (!m_encryptFile) {
        s.WriteBuffer(body.Data().data(), body.Data().size());
        return;
    }
    std::vector<std::uint8_t>& bytes = body.Data();
    // Pads with zero bytes to the next multiple of 8, TEA's block size: a 21-byte body becomes 24
    // bytes.
    bytes.resize((bytes.size() + 7) / 8 * 8, 0);
    TEAEncipher(bytes.data(), bytes.size(), m_key);
    // The marker goes out unenciphered ahead of the body; LoadFromStream looks for it in the first
    // four bytes.
    s.WriteBuffer(kCipherMarker, sizeof kCipherMarker);
    s.WriteBuffer(bytes.data(), bytes.size());
}

void TNWBabelServer::RegisterBabel(TNWBabel* babel) {
    // Null pointers and translators already registered are ignored.
    if (babel && std::find(m_babels.begin(), m_babels.end(), babel) == m_babels.end())
        m_babels.push_back(babel);
}

void TNWBabelServer::UnregisterBabel(TNWBabel* babel) {
    if (m_destroying)
        return;
    m_babels.erase(std::remove(m_babels.begin(), m_babels.end(), babel), m_babels.end());
}

void TNWBabelServer::Loaded() {
    if (!m_fileName.empty() && !Exists(m_fileName))
        SetFileName(ProgramFilePath(ExtractFileName(m_fileName)));
    m_active = true;
    if (m_defaultLanguage != -1) {
        SetLanguage(m_defaultLanguage);
        return;
    }
    // An injected source replaces the thread locale, so the choice below can be driven from
    // outside.
    const std::uint16_t locale = m_threadLocale ? m_threadLocale() : ThreadLocaleLangId();
    const auto& ids = m_languages.Items();
    // An exact LANGID match comes first; only then one sharing the primary-language bits, and only
    // then the first language.
    for (std::size_t i = 0; i < ids.size(); ++i)
        if (static_cast<std::uint16_t>(ids[i]) == locale) {
            SetLanguage(static_cast<int>(i));
            return;
        }
    for (std::size_t i = 0; i < ids.size(); ++i)
        if ((static_cast<std::uint16_t>(ids[i]) & kPrimaryLanguageMask) == (locale & kPrimaryLanguageMask)) {
            SetLanguage(static_cast<int>(i));
            return;
        }
    // A file without languages sets no language at all.
    if (!ids.empty())
        SetLanguage(0);
}

} // namespace lumen
