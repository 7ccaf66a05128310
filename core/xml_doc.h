#pragma once
// The one XML layer over libxml2: documents parsed from memory, node handles,
// XPath selection, attributes and the text rules the feed, OPML, XML-RPC and
// preview readers share. Readers that need no tree read a document's content
// with the same parser (core/xml_content.h).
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
