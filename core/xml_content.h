#pragma once
// Reading a document's content without building its tree: element starts and
// ends and the texts between them, in document order, from the bytes of a
// document, from a node of a parsed one, or from pieces as they arrive. Read
// with the parser and options of XmlDocument::Parse (core/xml_doc.h), so with
// its refusals and errors.
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/xml_doc.h"

namespace lumen {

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

    // What the reading has cost so far: the most bytes held at once (at most
    // kXmlPushHeldBytes, whatever the document begins with), and the bytes
    // looked through to tell how it begins (about each byte once).
    struct Costs {
        std::size_t mostHeld = 0;
        std::size_t startScanned = 0;
    };
    Costs CostsSoFar() const;

    struct State;

private:
    std::unique_ptr<State> m_state;
};

} // namespace lumen
