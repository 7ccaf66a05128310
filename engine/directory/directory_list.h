#pragma once
// "directories.lst" in the data folder: one podcast directory per line, its
// display name, "=" and the address of its OPML document. The file comes from
// the user or the deployment; the program only reads it.
#include <string>
#include <string_view>
#include <vector>

namespace lumen {

struct DirectoryEntry {
    std::string Title;
    // The address of the directory's OPML document, kept whole.
    std::string FeedURL;
};

// GetDataFolder() + "directories.lst".
std::string DirectoryListFileName();

// One entry per line, in file order. Lines end with LF or CR LF; a final line
// break adds no line; a UTF-8 byte-order mark is skipped. A line is split at
// its first "="; a line without one is an address without a name.
std::vector<DirectoryEntry> ParseDirectoryList(std::string_view text);
// The entries of fileName; empty when it is missing or cannot be read.
std::vector<DirectoryEntry> ReadDirectoryList(const std::string& fileName);

} // namespace lumen
