// The XML settings store: values as element texts along their key paths, the
// file read once and written at Save.
#include "core/nw_settings_xml.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <string_view>

#include <libxml/tree.h>

#include "core/log_sink.h"
#include "core/nw_utils.h"
#include "core/utf_text.h"
#include "core/xml_doc.h"

namespace lumen {

namespace {

// ---- the document in memory

struct XmlElement {
    // The element's name, as given to FindOrAdd or read from the file; OpenKey only adds names
    // that IsWritableName accepts for the declared charset.
    std::string name;
    // The value in plain form: DecodeText has already undone the escapes, and EncodeText applies
    // them again when WriteElement writes it. Empty means no value is stored.
    std::string text;
    // Held through unique_ptr so the addresses handed out by FindOrAdd, and kept in
    // Document::current, stay valid when the vector grows.
    std::vector<std::unique_ptr<XmlElement>> children;

    // Returns the first child with exactly this name (case-sensitive), adding an empty one at the
    // end when none exists; of two same-named siblings from a file only the first is ever reached.
    XmlElement* FindOrAdd(const std::string& childName) {
        for (auto& c : children)
            if (c->name == childName)
                return c.get();
        children.push_back(std::make_unique<XmlElement>());
        children.back()->name = childName;
        return children.back().get();
    }
};

// The XML declaration written back at the head of the document; the defaults are the ones a new
// file gets.
struct Declaration {
    std::string version = "1.0";
    std::string encoding = "iso-8859-1"; // "" when the declaration names none
    int standalone = -1;                 // 1 yes, 0 no, otherwise not given
};

// How texts beyond ASCII are written: raw bytes up to U+00FF for Latin1, UTF-8 for Utf8, and
// character references for whatever the charset cannot hold.
enum class Charset { Latin1, Utf8, Ascii };

// ASCII-only lowering, so encoding names and "true" compare without regard to case and without a
// locale; other bytes pass unchanged.
std::string Lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// The charset we write for a declared encoding; false when we cannot write it.
bool CharsetOf(const std::string& encoding, Charset& out) {
    // Compares case-insensitively; an empty encoding counts as UTF-8, XML's default. out is left
    // untouched on false, so callers preset it (Latin1 in OpenKey and DocumentText).
    const std::string e = Lower(encoding);
    if (e == "iso-8859-1" || e == "iso_8859-1" || e == "iso8859-1" || e == "latin1" || e == "latin-1" ||
        e == "l1")
        out = Charset::Latin1;
    else if (e.empty() || e == "utf-8" || e == "utf8")
        out = Charset::Utf8;
    else if (e == "us-ascii" || e == "ascii")
        out = Charset::Ascii;
    else
        return false;
    return true;
}

// ---- texts: escaping on the way out, the reverse on the way in

constexpr char32_t kEsc = 0xE000;

// Element names of the lines of a string list: "Line0", "Line1", ...
constexpr std::string_view kLinePrefix = "Line";

// The code point of the UTF-8 sequence at s[i] and its length, or 0 when the
// bytes there are no valid (shortest-form, non-surrogate) sequence.
std::size_t DecodeUtf8At(const std::string& s, std::size_t i, char32_t& cp) {
    // Example: bytes C3 A9 give cp = (0x03 << 6) | 0x29 = 0xE9 and length 2. The overlong C0 80
    // builds cp 0, which is below min 0x80, so 0 is returned. A byte below 0x80 is always a
    // one-byte sequence.
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) {
        cp = b0;
        return 1;
    }
    std::size_t len;
    char32_t min;
    if ((b0 & 0xE0) == 0xC0) {
        len = 2, min = 0x80, cp = b0 & 0x1F;
    } else if ((b0 & 0xF0) == 0xE0) {
        len = 3, min = 0x800, cp = b0 & 0x0F;
    } else if ((b0 & 0xF8) == 0xF0) {
        len = 4, min = 0x10000, cp = b0 & 0x07;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the string is invalid.
    if (i + len > s.size())
        return 0;
    for (std::size_t k = 1; k < len; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (b & 0x3F);
    }
    // Rejects overlong forms, values past U+10FFFF and UTF-16 surrogates.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return len;
}

// Appends one code point as it must appear in element text for charset cs: the five markup
// characters as entities, CR and LF as numeric references, otherwise a raw byte, UTF-8 or a
// decimal reference. Example: U+20AC under Latin1 or Ascii becomes "&#8364;", U+00E9 under Ascii
// "&#233;".
void EmitChar(std::string& out, char32_t cp, Charset cs) {
    switch (cp) {
    case '&':
        out += "&amp;";
        return;
    case '<':
        out += "&lt;";
        return;
    case '>':
        out += "&gt;";
        return;
    case '"':
        out += "&quot;";
        return;
    case '\'':
        out += "&apos;";
        return;
    // A parser turns raw line ends into LF: these travel as references.
    case '\r':
        out += "&#13;";
        return;
    case '\n':
        out += "&#10;";
        return;
    default:
        break;
    }
    if (cp < 0x80 || (cs == Charset::Latin1 && cp <= 0xFF)) {
        out += static_cast<char>(cp);
    } else if (cs == Charset::Utf8) {
        AppendUtf8(out, cp);
    } else {
        out += "&#" + std::to_string(static_cast<std::uint32_t>(cp)) + ";";
    }
}

// Walks the text one UTF-8 sequence at a time. Example: byte 0x01 becomes U+E000 then 'A' (0x40 +
// 1); a stray byte 0xFF becomes U+E000 then U+00FF; a U+E000 in the text is written twice. Under
// Latin1 each U+E000 goes out as "&#57344;".
std::string EncodeText(const std::string& text, Charset cs) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        char32_t cp = 0;
        const std::size_t len = DecodeUtf8At(text, i, cp);
        if (len == 0 || !IsXmlChar(cp)) {
            // Each byte of it on its own: a control character as ESC + '@'..'_',
            // any other byte b as ESC + the character U+00b.
            const std::size_t n = len == 0 ? 1 : len;
            for (std::size_t k = 0; k < n; ++k) {
                const auto b = static_cast<unsigned char>(text[i + k]);
                EmitChar(out, kEsc, cs);
                EmitChar(out, b < 0x20 ? 0x40 + b : b, cs);
            }
            i += n;
            continue;
        }
        if (cp == kEsc)
            EmitChar(out, kEsc, cs);
        EmitChar(out, cp, cs);
        i += len;
    }
    return out;
}

