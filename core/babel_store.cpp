// The translation store: the translated entries per form class and the file's
// languages, read from and written to the translation file's format.
#include "core/babel_store.h"

#include <algorithm>

#include "core/lang_locale.h"
#include "core/nw_streams.h"

namespace lumen {

namespace {

const char* const kTruncated = "The translation file is truncated";
const char* const kDamaged = "The translation file is damaged";

std::int32_t ReadInt32(TStream& s) {
    // Every fixed-size read checks what remains first, so a short file raises EBabelFormatError
    // instead of reading past the end.
    if (s.Remaining() < 4)
        throw EBabelFormatError(kTruncated);
    return StreamReadInteger(s);
}

std::uint8_t ReadByte(TStream& s) {
    if (s.Remaining() < 1)
        throw EBabelFormatError(kTruncated);
    return StreamReadByte(s);
}

// A count of items that take at least minItemBytes each in what remains.
int ReadCount(TStream& s, std::int64_t minItemBytes) {
    const std::int32_t count = ReadInt32(s);
    // A negative count means damage; a count whose items cannot fit in what remains means
    // truncation.
    if (count < 0)
        throw EBabelFormatError(kDamaged);
    // count is widened to 64 bits here: 1000 entries of at least 6 bytes need 6000 bytes left,
    // else the file is truncated.
    if (count * minItemBytes > s.Remaining())
        throw EBabelFormatError(kTruncated);
    return count;
}

// The bytes up to a zero byte, which must come before the end.
std::string ReadZString(TStream& s) {
    std::string text;
    char c;
    for (;;) {
        // A string with no terminating zero before the end of the stream is truncated.
        if (s.Read(&c, 1) != 1)
            throw EBabelFormatError(kTruncated);
        if (c == 0)
            return text;
        text.push_back(c);
    }
}

// "S_V_S_" + version; "0" with the position kept when there is no tag.
std::string ReadVersionTag(TStream& s) {
    const std::int64_t start = s.Position();
    std::string text;
    char c;
    bool ended = false;
    // Reads up to the next zero byte or the end, then decides whether those bytes were a tag.
    while (s.Read(&c, 1) == 1) {
        if (c == 0) {
            ended = true;
            break;
        }
        text.push_back(c);
    }
    // A prefix test: "S_V_S_2" gives "2". Anything else was the first entry's name, so the
    // position goes back and the list counts as version "0".
    if (text.rfind("S_V_S_", 0) == 0) {
        if (!ended)
            throw EBabelFormatError(kTruncated);
        return text.substr(6);
    }
    s.SetPosition(start);
    return "0";
}

// Minimal sizes, for the count checks.
constexpr std::int64_t kMinStringBytes = 1;
// Each is the least a record can take: a string list its four-byte count, an entry its name's zero
// byte plus a one translation's count and flag byte, a form its name's zero byte and four-byte
// entry count.
constexpr std::int64_t kMinListBytes = 4;
constexpr std::int64_t kMinEntryBytes = 6;
constexpr std::int64_t kMinFormBytes = 5;

int NameCompare(const std::string& a, const std::string& b) {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]);
        unsigned char y = static_cast<unsigned char>(b[i]);
        // Only ASCII letters are folded to upper case; other bytes, including those of multi-byte
        // characters, compare by value.
        if (x >= 'a' && x <= 'z')
            x = static_cast<unsigned char>(x - 'a' + 'A');
        if (y >= 'a' && y <= 'z')
            y = static_cast<unsigned char>(y - 'a' + 'A');
        if (x != y)
            return x < y ? -1 : 1;
    }
    // On a shared prefix the shorter name sorts first: "abc" before "ABCD", while "abc" and "ABC"
    // are equal.
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

} // namespace

bool BabelNameLess(const std::string& a, const std::string& b) {
    return NameCompare(a, b) < 0;
}

bool BabelNameEqual(const std::string& a, const std::string& b) {
    return NameCompare(a, b) == 0;
}

