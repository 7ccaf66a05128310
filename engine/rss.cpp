#include "engine/rss.h"

#include <charconv>
#include <limits>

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

TRSSItem::TRSSItem(XmlNode node) {
    Title = Trimmed(ChildText(node, "title"));
    Link = ChildText(node, "link");
    Description = ChildText(node, "description");
    if (XmlNode enclosure = node.FirstChildElement("enclosure")) {
        EnclosureURL = enclosure.AttributeText("url");
        if (auto length = enclosure.Attribute("length"))
            EnclosureLength = EnclosureLengthOf(*length);
    }
    GUID = ChildText(node, "guid");
    PubDate = RFC822DateToLocal(ChildText(node, "pubDate"));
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

void TRSSFeed::Parse(const XmlDocument& document) {
    ImageTitle.clear();
    ImageLink.clear();
    ImageURL.clear();
    ImageWidth = 0;
    ImageHeight = 0;

    const XmlNode channel = document.SelectNode("//channel");
    Title = Trimmed(ChildText(channel, "title"));
    Link = ChildText(channel, "link");

    if (const XmlNode image = document.SelectNode("//channel/image")) {
        ImageTitle = Trimmed(ChildText(image, "title"));
        ImageURL = ChildText(image, "url");
        ImageLink = ChildText(image, "link");
        ImageWidth = WholeNumberOrZero(ChildText(image, "width"));
        ImageHeight = WholeNumberOrZero(ChildText(image, "height"));
    }

    auto items = std::make_shared<TRSSItemList>();
    for (const XmlNode& node : document.SelectNodes("//item")) {
        TRSSItem item(node);
        if (!item.EnclosureURL.empty())
            items->Add(std::move(item));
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