// The reverse of the escapes of EncodeText on a text the parser gave (UTF-8).
std::string DecodeText(const std::string& text) {
    // Works on what the parser produced, with references already resolved to UTF-8. U+E000
    // followed by '@'..'_' gives the control byte next - 0x40, followed by U+0080..U+00FF gives
    // that raw byte, followed by another U+E000 gives one U+E000; a U+E000 followed by anything
    // else, or at the end, is kept as it is.
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        char32_t cp = 0;
        std::size_t len = DecodeUtf8At(text, i, cp);
        // Bytes that are not valid UTF-8 are copied one by one.
        if (len == 0) {
            out += text[i++];
            continue;
        }
        if (cp == kEsc && i + len < text.size()) {
            char32_t next = 0;
            const std::size_t len2 = DecodeUtf8At(text, i + len, next);
            if (len2 > 0 &&
                (next == kEsc || (next >= 0x40 && next <= 0x5F) || (next >= 0x80 && next <= 0xFF))) {
                if (next == kEsc)
                    AppendUtf8(out, kEsc);
                else
                    out += static_cast<char>(next >= 0x80 ? next : next - 0x40);
                i += len + len2;
                continue;
            }
        }
        out.append(text, i, len);
        i += len;
    }
    return out;
}

// The four XML whitespace characters, used to drop layout text in CollectElement.
bool IsXmlSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// XML 1.0 (fifth edition) name characters, without the colon: a prefix
// would need a namespace declaration.
bool IsNameStartChar(char32_t c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || (c >= 0xC0 && c <= 0xD6) ||
           (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF) || (c >= 0x370 && c <= 0x37D) ||
           (c >= 0x37F && c <= 0x1FFF) || (c >= 0x200C && c <= 0x200D) || (c >= 0x2070 && c <= 0x218F) ||
           (c >= 0x2C00 && c <= 0x2FEF) || (c >= 0x3001 && c <= 0xD7FF) || (c >= 0xF900 && c <= 0xFDCF) ||
           (c >= 0xFDF0 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0xEFFFF);
}

