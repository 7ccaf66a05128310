// The document tree: XmlDocument (XML and HTML parses), XmlNode handles,
// XPath selection with a fast walk for "//a/b" paths, and the text rules
// (NodeText, ChildText) that the content readers follow too.
#include "core/xml_doc.h"

#include <climits>
#include <new>
#include <utility>

#include <libxml/HTMLparser.h>
#include <libxml/entities.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include "core/xml_internal.h"

namespace lumen {

using namespace xml_internal;

namespace {

void IgnoreXPathError(void*, xmlErrorPtr) {}

struct XPathObjectDeleter {
    void operator()(xmlXPathObject* o) const { xmlXPathFreeObject(o); }
};

} // namespace

struct XmlDocument::Impl {
    xmlDocPtr doc = nullptr;
    xmlXPathContextPtr xpath = nullptr;
    bool namespacesCollected = false;
    // What entity references may still add to the texts read (kXmlEntityTextBudget).
    std::size_t entityTextBudget = kXmlEntityTextBudget;
    // Prefix and URI of each prefix's first declaration in document order.
    std::vector<std::pair<std::string, std::string>> namespaces;

    explicit Impl(xmlDocPtr d) : doc(d) { doc->_private = this; }
    ~Impl() {
        if (xpath)
            xmlXPathFreeContext(xpath);
        doc->_private = nullptr;
        xmlFreeDoc(doc);
    }
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;

    void CollectNamespaces() {
        if (namespacesCollected)
            return;
        namespacesCollected = true;
        // Declarations may sit on any element.
        const auto top = reinterpret_cast<xmlNodePtr>(doc);
        for (xmlNodePtr n = top->children; n; n = NextInDocumentOrder(n, top)) {
            if (n->type != XML_ELEMENT_NODE)
                continue;
            for (xmlNsPtr ns = n->nsDef; ns; ns = ns->next) {
                if (!ns->prefix || !ns->href)
                    continue;
                std::string prefix = C(ns->prefix);
                if (!FindPrefix(prefix))
                    namespaces.emplace_back(std::move(prefix), C(ns->href));
            }
        }
        if (xpath)
            RegisterNamespaces();
    }

    const std::string* FindPrefix(std::string_view prefix) const {
        for (const auto& [p, uri] : namespaces)
            if (p == prefix)
                return &uri;
        return nullptr;
    }

    void RegisterNamespaces() {
        for (const auto& [p, uri] : namespaces)
            xmlXPathRegisterNs(xpath, X(p.c_str()), X(uri.c_str()));
    }

    xmlXPathContextPtr XPath() {
        if (!xpath) {
            xpath = xmlXPathNewContext(doc);
            if (!xpath)
                throw std::bad_alloc();
            xpath->error = IgnoreXPathError;
            if (namespacesCollected)
                RegisterNamespaces();
        }
        return xpath;
    }
};

namespace {

XmlDocument::Impl* ImplOf(xmlNodePtr node) {
    if (!node || !node->doc)
        return nullptr;
    return static_cast<XmlDocument::Impl*>(node->doc->_private);
}

// The namespace URI a prefix stands for in node's document; nullptr when the
// document never declares it.
const std::string* ResolvePrefix(xmlNodePtr node, std::string_view prefix) {
    static const std::string xmlUri = C(XML_XML_NAMESPACE);
    if (prefix == "xml")
        return &xmlUri;
    XmlDocument::Impl* impl = ImplOf(node);
    if (!impl)
        return nullptr;
    impl->CollectNamespaces();
    return impl->FindPrefix(prefix);
}

// A name test for elements and attributes, after XPath: no prefix means no
// namespace; a prefix stands for the URI the document declares for it.
struct NameTest {
    bool any = false;
    bool unresolvable = false;
    std::string_view local;
    const std::string* uri = nullptr;

    NameTest(xmlNodePtr context, std::string_view name) {
        if (name.empty()) {
            any = true;
            return;
        }
        const auto colon = name.find(':');
        if (colon == std::string_view::npos) {
            local = name;
            return;
        }
        local = name.substr(colon + 1);
        uri = ResolvePrefix(context, name.substr(0, colon));
        unresolvable = uri == nullptr;
    }

