#include "engine/rss.h"

#include <algorithm>
#include <charconv>
#include <limits>

#include <openssl/evp.h>

#include "core/http_transfer.h"
#include "core/log_sink.h"
#include "core/nw_streams.h"
#include "core/nw_utils.h"
#include "core/rfc822_date.h"
#include "core/utf_text.h"
#include "core/xml_content.h"
#include "engine/common_helpers.h"
#include "platform/ascii_text.h"

namespace lumen {

std::string FileNameKey(const std::string& enclosureURL) {
    return ExtractFileNameNoExt(enclosureURL, PathRules::Windows);
}

namespace {

// A whole number (optional sign, surrounding blanks allowed); false when the
// text is anything else or out of T's range.
template <typename T> bool ReadWholeNumber(std::string_view text, T& out) {
    text = TrimAscii(text);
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

// What a feed reader takes from the document: the first child of each of
// these names (in no namespace) of an item, of the first channel and of the
// channel's image.
enum class Field : std::uint8_t {
    None,
    ItemTitle,
    ItemLink,
    ItemDescription,
    ItemEnclosure,
    ItemGuid,
    ItemPubDate,
    ChannelTitle,
    ChannelLink,
    ImageTitle,
    ImageURL,
    ImageLink,
    ImageWidth,
    ImageHeight,
};

struct NamedField {
    std::string_view name;
    Field field;
};
constexpr NamedField kItemFields[] = {
    {"title", Field::ItemTitle},         {"link", Field::ItemLink}, {"description", Field::ItemDescription},
    {"enclosure", Field::ItemEnclosure}, {"guid", Field::ItemGuid}, {"pubDate", Field::ItemPubDate}};
constexpr NamedField kChannelFields[] = {{"title", Field::ChannelTitle}, {"link", Field::ChannelLink}};
constexpr NamedField kImageFields[] = {{"title", Field::ImageTitle},
                                       {"url", Field::ImageURL},
                                       {"link", Field::ImageLink},
                                       {"width", Field::ImageWidth},
                                       {"height", Field::ImageHeight}};

template <std::size_t N> Field FieldNamed(const NamedField (&fields)[N], std::string_view name) {
    for (const NamedField& f : fields)
        if (f.name == name)
            return f.field;
    return Field::None;
}

std::size_t FieldBound(Field field) {
    switch (field) {
    case Field::ItemTitle:
    case Field::ChannelTitle:
    case Field::ImageTitle:
        return kFeedTitleMaxBytes;
    case Field::ItemDescription:
        return kFeedDescriptionMaxBytes;
    default:
        return kFeedFieldMaxBytes;
    }
}

// How each field (in the order of Field) is named in the log.
constexpr std::string_view kFieldLogNames[] = {
    "",          "item title",   "item link",     "item description", "enclosure",
    "item guid", "item pubDate", "channel title", "channel link",     "image title",
    "image url", "image link",   "image width",   "image height"};
static_assert(std::size(kFieldLogNames) == static_cast<std::size_t>(Field::ImageHeight) + 1);

// The channel, its image and the items of a document, read in one pass over
// its content: every "item" in no namespace wherever it stands, the first
// "channel", and the first "image" whose parent is a "channel". A field's
// text is all the text below its element.
class FeedReader final : public XmlContentReader {
public:
    // itemOnly: the first element is read as an item, whatever its name, and
    // nothing else is. expectedItems: room for that many items is taken at once.
    explicit FeedReader(bool itemOnly = false, std::size_t expectedItems = 0) : m_itemOnly(itemOnly) {
        items.reserve(expectedItems);
    }

    std::vector<TRSSItem> items; // in document order of their start, with or without enclosure
    std::string title, link, imageTitle, imageURL, imageLink;
    std::int32_t imageWidth = 0, imageHeight = 0;
    bool hasImage = false;
    // The fields that were cut to their bounds, by bit, and how many texts were.
    std::uint32_t cutFields = 0;
    int cutTexts = 0;
    // Items whose enclosure address is longer than its bound: kept without
    // one, so nothing ever fetches a cut address (another file, or another
    // server's).
    int longEnclosures = 0;

    void StartElement(const XmlStartTag& tag) override {
        Element element;
        const std::size_t depth = m_open.size();
        if (m_itemOnly) {
            if (depth == 0)
                element.item = NewItem();
            else if (m_open.front().item >= 0 && depth == 1 && tag.InNoNamespace())
                ReadItemChild(m_open.front(), tag, depth);
            m_open.push_back(element);
            return;
        }
        if (tag.InNoNamespace()) {
            const std::string_view name = tag.LocalName();
            if (depth > 0) {
                Element& parent = m_open.back();
                if (parent.item >= 0)
                    ReadItemChild(parent, tag, depth);
                else if (parent.firstChannel)
                    Collect(parent, FieldNamed(kChannelFields, name), -1, depth);
                else if (parent.image)
                    Collect(parent, FieldNamed(kImageFields, name), -1, depth);
            }
            if (name == "item") {
                element.item = NewItem();
            } else if (name == "channel") {
                element.channel = true;
                element.firstChannel = !m_channelSeen;
                m_channelSeen = true;
            } else if (name == "image" && !hasImage && depth > 0 && m_open.back().channel) {
                element.image = true;
                hasImage = true;
            }
        }
        m_open.push_back(element);
    }

    void EndElement() override {
        const std::size_t depth = m_open.size() - 1;
        while (m_collecting > 0 && m_collectors[m_collecting - 1].depth == depth)
            Close(m_collectors[--m_collecting]);
        m_open.pop_back();
    }

    bool WantsText() const override { return m_collecting > 0; }

    void Text(std::string_view text) override {
        for (std::size_t i = 0; i < m_collecting; ++i) {
            Collector& c = m_collectors[i];
            // One byte beyond the bound tells, when the field ends, that it was cut.
            const std::size_t room = c.bound + 1 - std::min(c.text.size(), c.bound + 1);
            c.text.append(text.substr(0, room));
        }
    }

private:
    struct Element {
        int item = -1;           // index in items of the item this element is
        std::uint32_t taken = 0; // fields read from its children, by bit
        bool channel = false;
        bool firstChannel = false;
        bool image = false;
    };
    // The text of a field's element, gathered until the element ends.
    struct Collector {
        Field field = Field::None;
        int item = -1;
        std::size_t depth = 0;
        std::size_t bound = 0;
        std::string text;
    };

    int NewItem() {
        items.emplace_back();
        return static_cast<int>(items.size()) - 1;
    }

    void ReadItemChild(Element& parent, const XmlStartTag& tag, std::size_t depth) {
        const Field field = FieldNamed(kItemFields, tag.LocalName());
        if (field != Field::ItemEnclosure) {
            Collect(parent, field, parent.item, depth);
            return;
        }
        if (!Take(parent, field))
            return;
        TRSSItem& item = items[static_cast<std::size_t>(parent.item)];
        item.EnclosureURL = tag.Attribute("url").value_or(std::string());
        if (item.EnclosureURL.size() > kFeedFieldMaxBytes) {
            item.EnclosureURL.clear();
            ++longEnclosures;
        }
        if (auto length = tag.Attribute("length")) {
            Bound(*length, field, kFeedFieldMaxBytes);
            item.EnclosureLength = EnclosureLengthOf(*length);
        }
    }

    // Cuts text to bound bytes (on a UTF-8 boundary) when it is longer.
    void Bound(std::string& text, Field field, std::size_t bound) {
        if (text.size() <= bound)
            return;
        text.resize(Utf8PrefixLength(text, bound));
        cutFields |= 1u << static_cast<unsigned>(field);
        ++cutTexts;
    }

    // Only the first child of each name counts, as a lookup by name finds it.
    static bool Take(Element& parent, Field field) {
        const std::uint32_t bit = 1u << static_cast<unsigned>(field);
        if (field == Field::None || (parent.taken & bit))
            return false;
        parent.taken |= bit;
        return true;
    }

    void Collect(Element& parent, Field field, int item, std::size_t depth) {
        if (!Take(parent, field))
            return;
        if (m_collecting == m_collectors.size())
            m_collectors.emplace_back();
        Collector& c = m_collectors[m_collecting++];
        c.field = field;
        c.item = item;
        c.depth = depth;
        c.bound = FieldBound(field);
        c.text.clear();
    }

    void Close(Collector& c) {
        Bound(c.text, c.field, c.bound);
        TRSSItem* item = c.item >= 0 ? &items[static_cast<std::size_t>(c.item)] : nullptr;
        switch (c.field) {
        case Field::ItemTitle:
            item->Title = std::move(c.text);
            TrimAsciiInPlace(item->Title);
            break;
        case Field::ItemLink:
            item->Link = std::move(c.text);
            break;
        case Field::ItemDescription:
            item->Description = std::move(c.text);
            break;
        case Field::ItemGuid:
            item->GUID = std::move(c.text);
            break;
        case Field::ItemPubDate:
            // The date's text is not kept; the collector keeps its room.
            item->PubDate = RFC822DateToLocal(c.text);
            break;
        case Field::ChannelTitle:
            title = std::string(TrimAscii(c.text));
            break;
        case Field::ChannelLink:
            link = std::move(c.text);
            break;
        case Field::ImageTitle:
            imageTitle = std::string(TrimAscii(c.text));
            break;
        case Field::ImageURL:
            imageURL = std::move(c.text);
            break;
        case Field::ImageLink:
            imageLink = std::move(c.text);
            break;
        case Field::ImageWidth:
            imageWidth = WholeNumberOrZero(c.text);
            break;
        case Field::ImageHeight:
            imageHeight = WholeNumberOrZero(c.text);
            break;
        case Field::None:
        case Field::ItemEnclosure:
            break;
        }
    }

    bool m_itemOnly;
    bool m_channelSeen = false;
    std::vector<Element> m_open;
    std::vector<Collector> m_collectors;
    std::size_t m_collecting = 0;
};

// Sets the feed's channel fields from what reader read; returns its items
// that have an enclosure address. Texts cut to their bounds and items left
// without their too long enclosure address are logged once each,
// with the address the feed was read from.
std::vector<TRSSItem> TakeRead(FeedReader& reader, TRSSFeed& feed, const std::string& address) {
    if (reader.cutTexts > 0) {
        std::string fields;
        for (std::size_t bit = 0; bit < std::size(kFieldLogNames); ++bit) {
            if (!(reader.cutFields & (1u << bit)))
                continue;
            if (!fields.empty())
                fields += ", ";
            fields += kFieldLogNames[bit];
        }
        LogValues({"Feed " + RedactUrl(address) +
                   ": texts cut to their bounds: " + std::to_string(reader.cutTexts) + " (" + fields + ")"});
    }
    if (reader.longEnclosures > 0) {
        LogValues({"Feed " + RedactUrl(address) + ": items skipped, their enclosure address is longer than " +
                   std::to_string(kFeedFieldMaxBytes) + " bytes: " + std::to_string(reader.longEnclosures)});
    }
    feed.Title = std::move(reader.title);
    feed.Link = std::move(reader.link);
    feed.ImageTitle = std::move(reader.imageTitle);
    feed.ImageURL = std::move(reader.imageURL);
    feed.ImageLink = std::move(reader.imageLink);
    feed.ImageWidth = reader.imageWidth;
    feed.ImageHeight = reader.imageHeight;
    std::vector<TRSSItem>& items = reader.items;
    items.erase(std::remove_if(items.begin(), items.end(),
                               [](const TRSSItem& item) { return item.EnclosureURL.empty(); }),
                items.end());
    return std::move(items);
}

} // namespace

TRSSItem::TRSSItem(XmlNode node) {
    FeedReader reader(true);
    ReadXmlContent(node, reader);
    if (!reader.items.empty())
        *this = std::move(reader.items.front());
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

namespace {

// What made a fetch fail, for ERSSLoadError. A status outside 2xx comes as the
// bare number.
std::string FetchFailureCause(const HttpTransferResult& result) {
    const std::string text = HttpFailureText(result);
    if (result.status >= 300 && text == std::to_string(result.status))
        return "HTTP status " + text;
    return text;
}

} // namespace

void TRSSFeed::Load(const std::string& url, const std::atomic<bool>* stop, HttpTimeBound timeBound) {
    // The HTTP layer allows http and https only (redirects included), caps the
    // size and times out a stalled server; local files never come through here.
    const std::string address = url.empty() ? URL : url;
    HttpTransferRequest request;
    request.url = address;
    request.userAgent = GetProductTitle();
    request.maxBodyBytes = kHttpDocumentSizeCap;
    request.stop = stop;
    // A server that trickles its answer holds no thread beyond the bound.
    request.timeBound = timeBound;
    // The body goes into the parser as it arrives. A document that failed is
    // still received to its end: a transfer that fails then tells the failure.
    std::unique_ptr<FeedReader> reader;
    std::unique_ptr<XmlContentPush> push;
    HttpTransferEvents events;
    events.begin = [&](std::int64_t, std::int64_t, std::string&) {
        push.reset();
        reader = std::make_unique<FeedReader>(false, static_cast<std::size_t>(m_items->Count()));
        push = std::make_unique<XmlContentPush>(*reader);
        return true;
    };
    events.write = [&](const char* data, std::size_t size, std::string&) {
        if (push)
            push->Push(std::string_view(data, size));
        return true;
    };
    const HttpTransferResult result = PerformHttpTransfer(request, events);
    if (!result.ok || !push)
        throw ERSSLoadError(FetchFailureCause(result), result.status, result.timedOut);
    try {
        push->Finish();
    } catch (const EXmlError& e) {
        throw ERSSException(e.what());
    }
    m_items = std::make_shared<TRSSItemList>(TakeRead(*reader, *this, address));
}

void TRSSFeed::ParseData(std::string_view bytes) {
    // No tree: the few fields a feed gives are read as the parser meets them.
    FeedReader reader(false, static_cast<std::size_t>(m_items->Count()));
    try {
        ReadXmlContent(bytes, reader);
    } catch (const EXmlError& e) {
        throw ERSSException(e.what());
    }
    m_items = std::make_shared<TRSSItemList>(TakeRead(reader, *this, URL));
}

void TRSSFeed::Parse(const XmlDocument& document) {
    FeedReader reader(false, static_cast<std::size_t>(m_items->Count()));
    ReadXmlContent(document.DocumentNode(), reader);
    m_items = std::make_shared<TRSSItemList>(TakeRead(reader, *this, URL));
}

// ---- free routines

bool HasEnclosureItems(const TRSSFeed& feed) {
    for (const auto& item : feed.Items())
        if (!item.EnclosureURL.empty())
            return true;
    return false;
}

FeedProbe JudgeProbedFeed(std::shared_ptr<TRSSFeed> feed) {
    FeedProbe probe;
    if (feed && HasEnclosureItems(*feed)) {
        probe.outcome = ProbeOutcome::Feed;
        probe.feed = std::move(feed);
    } else {
        probe.outcome = ProbeOutcome::NotAFeed;
        probe.error = "No item of the feed has an enclosure";
    }
    return probe;
}

FeedProbe RunFeedProbe(const std::string& url, const std::atomic<bool>* stop) {
    FeedProbe probe;
    auto feed = std::make_shared<TRSSFeed>(url);
    try {
        feed->Load({}, stop, HttpTimeBound::Probe);
    } catch (const ERSSLoadError& e) {
        // A stopped probe heard no answer to its end.
        const long status = e.Status();
        const bool stopped = stop && stop->load();
        if (stopped)
            probe.outcome = ProbeOutcome::NoAnswer;
        else if (e.TimedOut())
            probe.outcome = ProbeOutcome::TooSlow;
        else
            probe.outcome = status == 0 || status >= 500 ? ProbeOutcome::NoAnswer : ProbeOutcome::NotFound;
        probe.error = e.Cause();
        return probe;
    } catch (const std::exception& e) {
        // The document arrived whole: it is no feed.
        probe.outcome = ProbeOutcome::NotAFeed;
        probe.error = e.what();
        return probe;
    } catch (...) {
        probe.outcome = ProbeOutcome::NotAFeed;
        probe.error = "Unknown error";
        return probe;
    }
    return JudgeProbedFeed(std::move(feed));
}

ProbeOutcome ProbeFeedOutcome(const std::string& url, std::string& title, std::shared_ptr<TRSSFeed>* loaded,
                              const std::atomic<bool>* stop) {
    FeedProbe probe = RunFeedProbe(url, stop);
    if (probe.outcome != ProbeOutcome::Feed)
        return probe.outcome;
    if (title.empty())
        title = probe.feed->Title;
    if (loaded)
        *loaded = std::move(probe.feed);
    return ProbeOutcome::Feed;
}

bool ProbeFeed(const std::string& url, std::string& title) {
    try {
        return ProbeFeedOutcome(url, title) == ProbeOutcome::Feed;
    } catch (...) {
        // A probe only answers whether the address is a usable feed.
        return false;
    }
}

std::string MD5Hex(std::string_view text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (EVP_Digest(text.data(), text.size(), digest, &size, EVP_md5(), nullptr) != 1)
        throw std::runtime_error("MD5 is not available");
    return BytesToHex(digest, size);
}

} // namespace lumen
