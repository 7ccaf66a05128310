// The rows of the episode lists: built from an item or a watcher's list, the
// published date's text, and the comparisons for sorting.
#include "engine/episode_row.h"

#include "engine/common_helpers.h"

namespace lumen {

// A null item gives an empty row with no Item, no List and Index -1, so EpisodeOfRow returns
// nullptr for it.
EpisodeRow EpisodeRowFromItem(std::shared_ptr<const TRSSItem> item) {
    EpisodeRow row;
    if (!item)
        return row;
    row.Title = item->Title;
    // Dates of 0 or below are stored as 0, which EpisodePublishedText shows as an empty cell.
    row.Published = item->PubDate > 0 ? item->PubDate : 0;
    row.Status = item->Status;
    row.SizeText = FormatSize(2, item->EnclosureLength);
    row.URL = item->EnclosureURL;
    row.Size = item->EnclosureLength;
    row.Item = std::move(item);
    return row;
}

EpisodeRow EpisodeRowFromList(std::shared_ptr<const TEpisodeList> list, int index) {
    EpisodeRow row;
    if (!list)
        return row;
    row.Title = std::string(list->Title(index));
    const DateTime published = list->PubDate(index);
    row.Published = published > 0 ? published : 0;
    row.Status = list->Status(index);
    row.Size = list->EnclosureLength(index);
    row.SizeText = FormatSize(2, row.Size);
    row.URL = list->EnclosureURL(index);
    // The row shares ownership of the list, so the entry at Index stays readable for as long as
    // the row exists.
    row.List = std::move(list);
    row.Index = index;
    return row;
}

std::shared_ptr<const TRSSItem> EpisodeOfRow(const EpisodeRow& row) {
    if (row.Item)
        return row.Item;
    // A list row gets a newly made item on each call, carrying only what the list keeps.
    if (row.List)
        return std::make_shared<const TRSSItem>(row.List->GetItem(row.Index));
    return nullptr;
}

std::string EpisodePublishedText(DateTime published) {
    if (!(published > 0))
        return {};
    return FormatShortDate(published) + " " + FormatLongTime(published);
}

int CompareEpisodeRowNumbers(const EpisodeRow& a, const EpisodeRow& b, int column) {
    auto order = [](auto x, auto y) { return x < y ? -1 : (y < x ? 1 : 0); };
    switch (column) {
    case 1:
        // A row without a date compares equal to every row, so undated rows have no fixed place
        // among the dated ones.
        if (!(a.Published > 0) || !(b.Published > 0))
            return 0;
        return order(a.Published, b.Published);
    case 3:
        return order(a.Size, b.Size);
    default:
        return 0;
    }
}

} // namespace lumen