    // Compares without measuring the node's name first.
    bool SameName(const xmlChar* name) const {
        const char* p = C(name);
        for (char c : local)
            if (*p++ != c)
                return false;
        return *p == '\0';
    }

    bool Matches(xmlNodePtr n) const {
        if (n->type != XML_ELEMENT_NODE || unresolvable)
            return false;
        if (any)
            return true;
        if (!n->name || !SameName(n->name))
            return false;
        if (!uri)
            return n->ns == nullptr || n->ns->href == nullptr;
        return n->ns && n->ns->href && *uri == C(n->ns->href);
    }
};

bool IsNameChar(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-' || c == '.' || c >= 0x80;
}

// "title" or "itunes:summary": a plain child name, which needs no XPath.
bool IsPlainName(std::string_view name) {
    if (name.empty() || name.front() == '.' || name.front() == '-' ||
        (name.front() >= '0' && name.front() <= '9'))
        return false;
    int colons = 0;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const auto c = static_cast<unsigned char>(name[i]);
        if (c == ':') {
            if (++colons > 1 || i == 0 || i + 1 == name.size())
                return false;
        } else if (!IsNameChar(c)) {
            return false;
        }
    }
    return true;
}

// Not a valid XML character, so never the namespace of a parsed element.
constexpr char kUndeclaredNamespace[] = "\x01undeclared";

// The namespace prefixes an XPath expression uses ("itunes" in "//itunes:image"),
// skipping axis names ("child::") and string literals.
std::vector<std::string> PrefixesIn(const std::string& expr) {
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i < expr.size()) {
        const char c = expr[i];
        if (c == '\'' || c == '"') {
            const auto close = expr.find(c, i + 1);
            if (close == std::string::npos)
                break;
            i = close + 1;
            continue;
        }
        if (!IsNameChar(static_cast<unsigned char>(c))) {
            ++i;
            continue;
        }
        std::size_t j = i;
        while (j < expr.size() && IsNameChar(static_cast<unsigned char>(expr[j])))
            ++j;
        if (j + 1 < expr.size() && expr[j] == ':' && expr[j + 1] != ':' && (i == 0 || expr[i - 1] != ':'))
            out.push_back(expr.substr(i, j - i));
        i = j;
    }
    return out;
}

} // namespace

void xml_internal::BuildEntityNodes(xmlEntityPtr entity) {
    if (entity->children || entity->etype != XML_INTERNAL_GENERAL_ENTITY || !entity->content)
        return;
    entity->children = xmlStringGetNodeList(entity->doc, entity->content);
    // Owned by the declaration, which frees them with the document.
    entity->owner = 1;
    for (xmlNodePtr n = entity->children; n; n = n->next) {
        n->parent = reinterpret_cast<xmlNodePtr>(entity);
        entity->last = n;
    }
}

void xml_internal::AppendText(xmlNodePtr n, std::string& out, std::size_t& entityBudget, bool inEntity) {
    switch (n->type) {
    case XML_TEXT_NODE:
    case XML_CDATA_SECTION_NODE: {
        if (!n->content)
            return;
        const std::string_view text = C(n->content);
        if (inEntity) {
            if (text.size() > entityBudget) {
                entityBudget = 0;
                return;
            }
            entityBudget -= text.size();
        }
        out += text;
        return;
    }
    case XML_ENTITY_REF_NODE:
        // An internal entity's parsed content hangs below its declaration; an
        // external entity is never loaded and contributes nothing.
        if (entityBudget > 0 && n->children && n->children->type == XML_ENTITY_DECL) {
            BuildEntityNodes(reinterpret_cast<xmlEntityPtr>(n->children));
            for (xmlNodePtr c = n->children->children; c; c = c->next)
                AppendText(c, out, entityBudget, true);
        }
        return;
    case XML_ELEMENT_NODE:
    case XML_ATTRIBUTE_NODE:
    case XML_DOCUMENT_NODE:
    case XML_HTML_DOCUMENT_NODE:
    case XML_DOCUMENT_FRAG_NODE:
        for (xmlNodePtr c = n->children; c; c = c->next)
            AppendText(c, out, entityBudget, inEntity);
        return;
    default:
        // Comments, processing instructions, the DTD: not text.
        return;
    }
}

