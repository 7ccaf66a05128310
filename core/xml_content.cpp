// Reading a document's content without its tree: ReadXmlContent over a
// document's bytes (libxml2's reading parser with handlers that hand the
// content to the reader) and over a node of a parsed document, and
// XmlContentPush for a document that arrives in pieces, read on a thread of
// its own when it is long.
#include "core/xml_content.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>
#include <new>
#include <thread>
#include <utility>

#include <libxml/SAX2.h>
#include <libxml/entities.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlversion.h>

#include "core/xml_internal.h"

namespace lumen {

using namespace xml_internal;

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
    // Blanks before the root that the parser was not handed.
    PassedBlanks passed;
    // The whole document is in the parser's buffer from the start (read
    // from memory), so no read happens while it is parsed.
    bool fromMemory = false;
    std::string cdata;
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

// libxml2's reading parser (the one the tree comes from) takes a CDATA
// section a character at a time, at several times the cost of the rest of a
// feed; feeds put long notes in CDATA right after a start tag. Such a section
// is taken here instead, when it is whole in the parser's buffer and holds
// only what the parser passes on as it stands (see ScanPlainCData): its text
// goes to the reader as the parser would hand it over, and the parser's
// position moves past it as its own pass would have moved it (line, column;
// the bytes read follow from the position). This relies on the order of
// libxml2 2.9's reading parser: the start tag's handler runs with the input
// at the tag's closing '>', which the parser then steps over before it reads
// the content; so the input is left at the section's own closing '>'. Any
// other section, and any other libxml2, is left to the parser.
bool TakePlainCData(ContentStream& s) {
    static const bool known = [] {
        const int version = std::atoi(xmlParserVersion);
        return LIBXML_VERSION >= 20900 && LIBXML_VERSION < 21000 && version >= 20900 && version < 21000;
    }();
    xmlParserCtxtPtr ctxt = s.main;
    xmlParserInputPtr in = ctxt->input;
    if (!known || ctxt->inputNr != 1 || ctxt->instate != XML_PARSER_CONTENT || ctxt->disableSAX ||
        ctxt->charset != XML_CHAR_ENCODING_UTF8 || !in || !in->buf || !in->cur || !in->end ||
        in->cur >= in->end || *in->cur != '>')
        return false;
    // Where the parser reads as it goes, a conversion it does on a read may
    // fail, and when its reads happen must not change: only documents read
    // without a conversion, or held whole.
    if (!s.fromMemory && in->buf->encoder)
        return false;
    const std::string_view ahead(C(in->cur + 1), static_cast<std::size_t>(in->end - in->cur - 1));
    const std::optional<PlainCData> section = ScanPlainCData(ahead, s.cdata);
    if (!section)
        return false;
    const auto count = [](std::size_t n) { return static_cast<int>(std::min<std::size_t>(n, INT_MAX / 2)); };
    // Left at the section's closing '>', which the parser steps over next
    // (one more column).
    in->cur += section->length;
    in->line += count(section->lineEnds);
    in->col = section->lineEnds > 0 ? count(section->columns) : in->col + count(section->columns);
    const std::string_view text = section->text;
    Deliver(s, [&] {
        if (s.reader->WantsText())
            s.reader->Text(text);
    });
    return true;
}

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
    TakePlainCData(*s);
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

void StreamStartDocument(void* ctx) {
    xmlSAX2StartDocument(ctx);
    // Called before the blanks before the root are passed, so the parser's
    // position counts those it was not handed as if it had passed them.
    if (ContentStream* s = MainStream(ctx))
        s->passed.MoveOn(s->main->input);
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
    sax.startDocument = StreamStartDocument;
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
// end of the document and every refusal alike): read(ctxt) runs the parse.
// The content goes to stream's reader.
template <typename Read> void ParseContent(ContentStream& stream, Read&& read) {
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
        doc = read(ctxt.get());
    }
    // What is left of the document: its DTD subset.
    xmlFreeDoc(doc);
    if (stream.error)
        std::rethrow_exception(stream.error);
    if (!doc)
        throw EXmlError(ParseFailure(ctxt.get(), first, "XML parse error"));
}

// The same read through read, which hands over the document's bytes in order
// and fills every read until the document ends: the parser then meets the
// same bytes in the same reads however they arrived.
void ParseContent(ContentStream& stream, xmlInputReadCallback read, void* source) {
    ParseContent(stream, [&](xmlParserCtxtPtr ctxt) {
        return xmlCtxtReadIO(ctxt, read, nullptr, source, nullptr, nullptr, kXmlOptions);
    });
}

// Reads a document held in memory, as the tree reads it; passed: blanks
// counted in front of those it begins with, which matter only when no
// declaration follows them.
void ReadHeldContent(std::string_view bytes, XmlContentReader& reader, const PassedBlanks& passed) {
    EnsureParserInit();
    std::string copy;
    std::string_view rest = SkipBlanksBeforeDeclaration(bytes, copy);
    if (rest.size() > static_cast<std::size_t>(INT_MAX))
        throw EXmlError("Document too large");
    ContentStream stream;
    stream.reader = &reader;
    stream.fromMemory = true;
    if (rest.size() == bytes.size())
        stream.passed = passed;
    // From memory, as the tree reads it.
    ParseContent(stream, [&](xmlParserCtxtPtr ctxt) {
        return xmlCtxtReadMemory(ctxt, rest.data(), static_cast<int>(rest.size()), nullptr, nullptr,
                                 kXmlOptions);
    });
}

// The blanks XmlContentPush keeps of a long run at the start of a document:
// enough for the four bytes that tell its encoding.
constexpr std::size_t kKeptBlanks = 4;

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
    // Blanks at the start that were counted, not held, while they could
    // still come before a declaration.
    PassedBlanks passed;
    std::size_t mostHeld = 0;
    std::size_t startScanned = 0;

