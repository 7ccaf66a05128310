// TEpisodeList: what a watcher keeps of its last check's items, with the texts
// they share stored once.
#include "engine/episode_list.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

namespace lumen {

namespace {

// The longest beginning and then the longest end that the non-empty texts
// (text(item) of each item) all share; the two never overlap in any text.
template <class Text>
void FindShared(const TRSSItemList& items, Text text, std::string& prefix, std::string& suffix) {
    // first stays true until the first non-empty text is met; that text seeds both the prefix and
    // the suffix candidates, and shortest tracks the length of the shortest non-empty text.
    bool first = true;
    std::string_view pre, suf;
    std::size_t shortest = 0;
    for (const TRSSItem& item : items) {
        const std::string_view t = text(item);
        if (t.empty())
            continue;
        if (first) {
            pre = suf = t;
            shortest = t.size();
            first = false;
            continue;
        }
        // The prefix only shrinks: it is cut to the length where it and this text first differ.
        std::size_t n = 0;
        while (n < pre.size() && n < t.size() && pre[n] == t[n])
            ++n;
        pre = pre.substr(0, n);
        shortest = std::min(shortest, t.size());
    }
    // With no non-empty text, prefix and suffix are left as the caller passed them.
    if (first)
        return;
    // The end is looked for in what the beginning leaves of the shortest text.
    suf = suf.substr(suf.size() - std::min(shortest - pre.size(), suf.size()));
    for (const TRSSItem& item : items) {
        const std::string_view t = text(item);
        if (t.empty())
            continue;
        std::size_t n = 0;
        while (n < suf.size() && suf[suf.size() - 1 - n] == t[t.size() - 1 - n])
            ++n;
        suf = suf.substr(suf.size() - n);
    }
    prefix = std::string(pre);
    suffix = std::string(suf);
}

// Offsets and lengths in Entry are 32-bit, so a block or a text past that range throws
// std::length_error instead of wrapping.
std::uint32_t Size32(std::size_t n) {
    if (n > std::numeric_limits<std::uint32_t>::max())
        throw std::length_error("Episode texts above 4 GB");
    return static_cast<std::uint32_t>(n);
}

} // namespace

// The shared parts are found first, because each entry stores only what is left of its texts once
// those parts are cut off.
TEpisodeList::TEpisodeList(const TRSSItemList& items) {
    FindShared(
        items, [](const TRSSItem& i) -> std::string_view { return i.EnclosureURL; }, m_url.prefix,
        m_url.suffix);
    FindShared(
        items, [](const TRSSItem& i) -> std::string_view { return i.GUID; }, m_guid.prefix, m_guid.suffix);
    // own cuts the shared prefix and suffix off a text; an empty text gives an empty part and
    // keeps no shared parts.
    const auto own = [](const Shared& shared, const std::string& text) {
        return text.empty()
                   ? std::string_view()
                   : std::string_view(text).substr(shared.prefix.size(),
                                                   text.size() - shared.prefix.size() - shared.suffix.size());
    };
    // The exact total is summed first so that m_text is allocated once.
    std::size_t bytes = 0;
    for (const TRSSItem& item : items)
        bytes += item.Title.size() + own(m_url, item.EnclosureURL).size() + own(m_guid, item.GUID).size();
    m_text.reserve(bytes);
    m_entries.reserve(static_cast<std::size_t>(items.Count()));
    for (const TRSSItem& item : items) {
        Entry e;
        e.pubDate = item.PubDate;
        e.length = item.EnclosureLength;
        // The offset is the block size before this item's texts are appended; the title, URL part
        // and GUID part then follow back to back, which URLPart and GUIDPart rely on.
        e.text = Size32(m_text.size());
        const std::string_view url = own(m_url, item.EnclosureURL);
        const std::string_view guid = own(m_guid, item.GUID);
        e.titleLength = Size32(item.Title.size());
        e.urlLength = Size32(url.size());
        e.guidLength = Size32(guid.size());
        // The flags are needed because an own part may be empty for a non-empty text: a list whose
        // only address is "abc" has prefix "abc", an empty suffix and urlLength 0.
        e.hasURL = !item.EnclosureURL.empty();
        e.hasGUID = !item.GUID.empty();
        m_text += item.Title;
        m_text += url;
        m_text += guid;
        // Decision texts are deduplicated by linear search, and the entry keeps only their index,
        // limited to the 16-bit range.
        auto status = std::find(m_statuses.begin(), m_statuses.end(), item.Status);
        if (status == m_statuses.end())
            status = m_statuses.insert(m_statuses.end(), item.Status);
        if (m_statuses.size() > std::numeric_limits<std::uint16_t>::max())
            throw std::length_error("Too many decision texts");
        e.status = static_cast<std::uint16_t>(status - m_statuses.begin());
        m_entries.push_back(e);
    }
}

// Every public read goes through At, so a bad index throws before any offset into m_text is used.
const TEpisodeList::Entry& TEpisodeList::At(int index) const {
    if (index < 0 || index >= Count())
        throw std::out_of_range("Episode index out of range: " + std::to_string(index));
    return m_entries[static_cast<std::size_t>(index)];
}

std::string_view TEpisodeList::URLPart(const Entry& e) const {
    return std::string_view(m_text).substr(e.text + e.titleLength, e.urlLength);
}

std::string_view TEpisodeList::GUIDPart(const Entry& e) const {
    return std::string_view(m_text).substr(e.text + e.titleLength + e.urlLength, e.guidLength);
}

std::string TEpisodeList::Join(const Shared& shared, std::string_view own) {
    std::string text;
    text.reserve(shared.prefix.size() + own.size() + shared.suffix.size());
    text += shared.prefix;
    text += own;
    text += shared.suffix;
    return text;
}

// Compares the joined text with text piece by piece, so a key lookup builds no string.
bool TEpisodeList::Equals(const Shared& shared, std::string_view own, std::string_view text) {
    const std::size_t p = shared.prefix.size();
    const std::size_t s = shared.suffix.size();
    return text.size() == p + own.size() + s && text.substr(0, p) == shared.prefix &&
           text.substr(p, own.size()) == own && text.substr(p + own.size()) == shared.suffix;
}

std::string_view TEpisodeList::Title(int index) const {
    const Entry& e = At(index);
    return std::string_view(m_text).substr(e.text, e.titleLength);
}

std::string TEpisodeList::EnclosureURL(int index) const {
    const Entry& e = At(index);
    return e.hasURL ? Join(m_url, URLPart(e)) : std::string();
}

std::string TEpisodeList::GUID(int index) const {
    const Entry& e = At(index);
    return e.hasGUID ? Join(m_guid, GUIDPart(e)) : std::string();
}

std::string TEpisodeList::ItemKey(int index) const {
    return At(index).hasGUID ? GUID(index) : EnclosureURL(index);
}

const std::string& TEpisodeList::Status(int index) const {
    return m_statuses[At(index).status];
}

TRSSItem TEpisodeList::GetItem(int index) const {
    TRSSItem item;
    item.Title = std::string(Title(index));
    item.EnclosureURL = EnclosureURL(index);
    item.GUID = GUID(index);
    item.PubDate = PubDate(index);
    item.EnclosureLength = EnclosureLength(index);
    item.Status = Status(index);
    return item;
}

int TEpisodeList::IndexOfKey(std::string_view key) const {
    for (std::size_t i = 0; i < m_entries.size(); ++i) {
        const Entry& e = m_entries[i];
        // An entry is matched by its GUID when it has one and otherwise by its enclosure address,
        // as ItemKey does; an entry with neither matches only an empty key.
        const bool match = e.hasGUID ? Equals(m_guid, GUIDPart(e), key)
                                     : (e.hasURL ? Equals(m_url, URLPart(e), key) : key.empty());
        if (match)
            return static_cast<int>(i);
    }
    return -1;
}

} // namespace lumen