namespace {

// The names of an expression "//a/b/c" (plain names only); false for any
// other form.
bool SplitDescendantPath(std::string_view expr, std::vector<std::string_view>& names) {
    if (expr.size() < 3 || expr.substr(0, 2) != "//")
        return false;
    expr.remove_prefix(2);
    while (true) {
        const auto slash = expr.find('/');
        const std::string_view name = expr.substr(0, slash);
        if (!IsPlainName(name))
            return false;
        names.push_back(name);
        if (slash == std::string_view::npos)
            return true;
        expr.remove_prefix(slash + 1);
    }
}

// "//a/b/c" by a walk of the tree in document order: an element c whose parent
// is a b whose parent is an a. The same nodes XPath selects, without building
// and merging node sets at every step (this is the hot path of feed parsing).
void SelectDescendantPath(xmlNodePtr context, const std::vector<std::string_view>& names, bool firstOnly,
                          std::vector<XmlNode>& result) {
    std::vector<NameTest> tests;
    tests.reserve(names.size());
    for (const auto name : names)
        tests.emplace_back(context, name);
    const auto matchesPath = [&tests](xmlNodePtr n) {
        for (auto t = tests.rbegin(); t != tests.rend(); ++t, n = n->parent)
            if (!n || !t->Matches(n))
                return false;
        return true;
    };
    const auto top = reinterpret_cast<xmlNodePtr>(context->doc);
    for (xmlNodePtr n = top->children; n; n = NextInDocumentOrder(n, top)) {
        if (n->type == XML_ELEMENT_NODE && matchesPath(n)) {
            result.emplace_back(n);
            if (firstOnly)
                return;
        }
    }
}

std::vector<XmlNode> Evaluate(XmlNode context, const std::string& expr, bool firstOnly) {
    std::vector<XmlNode> result;
    xmlNodePtr node = context.Raw();
    XmlDocument::Impl* impl = ImplOf(node);
    if (!impl)
        return result;
    std::vector<std::string_view> names;
    if (SplitDescendantPath(expr, names)) {
        SelectDescendantPath(node, names, firstOnly, result);
        return result;
    }
    xmlXPathContextPtr ctx = impl->XPath();
    if (expr.find(':') != std::string::npos) {
        impl->CollectNamespaces();
        // libxml2 reports an unknown prefix on stderr and fails the whole
        // expression; bound to a name no document can declare, it just matches nothing.
        for (const std::string& prefix : PrefixesIn(expr))
            if (!xmlXPathNsLookup(ctx, X(prefix.c_str())))
                xmlXPathRegisterNs(ctx, X(prefix.c_str()), X(kUndeclaredNamespace));
    }
    ctx->node = node;
    xmlResetError(&ctx->lastError);
    std::unique_ptr<xmlXPathObject, XPathObjectDeleter> obj(xmlXPathEvalExpression(X(expr.c_str()), ctx));
    if (!obj) {
        throw EXmlError("Invalid XPath expression \"" + expr +
                        "\": " + ErrorReason(&ctx->lastError, "evaluation failed"));
    }
    if (obj->type != XPATH_NODESET || !obj->nodesetval)
        return result;
    const xmlNodeSetPtr set = obj->nodesetval;
    for (int i = 0; i < set->nodeNr; ++i) {
        xmlNodePtr n = set->nodeTab[i];
        // Namespace nodes are copies that die with the result; never hand them out.
        if (!n || n->type == XML_NAMESPACE_DECL)
            continue;
        result.emplace_back(n);
        if (firstOnly)
            break;
    }
    return result;
}

} // namespace

// ---- document order

