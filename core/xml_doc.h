#pragma once
// The one XML layer over libxml2: documents parsed from memory, node handles,
// XPath selection, attributes and the text rules the feed, OPML, XML-RPC and
// preview readers share.
//
// Parsing never touches the network and never loads a DTD or an external
// entity (XML_PARSE_NONET; never NOENT, DTDLOAD or HUGE), so a document cannot
// pull in a local file or a remote resource, and entity expansion stays within
// libxml2's default bounds.
//
// Names in selections follow XPath: an unprefixed name matches an element in
// no namespace; a prefixed name ("itunes:image") is resolved through the
// namespace declarations of the document itself (the first declaration of a
// prefix in document order wins). A prefix the document never declares
// matches nothing.
#include <cstddef>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

struct _xmlNode;
struct _xmlDoc;

namespace lumen {

// A document that cannot be parsed, with libxml2's reason; also an XPath
// expression that cannot be compiled.
class EXmlError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Text that entity references of a document's own DTD subset add to element
// and attribute texts, in bytes, over all reads of one document. A reference
// read once the budget is spent adds nothing: a small feed that repeats a
// large entity could otherwise expand into gigabytes.
inline constexpr std::size_t kXmlEntityTextBudget = 8u << 20;

// A non-owning handle to a node of an XmlDocument, valid while the document
// lives. A default handle is "not live" and every query on it gives nothing.
class XmlNode {
public:
    XmlNode() = default;
    explicit XmlNode(_xmlNode* node) : m_node(node) {}

    bool IsLive() const { return m_node != nullptr; }
    explicit operator bool() const { return IsLive(); }
    _xmlNode* Raw() const { return m_node; }
    bool IsElement() const;

    // The element's name as written ("itunes:image") and its local part ("image").
    std::string Name() const;
    std::string LocalName() const;
    std::string NamespaceUri() const;

    XmlNode Parent() const;
    // Element children (or the next element sibling) whose name matches name by
    // the rules above; an empty name matches every element.
    XmlNode FirstChildElement(std::string_view name = {}) const;
    XmlNode NextSiblingElement(std::string_view name = {}) const;
    std::vector<XmlNode> ChildElements(std::string_view name = {}) const;

    // Attributes by name ("url", or prefixed "xml:lang"). nullopt when missing.
    std::optional<std::string> Attribute(std::string_view name) const;
    // The attribute's value, or the empty text when missing.
    std::string AttributeText(std::string_view name) const { return Attribute(name).value_or(std::string()); }
    bool HasAttribute(std::string_view name) const { return Attribute(name).has_value(); }

    bool operator==(const XmlNode& other) const { return m_node == other.m_node; }

private:
    _xmlNode* m_node = nullptr;
};

// A parsed document; owns the libxml2 tree and its XPath context. Belongs to
// one thread at a time. Movable, not copyable.
class XmlDocument {
public:
    // Parses an XML document in any encoding libxml2 knows (declared, or by its
    // byte-order mark). Blanks before the XML declaration (after a byte-order
    // mark) are passed over, as feeds in the wild need. Raises EXmlError with
    // libxml2's reason when the text is not well formed.
    static XmlDocument Parse(std::string_view bytes);
    // Parses an HTML page with libxml2's forgiving HTML parser, same options.
    // An empty encoding means the page's own declaration, else libxml2's guess.
    static XmlDocument ParseHtml(std::string_view bytes, const std::string& encoding = {});

    XmlDocument(XmlDocument&&) noexcept;
    XmlDocument& operator=(XmlDocument&&) noexcept;
    ~XmlDocument();

    // The document node (the context of absolute selections) and the root element.
    XmlNode DocumentNode() const;
    XmlNode Root() const;
    _xmlDoc* Raw() const;

    // Selections with the document node as context.
    std::vector<XmlNode> SelectNodes(const std::string& xpath) const;
    XmlNode SelectNode(const std::string& xpath) const;

