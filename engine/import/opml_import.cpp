// OPML files read into feed lists, from a file, from bytes or from an address.
#include "engine/import/opml_import.h"

#include "core/nw_utils.h"
#include "engine/common_helpers.h"

namespace lumen {

void AddOutlines(XmlNode node, TNewFeedList& list) {
    const std::string url = node.AttributeText("xmlUrl");
    const std::string text = node.AttributeText("text");
    // Case matters: "RSS" is not a feed outline.
    if (node.AttributeText("type") == "rss" && !text.empty() && !url.empty()) {
        // Where both are given, the title names the feed and the text may
        // describe it (gPodder writes its description there).
        const std::string title = node.AttributeText("title");
        list.emplace_back(title.empty() ? text : title, url);
    }
    // Groups are not feeds themselves, but their children may be.
    for (const XmlNode& child : node.ChildElements())
        AddOutlines(child, list);
}

TNewFeedList LoadOPMLData(std::string_view bytes) {
    TNewFeedList list;
    try {
        const XmlDocument doc = XmlDocument::Parse(bytes);
        const XmlNode root = doc.Root();
        if (!root || root.Name() != "opml")
            return {};
        // Names as written, like the root's: the first "body" only.
        for (const XmlNode& child : root.ChildElements()) {
            if (child.Name() != "body")
                continue;
            for (const XmlNode& outline : child.ChildElements())
                AddOutlines(outline, list);
            break;
        }
    } catch (const std::exception&) {
        return {};
    }
    return list;
}

TNewFeedList LoadOPMLFile(const std::string& fileName) {
    std::string bytes;
    try {
        bytes = ReadFileToString(fileName);
    } catch (const std::exception&) {
        return {};
    }
    return LoadOPMLData(bytes);
}

HttpDocument DownloadOPMLFile(const std::string& url, const std::atomic<bool>* stop) {
    return FetchHttpDocument(url, GetProductTitle(), kHttpDocumentSizeCap, stop);
}

} // namespace lumen
