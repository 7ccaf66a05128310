#pragma once
// The feed model: an RSS document turned into a channel description and a list
// of episodes (the items that carry an enclosure), the item key that names an
// episode everywhere in the engine, the feed probe and the cache-name digest.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/datetime.h"
#include "core/http_transfer.h"
#include "core/nw_utils.h"
#include "core/stream.h"
#include "core/xml_doc.h"

namespace lumen {

// A feed document that is not well-formed XML; the message is the parser's reason.
class ERSSException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The message of every failure to fetch a feed document.
inline constexpr const char kUnableToReadFeed[] = "Unable to read XML/RSS data";

// A feed document that could not be fetched: the message is always
// kUnableToReadFeed; Cause() tells a name that does not resolve, a refused
// connection and an HTTP status apart ("HTTP status 404", or the transfer's
// own error text). Status() is the answer's status, 0 when none came.
// TimedOut(): the transfer's time bound passed before the document was whole.
class ERSSLoadError : public TNWException {
public:
    explicit ERSSLoadError(std::string cause, long status = 0, bool timedOut = false)
        : TNWException(kUnableToReadFeed), m_cause(std::move(cause)), m_status(status), m_timedOut(timedOut) {
    }
    const std::string& Cause() const { return m_cause; }
    long Status() const { return m_status; }
    bool TimedOut() const { return m_timedOut; }

private:
    std::string m_cause;
    long m_status;
    bool m_timedOut;
};

// Bounds of the texts read from a feed, in bytes. Real feeds stay far below
// them (titles of a few hundred bytes, show notes of some tens of KB,
// addresses and GUIDs of a few hundred), while a hostile feed could otherwise
// make every list, the database and the windows carry megabytes per episode.
// A longer text is cut on a UTF-8 boundary, the rest of the feed is read as
// usual, and each parse that cut something writes one log line. An enclosure
// address is never cut (a cut one names another file): an item whose address
// is longer is left out as one without enclosure, with one log line per parse.
inline constexpr std::size_t kFeedTitleMaxBytes = 4096;           // channel, item and image titles
inline constexpr std::size_t kFeedDescriptionMaxBytes = 1u << 20; // an item's description
inline constexpr std::size_t kFeedFieldMaxBytes = 16384;          // links, addresses, GUIDs, dates, numbers

// The key under which AddFilenamesToHistory records an episode: the enclosure
// address without its extension, read with PathRules::Windows so that '\', ':'
// and '/' end its parts ("http://h/p/ep1.mp3" gives "//h/p/ep1"). May be empty; an empty key is never
// recorded or tested.
std::string FileNameKey(const std::string& enclosureURL);

// One episode. Texts are UTF-8.
class TRSSItem {
public:
    TRSSItem() = default;
    // Reads an "item" element: title, link, description, enclosure, GUID, pubDate.
    explicit TRSSItem(XmlNode node);

    std::string Description;
    std::string Title;
    std::string Link;
    std::string EnclosureURL;
    std::string GUID;
    // Local time; 0 when the item has no readable date.
    DateTime PubDate = 0;
    std::int64_t EnclosureLength = 0;
    // The decision text a watcher writes during its check; empty after parsing.
    std::string Status;
    // Carried through the item stream format only.
    double SpareFloat = 0;
    std::int32_t SpareInteger = 0;

    // The episode's identity: the GUID, or the enclosure address when there is none.
    const std::string& ItemKey() const { return GUID.empty() ? EnclosureURL : GUID; }
    // The episode's file-name key (see FileNameKey).
    std::string FileNameKey() const { return lumen::FileNameKey(EnclosureURL); }

    void SaveToStream(TStream& stream) const;
    // Reads what SaveToStream wrote; the key comes back as the GUID.
    void LoadFromStream(TStream& stream);
};

// The items of one parse, in document order.
class TRSSItemList {
public:
    TRSSItemList() = default;
    explicit TRSSItemList(std::vector<TRSSItem> items) : m_items(std::move(items)) {}
    int Count() const { return static_cast<int>(m_items.size()); }
    bool Empty() const { return m_items.empty(); }
    const TRSSItem& GetItem(int index) const { return m_items.at(static_cast<std::size_t>(index)); }
    TRSSItem& GetItem(int index) { return m_items.at(static_cast<std::size_t>(index)); }
    const TRSSItem& operator[](int index) const { return GetItem(index); }
    TRSSItem& operator[](int index) { return GetItem(index); }
    void Add(TRSSItem item) { m_items.push_back(std::move(item)); }
    void Clear() { m_items.clear(); }

