/*
 * Tests ParseDirectoryOPML, which turns the outline elements of the first OPML body into
 * DirectoryNode trees. The tests also cover the helpers that set parent links and rows and pick
 * the address to subscribe to. A node's kind follows from its attributes and children: a feed
 * address attribute makes a podcast, nested outlines without one make a folder, and anything else
 * is a leaf. Opml wraps outlines in a full document, and Only expects exactly one top-level node.
 */
#include "engine/directory/directory_node.h"

#include <gtest/gtest.h>

#include "core/xml_doc.h"

namespace lumen {
namespace {

std::string Opml(const std::string& body) {
    return "<?xml version=\"1.0\"?>\n<opml version=\"1.1\"><head><title>t</title></head>\n<body>\n" + body +
           "\n</body></opml>";
}

DirectoryNode Only(const std::string& outline) {
    auto nodes = ParseDirectoryOPML(Opml(outline));
    EXPECT_EQ(nodes.size(), 1u) << outline;
    // Returns a default node when nothing was parsed, so a failed count check does not index an
    // empty vector.
    return nodes.empty() ? DirectoryNode{} : nodes[0];
}

TEST(DirectoryNodeTest, AttributeRoles) {
    // Where two attributes give the same part, the later one in the element wins. With text="A"
    // title="B" the title is B, but with the order reversed it is A, and xmlUrl followed by url
    // keeps the url value.
    struct Case {
        std::string outline;
        DirectoryNodeKind kind;
        std::string title, feed, info;
    } const cases[] = {
        {R"(<outline text="A" title="B" xmlUrl="http://f"/>)", DirectoryNodeKind::Podcast, "B", "http://f",
         ""},
        {R"(<outline title="B" text="A" xmlUrl="http://f"/>)", DirectoryNodeKind::Podcast, "A", "http://f",
         ""},
        {R"(<outline text="P" url="http://u"/>)", DirectoryNodeKind::Podcast, "P", "http://u", ""},
        {R"(<outline text="P" Url="http://U"/>)", DirectoryNodeKind::Podcast, "P", "http://U", ""},
        {R"(<outline text="P" xmlUrl="http://1" url="http://2"/>)", DirectoryNodeKind::Podcast, "P",
         "http://2", ""},
        {R"(<outline text="P" xmlUrl="http://f" infoUrl="http://i"/>)", DirectoryNodeKind::Podcast, "P",
         "http://f", "http://i"},
        // Names are compared exactly: these carry no feed address.
        {R"(<outline text="P" URL="http://f"/>)", DirectoryNodeKind::Leaf, "P", "", ""},
        {R"(<outline text="P" XMLURL="http://f" Text="x"/>)", DirectoryNodeKind::Leaf, "P", "", ""},
        {R"(<outline xmlns:x="urn:x" text="P" x:url="http://f"/>)", DirectoryNodeKind::Leaf, "P", "", ""},
        // An empty address is still a podcast's (one that cannot be subscribed to).
        {R"(<outline text="P" xmlUrl=""/>)", DirectoryNodeKind::Podcast, "P", "", ""},
        // The information address belongs to podcasts only.
        {R"(<outline text="L" infoUrl="http://i"/>)", DirectoryNodeKind::Leaf, "L", "", ""},
    };
    for (const auto& c : cases) {
        const DirectoryNode n = Only(c.outline);
        EXPECT_EQ(n.Kind, c.kind) << c.outline;
        EXPECT_EQ(n.Title, c.title) << c.outline;
        EXPECT_EQ(n.FeedURL, c.feed) << c.outline;
        EXPECT_EQ(n.InfoURL, c.info) << c.outline;
    }
}

TEST(DirectoryNodeTest, PodcastFolderAndLeaf) {
    // Comments produce no nodes. The podcast's nested outline is dropped so it has no children,
    // and "Sub", which has a child, becomes a folder.
    auto nodes = ParseDirectoryOPML(Opml(R"(
  <!-- a comment makes no row -->
  <outline text="Folder">
    <outline text="Inner" xmlUrl="http://inner"/>
    <!-- nor here -->
    <outline text="Sub"><outline text="Deep" xmlUrl="http://deep"/></outline>
  </outline>
  <outline text="Podcast" xmlUrl="http://p"><outline text="ignored"/></outline>
  <outline text="Leaf"/>
)"));
    ASSERT_EQ(nodes.size(), 3u);
    EXPECT_EQ(nodes[0].Kind, DirectoryNodeKind::Folder);
    EXPECT_TRUE(nodes[0].HasChildren());
    ASSERT_EQ(nodes[0].Children.size(), 2u);
    EXPECT_EQ(nodes[0].Children[0].Title, "Inner");
    EXPECT_EQ(nodes[0].Children[1].Kind, DirectoryNodeKind::Folder);
    EXPECT_EQ(nodes[0].Children[1].Children.at(0).FeedURL, "http://deep");
    EXPECT_EQ(nodes[1].Kind, DirectoryNodeKind::Podcast);
    EXPECT_FALSE(nodes[1].HasChildren());
    EXPECT_TRUE(nodes[1].Children.empty());
    EXPECT_EQ(nodes[2].Kind, DirectoryNodeKind::Leaf);
    EXPECT_FALSE(nodes[2].HasChildren());
}

TEST(DirectoryNodeTest, DocumentShapes) {
    // With no body, or a body of only whitespace, the result is empty. Only the first body is
    // read, and an unclosed document throws EXmlError.
    EXPECT_TRUE(ParseDirectoryOPML("<opml><head/></opml>").empty()); // no body
    EXPECT_TRUE(ParseDirectoryOPML(Opml("   ")).empty());
    // The first body only.
    const auto nodes = ParseDirectoryOPML(
        "<opml><body><outline text=\"1\"/></body><body><outline text=\"2\"/></body></opml>");
    ASSERT_EQ(nodes.size(), 1u);
    EXPECT_EQ(nodes[0].Title, "1");
    EXPECT_THROW(ParseDirectoryOPML("<opml><body>"), EXmlError);
}

TEST(DirectoryNodeTest, LongAddressesAreKeptWhole) {
    const std::string url = "http://example.invalid/" + std::string(300, 'f');
    const std::string info = "http://example.invalid/" + std::string(300, 'i');
    const DirectoryNode n = Only("<outline text=\"P\" xmlUrl=\"" + url + "\" infoUrl=\"" + info + "\"/>");
    EXPECT_EQ(n.FeedURL, url);
    EXPECT_EQ(n.InfoURL, info);
}

TEST(DirectoryNodeTest, LinksAndSubscribeAddress) {
    // LinkDirectoryNodes sets Parent pointers and each node's Row within its parent, so Q, the
    // second child, has Row 1. A subscribe address comes only from a single selected podcast with
    // a non-empty feed address.
    DirectoryNode root;
    root.Kind = DirectoryNodeKind::Directory;
    root.FeedURL = "http://dir.opml";
    root.Children = ParseDirectoryOPML(Opml(
        R"(<outline text="F"><outline text="P" xmlUrl="http://p"/></outline><outline text="Q" xmlUrl=""/>)"));
    LinkDirectoryNodes(root);
    const DirectoryNode& folder = root.Children[0];
    const DirectoryNode& podcast = folder.Children[0];
    EXPECT_EQ(folder.Parent, &root);
    EXPECT_EQ(podcast.Parent, &folder);
    EXPECT_EQ(root.Children[1].Row, 1u);
    EXPECT_EQ(DirectorySubscribeURL(&podcast, true), "http://p");
    EXPECT_EQ(DirectorySubscribeURL(&podcast, false), "");
    EXPECT_EQ(DirectorySubscribeURL(&root, true), ""); // a root's address is no feed
    EXPECT_EQ(DirectorySubscribeURL(&folder, true), "");
    EXPECT_EQ(DirectorySubscribeURL(&root.Children[1], true), "");
    EXPECT_EQ(DirectorySubscribeURL(nullptr, true), "");
}

} // namespace
} // namespace lumen