xmlNodePtr NextInDocumentOrder(xmlNodePtr n, xmlNodePtr top) {
    if (n->type == XML_ELEMENT_NODE && n->children)
        return n->children;
    while (!n->next) {
        n = n->parent;
        if (!n || n == top)
            return nullptr;
    }
    return n->next;
}

// ---- XmlNode

bool XmlNode::IsElement() const {
    return m_node && m_node->type == XML_ELEMENT_NODE;
}

std::string XmlNode::Name() const {
    if (!m_node || !m_node->name || m_node->type == XML_TEXT_NODE)
        return {};
    std::string local = C(m_node->name);
    if (m_node->type == XML_ELEMENT_NODE || m_node->type == XML_ATTRIBUTE_NODE)
        if (m_node->ns && m_node->ns->prefix)
            return std::string(C(m_node->ns->prefix)) + ":" + local;
    return local;
}

std::string XmlNode::LocalName() const {
    if (!m_node || !m_node->name || m_node->type == XML_TEXT_NODE)
        return {};
    return C(m_node->name);
}

std::string XmlNode::NamespaceUri() const {
    if (!m_node || (m_node->type != XML_ELEMENT_NODE && m_node->type != XML_ATTRIBUTE_NODE))
        return {};
    return (m_node->ns && m_node->ns->href) ? C(m_node->ns->href) : std::string();
}

XmlNode XmlNode::Parent() const {
    if (!m_node || !m_node->parent)
        return {};
    return XmlNode(m_node->parent);
}

namespace {
// The first element from start on (following next links) that matches name.
XmlNode FindElement(xmlNodePtr context, xmlNodePtr start, std::string_view name) {
    const NameTest test(context, name);
    for (xmlNodePtr c = start; c; c = c->next)
        if (test.Matches(c))
            return XmlNode(c);
    return {};
}
} // namespace

XmlNode XmlNode::FirstChildElement(std::string_view name) const {
    return m_node ? FindElement(m_node, m_node->children, name) : XmlNode();
}

XmlNode XmlNode::NextSiblingElement(std::string_view name) const {
    return m_node ? FindElement(m_node, m_node->next, name) : XmlNode();
}

std::vector<XmlNode> XmlNode::ChildElements(std::string_view name) const {
    std::vector<XmlNode> out;
    if (!m_node)
        return out;
    const NameTest test(m_node, name);
    for (xmlNodePtr c = m_node->children; c; c = c->next)
        if (test.Matches(c))
            out.emplace_back(c);
    return out;
}

std::optional<std::string> XmlNode::Attribute(std::string_view name) const {
    if (!m_node || m_node->type != XML_ELEMENT_NODE || name.empty())
        return std::nullopt;
    const auto colon = name.find(':');
    xmlAttrPtr attr = nullptr;
    if (colon == std::string_view::npos) {
        attr = xmlHasNsProp(m_node, X(std::string(name).c_str()), nullptr);
    } else {
        const std::string* uri = ResolvePrefix(m_node, name.substr(0, colon));
        if (!uri)
            return std::nullopt;
        attr = xmlHasNsProp(m_node, X(std::string(name.substr(colon + 1)).c_str()), X(uri->c_str()));
    }
    if (!attr)
        return std::nullopt;
    if (attr->type == XML_ATTRIBUTE_DECL) {
        // A default value declared in the document's own DTD subset.
        const auto* decl = reinterpret_cast<xmlAttributePtr>(attr);
        return decl->defaultValue ? std::string(C(decl->defaultValue)) : std::string();
    }
    return NodeText(XmlNode(reinterpret_cast<xmlNodePtr>(attr)));
}

// ---- XmlDocument

XmlDocument::XmlDocument(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}
XmlDocument::XmlDocument(XmlDocument&&) noexcept = default;
XmlDocument& XmlDocument::operator=(XmlDocument&&) noexcept = default;
XmlDocument::~XmlDocument() = default;

