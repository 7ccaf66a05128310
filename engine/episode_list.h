#pragma once
// What a watcher keeps of its last check's items between checks: what the
// episodes list, download-now, the flood review and the look-up of an
// episode's notes need (title, enclosure address and length, key, date and
// decision text), without the notes and the link, which are read from the
// feed when asked for (engine/episode_notes.h).
//
// The texts of all items sit in one block. The enclosure addresses of one
// feed, and its GUIDs, mostly share their beginning and their end (host,
// folder, extension, a common tag); those parts are kept once per list. A
// list never changes once made, so the main thread may show it while the
// next check runs.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/datetime.h"
#include "engine/rss.h"

namespace lumen {

class TEpisodeList {
public:
    TEpisodeList() = default;
    // The items in their order, each with its Status.
    explicit TEpisodeList(const TRSSItemList& items);

    int Count() const { return static_cast<int>(m_entries.size()); }
    bool Empty() const { return m_entries.empty(); }

    // index: 0 to Count() - 1 (std::out_of_range otherwise).
    std::string_view Title(int index) const;
    std::string EnclosureURL(int index) const;
    std::string GUID(int index) const;
    // The GUID, or the enclosure address when there is none (TRSSItem::ItemKey).
    std::string ItemKey(int index) const;
    DateTime PubDate(int index) const { return At(index).pubDate; }
    std::int64_t EnclosureLength(int index) const { return At(index).length; }
    const std::string& Status(int index) const;
    // The item with what the list keeps (no description, no link).
    TRSSItem GetItem(int index) const;
    TRSSItem operator[](int index) const { return GetItem(index); }
    // The first item, in document order, whose key is key; -1 when none.
    int IndexOfKey(std::string_view key) const;

    // The items in order, each made when it is read (GetItem).
    class Iterator {
    public:
        Iterator(const TEpisodeList* list, int index) : m_list(list), m_index(index) {}
        TRSSItem operator*() const { return m_list->GetItem(m_index); }
        Iterator& operator++() {
            ++m_index;
            return *this;
        }
        bool operator==(const Iterator& other) const = default;

    private:
        const TEpisodeList* m_list;
        int m_index;
    };
    Iterator begin() const { return {this, 0}; }
    Iterator end() const { return {this, Count()}; }

private:
    // A text kept as prefix + its own part + suffix, the prefix and suffix
    // shared by the list; an empty text keeps no shared parts.
    struct Shared {
        std::string prefix;
        std::string suffix;
    };
    struct Entry {
        DateTime pubDate = 0;
        std::int64_t length = 0;
        std::uint32_t text = 0; // title, then the own parts of URL and GUID
        std::uint32_t titleLength = 0;
        std::uint32_t urlLength = 0;
        std::uint32_t guidLength = 0;
        std::uint16_t status = 0;
        bool hasURL = false;
        bool hasGUID = false;
    };
    const Entry& At(int index) const;
    std::string_view URLPart(const Entry& e) const;
    std::string_view GUIDPart(const Entry& e) const;
    static std::string Join(const Shared& shared, std::string_view own);
    static bool Equals(const Shared& shared, std::string_view own, std::string_view text);

    std::vector<Entry> m_entries;
    std::string m_text;
    Shared m_url;
    Shared m_guid;
    std::vector<std::string> m_statuses; // the distinct decision texts
};

} // namespace lumen
