// The podcast preview's content from a cached feed copy: the channel page built
// and kept beside the copy, and the episode rows.
#include "engine/directory/channel_page.h"

#include <optional>

#include <sys/stat.h>

#include "core/http_transfer.h"
#include "core/nw_utils.h"
#include "engine/rss.h"
#include "platform/ascii_text.h"

namespace lumen {

namespace {

// A trimmed web address, or nothing.
std::string WebAddressOrEmpty(const std::string& text) {
    // A padded address comes back without its padding. Anything IsWebAddress rejects gives an
    // empty string.
    const std::string_view url = TrimAscii(text);
    return IsWebAddress(url) ? std::string(url) : std::string();
}

// Each search resumes after the previous match in the original text, so text that has been
// inserted is never searched again. For example, "a%title%b" with "X" gives "aXb".
std::string ReplaceEvery(std::string_view text, std::string_view what, const std::string& with) {
    std::string out;
    std::size_t from = 0;
    for (std::size_t at; (at = text.find(what, from)) != std::string_view::npos; from = at + what.size())
        out.append(text.substr(from, at - from)).append(with);
    // Appends the rest after the last match, or the whole text when nothing matched.
    out.append(text.substr(from));
    return out;
}

// The page's head, with a "%title%" placeholder in the title element. It uses LF breaks, which
// WithCrLfLines turns into CR LF at the end.
constexpr std::string_view kPageHead =
    "<html>\n"
    "<head>\n"
    "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">\n"
    "<title>%title%</title>\n"
    "<style>\n"
    "BODY { font-family: verdana; font-size: 10pt; }\n"
    "H1 { font-family: verdana; font-size: 12pt; font-weight: bold;}\n"
    "DIV { margin-top: 5px; margin-bottom: 5px; }\n"
    "</style>\n"
    "</head>\n"
    "<body>\n";

// The copy's bytes; a copy larger than a feed may be is not read at all.
std::string ReadFeedCopy(const std::string& fileName) {
    struct stat st {};
    // The size is checked before anything is read. If stat itself fails, the read below raises its
    // own error.
    if (::stat(fileName.c_str(), &st) == 0 && st.st_size > kHttpDocumentSizeCap)
        throw ERSSException("The feed copy is larger than a feed may be");
    return ReadFileToString(fileName);
}

} // namespace

ChannelPage ReadChannelPage(const XmlDocument& feed) {
    ChannelPage page;
    std::string picture;
    // If an itunes:image node exists, its href is used even when that href is empty, and image/url
    // is not consulted.
    if (XmlNode image = feed.SelectNode("//channel/itunes:image"))
        picture = image.AttributeText("href");
    else if (XmlNode plain = feed.SelectNode("//channel/image"))
        picture = ChildText(plain, "url");
    page.Picture = WebAddressOrEmpty(picture);
    const XmlNode channel = feed.SelectNode("//channel");
    page.Title = ChildText(channel, "title");
    page.Link = WebAddressOrEmpty(ChildText(channel, "link"));
    // The summary is not filtered in any way. Only the picture and the link pass through
    // WebAddressOrEmpty.
    if (XmlNode summary = feed.SelectNode("//channel/itunes:summary"))
        page.Summary = NodeText(summary);
    else
        page.Summary = ChildText(channel, "description");
    return page;
}

std::string BuildChannelPageText(const ChannelPage& page) {
    // The title is escaped once and appears twice: in the head's title and in the h1. Likewise the
    // link serves as both the href and the visible text.
    const std::string title = XMLEscape(page.Title);
    const std::string link = XMLEscape(page.Link);
    std::string text = ReplaceEvery(kPageHead, "%title%", title);
    text += "<h1>" + title + "</h1>";
    text += "<img src=\"" + XMLEscape(page.Picture) + "\"><div>";
    text += page.Summary;
    text += "</div><a target=\"_blank\" href=\"" + link + "\">";
    text += link + "</a>\r\n</body></html>";
    return WithCrLfLines(text);
}

std::string ChannelPageFileName(const std::string& feedFile, const std::string& cacheFolder) {
    // The parts are joined as they are, so cacheFolder must end with its separator.
    return cacheFolder + MD5Hex(feedFile) + ".htm";
}

std::vector<EpisodeRow> FillEpisodes(const XmlDocument& feed) {
    std::vector<EpisodeRow> rows;
    for (XmlNode node : feed.SelectNodes("//item"))
        rows.push_back(EpisodeRowFromItem(std::make_shared<const TRSSItem>(node)));
    return rows;
}

PreviewFeed ShowFeed(const std::string& feedFile, const std::string& cacheFolder) {
    PreviewFeed result;
    result.PageFile = ChannelPageFileName(feedFile, cacheFolder);
    const std::string bytes = ReadFeedCopy(feedFile);
    // The document is declared before the try block so that it stays usable after the block.
    std::optional<XmlDocument> doc;
    try {
        doc.emplace(XmlDocument::Parse(bytes));
    } catch (const EXmlError& e) {
        // Parser errors are rethrown as ERSSException, keeping the parser's message.
        throw ERSSException(e.what());
    }
    // A page, once written, is reused for as long as it exists.
    if (!FileExists(result.PageFile)) {
        const ChannelPage page = ReadChannelPage(*doc);
        result.Title = page.Title;
        WriteFileAtomic(result.PageFile, BuildChannelPageText(page));
    } else {
        // This reads the same node ReadChannelPage reads, so the title matches whether or not the
        // page was just written.
        result.Title = ChildText(doc->SelectNode("//channel"), "title");
    }
    // The episodes are parsed again on every call, even when the page is reused.
    result.Episodes = FillEpisodes(*doc);
    return result;
}

std::string BuildInfoPageText(const std::string& infoURL) {
    const std::string url = XMLEscape(infoURL);
    // The href uses the trimmed address, while the visible text shows the untrimmed input,
    // escaped.
    std::string body = IsWebAddress(TrimAscii(infoURL))
                           ? "<a href=\"" + XMLEscape(std::string(TrimAscii(infoURL))) + "\">" + url + "</a>"
                           : url;
    return "<html>\r\n<head>\r\n<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">\r\n"
           "</head>\r\n<body>\r\n<p>" +
           body + "</p>\r\n</body></html>\r\n";
}

} // namespace lumen