namespace {
xmlDocPtr ReadDocument(std::string_view bytes, bool html, const std::string& encoding) {
    EnsureParserInit();
    std::string copy;
    if (!html)
        bytes = SkipBlanksBeforeDeclaration(bytes, copy);
    if (bytes.size() > static_cast<std::size_t>(INT_MAX))
        throw EXmlError("Document too large");
    // An HTML parser context is an XML one with other defaults; both free alike.
    std::unique_ptr<xmlParserCtxt, ParserCtxtDeleter> ctxt(html ? htmlNewParserCtxt() : xmlNewParserCtxt());
    if (!ctxt)
        throw std::bad_alloc();
    FirstError first;
    CaptureErrors(ctxt.get(), first);
    const ContextlessErrorsTo contextless(ctxt.get());
    const int size = static_cast<int>(bytes.size());
    const char* enc = encoding.empty() ? nullptr : encoding.c_str();
    xmlDocPtr doc = html ? htmlCtxtReadMemory(ctxt.get(), bytes.data(), size, nullptr, enc, kHtmlOptions)
                         : xmlCtxtReadMemory(ctxt.get(), bytes.data(), size, nullptr, enc, kXmlOptions);
    if (!doc)
        throw EXmlError(ParseFailure(ctxt.get(), first, html ? "HTML parse error" : "XML parse error"));
    return doc;
}
} // namespace

XmlDocument XmlDocument::Wrap(_xmlDoc* doc) {
    try {
        return XmlDocument(std::make_unique<Impl>(doc));
    } catch (...) {
        xmlFreeDoc(doc);
        throw;
    }
}

XmlDocument XmlDocument::Parse(std::string_view bytes) {
    return Wrap(ReadDocument(bytes, false, {}));
}

XmlDocument XmlDocument::ParseHtml(std::string_view bytes, const std::string& encoding) {
    return Wrap(ReadDocument(bytes, true, encoding));
}

XmlNode XmlDocument::DocumentNode() const {
    return XmlNode(reinterpret_cast<xmlNodePtr>(m_impl->doc));
}
XmlNode XmlDocument::Root() const {
    return XmlNode(xmlDocGetRootElement(m_impl->doc));
}
_xmlDoc* XmlDocument::Raw() const {
    return m_impl->doc;
}

std::vector<XmlNode> XmlDocument::SelectNodes(const std::string& xpath) const {
    return lumen::SelectNodes(DocumentNode(), xpath);
}

XmlNode XmlDocument::SelectNode(const std::string& xpath) const {
    return lumen::SelectNode(DocumentNode(), xpath);
}

// ---- free routines

std::vector<XmlNode> SelectNodes(XmlNode context, const std::string& xpath) {
    return Evaluate(context, xpath, false);
}

XmlNode SelectNode(XmlNode context, const std::string& xpath) {
    auto nodes = Evaluate(context, xpath, true);
    return nodes.empty() ? XmlNode() : nodes.front();
}

std::size_t& xml_internal::EntityTextBudget(xmlNodePtr node, std::size_t& own) {
    XmlDocument::Impl* impl = ImplOf(node);
    return impl ? impl->entityTextBudget : own;
}

std::string NodeText(XmlNode node) {
    std::string out;
    xmlNodePtr n = node.Raw();
    if (!n)
        return out;
    // The common leaf element: one text child, no copy through recursion.
    if (n->type == XML_ELEMENT_NODE && n->children && !n->children->next &&
        (n->children->type == XML_TEXT_NODE || n->children->type == XML_CDATA_SECTION_NODE)) {
        return n->children->content ? std::string(C(n->children->content)) : std::string();
    }
    // Nodes outside a wrapped document get a budget of their own.
    std::size_t ownBudget = kXmlEntityTextBudget;
    AppendText(n, out, EntityTextBudget(n, ownBudget));
    return out;
}

std::string ChildText(XmlNode node, std::string_view name) {
    if (!node)
        return {};
    try {
        if (IsPlainName(name))
            return NodeText(node.FirstChildElement(name));
        return NodeText(SelectNode(node, std::string(name)));
    } catch (...) {
        return {};
    }
}

} // namespace lumen
