#include "engine/rss.h"

#include <charconv>
#include <cstring>
#include <limits>

#include <libxml/tree.h>
#include <openssl/evp.h>

#include "core/http_transfer.h"
#include "core/nw_streams.h"
#include "core/nw_utils.h"
#include "core/rfc822_date.h"
#include "engine/common_helpers.h"

namespace lumen {

std::string FileNameKey(const std::string& enclosureURL) {
    return ExtractFileNameNoExt(enclosureURL, PathRules::Windows);
}

namespace {

std::string_view TrimView(std::string_view s) {
    const auto first = s.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos)
        return {};
    const auto last = s.find_last_not_of(" \t\r\n");
    return s.substr(first, last - first + 1);
}

std::string Trimmed(const std::string& s) {
    return std::string(TrimView(s));
}

// A whole number (optional sign, surrounding blanks allowed); false when the
// text is anything else or out of T's range.
template <typename T> bool ReadWholeNumber(std::string_view text, T& out) {
    text = TrimView(text);
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    if (text.empty())
        return false;
    T value{};
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size())
        return false;
    out = value;
    return true;
}

std::int32_t WholeNumberOrZero(const std::string& text) {
    std::int32_t v = 0;
    return ReadWholeNumber(text, v) ? v : 0;
}

// "12,345,678" reads 12345678; a size is 64-bit, so large videos keep theirs.
std::int64_t EnclosureLengthOf(const std::string& text) {
    std::string digits;
    digits.reserve(text.size());
    for (char c : text)
        if (c != ',')
            digits.push_back(c);
    std::int64_t v = 0;
    return ReadWholeNumber(digits, v) ? v : 0;
}

} // namespace

// ---- TRSSItem

namespace {

// Trims blanks off both ends in place (no copy of a long text).
void TrimInPlace(std::string& s) {
    const auto last = s.find_last_not_of(" \t\r\n");
    if (last == std::string::npos) {
        s.clear();
        return;
    }
    s.erase(last + 1);
    s.erase(0, s.find_first_not_of(" \t\r\n"));
}

// The fields of an item, named as the item's children in no namespace.
enum class ItemField { None, Title, Link, Description, Enclosure, Guid, PubDate };

ItemField FieldOf(const xmlNode* child) {
    // "title" matches only an element in no namespace ("itunes:title" does not).
    if (child->type != XML_ELEMENT_NODE || !child->name || (child->ns && child->ns->href))
        return ItemField::None;
    const char* name = reinterpret_cast<const char*>(child->name);
    const auto is = [name](const char* field) { return std::strcmp(name + 1, field + 1) == 0; };
    switch (name[0]) {
    case 't':
        return is("title") ? ItemField::Title : ItemField::None;
    case 'l':
        return is("link") ? ItemField::Link : ItemField::None;
    case 'd':
        return is("description") ? ItemField::Description : ItemField::None;
    case 'e':
        return is("enclosure") ? ItemField::Enclosure : ItemField::None;
    case 'g':
        return is("guid") ? ItemField::Guid : ItemField::None;
    case 'p':
        return is("pubDate") ? ItemField::PubDate : ItemField::None;
    default:
        return ItemField::None;
    }
}

} // namespace

TRSSItem::TRSSItem(XmlNode node) {
    // One walk over the children; the first child of each name counts, as a
    // lookup by name would find it.
    xmlNode* first[7] = {};
    for (xmlNode* c = node ? node.Raw()->children : nullptr; c; c = c->next) {
        const auto field = static_cast<std::size_t>(FieldOf(c));
        if (field != 0 && !first[field])
            first[field] = c;
    }
    const auto text = [&first](ItemField field) {
        xmlNode* n = first[static_cast<std::size_t>(field)];
        return n ? NodeText(XmlNode(n)) : std::string();
    };
    Title = text(ItemField::Title);
    TrimInPlace(Title);
    Link = text(ItemField::Link);
    Description = text(ItemField::Description);
    if (xmlNode* enclosure = first[static_cast<std::size_t>(ItemField::Enclosure)]) {
        const XmlNode e(enclosure);
        EnclosureURL = e.AttributeText("url");
        if (auto length = e.Attribute("length"))
            EnclosureLength = EnclosureLengthOf(*length);
    }
    GUID = text(ItemField::Guid);
    // The date's text is not kept: one text child is read where it stands.
    if (const xmlNode* date = first[static_cast<std::size_t>(ItemField::PubDate)]) {
        const xmlNode* only = date->children;
        if (only && !only->next && (only->type == XML_TEXT_NODE || only->type == XML_CDATA_SECTION_NODE))
            PubDate = only->content ? RFC822DateToLocal(reinterpret_cast<const char*>(only->content)) : 0;
        else
            PubDate = RFC822DateToLocal(NodeText(XmlNode(const_cast<xmlNode*>(date))));
    }
}

void TRSSItem::SaveToStream(TStream& stream) const {
    StreamWriteString(stream, Title);
    StreamWriteString(stream, Link);
    StreamWriteString(stream, Description);
    StreamWriteExtended(stream, SpareFloat);
    StreamWriteInteger(stream, SpareInteger);
    StreamWriteString(stream, EnclosureURL);
    StreamWriteInt64(stream, EnclosureLength);
    StreamWriteExtended(stream, PubDate);
    StreamWriteString(stream, ItemKey());
}

