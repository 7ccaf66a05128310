#pragma once
// One row of an episode list (the main window's episodes and the podcast
// preview's): typed values for sorting, texts only where they are shown as is.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/datetime.h"
#include "engine/episode_list.h"
#include "engine/rss.h"

namespace lumen {

struct EpisodeRow {
    std::string Title;
    // 0 when the item has no date (the cell stays empty).
    DateTime Published = 0;
    std::string Status;
    std::string SizeText;
    std::string URL;
    // The whole enclosure length, so a 3 GB episode sorts above small ones.
    std::int64_t Size = 0;
    // The row's episode: an item of a parsed feed (the preview), or entry
    // Index of a watcher's kept items (the main window's list).
    std::shared_ptr<const TRSSItem> Item;
    std::shared_ptr<const TEpisodeList> List;
    int Index = -1;
};

// The row of an item: its title, date and enclosure, FormatSize(2) of the length.
EpisodeRow EpisodeRowFromItem(std::shared_ptr<const TRSSItem> item);
// The same of entry index of a watcher's kept items.
EpisodeRow EpisodeRowFromList(std::shared_ptr<const TEpisodeList> list, int index);
// The row's episode as an item (made from the list's entry when the row has one).
std::shared_ptr<const TRSSItem> EpisodeOfRow(const EpisodeRow& row);

// The "Published" cell: the user's short date and long time, empty for a date of 0.
std::string EpisodePublishedText(DateTime published);

// Column 1 compares the dates (equal when either row has none), column 3 the
// sizes; the text columns (0, 2, 4) are the list's locale-aware comparison and
// give 0 here.
int CompareEpisodeRowNumbers(const EpisodeRow& a, const EpisodeRow& b, int column);

} // namespace lumen
