#pragma once
// The podcast preview's content, from a cached copy of a feed: the channel
// page (a small local HTML page with the channel's picture, title, summary and
// link, built once per copy and kept beside it) and the episode rows.
//
// The page escapes the title as text and the picture and link addresses as
// attribute values, and keeps those addresses only when they are http or
// https: raw feed text must not break out of an attribute or run a script in a
// local page. The summary stays markup, as feeds write it.
#include <string>
#include <string_view>
#include <vector>

#include "core/web_link.h"
#include "core/xml_doc.h"
#include "engine/episode_row.h"

namespace lumen {

struct ChannelPage {
    std::string Title;
    // http or https addresses only; empty otherwise.
    std::string Link;
    std::string Picture;
    // Markup, inserted as the feed gives it.
    std::string Summary;
};

// The channel's parts: the picture from "itunes:image" (its href), else from
// "image/url"; the title and link of the first channel; the summary from
// "itunes:summary" (all of its text, CDATA included), else the description.
// Missing parts are empty.
ChannelPage ReadChannelPage(const XmlDocument& feed);

// The page's text with CR LF line breaks throughout, ending with one. Every
// "%title%" of the head is replaced by the escaped title in one pass, so a
// title holding "%title%" is not expanded again.
std::string BuildChannelPageText(const ChannelPage& page);

// cacheFolder + MD5Hex(feedFile) + ".htm": named after the copy's full path.
std::string ChannelPageFileName(const std::string& feedFile, const std::string& cacheFolder);

// One row per "item" of the document, in document order; items without an
// enclosure too (with an empty address).
std::vector<EpisodeRow> FillEpisodes(const XmlDocument& feed);

// What the preview shows for a cached copy.
struct PreviewFeed {
    std::string PageFile;
    std::string Title;
    std::vector<EpisodeRow> Episodes;
};

// Reads the copy, writes its channel page (atomically) unless the page exists
// already, and gives the page file and the rows. Raises ERSSException with the
// parser's reason when the copy is not well formed (or larger than a feed may
// be), and TNWException when it cannot be read or the page cannot be written.
PreviewFeed ShowFeed(const std::string& feedFile, const std::string& cacheFolder);

// A short page that holds a podcast's information address (a link when it is
// http or https, else plain text).
std::string BuildInfoPageText(const std::string& infoURL);

} // namespace lumen