bool IsNameChar(char32_t c) {
    return IsNameStartChar(c) || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == 0xB7 ||
           (c >= 0x300 && c <= 0x36F) || (c >= 0x203F && c <= 0x2040);
}

// Whether charset cs holds c as a raw character; names cannot fall back to character references.
bool Encodable(char32_t c, Charset cs) {
    return cs == Charset::Utf8 || c < 0x80 || (cs == Charset::Latin1 && c <= 0xFF);
}

// A name a parser reads back as the same name from a file in charset cs: an
// XML name of whole UTF-8 characters, each of which the charset holds (a
// character reference is not allowed inside a name).
bool IsWritableName(const std::string& name, Charset cs) {
    // Example: under Ascii "Limits" passes, "Größe" fails at U+00F6 and "0Line" fails because a
    // digit cannot start a name; invalid UTF-8 fails too.
    if (name.empty())
        return false;
    std::size_t i = 0;
    while (i < name.size()) {
        char32_t cp = 0;
        const std::size_t len = DecodeUtf8At(name, i, cp);
        if (len == 0 || !(i == 0 ? IsNameStartChar(cp) : IsNameChar(cp)) || !Encodable(cp, cs))
            return false;
        i += len;
    }
    return true;
}

// Checks the element and, recursively, every descendant.
bool AllNamesWritable(const XmlElement& e, Charset cs) {
    if (!IsWritableName(e.name, cs))
        return false;
    return std::all_of(e.children.begin(), e.children.end(),
                       [cs](const auto& c) { return AllNamesWritable(*c, cs); });
}

// ---- reading a file

void CollectElement(xmlNode* node, XmlElement& into) {
    // Copies a libxml2 element into an XmlElement: child elements recurse in document order, text
    // and CDATA pieces are concatenated in order, and comments, processing instructions and other
    // node kinds are dropped.
    into.name = reinterpret_cast<const char*>(node->name);
    std::string text;
    for (xmlNode* c = node->children; c; c = c->next) {
        if (c->type == XML_ELEMENT_NODE) {
            into.children.push_back(std::make_unique<XmlElement>());
            CollectElement(c, *into.children.back());
        } else if ((c->type == XML_TEXT_NODE || c->type == XML_CDATA_SECTION_NODE) && c->content) {
            text += reinterpret_cast<const char*>(c->content);
        }
    }
    // Beside child elements the text holds the layout's line ends and indents.
    if (!into.children.empty()) {
        // Only trailing whitespace goes: WriteElement puts a parent's text right after its opening
        // tag with the line end and indents after it, so an element of children alone reads back
        // with empty text.
        while (!text.empty() && IsXmlSpace(text.back()))
            text.pop_back();
    }
    into.text = DecodeText(text);
}

} // namespace

// The store's in-memory tree and declaration, kept behind the header's forward declaration.
struct TNWSettingsXML::Document {
    Declaration declaration;
    XmlElement root;
    // The element the last OpenKey reached; CurrentText and SetCurrentText act on it, so every
    // read or write opens its path first.
    XmlElement* current = &root;
};

TNWSettingsXML::TNWSettingsXML() : m_doc(std::make_unique<Document>()) {}

TNWSettingsXML::~TNWSettingsXML() {
    SaveIfAutoSave();
}

std::string TNWSettingsXML::StringsLineName(std::size_t i) {
    return std::string(kLinePrefix) + std::to_string(i);
}

