#pragma once
// The OPML export of the subscriptions: a fixed head, one outline per watcher
// in list order, each line ended by CR LF. The file declares ISO-8859-1 and is
// written in it: characters above U+00FF become numeric character references,
// characters XML 1.0 does not allow are left out.
#include <memory>
#include <string>
#include <vector>

namespace lumen {

class TRSSWatcher;

struct OPMLOutline {
    std::string title; // UTF-8
    std::string url;
};

// The title and address of each watcher, in the order given.
std::vector<OPMLOutline> OPMLOutlinesFromWatchers(const std::vector<std::shared_ptr<TRSSWatcher>>& watchers);

// The whole file, as ISO-8859-1 bytes.
std::string BuildOPMLText(const std::vector<OPMLOutline>& outlines);

// XMLEscape of the UTF-8 text (& first), then the text as ISO-8859-1 bytes:
// code points above U+00FF as "&#N;" (a byte that is no UTF-8 as U+FFFD's),
// characters XML 1.0 forbids left out.
std::string EscapeXmlLatin1(const std::string& utf8);

// Builds the file of the program's watcher list and writes it atomically to
// fileName: a failure throws TNWException and leaves no file behind (an
// existing file stays as it was). While the temporary file exists beside
// fileName, a note in the data folder (dataFolder; empty: none) names its
// folder, so the start after a kill removes it (RemoveExportLeftovers).
void ExportOPMLFile(const std::string& fileName);
void ExportOPMLFile(const std::string& fileName, const std::vector<OPMLOutline>& outlines,
                    const std::string& dataFolder = {});

// The note's name in the data folder.
inline constexpr const char* kOPMLExportNoteName = "opml-export.pending";

// At start: removes the temporary files a killed export left in the folder
// its note names, and the note. Returns how many files went.
int RemoveExportLeftovers(const std::string& dataFolder);

} // namespace lumen