void TRSSItem::LoadFromStream(TStream& stream) {
    TRSSItem item;
    item.Title = StreamReadString(stream);
    item.Link = StreamReadString(stream);
    item.Description = StreamReadString(stream);
    item.SpareFloat = static_cast<double>(StreamReadExtended(stream));
    item.SpareInteger = StreamReadInteger(stream);
    item.EnclosureURL = StreamReadString(stream);
    item.EnclosureLength = StreamReadInt64(stream);
    item.PubDate = static_cast<double>(StreamReadExtended(stream));
    item.GUID = StreamReadString(stream);
    *this = std::move(item);
}

// ---- TRSSItemList

void TRSSItemList::SaveToStream(TStream& stream) const {
    if (m_items.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
        throw EWriteError();
    StreamWriteInteger(stream, static_cast<std::int32_t>(m_items.size()));
    for (const auto& item : m_items)
        item.SaveToStream(stream);
}

void TRSSItemList::LoadFromStream(TStream& stream) {
    const std::int32_t count = StreamReadInteger(stream);
    if (count < 0)
        throw EReadError();
    std::vector<TRSSItem> items;
    for (std::int32_t i = 0; i < count; ++i) {
        TRSSItem item;
        item.LoadFromStream(stream);
        items.push_back(std::move(item));
    }
    m_items = std::move(items);
}

// ---- TRSSFeed

TRSSFeed::TRSSFeed(std::string url) : URL(std::move(url)), m_items(std::make_shared<TRSSItemList>()) {}

TRSSItemList& TRSSFeed::MutableItems() {
    // Only this thread can hand out new references, so a count of one is final.
    if (m_items.use_count() > 1)
        m_items = std::make_shared<TRSSItemList>(*m_items);
    return *m_items;
}

void TRSSFeed::Load(const std::string& url) {
    // The HTTP layer allows http and https only (redirects included), caps the
    // size and times out a stalled server; local files never come through here.
    const HttpDocument document = FetchHttpDocument(url.empty() ? URL : url, GetProductTitle());
    if (!document.ok)
        throw TNWException(kUnableToReadFeed);
    ParseData(document.body);
}

void TRSSFeed::ParseData(std::string_view bytes) {
    try {
        const XmlDocument document = XmlDocument::Parse(bytes);
        Parse(document);
    } catch (const EXmlError& e) {
        throw ERSSException(e.what());
    }
}

namespace {

// An element of that name in no namespace, as an unprefixed name test reads it.
bool IsPlainElement(const xmlNode* n, std::string_view name) {
    return n && n->type == XML_ELEMENT_NODE && n->name && !(n->ns && n->ns->href) &&
           name == reinterpret_cast<const char*>(n->name);
}

} // namespace

void TRSSFeed::Parse(const XmlDocument& document) {
    ImageTitle.clear();
    ImageLink.clear();
    ImageURL.clear();
    ImageWidth = 0;
    ImageHeight = 0;

    // One walk over the document finds what "//channel", "//channel/image"
    // and "//item" select, and reads each item while its nodes are at hand.
    auto items = std::make_shared<TRSSItemList>();
    xmlNode* channel = nullptr;
    xmlNode* image = nullptr;
    const xmlNode* itemsParent = nullptr;
    xmlNode* top = reinterpret_cast<xmlNode*>(document.Raw());
    for (xmlNode* n = top->children; n; n = NextInDocumentOrder(n, top)) {
        if (n->type != XML_ELEMENT_NODE)
            continue;
        if (IsPlainElement(n, "item")) {
            if (n->parent != itemsParent) {
                // Room for the items among these siblings at once, instead of
                // moving every item read so far each time the list grows.
                itemsParent = n->parent;
                std::size_t siblings = 0;
                for (const xmlNode* c = n; c; c = c->next)
                    siblings += IsPlainElement(c, "item") ? 1 : 0;
                items->Reserve(static_cast<std::size_t>(items->Count()) + siblings);
            }
            TRSSItem item{XmlNode(n)};
            if (!item.EnclosureURL.empty())
                items->Add(std::move(item));
        } else if (!channel && IsPlainElement(n, "channel")) {
            channel = n;
        } else if (!image && IsPlainElement(n, "image") && IsPlainElement(n->parent, "channel")) {
            image = n;
        }
    }

    Title = Trimmed(ChildText(XmlNode(channel), "title"));
    Link = ChildText(XmlNode(channel), "link");
    if (image) {
        const XmlNode i(image);
        ImageTitle = Trimmed(ChildText(i, "title"));
        ImageURL = ChildText(i, "url");
        ImageLink = ChildText(i, "link");
        ImageWidth = WholeNumberOrZero(ChildText(i, "width"));
        ImageHeight = WholeNumberOrZero(ChildText(i, "height"));
    }
    m_items = std::move(items);
}

// ---- free routines

bool HasEnclosureItems(const TRSSFeed& feed) {
    for (const auto& item : feed.Items())
        if (!item.EnclosureURL.empty())
            return true;
    return false;
}

bool ProbeFeed(const std::string& url, std::string& title) {
    TRSSFeed feed(url);
    try {
        feed.Load();
    } catch (...) {
        // A probe only answers whether the address is a usable feed.
    }
    const bool result = HasEnclosureItems(feed);
    if (result && title.empty())
        title = feed.Title;
    return result;
}

std::string MD5Hex(std::string_view text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (EVP_Digest(text.data(), text.size(), digest, &size, EVP_md5(), nullptr) != 1)
        throw std::runtime_error("MD5 is not available");
    return BytesToHex(digest, size);
}

} // namespace lumen