// Loads the file at most once per store. m_loaded is set before any reading, so a failed load is
// not retried, and the failure stays in m_loadError for Save. A missing file leaves an empty root
// named m_rootName.
void TNWSettingsXML::EnsureDocument() {
    BeforeFirstOpen();
    if (m_loaded)
        return;
    m_loaded = true;
    // Set before loading so that a missing file yields a new document whose root has the
    // configured name; a file that is read replaces the root, name included.
    m_doc->root.name = m_rootName;
    if (!FileExists(m_filename))
        return;
    const std::string fail = "The settings file \"" + m_filename + "\" cannot be read: ";
    std::string content;
    try {
        content = ReadFileToString(m_filename);
    } catch (const std::exception& e) {
        m_loadError = fail + e.what();
        throw TNWException(m_loadError);
    }
    // The one XML layer: no network, no external entities or DTDs, bounded
    // entity expansion, every parser error collected rather than printed.
    std::optional<XmlDocument> parsed;
    try {
        parsed.emplace(XmlDocument::Parse(content));
    } catch (const std::exception& e) {
        m_loadError = fail + e.what();
        throw TNWException(m_loadError);
    }
    xmlDoc* doc = parsed->Raw();
    xmlNode* root = xmlDocGetRootElement(doc);
    if (!root) {
        m_loadError = fail + "no root element";
        throw TNWException(m_loadError);
    }
    // Built aside and moved in only after the whole file is collected, so m_doc never holds a
    // half-read tree.
    Document loaded;
    CollectElement(root, loaded.root);
    // A file keeps its declaration when we can write its encoding.
    std::size_t start = content.starts_with("\xEF\xBB\xBF") ? 3 : 0;
    Charset cs;
    const std::string encoding = doc->encoding ? reinterpret_cast<const char*>(doc->encoding) : "";
    // Example: a file beginning <?xml version="1.0" encoding="UTF-8"?> keeps that declaration; one
    // with no declaration, or declaring an encoding CharsetOf does not know, gets the default
    // iso-8859-1, or UTF-8 when some element name needs more than Latin1.
    if (content.compare(start, 5, "<?xml") == 0 && CharsetOf(encoding, cs)) {
        loaded.declaration.version = doc->version ? reinterpret_cast<const char*>(doc->version) : "1.0";
        loaded.declaration.encoding = encoding;
        loaded.declaration.standalone = doc->standalone;
    } else if (!AllNamesWritable(loaded.root, Charset::Latin1)) {
        // The file's own encoding cannot be written again, and ISO-8859-1
        // cannot hold all of its element names.
        loaded.declaration.encoding = "UTF-8";
    }
    m_doc->declaration = loaded.declaration;
    m_doc->root = std::move(loaded.root);
    // current goes back to the root of the new tree.
    m_doc->current = &m_doc->root;
}

// Example: "Limits\Checkers" starts at the root, finds or adds <Limits>, then <Checkers> inside
// it. Empty parts, from a leading or doubled '\', are skipped, so an empty path leaves current at
// the root.
void TNWSettingsXML::OpenKey(const std::string& path) {
    EnsureDocument();
    // Names must read back from the file: only names the declared encoding
    // holds without character references.
    Charset cs = Charset::Latin1;
    // The declared encoding always passes CharsetOf as EnsureDocument sets it up; Latin1 is only
    // the preset.
    CharsetOf(m_doc->declaration.encoding, cs);
    XmlElement* e = &m_doc->root;
    std::size_t start = 0;
    // <= so that the last part, after the final '\' or at the very end, is still handled; the last
    // step moves start past the end.
    while (start <= path.size()) {
        std::size_t end = path.find('\\', start);
        if (end == std::string::npos)
            end = path.size();
        if (end > start) {
            const std::string part = path.substr(start, end - start);
            // Parts before a rejected one have already been added; the error is logged and thrown,
            // and current is left where it was.
            if (!IsWritableName(part, cs)) {
                const std::string why = "\"" + part + "\" cannot be the name of a settings element in \"" +
                                        m_filename + "\"; " + path + " is not stored";
                LogValues({"Settings", why});
                throw TNWException(why);
            }
            e = e->FindOrAdd(part);
        }
        start = end + 1;
    }
    m_doc->current = e;
}

const std::string& TNWSettingsXML::CurrentText() const {
    return m_doc->current->text;
}

void TNWSettingsXML::SetCurrentText(std::string text) {
    m_doc->current->text = std::move(text);
}

// Opens key\name, creating the element when missing, so even a read adds an empty element that
// Save writes as <Name/>.
std::string TNWSettingsXML::ReadText(const std::string& key, const std::string& name) {
    OpenKey(key + "\\" + name);
    return CurrentText();
}

