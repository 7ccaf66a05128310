// "directories.lst": the podcast directories' names and OPML addresses, read
// and parsed.
#include "engine/directory/directory_list.h"

#include "core/nw_utils.h"
#include "engine/common_helpers.h"

namespace lumen {

std::string DirectoryListFileName() {
    return GetDataFolder() + "directories.lst";
}

std::vector<DirectoryEntry> ParseDirectoryList(std::string_view text) {
    // Only a mark at the very start is removed; a mark found later stays in that line's title or
    // address.
    constexpr std::string_view bom = "\xEF\xBB\xBF";
    if (text.substr(0, bom.size()) == bom)
        text.remove_prefix(bom.size());
    std::vector<DirectoryEntry> entries;
    while (!text.empty()) {
        const std::size_t eol = text.find('\n');
        std::string_view line = text.substr(0, eol);
        // When no LF remains, the rest is the last line and text becomes empty, which ends the
        // loop: "a\n" gives one entry, while "a\n\n" gives two, the second with an empty title and
        // an empty address.
        text = eol == std::string_view::npos ? std::string_view() : text.substr(eol + 1);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        DirectoryEntry entry;
        const std::size_t eq = line.find('=');
        if (eq == std::string_view::npos) {
            entry.FeedURL = std::string(line);
        } else {
            entry.Title = std::string(line.substr(0, eq));
            entry.FeedURL = std::string(line.substr(eq + 1));
        }
        entries.push_back(std::move(entry));
    }
    return entries;
}

std::vector<DirectoryEntry> ReadDirectoryList(const std::string& fileName) {
    std::string text;
    try {
        text = ReadFileToString(fileName);
    } catch (const std::exception&) {
        // Any std::exception from the read gives an empty list, so the caller sees a failed read
        // the same as an empty file.
        return {};
    }
    return ParseDirectoryList(text);
}

} // namespace lumen
