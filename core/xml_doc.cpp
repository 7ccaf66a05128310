#include "core/xml_doc.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <exception>
#include <mutex>
#include <new>
#include <thread>
#include <utility>

#include <libxml/HTMLparser.h>
#include <libxml/SAX2.h>
#include <libxml/entities.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

namespace lumen {

namespace {

// No network, no DTD or external entity loading, no entity substitution into
// the tree, no lifted limits. Errors are collected, not printed.
constexpr int kXmlOptions = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
constexpr int kHtmlOptions =
    HTML_PARSE_NONET | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_RECOVER;

void EnsureParserInit() {
    // main() initialises libxml2 before threads start; this covers tools and tests.
    static std::once_flag once;
    std::call_once(once, [] { xmlInitParser(); });
}

const xmlChar* X(const char* s) {
    return reinterpret_cast<const xmlChar*>(s);
}
const char* C(const xmlChar* s) {
    return reinterpret_cast<const char*>(s);
}

std::string ErrorReason(const xmlError* e, const char* fallback) {
    std::string reason = (e && e->message) ? e->message : "";
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' || reason.back() == ' '))
        reason.pop_back();
    return reason.empty() ? fallback : reason;
}

void IgnoreXPathError(void*, xmlErrorPtr) {}

// Keeps the first error of a parse: later ones are usually its echoes
// ("Premature end of data" after a tag mismatch).
struct FirstError {
    bool seen = false;
    int code = 0;
    std::string reason;
};

void RecordFirstError(void* userData, xmlErrorPtr error) {
    auto* ctxt = static_cast<xmlParserCtxtPtr>(userData);
    auto* first = ctxt ? static_cast<FirstError*>(ctxt->_private) : nullptr;
    if (!first || !error || error->level < XML_ERR_ERROR || first->seen)
        return;
    first->seen = true;
    first->code = error->code;
    first->reason = ErrorReason(error, "");
}

// Routes the context's errors to RecordFirstError (nothing is printed).
void CaptureErrors(xmlParserCtxtPtr ctxt, FirstError& first) {
    ctxt->_private = &first;
    ctxt->userData = ctxt;
    if (ctxt->sax)
        ctxt->sax->serror = RecordFirstError;
}

// libxml2 reports a few failures only as plain messages through the thread's
// generic handler; such a message counts when nothing came before.
void RecordGenericError(void* userData, const char* format, ...) {
    auto* ctxt = static_cast<xmlParserCtxtPtr>(userData);
    auto* first = ctxt ? static_cast<FirstError*>(ctxt->_private) : nullptr;
    if (!first || first->seen || !format)
        return;
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    first->seen = true;
    first->code = XML_ERR_INTERNAL_ERROR;
    xmlError error{};
    error.message = text;
    first->reason = ErrorReason(&error, "");
}

// libxml2 reports some errors without their parser context (failed encoding
// conversions, the I/O errors that follow them) through the thread's global
// handlers, which print to standard error unless one is set. For the life of
// this object they go to the parse's collected errors instead.
class ContextlessErrorsTo {
public:
    explicit ContextlessErrorsTo(xmlParserCtxtPtr ctxt)
        : m_handler(xmlStructuredError), m_context(xmlStructuredErrorContext), m_generic(xmlGenericError),
          m_genericContext(xmlGenericErrorContext) {
        xmlSetStructuredErrorFunc(ctxt, RecordFirstError);
        xmlSetGenericErrorFunc(ctxt, RecordGenericError);
    }
    ~ContextlessErrorsTo() {
        xmlSetGenericErrorFunc(m_genericContext, m_generic);
        xmlSetStructuredErrorFunc(m_context, m_handler);
    }
    ContextlessErrorsTo(const ContextlessErrorsTo&) = delete;
    ContextlessErrorsTo& operator=(const ContextlessErrorsTo&) = delete;

private:
    xmlStructuredErrorFunc m_handler;
    void* m_context;
    xmlGenericErrorFunc m_generic;
    void* m_genericContext;
};

std::string ParseFailure(xmlParserCtxtPtr ctxt, const FirstError& first, const char* fallback) {
    if (first.seen && !first.reason.empty())
        return first.reason;
    return ErrorReason(xmlCtxtGetLastError(ctxt), fallback);
}

struct ParserCtxtDeleter {
    void operator()(xmlParserCtxt* c) const { xmlFreeParserCtxt(c); }
};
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

// libxml2 builds an internal entity's nodes at its first reference in
// content. When the first reference stood in an attribute, the entity was
// only checked there, and a later reference in content (or in the content of
// another entity) finds no nodes; the tree builder reads every attribute and
// builds them then. Built here in the same way, so a reference gives the same
// text wherever the entity was met first.
void BuildEntityNodes(xmlEntityPtr entity) {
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

// Appends the leaf texts below n. Inside an entity's content, texts are taken
// from entityBudget; a text that does not fit is left out.
void AppendText(xmlNodePtr n, std::string& out, std::size_t& entityBudget, bool inEntity = false) {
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
// Several real feeds start with blanks or a blank line before their XML
// declaration, which the declaration does not allow; other podcast clients
// read them, so the blanks are passed over. A byte-order mark stays in front:
// it tells the encoding. Anything else is parsed as it stands.
struct BlankRun {
    std::size_t from = 0; // after the byte-order mark
    std::size_t to = 0;   // the declaration's "<"; equal to from: nothing to pass over
};

// The blanks to pass over at the start of bytes. When bytes is only the
// start of a document (whole false), nullopt while what follows could still
// change the answer.
std::optional<BlankRun> BlanksBeforeDeclaration(std::string_view bytes, bool whole) {
    std::size_t bom = 0;
    std::size_t unit = 1; // bytes per character: UTF-16 after its mark, else 1
    std::size_t low = 0;  // where the ASCII byte of a UTF-16 unit sits
    // A byte-order mark, and the encoding, are told by the first four bytes.
    if (!whole && bytes.size() < 4)
        return std::nullopt;
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF") {
        bom = 3;
    } else if (bytes.substr(0, 2) == "\xFF\xFE" || bytes.substr(0, 2) == "\xFE\xFF") {
        bom = 2;
        unit = 2;
        low = bytes[0] == '\xFF' ? 0 : 1;
    }
    constexpr int kMissing = -2; // beyond the bytes there are
    const auto charAt = [&](std::size_t pos) -> int {
        if (pos + unit > bytes.size())
            return kMissing;
        for (std::size_t k = 0; k < unit; ++k)
            if (k != low && bytes[pos + k] != '\0')
                return -1;
        return static_cast<unsigned char>(bytes[pos + low]);
    };
    const auto isBlank = [](int c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    const BlankRun none{bom, bom};
    std::size_t p = bom;
    while (isBlank(charAt(p)))
        p += unit;
    if (p == bom)
        return charAt(p) == kMissing && !whole ? std::nullopt : std::optional<BlankRun>(none);
    static constexpr std::string_view kDeclaration = "<?xml";
    for (std::size_t i = 0; i <= kDeclaration.size(); ++i) {
        const int c = charAt(p + i * unit);
        if (c == kMissing)
            return whole ? std::optional<BlankRun>(none) : std::nullopt;
        if (i < kDeclaration.size() ? c != kDeclaration[i] : !isBlank(c))
            return none;
    }
    return BlankRun{bom, p};
}

std::string_view SkipBlanksBeforeDeclaration(std::string_view bytes, std::string& copy) {
    const BlankRun run = *BlanksBeforeDeclaration(bytes, true);
    if (run.from == run.to)
        return bytes;
    if (run.from == 0)
        return bytes.substr(run.to);
    copy.assign(bytes.substr(0, run.from));
    copy.append(bytes.substr(run.to));
    return copy;
}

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

// ---- content reading without a tree

namespace {

// The reading in progress on this thread. Events of the main parser context
// go to its reader; libxml2 parses the content of an entity at its first
// reference in a context of its own, and those events build the entity's
// nodes as usual, so its text can be read later.
struct ContentStream {
    XmlContentReader* reader = nullptr;
    xmlParserCtxtPtr main = nullptr;
    std::size_t entityTextBudget = kXmlEntityTextBudget;
    std::exception_ptr error;
    std::string scratch;
    // Set when the read is given up: nothing more is delivered.
    const std::atomic<bool>* stop = nullptr;
};

thread_local ContentStream* t_stream = nullptr;

ContentStream* MainStream(void* ctx) {
    ContentStream* s = t_stream;
    return s && ctx == s->main ? s : nullptr;
}

// A reader's exception must not unwind through libxml2: it stops the parser
// and is raised again after the parse.
template <typename F> void Deliver(ContentStream& s, F&& f) {
    if (s.error)
        return;
    if (s.stop && *s.stop) {
        xmlStopParser(s.main);
        return;
    }
    try {
        f();
    } catch (...) {
        s.error = std::current_exception();
        xmlStopParser(s.main);
    }
}

// The text of an entity reference, as AppendText reads a reference node.
void EntityText(ContentStream& s, const xmlChar* name) {
    s.scratch.clear();
    xmlEntityPtr entity = xmlGetDocEntity(s.main->myDoc, name);
    if (!entity || s.entityTextBudget == 0)
        return;
    BuildEntityNodes(entity);
    for (xmlNodePtr c = entity->children; c; c = c->next)
        AppendText(c, s.scratch, s.entityTextBudget, true);
}

class SaxStartTag final : public XmlStartTag {
public:
    SaxStartTag(ContentStream& s, const xmlChar* local, const xmlChar* prefix, const xmlChar* uri, int count,
                int defaulted, const xmlChar** attributes)
        : m_stream(s), m_local(local), m_plain(!prefix && !uri), m_count(count), m_defaulted(defaulted),
          m_attributes(attributes) {}

    std::string_view LocalName() const override { return C(m_local); }
    bool InNoNamespace() const override { return m_plain; }

    std::optional<std::string> Attribute(std::string_view name) const override {
        for (int i = 0; i < m_count; ++i) {
            const xmlChar** a = m_attributes + 5 * i;
            if (a[1] || name != C(a[0]))
                continue;
            const char* value = C(a[3]);
            const auto length = static_cast<std::size_t>(a[4] - a[3]);
            // A default of the DTD subset is its declared text, as the
            // tree's attribute lookup gives it.
            if (i >= m_count - m_defaulted || !std::memchr(value, '&', length))
                return std::string(value, length);
            // References stay escaped in the value ("&#38;", "&name;"): read
            // them as the tree builder does.
            xmlNodePtr list = xmlStringLenGetNodeList(m_stream.main->myDoc, a[3], static_cast<int>(length));
            std::string text;
            for (xmlNodePtr n = list; n; n = n->next)
                AppendText(n, text, m_stream.entityTextBudget);
            xmlFreeNodeList(list);
            return text;
        }
        return std::nullopt;
    }

private:
    ContentStream& m_stream;
    const xmlChar* m_local;
    bool m_plain;
    int m_count;
    int m_defaulted;
    const xmlChar** m_attributes;
};

void StreamStartElement(void* ctx, const xmlChar* local, const xmlChar* prefix, const xmlChar* uri,
                        int namespaces, const xmlChar** declarations, int count, int defaulted,
                        const xmlChar** attributes) {
    ContentStream* s = MainStream(ctx);
    if (!s) {
        xmlSAX2StartElementNs(ctx, local, prefix, uri, namespaces, declarations, count, defaulted,
                              attributes);
        return;
    }
    Deliver(*s, [&] {
        s->reader->StartElement(SaxStartTag(*s, local, prefix, uri, count, defaulted, attributes));
    });
}

void StreamEndElement(void* ctx, const xmlChar* local, const xmlChar* prefix, const xmlChar* uri) {
    ContentStream* s = MainStream(ctx);
    if (!s) {
        xmlSAX2EndElementNs(ctx, local, prefix, uri);
        return;
    }
    Deliver(*s, [s] { s->reader->EndElement(); });
}

// Text and CDATA alike; an entity's own context builds its nodes.
template <void (*BuildNode)(void*, const xmlChar*, int)>
void StreamText(void* ctx, const xmlChar* text, int length) {
    ContentStream* s = MainStream(ctx);
    if (!s) {
        BuildNode(ctx, text, length);
        return;
    }
    Deliver(*s, [&] {
        if (s->reader->WantsText())
            s->reader->Text(std::string_view(C(text), static_cast<std::size_t>(length)));
    });
}

void StreamReference(void* ctx, const xmlChar* name) {
    ContentStream* s = MainStream(ctx);
    if (!s) {
        xmlSAX2Reference(ctx, name);
        return;
    }
    Deliver(*s, [&] {
        if (!s->reader->WantsText())
            return;
        EntityText(*s, name);
        if (!s->scratch.empty())
            s->reader->Text(s->scratch);
    });
}

void StreamComment(void* ctx, const xmlChar* text) {
    if (!MainStream(ctx))
        xmlSAX2Comment(ctx, text);
}

void StreamInstruction(void* ctx, const xmlChar* target, const xmlChar* data) {
    if (!MainStream(ctx))
        xmlSAX2ProcessingInstruction(ctx, target, data);
}

class ScopedStream {
public:
    explicit ScopedStream(ContentStream* s) : m_previous(t_stream) { t_stream = s; }
    ~ScopedStream() { t_stream = m_previous; }
    ScopedStream(const ScopedStream&) = delete;
    ScopedStream& operator=(const ScopedStream&) = delete;

private:
    ContentStream* m_previous;
};

class TreeStartTag final : public XmlStartTag {
public:
    explicit TreeStartTag(xmlNodePtr n) : m_node(n) {}
    // A prefix the document never declares stays in the node's name ("x:item").
    std::string_view LocalName() const override {
        const std::string_view name = m_node->name ? C(m_node->name) : "";
        const auto colon = name.find(':');
        return colon == std::string_view::npos ? name : name.substr(colon + 1);
    }
    bool InNoNamespace() const override {
        return !(m_node->ns && m_node->ns->href) && !(m_node->name && std::strchr(C(m_node->name), ':'));
    }
    std::optional<std::string> Attribute(std::string_view name) const override {
        return XmlNode(m_node).Attribute(name);
    }

private:
    xmlNodePtr m_node;
};

void ReadTree(xmlNodePtr n, XmlContentReader& reader, std::size_t& budget) {
    switch (n->type) {
    case XML_ELEMENT_NODE:
        reader.StartElement(TreeStartTag(n));
        for (xmlNodePtr c = n->children; c; c = c->next)
            ReadTree(c, reader, budget);
        reader.EndElement();
        return;
    case XML_DOCUMENT_NODE:
        for (xmlNodePtr c = n->children; c; c = c->next)
            ReadTree(c, reader, budget);
        return;
    case XML_TEXT_NODE:
    case XML_CDATA_SECTION_NODE:
        if (n->content && reader.WantsText())
            reader.Text(C(n->content));
        return;
    case XML_ENTITY_REF_NODE:
        if (reader.WantsText()) {
            std::string text;
            AppendText(n, text, budget);
            if (!text.empty())
                reader.Text(text);
        }
        return;
    default:
        return;
    }
}

} // namespace

// ---- reading the content of a document

namespace {

// The handler of a content read: libxml2's own handlers keep the document's
// DTD subset (its entities); the content goes to the reader.
xmlSAXHandler ContentHandler() {
    xmlSAXHandler sax;
    std::memset(&sax, 0, sizeof sax);
    xmlSAXVersion(&sax, 2);
    sax.startElementNs = StreamStartElement;
    sax.endElementNs = StreamEndElement;
    sax.characters = StreamText<xmlSAX2Characters>;
    sax.ignorableWhitespace = StreamText<xmlSAX2Characters>;
    sax.cdataBlock = StreamText<xmlSAX2CDataBlock>;
    sax.reference = StreamReference;
    sax.comment = StreamComment;
    sax.processingInstruction = StreamInstruction;
    return sax;
}

// Reads a document with the parser the tree is read with, and with the same
// options, so that it is read as the tree reads it (line ends, encodings, the
// end of the document and every refusal alike). read hands over the
// document's bytes in order and fills every read until the document ends:
// the parser then meets the same bytes in the same reads however they
// arrived. The content goes to stream's reader.
void ParseContent(ContentStream& stream, xmlInputReadCallback read, void* source) {
    std::unique_ptr<xmlParserCtxt, ParserCtxtDeleter> ctxt(xmlNewParserCtxt());
    if (!ctxt || !ctxt->sax)
        throw std::bad_alloc();
    *ctxt->sax = ContentHandler();
    FirstError first;
    CaptureErrors(ctxt.get(), first);
    stream.main = ctxt.get();
    xmlDocPtr doc = nullptr;
    {
        const ScopedStream scoped(&stream);
        const ContextlessErrorsTo contextless(ctxt.get());
        doc = xmlCtxtReadIO(ctxt.get(), read, nullptr, source, nullptr, nullptr, kXmlOptions);
    }
    // What is left of the document: its DTD subset.
    xmlFreeDoc(doc);
    if (stream.error)
        std::rethrow_exception(stream.error);
    if (!doc)
        throw EXmlError(ParseFailure(ctxt.get(), first, "XML parse error"));
}

// The bytes of a document held in memory, for ParseContent.
int ReadFromMemory(void* context, char* buffer, int size) {
    auto& rest = *static_cast<std::string_view*>(context);
    const std::size_t n = std::min(rest.size(), static_cast<std::size_t>(size));
    std::memcpy(buffer, rest.data(), n);
    rest.remove_prefix(n);
    return static_cast<int>(n);
}

} // namespace

// ---- XmlContentPush

// libxml2's push parser reads some documents otherwise than its reading
// parser, from which the tree comes (line ends and bad UTF-8 in CDATA, NULs
// after the root, an encoding it switches to late), and some otherwise
// depending on where the pieces end. So a document that arrives in pieces is
// read by the reading parser too: a short one once it is complete, a longer
// one on a thread of its own that takes the bytes as Push hands them over.
// Every read of the parser is filled unless the document has ended, so the
// parser meets the same bytes in the same reads whatever the pieces. That
// thread starts once kXmlPushHeldBytes have come; then Push waits while the
// parser is that far behind, until it has read half of them (so the two
// threads take turns seldom).

struct XmlContentPush::State {
    XmlContentReader* reader = nullptr;

    std::mutex lock;
    std::condition_variable readable; // bytes came, or the end
    std::condition_variable writable; // bytes were read, or the parse ended
    // The bytes handed over and not yet read; before the parser's thread
    // starts, every byte that came.
    std::string pending;
    std::size_t pendingAt = 0; // where the unread bytes of pending begin
    std::size_t wanted = 0;    // the bytes a waiting read waits for
    bool handing = false;      // Push waits for room
    bool ended = false;        // Finish: no more bytes come
    bool abandoned = false;    // destroyed before the end: the parse stops
    bool parsed = false;       // the parse has ended
    std::exception_ptr outcome;
    std::atomic<bool> stop{false};
    std::thread parser;
    bool finished = false;

    bool Failed() {
        std::lock_guard guard(lock);
        return parsed && outcome;
    }

    std::size_t Unread() const { return pending.size() - pendingAt; }

    // Fills buffer with the next bytes; fewer than size only at the end.
    int Read(char* buffer, int size) {
        std::unique_lock guard(lock);
        const auto room = static_cast<std::size_t>(size);
        wanted = room;
        readable.wait(guard, [&] { return Unread() >= room || ended || abandoned; });
        wanted = 0;
        if (abandoned)
            return -1;
        const std::size_t n = std::min(room, Unread());
        std::memcpy(buffer, pending.data() + pendingAt, n);
        pendingAt += n;
        if (pendingAt == pending.size()) {
            pending.clear();
            pendingAt = 0;
        }
        if (handing && Unread() <= kXmlPushHeldBytes / 2)
            writable.notify_one();
        return static_cast<int>(n);
    }

    static int ReadCallback(void* context, char* buffer, int size) {
        try {
            return static_cast<State*>(context)->Read(buffer, size);
        } catch (...) {
            return -1;
        }
    }

    void Run() {
        std::exception_ptr result;
        try {
            ContentStream stream;
            stream.reader = reader;
            stream.stop = &stop;
            ParseContent(stream, ReadCallback, this);
        } catch (...) {
            result = std::current_exception();
        }
        std::lock_guard guard(lock);
        outcome = result;
        parsed = true;
        writable.notify_one();
    }

    // Starts the parser's thread on the bytes that came, without the blanks
    // before a declaration; not while they could all be such blanks.
    void Start() {
        const std::optional<BlankRun> run = BlanksBeforeDeclaration(pending, false);
        if (!run)
            return;
        pending.erase(run->from, run->to - run->from);
        parser = std::thread([this] { Run(); });
    }

    // Hands bytes to the parser's thread, waiting while it is far behind.
    // Bytes that come after the parse has ended are not needed.
    void Hand(std::string_view bytes) {
        while (!bytes.empty()) {
            std::unique_lock guard(lock);
            if (Unread() >= kXmlPushHeldBytes) {
                handing = true;
                writable.wait(guard, [this] { return Unread() <= kXmlPushHeldBytes / 2 || parsed; });
                handing = false;
            }
            if (parsed)
                return;
            if (pendingAt > 0) {
                pending.erase(0, pendingAt);
                pendingAt = 0;
            }
            const std::size_t n = std::min(bytes.size(), kXmlPushHeldBytes - pending.size());
            pending.append(bytes.substr(0, n));
            bytes.remove_prefix(n);
            // A read is woken only when it can be filled.
            if (wanted > 0 && Unread() >= wanted)
                readable.notify_one();
        }
    }

    void End() {
        {
            std::lock_guard guard(lock);
            ended = true;
            readable.notify_one();
        }
        parser.join();
    }
};

XmlContentPush::XmlContentPush(XmlContentReader& reader) : m_state(std::make_unique<State>()) {
    EnsureParserInit();
    m_state->reader = &reader;
}

XmlContentPush::~XmlContentPush() {
    State& s = *m_state;
    if (!s.parser.joinable())
        return;
    {
        std::lock_guard guard(s.lock);
        s.abandoned = true;
        s.stop = true;
        s.readable.notify_one();
    }
    s.parser.join();
}

bool XmlContentPush::Push(std::string_view piece) {
    State& s = *m_state;
    if (!s.finished && !s.parser.joinable()) {
        // Collected until there are enough to be worth a thread.
        const std::size_t room = kXmlPushHeldBytes - std::min(s.pending.size(), kXmlPushHeldBytes);
        s.pending.append(piece.substr(0, room));
        piece.remove_prefix(std::min(room, piece.size()));
        if (s.pending.size() >= kXmlPushHeldBytes)
            s.Start();
        if (!s.parser.joinable()) {
            s.pending.append(piece);
            return true;
        }
    }
    if (!s.finished)
        s.Hand(piece);
    return !s.Failed();
}

void XmlContentPush::Finish() {
    State& s = *m_state;
    if (s.finished)
        return;
    s.finished = true;
    if (!s.parser.joinable()) {
        // The whole document came: read here, as one held in memory.
        const std::string bytes = std::move(s.pending);
        ReadXmlContent(bytes, *s.reader);
        return;
    }
    s.End();
    if (s.outcome)
        std::rethrow_exception(s.outcome);
}

void ReadXmlContent(std::string_view bytes, XmlContentReader& reader) {
    EnsureParserInit();
    std::string copy;
    std::string_view rest = SkipBlanksBeforeDeclaration(bytes, copy);
    ContentStream stream;
    stream.reader = &reader;
    ParseContent(stream, ReadFromMemory, &rest);
}

void ReadXmlContent(XmlNode node, XmlContentReader& reader) {
    xmlNodePtr n = node.Raw();
    if (!n)
        return;
    std::size_t ownBudget = kXmlEntityTextBudget;
    XmlDocument::Impl* impl = ImplOf(n);
    ReadTree(n, reader, impl ? impl->entityTextBudget : ownBudget);
}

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
    XmlDocument::Impl* impl = ImplOf(n);
    AppendText(n, out, impl ? impl->entityTextBudget : ownBudget);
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
