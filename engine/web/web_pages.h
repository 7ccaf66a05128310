#pragma once
// The local web server's pages, built without any server state: each takes
// what it shows and returns the HTML. Every outside value (addresses, titles,
// file names, translated texts) goes into a page through XMLEscape.
#include <string>
#include <string_view>
#include <vector>

#include "engine/web/web_host.h"

namespace lumen {

// The lines of the four text containers as built in.
const std::vector<std::string>& DefaultAddFormLines();   // AddFrmT
const std::vector<std::string>& DefaultAddedLines();     // AddedT
const std::vector<std::string>& DefaultAddFailedLines(); // AddFailedT
const std::vector<std::string>& DefaultWebTexts();       // Texts: 0 "Filename", 1 "Podcast"

// A text container's page: each line followed by CR LF.
std::string JoinPageLines(const std::vector<std::string>& lines);

// The page of a template with every "%url%" replaced by the escaped url and
// every "%token%" by the escaped token, in one pass (a url holding "%token%"
// stays as it is).
std::string FillPageTemplate(const std::vector<std::string>& lines, std::string_view url,
                             std::string_view token = {});

// The query value dlwhat as the add-subscription routine's choice:
// "all" 0, "latest" 1, anything else 2 (compared exactly).
int DownloadChoiceFromQuery(std::string_view dlwhat);

// True for an address that may become a link: http or https (any case).
bool IsLinkableAddress(std::string_view url);

// The downloads page: one row per entry, in order.
std::string BuildDownloadsPage(const std::vector<WebDownloadRow>& rows);

// A media item's address on this server: "/player/" or "/local/", then its
// path below its root with each segment percent-encoded. A file that does not
// lie below its root gets only its name.
std::string MediaItemAddress(const WebMediaItem& item, const std::string& downloadRoot,
                             const std::string& playerRoot);

// text as a double-quoted JavaScript string literal that is safe inside a
// <script> element.
std::string JavaScriptString(std::string_view text);

struct MediaPageInput {
    std::vector<WebMediaItem> items;
    std::string downloadRoot;
    std::string playerRoot;
    std::string filenameHeading; // Texts[0]
    std::string podcastHeading;  // Texts[1]
    int port = 0;                // the configured port, for the script's absolute addresses
};

// The media page: the player script and a table with one link per item.
std::string BuildMediaPage(const MediaPageInput& input);

} // namespace lumen
