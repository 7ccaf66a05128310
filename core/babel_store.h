#pragma once
// The translation store: per form class the translated entries, each the
// source text (index 0) and one text per language (index i+1 for language i),
// or, for string-list properties, the source lines and one list of lines per
// language; and the file's languages as language identifiers (LANGID numbers,
// core/lang_locale.h).
//
// An entry's name is the component path, U+0001 and the property path:
// "OKBtn\x01Caption", "\x01Caption" (the form's own caption),
// "LV\x01Columns@Caption.2", "Frame.Button\x01Hint".
//
// Readers check every count against the bytes that remain before they reserve
// anything, so a truncated or damaged file raises EBabelFormatError and never
// reads past its end.
#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "core/int_list.h"
#include "core/nw_utils.h"
#include "core/stream.h"

namespace lumen {

class EBabelFormatError : public TNWException {
public:
    using TNWException::TNWException;
};

constexpr char kBabelEntrySeparator = '\x01';
// The version our writer produces.
inline constexpr const char* kBabelFileVersion = "02.00";

// Strings whose reads past the end give "". Index 0 holds the source text,
// index i+1 the text for language i.
class TNWFillingStringList {
public:
    TNWFillingStringList() = default;
    explicit TNWFillingStringList(std::vector<std::string> strings, bool utf8 = true)
        : Strings(std::move(strings)), UTF8(utf8) {}

    std::string GetString(int index) const;
    int Count() const { return static_cast<int>(Strings.size()); }
    void Clear() { Strings.clear(); }

    // Clears first; the UTF8 byte is read only when fileVersion is above "01.00".
    void LoadFromStreamVersion(TStream& s, const std::string& fileVersion);
    void SaveToStream(TStream& s) const;

    std::vector<std::string> Strings;
    bool UTF8 = false; // the texts are UTF-8
};

// The translation of one string property. Flag is kept with the file only.
class TNWOneTranslation : public TNWFillingStringList {
public:
    using TNWFillingStringList::TNWFillingStringList;
    void LoadFromStreamVersion(TStream& s, const std::string& fileVersion);
    void SaveToStream(TStream& s) const;

    std::uint8_t Flag = 0;
};

// The translation of one string-list property: item 0 the source lines, item
// i+1 the lines for language i.
class TNWListTranslation {
public:
    // nullptr past the end.
    const TNWFillingStringList* Item(int index) const;
    int Count() const { return static_cast<int>(Items.size()); }
    void Clear() { Items.clear(); }

    void LoadFromStreamVersion(TStream& s, const std::string& fileVersion);
    void SaveToStream(TStream& s) const;

    std::vector<TNWFillingStringList> Items;
    std::uint8_t Flag = 0;
};

using TNWTranslation = std::variant<TNWOneTranslation, TNWListTranslation>;

// Case-insensitive order (ASCII letters), as both sorted lists keep their names.
bool BabelNameLess(const std::string& a, const std::string& b);
bool BabelNameEqual(const std::string& a, const std::string& b);

// One form's entries, sorted by name without regard to case; a duplicate name
// is ignored (the first one stays).
class TNWTranslationList {
public:
    struct Entry {
        std::string Name;
        TNWTranslation Item;
    };

    // Adds an entry unless one of that name exists; returns the entry of that name.
    Entry& Add(std::string name, TNWTranslation item);
    const Entry* Find(const std::string& name) const;
    const std::vector<Entry>& Entries() const { return m_entries; }
    // For changes of the items in place; the names must stay as they are.
    std::vector<Entry>& Entries() { return m_entries; }
    int Count() const { return static_cast<int>(m_entries.size()); }
    void Clear() { m_entries.clear(); }

    // Clears first.
    void LoadFromStreamVersion(TStream& s, const std::string& fileVersion);
    void SaveToStream(TStream& s) const;

private:
    std::vector<Entry> m_entries;
};

// Form class names ("TMainForm") with their entries, sorted without regard to case.
class TNWFormTranslations {
public:
    // The entries of name, created empty for a new name.
    TNWTranslationList& Add(const std::string& name);
    const TNWTranslationList* Find(const std::string& name) const;
    const std::vector<std::pair<std::string, TNWTranslationList>>& Forms() const { return m_forms; }
    // For changes of the entries in place; the names must stay as they are.
    std::vector<std::pair<std::string, TNWTranslationList>>& Forms() { return m_forms; }
    int Count() const { return static_cast<int>(m_forms.size()); }
    void Clear() { m_forms.clear(); }

    // Appends to what the list holds (a form read again replaces its entries).
    void LoadFromStreamVersion(TStream& s, const std::string& fileVersion);
    void SaveToStream(TStream& s) const;

private:
    std::vector<std::pair<std::string, TNWTranslationList>> m_forms;
};

// The file's languages as LANGIDs, in file order; the index is the language number.
class TNWLanguageList : public TIntList {
public:
    std::uint16_t LangId(int index) const { return static_cast<std::uint16_t>(GetItem(index)); }
    // The English language name and the native name of language index, each
    // "Unknown" when the locale table does not know it.
    std::string EnglishName(int index) const;
    std::string LocalizedName(int index) const;

    // Clears first.
    void LoadFromStreamVersion(TStream& s, const std::string& fileVersion);
    void SaveToStream(TStream& s) const;
};

} // namespace lumen
