#pragma once
// Episode rows and the titles a model shows, for the tree tests.
#include <QAbstractItemModel>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/episode_row.h"

namespace lumen::test {

inline EpisodeRow MakeEpisodeRow(const std::string& title, DateTime published = 0, std::int64_t size = 0,
                                 const std::string& status = {}) {
    EpisodeRow row;
    row.Title = title;
    row.Published = published;
    row.Size = size;
    row.Status = status;
    return row;
}

// Column 0 of every row, in the model's order.
inline std::vector<std::string> ShownTitles(const QAbstractItemModel& model) {
    std::vector<std::string> titles;
    for (int r = 0; r < model.rowCount(); ++r)
        titles.push_back(model.index(r, 0).data().toString().toStdString());
    return titles;
}

} // namespace lumen::test