// ---- TNWFillingStringList

std::string TNWFillingStringList::GetString(int index) const {
    if (index < 0 || index >= Count())
        return {};
    return Strings[static_cast<std::size_t>(index)];
}

void TNWFillingStringList::LoadFromStreamVersion(TStream& s, const std::string& fileVersion) {
    Clear();
    const int count = ReadCount(s, kMinStringBytes);
    Strings.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        Strings.push_back(ReadZString(s));
    // Versions compare as strings: "01.01" reads the UTF-8 byte, while "01.00" and the "00.00" of
    // unsigned bodies have none and leave the list unmarked.
    UTF8 = fileVersion > "01.00" ? ReadByte(s) != 0 : false;
}

void TNWFillingStringList::SaveToStream(TStream& s) const {
    StreamWriteInteger(s, Count());
    for (const std::string& text : Strings)
        StreamWriteString(s, text);
    StreamWriteBoolean(s, UTF8);
}

// ---- TNWOneTranslation

void TNWOneTranslation::LoadFromStreamVersion(TStream& s, const std::string& fileVersion) {
    TNWFillingStringList::LoadFromStreamVersion(s, fileVersion);
    // The flag byte follows the base list's strings and its UTF-8 byte.
    Flag = ReadByte(s);
}

void TNWOneTranslation::SaveToStream(TStream& s) const {
    TNWFillingStringList::SaveToStream(s);
    StreamWriteByte(s, Flag);
}

// ---- TNWListTranslation

const TNWFillingStringList* TNWListTranslation::Item(int index) const {
    if (index < 0 || index >= Count())
        return nullptr;
    return &Items[static_cast<std::size_t>(index)];
}

void TNWListTranslation::LoadFromStreamVersion(TStream& s, const std::string& fileVersion) {
    Clear();
    const int count = ReadCount(s, kMinListBytes);
    // Sized up front and each list read in place in file order, so item i keeps position i, the
    // index NormalizeTranslationsToUtf8 maps to a language.
    Items.resize(static_cast<std::size_t>(count));
    for (TNWFillingStringList& list : Items)
        list.LoadFromStreamVersion(s, fileVersion);
    Flag = ReadByte(s);
}

void TNWListTranslation::SaveToStream(TStream& s) const {
    StreamWriteInteger(s, Count());
    for (const TNWFillingStringList& list : Items)
        list.SaveToStream(s);
    StreamWriteByte(s, Flag);
}

// ---- TNWTranslationList

TNWTranslationList::Entry& TNWTranslationList::Add(std::string name, TNWTranslation item) {
    // Binary search over entries kept sorted by BabelNameLess; inserting at the bound keeps that
    // order.
    auto at = std::lower_bound(m_entries.begin(), m_entries.end(), name,
                               [](const Entry& e, const std::string& n) { return BabelNameLess(e.Name, n); });
    // A name already present, compared without regard to ASCII case, returns its entry unchanged
    // and item is dropped, so the first of two same-named entries in a file wins.
    if (at != m_entries.end() && BabelNameEqual(at->Name, name))
        return *at;
    return *m_entries.insert(at, Entry{std::move(name), std::move(item)});
}

const TNWTranslationList::Entry* TNWTranslationList::Find(const std::string& name) const {
    auto at = std::lower_bound(m_entries.begin(), m_entries.end(), name,
                               [](const Entry& e, const std::string& n) { return BabelNameLess(e.Name, n); });
    return at != m_entries.end() && BabelNameEqual(at->Name, name) ? &*at : nullptr;
}

