#pragma once
// OPML files as feed lists: outlines of type "rss" with a text and an
// xmlUrl, at any depth, listed flat in document order.
#include <atomic>
#include <string>
#include <string_view>

#include "core/http_transfer.h"
#include "core/xml_doc.h"
#include "engine/import/new_feed.h"

namespace lumen {

// The feeds of an OPML document. Empty when the bytes are not well formed,
// the root element is not "opml" (exactly) or no outline qualifies. Only the
// first "body" element of the root is read. No DTD or external entity is loaded.
TNewFeedList LoadOPMLData(std::string_view bytes);
// The same for a local file; empty when it cannot be read.
TNewFeedList LoadOPMLFile(const std::string& fileName);
// Appends node's feed when it is one, then the feeds below it, in order.
void AddOutlines(XmlNode node, TNewFeedList& list);

// Reads an online OPML file into memory (no temporary file), with the product
// title as user agent and the document size cap. The wizard's stop flag
// cancels it. ok false: message "Unable to download OPML file".
HttpDocument DownloadOPMLFile(const std::string& url, const std::atomic<bool>* stop = nullptr);

} // namespace lumen