// Example: "-1" and "2" are true, "0" is false; text that is not a number is true only for "true"
// in any case; empty text gives defaultValue.
bool TNWSettingsXML::ReadBoolean(const std::string& key, const std::string& name, bool defaultValue) {
    const std::string t = ReadText(key, name);
    if (t.empty())
        return defaultValue;
    double v = 0;
    if (TryTextToFloat(t, v))
        return v != 0;
    return Lower(t) == "true";
}

void TNWSettingsXML::WriteBoolean(const std::string& key, const std::string& name, bool value) {
    OpenKey(key + "\\" + name);
    // -1 for true; ReadBoolean reads any nonzero number as true.
    SetCurrentText(value ? "-1" : "0");
}

Currency TNWSettingsXML::ReadCurrency(const std::string& key, const std::string& name,
                                      Currency defaultValue) {
    const std::string t = ReadText(key, name);
    return t.empty() ? defaultValue : TextToCurrency(t);
}

void TNWSettingsXML::WriteCurrency(const std::string& key, const std::string& name, Currency value) {
    OpenKey(key + "\\" + name);
    SetCurrentText(CurrencyToText(value));
}

DateTime TNWSettingsXML::ReadDateTime(const std::string& key, const std::string& name,
                                      DateTime defaultValue) {
    const std::string t = ReadText(key, name);
    return t.empty() ? defaultValue : TextToDateTime(t);
}

void TNWSettingsXML::WriteDateTime(const std::string& key, const std::string& name, DateTime value) {
    OpenKey(key + "\\" + name);
    SetCurrentText(DateTimeToSettingText(value));
}

double TNWSettingsXML::ReadFloat(const std::string& key, const std::string& name, double defaultValue) {
    const std::string t = ReadText(key, name);
    if (t.empty())
        return defaultValue;
    double v = 0;
    // Text that is present but not a number gives 0.0, not defaultValue.
    return TryTextToFloat(t, v) ? v : 0.0;
}

void TNWSettingsXML::WriteFloat(const std::string& key, const std::string& name, double value) {
    OpenKey(key + "\\" + name);
    SetCurrentText(FloatToText(value));
}

std::int32_t TNWSettingsXML::ReadInteger(const std::string& key, const std::string& name,
                                         std::int32_t defaultValue) {
    const std::string t = ReadText(key, name);
    if (t.empty())
        return defaultValue;
    std::int64_t v = 0;
    // Text that is not an integer gives -1, not defaultValue.
    if (!TryTextToInt64(t, v))
        return -1;
    // Keeps the low 32 bits: 4294967297 (2^32 + 1) gives 1, and 4294967295 gives -1.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(v)));
}

void TNWSettingsXML::WriteInteger(const std::string& key, const std::string& name, std::int32_t value) {
    OpenKey(key + "\\" + name);
    SetCurrentText(std::to_string(value));
}

std::string TNWSettingsXML::ReadString(const std::string& key, const std::string& name,
                                       const std::string& defaultValue) {
    std::string t = ReadText(key, name);
    return t.empty() ? defaultValue : t;
}

void TNWSettingsXML::WriteString(const std::string& key, const std::string& name, const std::string& value) {
    OpenKey(key + "\\" + name);
    SetCurrentText(value);
}

std::unique_ptr<TMemoryStream> TNWSettingsXML::ReadBinary(const std::string& key, const std::string& name) {
    const std::string t = ReadText(key, name);
    // The buffer is half the text's length; HexToBytes fills it, and its TNWException is rethrown
    // as ESettingConversion with the same message. Empty text gives an empty stream.
    std::vector<std::uint8_t> bytes(t.size() / 2);
    if (!t.empty()) {
        try {
            HexToBytes(t, bytes.data(), bytes.size());
        } catch (const TNWException& e) {
            throw ESettingConversion(e.what()); // "Invalid code value - ..." on odd or non-hex text
        }
    }
    return std::make_unique<TMemoryStream>(std::move(bytes));
}

void TNWSettingsXML::WriteBinary(const std::string& key, const std::string& name, TStream& stream) {
    // The stream is read before OpenKey, so a stream that throws here adds no element.
    const std::string bytes = StreamBytes(stream);
    OpenKey(key + "\\" + name);
    SetCurrentText(BytesToHex(bytes.data(), bytes.size()));
}