    struct Impl;

private:
    explicit XmlDocument(std::unique_ptr<Impl> impl);
    // Takes ownership of doc, also when it fails.
    static XmlDocument Wrap(_xmlDoc* doc);
    std::unique_ptr<Impl> m_impl;
};

// The node after n below top in document order: an element's children first,
// then its next sibling, then the next sibling of the nearest ancestor that
// has one; nullptr at the end. Only elements are entered (not entity
// references or the DTD). A walk from top's first child visits every node
// below top once, for readers that need more than one selection.
_xmlNode* NextInDocumentOrder(_xmlNode* n, _xmlNode* top);

// An element start as a content reader sees it.
class XmlStartTag {
public:
    // The name without its prefix.
    virtual std::string_view LocalName() const = 0;
    // In no namespace: no prefix and no default namespace ("title", not "itunes:title").
    virtual bool InNoNamespace() const = 0;
    // An unprefixed attribute ("url"), defaults of the document's own DTD
    // subset included; nullopt when missing. Its text as XmlNode::Attribute gives it.
    virtual std::optional<std::string> Attribute(std::string_view name) const = 0;

protected:
    ~XmlStartTag() = default;
};

// A reader of a document's content in document order, for readers that need
// no tree: element starts and ends, and the texts between them.
class XmlContentReader {
public:
    virtual ~XmlContentReader() = default;
    virtual void StartElement(const XmlStartTag& tag) = 0;
    virtual void EndElement() = 0;
    // Whether text is wanted at this point; texts are handed over only then
    // (entity references are expanded only then).
    virtual bool WantsText() const = 0;
    // Text and CDATA content, in pieces, and the text of entity references of
    // the document's own DTD subset, within kXmlEntityTextBudget for the
    // document (each reference handed over counts once). Comments and
    // processing instructions are not text.
    virtual void Text(std::string_view text) = 0;
};

// Reads a document as XmlDocument::Parse reads it (with the same parser, so
// with the same encodings, options, line ends, refusals and errors), without
// building its tree: what a reader of a few fields of a large document needs,
// at a fraction of the memory traffic. Elements inside the text of entity
// references are not reported (as a walk of the tree does not enter them).
void ReadXmlContent(std::string_view bytes, XmlContentReader& reader);
// The same events for a node of a parsed document and everything below it.
void ReadXmlContent(XmlNode node, XmlContentReader& reader);

// The bytes of a document that XmlContentPush holds at most.
inline constexpr std::size_t kXmlPushHeldBytes = 128u << 10;

// Reads a document that arrives in pieces (the body of a transfer) as
// ReadXmlContent reads one held in memory, wherever the pieces end: same
// events, limits and errors. A document up to kXmlPushHeldBytes is read by
// Finish; a longer one on a thread of its own while the pieces come, so no
// copy of the whole is made (Push waits while the reading is that far
// behind). The reader's events come on that thread then; the last has come
// when Finish returns, or when the object is gone. Belongs to one thread at
// a time.
class XmlContentPush {
public:
    explicit XmlContentPush(XmlContentReader& reader);
    ~XmlContentPush();
    XmlContentPush(const XmlContentPush&) = delete;
    XmlContentPush& operator=(const XmlContentPush&) = delete;

    // Hands over the next piece. False once the document has failed (not
    // well formed, or the reader raised): what follows need not be pushed.
    bool Push(std::string_view piece);
    // The document ends here. Raises EXmlError with the parser's reason when
    // it is not well formed, or the reader's own exception.
    void Finish();

    struct State;

private:
    std::unique_ptr<State> m_state;
};

// Every node matching xpath relative to context, in document order. A context
// that is not live gives nothing; an expression that cannot be compiled raises
// EXmlError; a prefix the document does not declare gives nothing.
std::vector<XmlNode> SelectNodes(XmlNode context, const std::string& xpath);
// The first of them, or a handle that is not live.
XmlNode SelectNode(XmlNode context, const std::string& xpath);

// The text of a node: a node without children gives its own text (the content
// of a text or CDATA node, nothing for an element, comment or processing
// instruction); otherwise the texts of its children joined in order. So an
// element gives all the leaf texts below it, CDATA included, comments not.
// Entity references add their text within kXmlEntityTextBudget.
std::string NodeText(XmlNode node);
// The NodeText of the first node matching name relative to node (usually a
// child element's name). Empty when node is not live, nothing matches or
// anything goes wrong.
std::string ChildText(XmlNode node, std::string_view name);

} // namespace lumen
