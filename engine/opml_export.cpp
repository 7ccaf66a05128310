#include "engine/opml_export.h"

#include "core/nw_utils.h"
#include "core/utf_text.h"
#include "engine/rss_watcher.h"
#include "engine/watcher_list.h"

namespace lumen {

std::vector<OPMLOutline> OPMLOutlinesFromWatchers(const std::vector<std::shared_ptr<TRSSWatcher>>& watchers) {
    std::vector<OPMLOutline> out;
    out.reserve(watchers.size());
    for (const auto& w : watchers)
        out.push_back({w->GetTitle(), w->GetURL()});
    return out;
}

std::string EscapeXmlLatin1(const std::string& utf8) {
    std::string out;
    for (char32_t cp : DecodeUtf8(XMLEscape(utf8))) {
        if (!IsXmlChar(cp))
            continue;
        if (cp <= 0xFF)
            out += static_cast<char>(cp);
        else
            out += "&#" + std::to_string(static_cast<std::uint32_t>(cp)) + ";";
    }
    return out;
}

std::string BuildOPMLText(const std::vector<OPMLOutline>& outlines) {
    static const char* const kHead[] = {
        "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><opml>",
        "<head>",
        "<title>My Podcasts</title>",
        "<dateCreated>Tue, 21 Jun 2005 16:25:00 -0500</dateCreated>",
        "<dateModified>Wed, 22 Jun 2005 16:01:00 -0500</dateModified>",
        "<ownerName>Lumenvale user</ownerName>",
        "<ownerEmail>user@example.com</ownerEmail>",
        "</head>",
        "<body>",
        "<outline text=\"Podcasts\">",
    };
    static const char* const kTail[] = {"</outline>", "</body>", "</opml>"};
    const std::string eol = "\r\n";
    std::string text;
    for (const char* line : kHead)
        text += line + eol;
    for (const OPMLOutline& o : outlines)
        text += "\t<outline type=\"rss\" text=\"" + EscapeXmlLatin1(o.title) + "\" xmlUrl=\"" +
                EscapeXmlLatin1(o.url) + "\" />" + eol;
    for (const char* line : kTail)
        text += line + eol;
    return text;
}

void ExportOPMLFile(const std::string& fileName, const std::vector<OPMLOutline>& outlines) {
    WriteFileAtomic(fileName, BuildOPMLText(outlines));
}

void ExportOPMLFile(const std::string& fileName) {
    ExportOPMLFile(fileName, OPMLOutlinesFromWatchers(WatcherList().Items()));
}

} // namespace lumen