void TNWTranslationList::LoadFromStreamVersion(TStream& s, const std::string& fileVersion) {
    Clear();
    const int count = ReadCount(s, kMinEntryBytes);
    // The optional tag sits between the count and the first entry.
    const std::string listVersion = ReadVersionTag(s);
    for (int i = 0; i < count; ++i) {
        std::string name = ReadZString(s);
        // Lists before version "2" carry no kind integer and hold only one-text entries; from "2"
        // on, 1 is one text and any other kind is a list.
        const std::int32_t kind = listVersion >= "2" ? ReadInt32(s) : 1;
        if (kind == 1) {
            TNWOneTranslation one;
            one.LoadFromStreamVersion(s, fileVersion);
            Add(std::move(name), std::move(one));
        } else {
            TNWListTranslation list;
            list.LoadFromStreamVersion(s, fileVersion);
            Add(std::move(name), std::move(list));
        }
    }
}

void TNWTranslationList::SaveToStream(TStream& s) const {
    StreamWriteInteger(s, Count());
    // Always writes version "2", so each entry below carries its kind.
    StreamWriteVersion(s, "2");
    for (const Entry& entry : m_entries) {
        StreamWriteString(s, entry.Name);
        if (const auto* one = std::get_if<TNWOneTranslation>(&entry.Item)) {
            StreamWriteInteger(s, 1);
            one->SaveToStream(s);
        } else {
            StreamWriteInteger(s, 2);
            std::get<TNWListTranslation>(entry.Item).SaveToStream(s);
        }
    }
}

// ---- TNWFormTranslations

TNWTranslationList& TNWFormTranslations::Add(const std::string& name) {
    auto at = std::lower_bound(m_forms.begin(), m_forms.end(), name,
                               [](const auto& f, const std::string& n) { return BabelNameLess(f.first, n); });
    if (at != m_forms.end() && BabelNameEqual(at->first, name))
        return at->second;
    // Inserted at the lower bound, so forms stay sorted for Find's binary search.
    return m_forms.insert(at, {name, TNWTranslationList()})->second;
}

const TNWTranslationList* TNWFormTranslations::Find(const std::string& name) const {
    auto at = std::lower_bound(m_forms.begin(), m_forms.end(), name,
                               [](const auto& f, const std::string& n) { return BabelNameLess(f.first, n); });
    return at != m_forms.end() && BabelNameEqual(at->first, name) ? &at->second : nullptr;
}

void TNWFormTranslations::LoadFromStreamVersion(TStream& s, const std::string& fileVersion) {
    // Nothing is cleared here, so forms already held stay; a form name met twice returns the same
    // list, whose load clears it, so the later one wins.
    const int count = ReadCount(s, kMinFormBytes);
    for (int i = 0; i < count; ++i) {
        const std::string name = ReadZString(s);
        Add(name).LoadFromStreamVersion(s, fileVersion);
    }
}

void TNWFormTranslations::SaveToStream(TStream& s) const {
    StreamWriteInteger(s, Count());
    for (const auto& [name, entries] : m_forms) {
        StreamWriteString(s, name);
        entries.SaveToStream(s);
    }
}

// ---- TNWLanguageList

std::string TNWLanguageList::EnglishName(int index) const {
    // Ids without a known locale read as "Unknown".
    const LocaleInfo* info = FindLocale(LangId(index));
    return info ? info->englishName : "Unknown";
}

std::string TNWLanguageList::LocalizedName(int index) const {
    const LocaleInfo* info = FindLocale(LangId(index));
    return info ? info->nativeName : "Unknown";
}

void TNWLanguageList::LoadFromStreamVersion(TStream& s, const std::string&) {
    Clear();
    // Each language takes two bytes, hence the minimum of 2.
    const int count = ReadCount(s, 2);
    for (int i = 0; i < count; ++i) {
        if (s.Remaining() < 2)
            throw EBabelFormatError(kTruncated);
        Add(static_cast<std::uint16_t>(StreamReadSmallInt(s)));
    }
}

void TNWLanguageList::SaveToStream(TStream& s) const {
    StreamWriteInteger(s, Count());
    for (std::int32_t id : Items())
        StreamWriteSmallInt(s, static_cast<std::int16_t>(static_cast<std::uint16_t>(id)));
}

} // namespace lumen
