#pragma once
// What the XML sources share and nothing else uses: the parser's options, its
// set-up and the collection of its errors, and the blanks passed over before
// an XML declaration (xml_parse.cpp); the text rules of the tree
// (xml_doc.cpp), which the content readers (xml_content.cpp) follow too.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <libxml/HTMLparser.h>
#include <libxml/entities.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>

namespace lumen::xml_internal {

// No network, no DTD or external entity loading, no entity substitution into
// the tree, no lifted limits. Errors are collected, not printed.
inline constexpr int kXmlOptions = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
inline constexpr int kHtmlOptions =
    HTML_PARSE_NONET | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_RECOVER;

void EnsureParserInit();

inline const xmlChar* X(const char* s) {
    return reinterpret_cast<const xmlChar*>(s);
}
inline const char* C(const xmlChar* s) {
    return reinterpret_cast<const char*>(s);
}

// libxml2's message of e without its line end; fallback when it has none.
std::string ErrorReason(const xmlError* e, const char* fallback);

// Keeps the first error of a parse: later ones are usually its echoes
// ("Premature end of data" after a tag mismatch).
struct FirstError {
    bool seen = false;
    int code = 0;
    std::string reason;
};

// Routes the context's errors to RecordFirstError (nothing is printed).
void CaptureErrors(xmlParserCtxtPtr ctxt, FirstError& first);

// libxml2 reports some errors without their parser context (failed encoding
// conversions, the I/O errors that follow them) through the thread's global
// handlers, which print to standard error unless one is set. For the life of
// this object they go to the parse's collected errors instead.
class ContextlessErrorsTo {
public:
    explicit ContextlessErrorsTo(xmlParserCtxtPtr ctxt);
    ~ContextlessErrorsTo();
    ContextlessErrorsTo(const ContextlessErrorsTo&) = delete;
    ContextlessErrorsTo& operator=(const ContextlessErrorsTo&) = delete;

private:
    xmlStructuredErrorFunc m_handler;
    void* m_context;
    xmlGenericErrorFunc m_generic;
    void* m_genericContext;
};

// The first error of the parse, else libxml2's last one, else fallback.
std::string ParseFailure(xmlParserCtxtPtr ctxt, const FirstError& first, const char* fallback);

struct ParserCtxtDeleter {
    void operator()(xmlParserCtxt* c) const { xmlFreeParserCtxt(c); }
};

// Several real feeds start with blanks or a blank line before their XML
// declaration, which the declaration does not allow; other podcast clients
// read them, so the blanks are passed over. A byte-order mark stays in front:
// it tells the encoding. Anything else is parsed as it stands.
struct BlankRun {
    std::size_t from = 0; // after the byte-order mark
    std::size_t to = 0;   // the declaration's "<"; equal to from: nothing to pass over
};

// The blanks at the start of bytes, after a byte-order mark.
struct LeadingBlanks {
    static constexpr int kMissing = -2; // a character beyond the bytes there are

    std::size_t from = 0; // after the byte-order mark
    std::size_t to = 0;   // after the last whole blank character
    std::size_t unit = 1; // bytes per character: 2 after a UTF-16 mark, else 1
    std::size_t low = 0;  // where the ASCII byte of a UTF-16 character sits

    // The ASCII character at pos, -1 for any other, kMissing beyond the bytes.
    int CharAt(std::string_view bytes, std::size_t pos) const {
        if (pos + unit > bytes.size())
            return kMissing;
        for (std::size_t k = 0; k < unit; ++k)
            if (k != low && bytes[pos + k] != '\0')
                return -1;
        return static_cast<unsigned char>(bytes[pos + low]);
    }
};

inline bool IsBlankCharacter(int c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

LeadingBlanks FindLeadingBlanks(std::string_view bytes);

// The blanks to pass over at the start of bytes. When bytes is only the
// start of a document (whole false), nullopt while what follows could still
// change the answer.
std::optional<BlankRun> BlanksBeforeDeclaration(std::string_view bytes, bool whole);
// The document without those blanks: a view of bytes, or of copy when a
// byte-order mark stays in front of them.
std::string_view SkipBlanksBeforeDeclaration(std::string_view bytes, std::string& copy);

// Blanks at the start of a document that the parser is not handed although
// it reads them (a run too long to hold while it could still come before a
// declaration): what they would have moved its position by. Before the root
// blanks have no other effect.
struct PassedBlanks {
    std::size_t characters = 0;
    std::size_t lineEnds = 0;
    std::size_t afterLastLineEnd = 0; // the characters after the last line end

    // Counts blanks of form's encoding, whole characters only.
    void Add(std::string_view blanks, const LeadingBlanks& form);
    // Moves input's line, column and count of bytes read on as passing the
    // blanks would have.
    void MoveOn(xmlParserInputPtr input) const;
};

// A CDATA section at the start of some bytes that the parser would pass on
// as it stands, and what reading it would do.
struct PlainCData {
    std::string_view text;    // as the parser hands it over: line ends as LF
    std::size_t length = 0;   // bytes from "<![CDATA[" to "]]>" (both included)
    std::size_t lineEnds = 0; // LF characters, a CR LF pair counting once, a lone CR not
    std::size_t columns = 0;  // characters after the last of them ("]]>" included), or all
};

// The section that bytes begin with, when it ends within them and holds only
// characters XML allows in well-formed UTF-8 (a CR, alone or before an LF,
// reads as an LF) and is not longer than the parser takes; nullopt for any
// other, which the parser reads itself. text views bytes, or scratch when
// line ends changed.
std::optional<PlainCData> ScanPlainCData(std::string_view bytes, std::string& scratch);

// libxml2 builds an internal entity's nodes at its first reference in
// content. When the first reference stood in an attribute, the entity was
// only checked there, and a later reference in content (or in the content of
// another entity) finds no nodes; the tree builder reads every attribute and
// builds them then. Built here in the same way, so a reference gives the same
// text wherever the entity was met first.
void BuildEntityNodes(xmlEntityPtr entity);

// Appends the leaf texts below n. Inside an entity's content, texts are taken
// from entityBudget; a text that does not fit is left out.
void AppendText(xmlNodePtr n, std::string& out, std::size_t& entityBudget, bool inEntity = false);

// The budget of node's document for the texts of entity references
// (kXmlEntityTextBudget); own for a node outside a wrapped document.
std::size_t& EntityTextBudget(xmlNodePtr node, std::size_t& own);

} // namespace lumen::xml_internal