std::vector<std::string> TNWSettingsXML::ReadStrings(const std::string& key, const std::string& name) {
    const std::string path = key + "\\" + name;
    std::vector<std::string> lines;
    // Reading Count also adds an empty Count element when none exists.
    const std::int32_t count = ReadInteger(path, "Count", 0);
    // The stored count is believed only as far as line elements exist: a
    // damaged count must not make us add (and walk) billions of elements.
    OpenKey(path);
    // One past the highest index among children named "Line" plus digits. Example: Count 5 with
    // only Line0 and Line1 present gives 2 lines; Line1 present without Line0 reads Line0 as empty
    // and adds it.
    std::int64_t present = 0;
    for (const auto& child : m_doc->current->children) {
        const std::string& n = child->name;
        std::size_t index = 0;
        // The size check excludes a bare "Line"; from_chars must consume every remaining
        // character, so "Line2x" is ignored.
        if (n.size() > kLinePrefix.size() && n.starts_with(kLinePrefix)) {
            const auto r = std::from_chars(n.data() + kLinePrefix.size(), n.data() + n.size(), index);
            if (r.ec == std::errc() && r.ptr == n.data() + n.size())
                present = std::max(present, static_cast<std::int64_t>(index) + 1);
        }
    }
    // A negative Count makes last negative, so no lines are read.
    const std::int64_t last = std::min<std::int64_t>(count, present);
    for (std::int64_t i = 0; i < last; ++i)
        lines.push_back(ReadText(path, StringsLineName(static_cast<std::size_t>(i))));
    return lines;
}

void TNWSettingsXML::WriteStrings(const std::string& key, const std::string& name,
                                  const std::vector<std::string>& lines) {
    const std::string path = key + "\\" + name;
    // Lines of a longer earlier list beyond the new count stay in the document; ReadStrings never
    // reads past Count.
    WriteInteger(path, "Count", static_cast<std::int32_t>(lines.size()));
    for (std::size_t i = 0; i < lines.size(); ++i)
        WriteString(path, StringsLineName(i), lines[i]);
}

namespace {
// Writes one element at level (two spaces each) with CR LF line ends. A parent's own text follows
// its opening tag on the same line; an element with neither children nor text becomes <Name/>.
void WriteElement(std::string& out, const XmlElement& e, int level, Charset cs) {
    const std::string indent(static_cast<std::size_t>(level) * 2, ' ');
    const std::string name = EncodeText(e.name, cs);
    if (!e.children.empty()) {
        out += indent + "<" + name + ">" + EncodeText(e.text, cs) + "\r\n";
        for (const auto& c : e.children)
            WriteElement(out, *c, level + 1, cs);
        out += indent + "</" + name + ">\r\n";
    } else if (!e.text.empty()) {
        out += indent + "<" + name + ">" + EncodeText(e.text, cs) + "</" + name + ">\r\n";
    } else {
        out += indent + "<" + name + "/>\r\n";
    }
}
} // namespace

// Calls EnsureDocument first, so the text built before any other access still holds the file's
// values. Texts are encoded for the charset of the declared encoding.
std::string TNWSettingsXML::DocumentText() {
    EnsureDocument();
    const Declaration& d = m_doc->declaration;
    Charset cs = Charset::Latin1;
    CharsetOf(d.encoding, cs);
    std::string out = "<?xml version=\"" + d.version + "\"";
    if (!d.encoding.empty())
        out += " encoding=\"" + d.encoding + "\"";
    // Only 0 and 1 produce a standalone attribute; the -1 default, or any other value libxml2
    // reports, omits it.
    if (d.standalone == 0 || d.standalone == 1)
        out += d.standalone == 1 ? " standalone=\"yes\"" : " standalone=\"no\"";
    out += "?>\r\n";
    WriteElement(out, m_doc->root, 0, cs);
    return out;
}

// DocumentText loads the file when nothing has yet, so saving a store that was never read keeps
// the values already in the file.
void TNWSettingsXML::Save() {
    TCustomNWSettings::Save();
    // Never replace a file we could not read: the user's values are still in it.
    if (!m_loadError.empty())
        throw TNWException(m_loadError);
    const std::string text = DocumentText();
    WriteFileAtomic(m_filename, text, 0600);
}

} // namespace lumen