    auto begin() const { return m_items.begin(); }
    auto end() const { return m_items.end(); }
    auto begin() { return m_items.begin(); }
    auto end() { return m_items.end(); }

    // A 32-bit item count, then each item.
    void SaveToStream(TStream& stream) const;
    // Replaces the items with those read. On a read error (EReadError) the list
    // keeps its old items.
    void LoadFromStream(TStream& stream);

private:
    std::vector<TRSSItem> m_items;
};

// A feed: its address, the channel description and the items of the last load.
// Belongs to one thread at a time. Every parse builds a new item list and never
// changes one handed out by SharedItems(), so a list another thread shows stays
// as it is while the next check runs.
class TRSSFeed {
public:
    explicit TRSSFeed(std::string url = {});

    std::string URL;
    // An owner's error channel (the watcher binds it); the feed never calls it.
    std::function<void(TRSSFeed& sender, const std::string& msg)> OnReportError;

    std::string Title;
    std::string Link;
    std::int32_t ImageWidth = 0;
    std::int32_t ImageHeight = 0;
    std::string ImageTitle;
    std::string ImageLink;
    std::string ImageURL;

    // Fetches the address (URL when url is empty) over http or https, with the
    // product title as user agent, and parses it as it arrives (no copy of the
    // document is kept). A fetch failure (any other scheme, a refused
    // connection, a status outside 2xx, a timeout, a document above the size
    // cap) raises ERSSLoadError "Unable to read XML/RSS data", also when what
    // arrived before was not well formed; a whole document that is not well
    // formed raises ERSSException. On a failure the feed keeps what it had.
    // When stop turns true the transfer ends at once and fails. The whole
    // fetch keeps the time bound given (a check's, or a probe's shorter one).
    void Load(const std::string& url = {}, const std::atomic<bool>* stop = nullptr,
              HttpTimeBound timeBound = HttpTimeBound::Document);
    // Parses a document held in memory; ERSSException when it is not well formed.
    void ParseData(std::string_view bytes);
    // Fills the channel fields and a new item list from a parsed document.
    void Parse(const XmlDocument& document);

    const TRSSItemList& Items() const { return *m_items; }
    // For the thread that owns the feed (a watcher sets each item's Status).
    // A list already shared is copied first, so its holders never see a change.
    TRSSItemList& MutableItems();
    // The current list, to be handed to other threads; never changed afterwards.
    std::shared_ptr<const TRSSItemList> SharedItems() const { return m_items; }

private:
    std::shared_ptr<TRSSItemList> m_items;
};

// True when some item of the feed has an enclosure address.
bool HasEnclosureItems(const TRSSFeed& feed);

// What a probe of an address found.
enum class ProbeOutcome {
    Feed,     // a feed with items that have enclosures
    NoAnswer, // no server answered, or it failed (status 5xx), or the probe was stopped
    NotFound, // the server refused the address (another status outside 2xx)
    NotAFeed, // a document, but no feed, or one without episodes
    TooSlow,  // the server did not send the whole document within the probe's time bound
};

struct FeedProbe {
    ProbeOutcome outcome = ProbeOutcome::NoAnswer;
    // With Feed, the feed read (a first check can take it instead of fetching
    // the address again); else nullptr.
    std::shared_ptr<TRSSFeed> feed;
    // Why the address is no feed, for the log; empty with Feed.
    std::string error;
};

// The one probe of every road that subscribes or edits an address (the add
// dialog, the web page, the import wizard, the feed properties): loads url
// the way a check does, streamed into the parser, within the probe's time
// bound (HttpTimeouts::probeSeconds, past it TooSlow), and tells what it
// found. stop ends a running transfer at once (the probe then answers NoAnswer).
// Raises nothing but what memory allocation raises.
FeedProbe RunFeedProbe(const std::string& url, const std::atomic<bool>* stop = nullptr);
// What a feed loaded from an address gives as a probe: Feed when some item
// has an enclosure, else NotAFeed.
FeedProbe JudgeProbedFeed(std::shared_ptr<TRSSFeed> feed);

// RunFeedProbe for callers that need only the kind: with Feed an empty title
// becomes the channel's title and, when loaded is given, the feed read is
// kept there.
ProbeOutcome ProbeFeedOutcome(const std::string& url, std::string& title,
                              std::shared_ptr<TRSSFeed>* loaded = nullptr,
                              const std::atomic<bool>* stop = nullptr);
// ProbeFeedOutcome(url, title) == ProbeOutcome::Feed.
bool ProbeFeed(const std::string& url, std::string& title);

// The MD5 digest of the text's bytes as 32 upper-case hexadecimal digits.
std::string MD5Hex(std::string_view text);

} // namespace lumen