    void NoteHeld() { mostHeld = std::max(mostHeld, pending.size()); }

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
            stream.passed = passed;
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
    // before a declaration. While they could all be such blanks, only the
    // last few are kept and the others counted (what the parser needs of
    // them when no declaration follows), so whatever the document begins
    // with, what is held stays within kXmlPushHeldBytes and each byte is
    // looked at about once.
    void Start() {
        startScanned += pending.size();
        const std::optional<BlankRun> run = BlanksBeforeDeclaration(pending, false);
        if (!run) {
            const LeadingBlanks blanks = FindLeadingBlanks(pending);
            const std::size_t kept = kKeptBlanks * blanks.unit;
            if (blanks.to - blanks.from > kept) {
                const std::size_t counted = blanks.to - blanks.from - kept;
                passed.Add(std::string_view(pending).substr(blanks.from, counted), blanks);
                pending.erase(blanks.from, counted);
            }
            return;
        }
        if (run->to != run->from) {
            pending.erase(run->from, run->to - run->from);
            passed = {};
        }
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
            NoteHeld();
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
    if (s.finished)
        return !s.Failed();
    // Collected until there are enough to be worth a thread.
    while (!piece.empty() && !s.parser.joinable()) {
        const std::size_t n = std::min(piece.size(), kXmlPushHeldBytes - s.pending.size());
        s.pending.append(piece.substr(0, n));
        s.NoteHeld();
        piece.remove_prefix(n);
        if (s.pending.size() >= kXmlPushHeldBytes)
            s.Start();
    }
    if (!piece.empty())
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
        ReadHeldContent(bytes, *s.reader, s.passed);
        return;
    }
    s.End();
    if (s.outcome)
        std::rethrow_exception(s.outcome);
}

XmlContentPush::Costs XmlContentPush::CostsSoFar() const {
    return {m_state->mostHeld, m_state->startScanned};
}

void ReadXmlContent(std::string_view bytes, XmlContentReader& reader) {
    ReadHeldContent(bytes, reader, {});
}

void ReadXmlContent(XmlNode node, XmlContentReader& reader) {
    xmlNodePtr n = node.Raw();
    if (!n)
        return;
    std::size_t ownBudget = kXmlEntityTextBudget;
    ReadTree(n, reader, EntityTextBudget(n, ownBudget));
}

} // namespace lumen
