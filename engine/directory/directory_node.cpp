// The podcast directory's tree nodes: a directory's OPML outline read into
// folders, podcasts and leaves, and the address a selection subscribes to.
#include "engine/directory/directory_node.h"

#include <libxml/tree.h>

#include "core/xml_doc.h"

namespace lumen {

namespace {

enum class Role { None, Feed, Title, Info };

Role RoleOf(const xmlAttr* attr) {
    // A prefixed attribute ("x:url") has another name, so it plays no role.
    if (attr->ns)
        return Role::None;
    const std::string_view name = reinterpret_cast<const char*>(attr->name);
    // Names compare exactly, so "xmlURL" or "URL" play no role; "url" and "Url" are the only two
    // spellings accepted besides "xmlUrl".
    if (name == "xmlUrl" || name == "url" || name == "Url")
        return Role::Feed;
    if (name == "text" || name == "title")
        return Role::Title;
    if (name == "infoUrl")
        return Role::Info;
    return Role::None;
}

DirectoryNode ReadOutline(XmlNode outline) {
    DirectoryNode node;
    bool hasFeed = false;
    // Each assignment replaces the previous one, so url="a" followed by xmlUrl="b" leaves the feed
    // address "b".
    for (const xmlAttr* attr = outline.Raw()->properties; attr; attr = attr->next) {
        const Role role = RoleOf(attr);
        if (role == Role::None)
            continue;
        std::string value = NodeText(XmlNode(reinterpret_cast<xmlNode*>(const_cast<xmlAttr*>(attr))));
        switch (role) {
        case Role::Feed:
            node.FeedURL = std::move(value);
            // The flag, not a test of FeedURL, decides the kind, so xmlUrl="" still makes a
            // podcast.
            hasFeed = true;
            break;
        case Role::Title:
            node.Title = std::move(value);
            break;
        case Role::Info:
            node.InfoURL = std::move(value);
            break;
        case Role::None:
            break;
        }
    }
    if (hasFeed) {
        node.Kind = DirectoryNodeKind::Podcast;
        // A podcast's child outlines are never read.
        return node;
    }
    // Only a podcast's address counts for an information page.
    node.InfoURL.clear();
    for (XmlNode child : outline.ChildElements())
        node.Children.push_back(ReadOutline(child));
    // An outline without a feed address becomes a Folder only when at least one element child was
    // read.
    node.Kind = node.Children.empty() ? DirectoryNodeKind::Leaf : DirectoryNodeKind::Folder;
    return node;
}

} // namespace

std::string DirectorySubscribeURL(const DirectoryNode* node, bool singleSelection) {
    // A root is refused although its FeedURL is set, since that address is its OPML document; a
    // folder or leaf passes and returns its empty FeedURL.
    if (!node || !singleSelection || node->IsRoot())
        return {};
    return node->FeedURL;
}

void LinkDirectoryNodes(DirectoryNode& node) {
    // Children keep pointers into this vector, so it must not grow afterwards; the recursion goes
    // as deep as the outline does.
    for (std::size_t i = 0; i < node.Children.size(); ++i) {
        DirectoryNode& child = node.Children[i];
        child.Parent = &node;
        child.Row = i;
        LinkDirectoryNodes(child);
    }
}

std::vector<DirectoryNode> ParseDirectoryOPML(std::string_view bytes) {
    const XmlDocument doc = XmlDocument::Parse(bytes);
    std::vector<DirectoryNode> nodes;
    // A document without a body element gives an empty vector.
    if (XmlNode body = doc.SelectNode("//body"))
        for (XmlNode outline : body.ChildElements())
            nodes.push_back(ReadOutline(outline));
    return nodes;
}

} // namespace lumen
