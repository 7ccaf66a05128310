#pragma once
// The XML settings store: every value is the text of an element reached from
// the root through the parts of its key path and then its value name
// ("Settings\Limits" "Checkers" is <Settings><Limits><Checkers>). The file is
// read once, at the first access; writes change the document in memory and
// reach the file at Save.
//
// File layout: CR LF line ends, the XML declaration (encoding "iso-8859-1" for a
// new file; a file that was read keeps its own), two spaces of indent per level,
// empty elements as "<Name/>". An empty element means that no value is stored.
// Texts escape & < > " ' as entities; characters the declared encoding cannot
// hold are character references. Characters XML does not allow in a text
// (control characters, bytes that are not UTF-8) are written as the private-use
// character U+E000 followed by one character that names them, and U+E000
// itself is written twice, so every text reads back exactly as it was written.
#include <memory>
#include <string>

#include "core/nw_settings.h"

namespace lumen {

class TNWSettingsXML : public TCustomNWSettings {
public:
    TNWSettingsXML();
    ~TNWSettingsXML() override;

    const std::string& Filename() const { return m_filename; }
    void SetFilename(const std::string& v) { m_filename = v; }
    // The root's name for a new file ("Settings" at creation).
    const std::string& RootName() const { return m_rootName; }
    void SetRootName(const std::string& v) { m_rootName = v; }

    // Walks (creating missing elements) from the root along path, whose parts are
    // separated by '\'. The first call fires OnBeforeOpen and reads the file; a
    // file that cannot be parsed raises an error that names it, and the store
    // does not try the file again.
    void OpenKey(const std::string& path) override;

    bool ReadBoolean(const std::string& key, const std::string& name, bool defaultValue) override;
    void WriteBoolean(const std::string& key, const std::string& name, bool value) override;
    Currency ReadCurrency(const std::string& key, const std::string& name, Currency defaultValue) override;
    void WriteCurrency(const std::string& key, const std::string& name, Currency value) override;
    DateTime ReadDateTime(const std::string& key, const std::string& name, DateTime defaultValue) override;
    void WriteDateTime(const std::string& key, const std::string& name, DateTime value) override;
    double ReadFloat(const std::string& key, const std::string& name, double defaultValue) override;
    void WriteFloat(const std::string& key, const std::string& name, double value) override;
    std::int32_t ReadInteger(const std::string& key, const std::string& name,
                             std::int32_t defaultValue) override;
    void WriteInteger(const std::string& key, const std::string& name, std::int32_t value) override;
    std::string ReadString(const std::string& key, const std::string& name,
                           const std::string& defaultValue) override;
    void WriteString(const std::string& key, const std::string& name, const std::string& value) override;
    std::unique_ptr<TMemoryStream> ReadBinary(const std::string& key, const std::string& name) override;
    void WriteBinary(const std::string& key, const std::string& name, TStream& stream) override;
    std::vector<std::string> ReadStrings(const std::string& key, const std::string& name) override;
    void WriteStrings(const std::string& key, const std::string& name,
                      const std::vector<std::string>& lines) override;

    // Runs the connectors, then writes the document to Filename atomically (mode
    // 0600). A failed write raises and leaves the old file as it was. After a
    // file that could not be parsed, Save raises that error again instead of
    // replacing the file.
    void Save() override;
    std::string StoreName() const override { return m_filename; }

    // The document as Save writes it.
    std::string DocumentText();

    // The element name of line i of a string list. Element names cannot start
    // with a digit, so the lines are "Line0", "Line1", ...
    static std::string StringsLineName(std::size_t i);

private:
    struct Document;
    void EnsureDocument();
    const std::string& CurrentText() const;
    void SetCurrentText(std::string text);
    std::string ReadText(const std::string& key, const std::string& name);

    std::string m_filename;
    std::string m_rootName = "Settings";
    bool m_loaded = false;
    std::string m_loadError;
    std::unique_ptr<Document> m_doc;
};

} // namespace lumen
