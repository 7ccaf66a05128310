#pragma once
// The podcast directory's tree: the directories of "directories.lst" as roots,
// below them the outline of each directory's OPML document as folders,
// podcasts and leaves. Built from our own copies of the outline's texts, so no
// parsed document is kept alive behind the tree.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace lumen {

enum class DirectoryNodeKind {
    Directory, // a root: a line of "directories.lst"; FeedURL is its OPML address
    Folder,    // an outline without a feed address that has element children
    Podcast,   // an outline with a feed address (possibly empty)
    Leaf,      // an outline without a feed address and without children
};

struct DirectoryNode {
    DirectoryNodeKind Kind = DirectoryNodeKind::Leaf;
    std::string Title;
    // A directory's OPML address or a podcast's feed address, kept whole.
    std::string FeedURL;
    // A podcast's information page; may be empty.
    std::string InfoURL;
    std::vector<DirectoryNode> Children;
    // Where the node stands: set by LinkDirectoryNodes once the vector that
    // holds it no longer changes. Null and 0 for a root.
    const DirectoryNode* Parent = nullptr;
    std::size_t Row = 0;

    bool IsRoot() const { return Kind == DirectoryNodeKind::Directory; }
    // Shown as expandable: a directory (before and after loading) or a folder.
    bool HasChildren() const {
        return Kind == DirectoryNodeKind::Directory || Kind == DirectoryNodeKind::Folder;
    }
};

// The address to subscribe to for the selection: the node's feed address when
// exactly one node is selected and it is a podcast below a root; else empty
// (a root's address is its OPML document, never a feed).
std::string DirectorySubscribeURL(const DirectoryNode* node, bool singleSelection);

// Sets Parent and Row of node's children, and below them.
void LinkDirectoryNodes(DirectoryNode& node);

// Reads an OPML document into the outline below its first "body" element: one
// node per element child (whitespace and comments make no rows), recursively.
// An outline's attributes are read in document order with their names compared
// exactly: "xmlUrl", "url" or "Url" give the feed address, "text" or "title"
// the title, "infoUrl" the information address; a later attribute of a role
// replaces an earlier one. A document without a body gives no nodes. Raises
// EXmlError when the text is not well formed.
std::vector<DirectoryNode> ParseDirectoryOPML(std::string_view bytes);

} // namespace lumen
