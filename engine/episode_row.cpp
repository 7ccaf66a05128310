#include "engine/episode_row.h"

#include "engine/common_helpers.h"

namespace lumen {

EpisodeRow EpisodeRowFromItem(std::shared_ptr<const TRSSItem> item) {
    EpisodeRow row;
    if (!item)
        return row;
    row.Title = item->Title;
    row.Published = item->PubDate > 0 ? item->PubDate : 0;
    row.Status = item->Status;
    row.SizeText = FormatSize(2, item->EnclosureLength);
    row.URL = item->EnclosureURL;
    row.Size = item->EnclosureLength;
    row.Item = std::move(item);
    return row;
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
