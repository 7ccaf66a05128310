// The local web server's pages and their default texts, built as HTML from what
// they show.
#include "engine/web/web_pages.h"

#include <filesystem>

#include "core/http_transfer.h"
#include "core/nw_utils.h"
#include "platform/ascii_text.h"

namespace lumen {

namespace {

// Builds the local web server's HTML pages as strings from the data each page shows, and holds no
// server state. The built-in text containers are function-local statics; JoinPageLines ends each
// line with CR LF, and FillPageTemplate puts escaped values in place of the placeholders in those
// lines. The downloads and media pages are built row by row, and every outside value goes through
// XMLEscape. MediaItemAddress turns a media path into an encoded address on this server, and
// JavaScriptString turns that address into a literal that the media page's player script can hold.
const char* const kCrLf = "\r\n";

// Wraps one paragraph in the head and heading that the added and add-failed pages share; the add
// form writes out its own lines because it needs more than one paragraph.
std::vector<std::string> PageAround(const std::string& paragraph) {
    return {"<html>",  "<head>",  "<title>Lumenvale Web</title>",
            "</head>", "<body>",  "<h1>Add podcast</h1>",
            paragraph, "</body>", "</html>"};
}

// The html goes into the cell unchanged, so callers escape outside text first; BuildDownloadsPage
// passes in a link it has already built and escaped.
std::string Cell(const std::string& html) {
    return "<td style=\"padding-right: 10px\">" + html + "</td>";
}

} // namespace

// A function-local static: built once on the first call, even when first calls run at the same
// time, and returned by reference for the rest of the program; %url% and %token% are left in place
// for FillPageTemplate.
const std::vector<std::string>& DefaultAddFormLines() {
    static const std::vector<std::string> lines = {
        "<html>",
        "<head>",
        "<title>Lumenvale Web</title>",
        "</head>",
        "<body>",
        "<h1>Add podcast</h1>",
        "<p>Lumenvale has received the URL %url% for addition to your podcast list.</p>",
        "<form method=\"get\" action=\"doaddpodcast\">",
        "<input type=\"hidden\" name=\"url\" value=\"%url%\">",
        "<input type=\"hidden\" name=\"token\" value=\"%token%\">",
        "<p>What do you want to download?</p>",
        "<p><label><input type=\"radio\" name=\"dlwhat\" value=\"all\"> All episodes in the "
        "podcast</label><br>",
        "<label><input type=\"radio\" name=\"dlwhat\" value=\"latest\" checked> Just the latest "
        "episode</label><br>",
        "<label><input type=\"radio\" name=\"dlwhat\" value=\"nothing\"> Don't download anything</label></p>",
        "<p><input type=\"submit\" value=\"Add podcast\"></p>",
        "</form>",
        "</body>",
        "</html>",
    };
    return lines;
}

const std::vector<std::string>& DefaultAddedLines() {
    static const std::vector<std::string> lines =
        PageAround("<p>The podcast %url% has been successfully added to your list.</p>");
    return lines;
}

const std::vector<std::string>& DefaultAddFailedLines() {
    static const std::vector<std::string> lines =
        PageAround("<p>The podcast at %url% couldn't be added to your list. Please check your internet "
                   "connection!.</p>");
    return lines;
}

const std::vector<std::string>& DefaultWebTexts() {
    static const std::vector<std::string> lines = {"Filename", "Podcast"};
    return lines;
}

// Every line, the last one too, ends with CR LF: {"a", "b"} gives "a\r\nb\r\n", and an empty list
// gives an empty page.
std::string JoinPageLines(const std::vector<std::string>& lines) {
    std::string page;
    for (const auto& line : lines)
        page += line + kCrLf;
    return page;
}

std::string FillPageTemplate(const std::vector<std::string>& lines, std::string_view url,
                             std::string_view token) {
    static constexpr std::string_view kUrl = "%url%";
    static constexpr std::string_view kToken = "%token%";
    // The placeholders are looked for in the joined text, and the output is built apart from it,
    // so an inserted value is never scanned again.
    const std::string text = JoinPageLines(lines);
    const std::string escapedUrl = XMLEscape(std::string(url));
    const std::string escapedToken = XMLEscape(std::string(token));
    std::string page;
    // Only a size hint, room for one url and no token; further insertions just grow the string.
    page.reserve(text.size() + escapedUrl.size());
    // Each step either copies one escaped value and skips its placeholder, or copies a single
    // character: "x%url%y" with url "abc" gives "xabcy".
    for (std::size_t i = 0; i < text.size();) {
        const std::string_view rest = std::string_view(text).substr(i);
        if (rest.substr(0, kUrl.size()) == kUrl) {
            page += escapedUrl;
            i += kUrl.size();
        } else if (rest.substr(0, kToken.size()) == kToken) {
            page += escapedToken;
            i += kToken.size();
        } else {
            page += text[i++];
        }
    }
    return page;
}

// The comparison is exact and case-sensitive, so "All" or an empty value falls through to 2.
int DownloadChoiceFromQuery(std::string_view dlwhat) {
    if (dlwhat == "all")
        return 0;
    if (dlwhat == "latest")
        return 1;
    return 2;
}

// Only these two schemes pass; a relative address or any other scheme gives false.
bool IsLinkableAddress(std::string_view url) {
    return StartsWithAscii(url, "http://") || StartsWithAscii(url, "https://");
}

std::string BuildDownloadsPage(const std::vector<WebDownloadRow>& rows) {
    std::string page = std::string("<html><head><title>Lumenvale Downloads</title></head><body>") + kCrLf +
                       "<table border=\"0\" cellspacing=\"0\" cellpadding=\"0\">" + kCrLf +
                       "<tr><th align=\"left\">Podcast</th><th align=\"left\">Title</th>"
                       "<th align=\"left\">Date</th><th align=\"left\">URL</th></tr>" +
                       kCrLf;
    for (const auto& row : rows) {
        // Escaped once, then used as both the href and the visible text.
        const std::string url = XMLEscape(row.URL);
        // Only web addresses become links: a "javascript:" address would run in
        // this server's origin when clicked.
        const std::string link = IsLinkableAddress(row.URL) ? "<a href=\"" + url + "\">" + url + "</a>" : url;
        page += "<tr>" + Cell(XMLEscape(row.Podcast)) + Cell(XMLEscape(row.Title)) +
                Cell(XMLEscape(row.DateText)) + Cell(link) + "</tr>" + kCrLf;
    }
    return page;
}

std::string MediaItemAddress(const WebMediaItem& item, const std::string& downloadRoot,
                             const std::string& playerRoot) {
    namespace fs = std::filesystem;
    // Location 1 puts the item on the player; every other value takes the download root.
    const bool onPlayer = item.Location == 1;
    const std::string& root = onPlayer ? playerRoot : downloadRoot;
    std::string relative;
    // For a path below the root, the address uses the path relative to the root. Both are
    // lexically normalized, the root first goes through ExcludeTrailingBackslash, and the result
    // uses forward slashes: root "/d" and path "/d/pod/ep.mp3" give "pod/ep.mp3". For any other
    // path only the file name is used, so no directory outside the root shows up in the address.
    if (IsPathBelow(root, item.Path))
        relative = fs::path(item.Path)
                       .lexically_normal()
                       .lexically_relative(fs::path(ExcludeTrailingBackslash(root)).lexically_normal())
                       .generic_string();
    else
        relative = ExtractFileName(item.Path);
    // Each segment on its own, so that "#" or "?" in a name cannot cut the address.
    std::string address = onPlayer ? "/player/" : "/local/";
    // Splits at each '/': "pod/ep 1.mp3" encodes "pod", adds '/', then encodes "ep 1.mp3". On the
    // last segment find gives npos, and substr cuts the too-long length down to the rest of the
    // text.
    std::size_t start = 0;
    while (true) {
        const std::size_t slash = relative.find('/', start);
        address += FormEncode(std::string_view(relative).substr(start, slash - start));
        if (slash == std::string::npos)
            break;
        address += '/';
        start = slash + 1;
    }
    return address;
}

std::string JavaScriptString(std::string_view text) {
    // Works byte by byte on UTF-8 text. Only the byte sequences E2 80 A8 and E2 80 A9 are read as
    // characters; every other byte above 0x7F is copied unchanged.
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        // U+2028 and U+2029 end a line in older script engines.
        if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
            (static_cast<unsigned char>(text[i + 2]) == 0xA8 ||
             static_cast<unsigned char>(text[i + 2]) == 0xA9)) {
            out += static_cast<unsigned char>(text[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
            i += 2;
        } else if (c < 0x20 || c == '"' || c == '\'' || c == '\\' || c == '<' || c == '>' || c == '&' ||
                   c == 0x7F) {
            // "<" and ">" as escapes, so "</script>" cannot end the element.
            out += "\\u00";
            out += kHex[c >> 4];
            out += kHex[c & 0x0F];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

std::string BuildMediaPage(const MediaPageInput& input) {
    // Built once and used twice: as absolute addresses in the script and as relative links in the
    // table.
    std::vector<std::string> addresses;
    addresses.reserve(input.items.size());
    for (const auto& item : input.items)
        addresses.push_back(MediaItemAddress(item, input.downloadRoot, input.playerRoot));

    const std::string origin = "http://localhost:" + std::to_string(input.port);
    std::string page = std::string("<html><head><title>Lumenvale Web</title>") + kCrLf +
                       "<script type=\"text/javascript\">" + kCrLf + "function startSinging(library) {" +
                       kCrLf + "  var list = library.createSimpleMediaList(\"Lumenvale\");" + kCrLf;
    for (const auto& address : addresses)
        page += "  list.add(library.createMediaItem(" + JavaScriptString(origin + address) + "));" + kCrLf;
    // startSinging is called only when a songbird object exists; anywhere else the page is just
    // the table.
    page += std::string("  songbird.playMediaList(list, 0);") + kCrLf + "}" + kCrLf +
            "if (typeof songbird != \"undefined\") {" + kCrLf + "  startSinging(songbird.siteLibrary);" +
            kCrLf + "}" + kCrLf + "</script>" + kCrLf + "</head><body>" + kCrLf +
            "<table border=\"0\" cellspacing=\"0\" cellpadding=\"1\">" + kCrLf + "<tr><th align=\"left\">" +
            XMLEscape(input.podcastHeading) + "</th><th align=\"left\">" + XMLEscape(input.filenameHeading) +
            "</th></tr>" + kCrLf;
    for (std::size_t i = 0; i < input.items.size(); ++i) {
        const auto& item = input.items[i];
        // items and addresses share indexes because addresses was filled in the same order; the
        // link text is only the file name, whichever root the item lies below.
        page += "<tr>" + Cell(XMLEscape(item.Podcast)) + "<td><a href=\"" + XMLEscape(addresses[i]) + "\">" +
                XMLEscape(ExtractFileName(item.Path)) + "</a></td></tr>" + kCrLf;
    }
    return page + "</table></body></html>" + kCrLf;
}

} // namespace lumen
