// The favorites file of the podcast client Juice read into a feed list.
#include "engine/import/juice_favorites.h"

#include <vector>

#include "core/nw_utils.h"

namespace lumen {

namespace {

// Lines as a string list reads them: a final line break adds no empty line.
std::vector<std::string> SplitLines(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t end = text.find_first_of("\r\n", pos);
        if (end == std::string_view::npos) {
            lines.emplace_back(text.substr(pos));
            break;
        }
        lines.emplace_back(text.substr(pos, end - pos));
        pos = end + 1;
        if (text[end] == '\r' && pos < text.size() && text[pos] == '\n')
            ++pos;
    }
    return lines;
}

} // namespace

TNewFeedList ParseJuiceFavorites(std::string_view text) {
    std::vector<std::string> lines = SplitLines(text);
    if (!lines.empty() && lines.back().empty())
        lines.pop_back();
    if (lines.size() % 2 != 0)
        return {};
    for (std::size_t i = 0; i < lines.size(); i += 2) {
        if (lines[i].empty() || lines[i][0] != '#')
            return {};
    }
    TNewFeedList list;
    for (std::size_t i = 0; i < lines.size(); i += 2)
        list.emplace_back(lines[i].size() > 2 ? lines[i].substr(2) : std::string(), lines[i + 1]);
    return list;
}

TNewFeedList LoadJuiceFavorites(const std::string& fileName) {
    try {
        return ParseJuiceFavorites(ReadFileToString(fileName));
    } catch (const std::exception&) {
        return {};
    }
}

} // namespace lumen
