// The document tree: parsing (encodings, errors, entities, HTML), selections,
// prefixes and the text rules.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include <libxml/globals.h>
#include <libxml/tree.h>

#include "core/xml_doc.h"
#include "tests/support/captured_stderr.h"
#include "tests/support/temp_dir.h"
#include "tests/support/utf16_text.h"

using namespace lumen;
using lumen::test::TempDirTest;
using lumen::test::Utf16le;

namespace {
// Collects each node's Name(), which is the name as written including any prefix. The names keep
// the input order, so a whole child list can be checked with one EXPECT_EQ.
std::vector<std::string> Names(const std::vector<XmlNode>& nodes) {
    std::vector<std::string> out;
    for (const auto& n : nodes)
        out.push_back(n.Name());
    return out;
}
} // namespace

// NodeText keeps only the character data and CDATA content, joined in document order. For b, the
// pieces "x", "y", "z" and "w" come from three nesting levels and give "xyzw". The comment and the
// processing instruction add nothing.
TEST(XmlDoc, NodeTextJoinsLeafTextsInDocumentOrder) {
    const auto doc = XmlDocument::Parse(R"(<r>
<a>one <![CDATA[<two> & ]]>three</a>
<b>x<!-- comment --><?pi data?><i>y<j>z</j></i>w</b>
<c/>
<d><!-- only a comment --></d>
<e>&amp;&lt;&#233;</e>
</r>)");
    const XmlNode r = doc.Root();
    struct Case {
        const char* name;
        const char* text;
    } cases[] = {{"a", "one <two> & three"}, {"b", "xyzw"}, {"c", ""}, {"d", ""}, {"e", "&<\xC3\xA9"}};
    for (const auto& c : cases)
        EXPECT_EQ(ChildText(r, c.name), c.text) << c.name;
    // The text of a text node is its content; of the document, all its text.
    EXPECT_EQ(NodeText(XmlNode(r.FirstChildElement("a").Raw()->children)), "one ");
    EXPECT_EQ(NodeText(doc.DocumentNode()), NodeText(r));
    // A default-constructed XmlNode is not live, and NodeText gives the empty string for it rather
    // than failing.
    EXPECT_EQ(NodeText(XmlNode()), "");
}

TEST(XmlDoc, ChildTextRules) {
    const auto doc =
        XmlDocument::Parse("<r><item><title>T1</title><title>T2</title><x><title>deep</title></x>"
                           "</item><item/></r>");
    // SelectNode returns the first match of //item, which is the item with children. The second
    // item is the empty one.
    const XmlNode item = doc.SelectNode("//item");
    EXPECT_EQ(ChildText(item, "title"), "T1"); // the first child only
    EXPECT_EQ(ChildText(item, "missing"), "");
    EXPECT_EQ(ChildText(XmlNode(), "title"), "");  // not a live node
    // ChildText evaluates a relative XPath expression from the node, so steps and positional
    // predicates work as well as bare child names.
    EXPECT_EQ(ChildText(item, "x/title"), "deep"); // a relative path
    EXPECT_EQ(ChildText(item, "title[2]"), "T2");
    EXPECT_EQ(ChildText(item, "(("), ""); // an error gives the empty text
    // at(1) is the self-closing item, which has no title child.
    EXPECT_EQ(ChildText(doc.SelectNodes("//item").at(1), "title"), "");
}

TEST(XmlDoc, SelectionsAndAttributes) {
    const auto doc = XmlDocument::Parse(R"(<rss><channel><title>C</title>
<image><url>u</url></image>
<item n="1"/><item n="2" empty=""/><other><item n="3"/></other></channel></rss>)");
    EXPECT_EQ(ChildText(doc.SelectNode("//channel"), "title"), "C");
    EXPECT_EQ(ChildText(doc.SelectNode("//channel/image"), "url"), "u");
    // //item also finds the item nested under other, in document order, so items[2] carries n="3".
    const auto items = doc.SelectNodes("//item");
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].AttributeText("n"), "1");
    EXPECT_EQ(items[2].AttributeText("n"), "3");
    // Attribute returns an optional, so an attribute that is present but empty (engaged, holding
    // "") differs from an absent one (nullopt).
    EXPECT_EQ(items[1].Attribute("empty"), std::optional<std::string>(""));
    EXPECT_FALSE(items[0].Attribute("empty").has_value());
    EXPECT_FALSE(items[0].HasAttribute("missing"));
    // A SelectNode with no match yields a node that tests false.
    EXPECT_FALSE(doc.SelectNode("//nothing"));
    EXPECT_TRUE(doc.SelectNodes("//nothing").empty());
    // Relative to a node.
    EXPECT_EQ(SelectNodes(doc.SelectNode("//other"), "item").size(), 1u);
    EXPECT_TRUE(SelectNodes(XmlNode(), "//item").empty());
    // Unlike ChildText, which turns a malformed expression into "", SelectNodes throws EXmlError.
    EXPECT_THROW(doc.SelectNodes("//item[@"), EXmlError);
    // Child walks by name.
    const XmlNode channel = doc.SelectNode("//channel");
    // ChildElements looks at direct element children only. Channel has title, image, item, item
    // and other, which makes 5 in all and 2 named item, since the third item sits under other.
    EXPECT_EQ(channel.ChildElements("item").size(), 2u);
    EXPECT_EQ(channel.ChildElements().size(), 5u);
    // NextSiblingElement skips forward to the next sibling element with that name, landing on the
    // n="2" item.
    EXPECT_EQ(channel.FirstChildElement("item").NextSiblingElement("item").AttributeText("n"), "2");
    EXPECT_EQ(channel.FirstChildElement("item").Parent(), channel);
}

TEST(XmlDoc, PrefixesResolveThroughTheDocumentsDeclarations) {
    // The document calls the iTunes namespace "it" on the root and declares
    // "m" only deep inside; the default namespace is left alone.
    const auto doc = XmlDocument::Parse(R"(<rss xmlns:it="http://www.itunes.com/dtds/podcast-1.0.dtd">
<channel>
  <it:image href="big.jpg"/>
  <it:title>ext</it:title>
  <title>plain</title>
  <item xmlns:m="http://search.yahoo.com/mrss/"><m:title>media</m:title><title>item</title>
    <link it:order="7">l</link></item>
  <x:title xmlns:x="urn:other">other</x:title>
</channel></rss>)");
    const XmlNode channel = doc.SelectNode("//channel");
    // The unprefixed "title" matches only the element in no namespace, "plain", and not it:title
    // or x:title.
    EXPECT_EQ(ChildText(channel, "title"), "plain");
    EXPECT_EQ(ChildText(channel, "it:title"), "ext");
    EXPECT_EQ(doc.SelectNode("//channel/it:image").AttributeText("href"), "big.jpg");
    // Name keeps the prefix as written, LocalName drops it, and NamespaceUri gives the URI bound
    // by the declaration.
    EXPECT_EQ(channel.FirstChildElement("it:image").Name(), "it:image");
    EXPECT_EQ(channel.FirstChildElement("it:image").LocalName(), "image");
    EXPECT_EQ(channel.FirstChildElement("it:image").NamespaceUri(),
              "http://www.itunes.com/dtds/podcast-1.0.dtd");
    // Declared further down, still known to selections from the top.
    EXPECT_EQ(NodeText(doc.SelectNode("//m:title")), "media");
    EXPECT_EQ(ChildText(doc.SelectNode("//item"), "m:title"), "media");
    EXPECT_EQ(ChildText(doc.SelectNode("//item"), "title"), "item");
    // Attribute lookups accept a prefix too. "it:order" resolves through the declaration on the
    // root.
    EXPECT_EQ(doc.SelectNode("//item/link").AttributeText("it:order"), "7");
    // A prefix the document does not declare matches nothing.
    EXPECT_FALSE(doc.SelectNode("//channel/itunes:image"));
    EXPECT_EQ(ChildText(channel, "itunes:image"), "");
    EXPECT_FALSE(doc.SelectNode("//item/link").HasAttribute("itunes:order"));
    // Names as written.
    EXPECT_EQ(Names(channel.ChildElements()),
              (std::vector<std::string>{"it:image", "it:title", "title", "item", "x:title"}));
}

TEST(XmlDoc, DefaultNamespaceIsNotTheEmptyOne) {
    // XPath rules: an unprefixed name means no namespace.
    const auto doc = XmlDocument::Parse(R"(<r><a>plain</a><a xmlns="urn:d">defaulted</a></r>)");
    // The second a lies in urn:d through its default namespace, so //a counts only 1 and ChildText
    // picks the plain one.
    EXPECT_EQ(doc.SelectNodes("//a").size(), 1u);
    EXPECT_EQ(ChildText(doc.Root(), "a"), "plain");
}

TEST(XmlDoc, ParseErrorCarriesTheReason) {
    // Each input fails for its own reason: an unclosed element, empty input, text that is not
    // markup, element bytes that do not decode, and a repeated attribute.
    for (const char* text : {"<r><a></r>", "", "not xml", "<r>\xff\xfe</r>", "<r a='1' a='2'/>"}) {
        try {
            XmlDocument::Parse(text);
            ADD_FAILURE() << "parsed: " << text;
        } catch (const EXmlError& e) {
            const std::string reason = e.what();
            EXPECT_FALSE(reason.empty());
            // The reason is libxml2's message with its trailing newline removed.
            EXPECT_NE(reason.back(), '\n');
        }
    }
    try {
        // A mismatched end tag must surface libxml2's own wording, so the reason is the parser's
        // message, not a generic one.
        XmlDocument::Parse("<rss><channel></rss>");
    } catch (const EXmlError& e) {
        EXPECT_NE(std::string(e.what()).find("mismatch"), std::string::npos) << e.what();
    }
}

TEST(XmlDoc, EncodingsDecodeToUtf8) {
    struct Case {
        std::string bytes;
        const char* text;
    } cases[] = {
        {"<?xml version=\"1.0\" encoding=\"windows-1252\"?><r>\x93\x80\xe9\x94</r>",
         "\xE2\x80\x9C\xE2\x82\xAC\xC3\xA9\xE2\x80\x9D"},
        {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r>\xe9\xfc</r>", "\xC3\xA9\xC3\xBC"},
        {"<?xml version=\"1.0\" encoding=\"ISO-8859-15\"?><r>\xa4</r>", "\xE2\x82\xAC"},
        {"<r>\xC3\xA9</r>", "\xC3\xA9"},
        // UTF-16 little-endian with a byte-order mark: "<r>é</r>".
        {std::string("\xFF\xFE<\0r\0>\0\xE9\0<\0/\0r\0>\0", 18), "\xC3\xA9"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NodeText(XmlDocument::Parse(c.bytes).Root()), c.text) << c.bytes;
}

// Bytes the declared encoding cannot convert: libxml2 reports these without
// its parser context, and would print them to standard error.
TEST(XmlDoc, EncodingErrorsAreCollectedNotPrinted) {
    const std::string cases[] = {
        "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?><r>\x81\x20\xff\xff</r>",
        "<?xml version=\"1.0\" encoding=\"EUC-JP\"?><r>\xff\xfe\x8e</r>",
        "<?xml version=\"1.0\" encoding=\"ISO-2022-JP\"?><r>\x1b$B\xff\xff</r>",
    };
    // Saves libxml2's per-thread structured error handler, so the test can later check that Parse
    // put back whatever it installed.
    const xmlStructuredErrorFunc before = xmlStructuredError;
    for (const auto& bytes : cases) {
        SCOPED_TRACE(bytes);
        // CapturedStderr records anything written to standard error within its scope. The text
        // must stay empty, with the conversion errors turning up in the exception reason instead.
        test::CapturedStderr err;
        std::string reason;
        try {
            XmlDocument::Parse(bytes);
        } catch (const EXmlError& e) {
            reason = e.what();
        }
        EXPECT_EQ(err.Text(), "");
        EXPECT_NE(reason.find("conversion failed"), std::string::npos) << reason;
    }
    // The handler of the thread is put back.
    EXPECT_EQ(xmlStructuredError, before);
    try {
        // After the conversion failures, a plain syntax error still produces its "mismatch"
        // reason, so no collected state leaks into the next parse.
        XmlDocument::Parse("<r><a></r>");
        ADD_FAILURE();
    } catch (const EXmlError& e) {
        EXPECT_NE(std::string(e.what()).find("mismatch"), std::string::npos) << e.what();
    }
}

TEST(XmlDoc, BlanksAndAByteOrderMarkBeforeTheDeclarationAreSkipped) {
    const std::string latin1 = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<r>\xe9</r>";
    const std::string utf8 = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><r>\xC3\xA9</r>";
    // Blank lines, spaces or a UTF-8 byte-order mark before the XML declaration are accepted here,
    // including a UTF-16 input that starts with a line break.
    for (const std::string& bytes : {
             "\n" + latin1,
             " \r\n\t\n" + latin1,
             "\xEF\xBB\xBF\n\n" + utf8,
             "\xEF\xBB\xBF  " + utf8,
             Utf16le("\r\n <?xml version=\"1.0\" encoding=\"UTF-16\"?><r>\xe9</r>"),
         }) {
        try {
            EXPECT_EQ(NodeText(XmlDocument::Parse(bytes).Root()), "\xC3\xA9") << bytes;
        } catch (const EXmlError& e) {
            ADD_FAILURE() << e.what() << ": " << bytes;
        }
    }
    // Otherwise the document must be well formed as before.
    for (const char* bytes : {"\n<?xml version=\"1.0\"?><r><a></r>", "\n\nnot xml",
                              "x\n<?xml version=\"1.0\"?><r/>", "\n<?xml version=\"1.0\"?>"}) {
        EXPECT_THROW(XmlDocument::Parse(bytes), EXmlError) << bytes;
    }
}

// Gives each test a temporary directory, tmp, for writing files.
class XmlDocEntities : public TempDirTest {};

TEST_F(XmlDocEntities, NoExternalEntityOrDtdIsLoaded) {
    const std::string secret = tmp.WriteFile("secret.txt", "TOPSECRET");
    const std::string dtd = tmp.WriteFile("ext.dtd", "<!ENTITY e \"FROMDTD\">");
    // An external entity: never read, so the reference gives nothing.
    const auto a = XmlDocument::Parse("<?xml version=\"1.0\"?>\n<!DOCTYPE r [ <!ENTITY x SYSTEM \"file://" +
                                      secret + "\"> <!ENTITY i \"inner\"> ]>\n<r><t>a&x;b&i;c</t></r>");
    // The result "abinnerc" shows that x expands to nothing while the internal entity i still
    // expands to "inner".
    EXPECT_EQ(ChildText(a.Root(), "t"), "abinnerc");
    // An external DTD: not loaded, so its entity stays unknown.
    const auto b = XmlDocument::Parse("<?xml version=\"1.0\"?>\n<!DOCTYPE r SYSTEM \"file://" + dtd +
                                      "\">\n<r><t>a&e;b</t></r>");
    EXPECT_EQ(ChildText(b.Root(), "t"), "ab");
    // An external parameter entity in the internal subset: not loaded either,
    // so the entity it would declare stays unknown.
    EXPECT_THROW(XmlDocument::Parse("<?xml version=\"1.0\"?>\n<!DOCTYPE r [ <!ENTITY % p SYSTEM \"file://" +
                                    dtd + "\"> %p; ]>\n<r><t>a&e;b</t></r>"),
                 EXmlError);
    // Nor through an attribute.
    const auto d =
        XmlDocument::Parse("<?xml version=\"1.0\"?>\n<!DOCTYPE r [ <!ENTITY i \"in\"> ]><r u=\"a&i;b\"/>");
    // Internal entities still expand inside attribute values.
    EXPECT_EQ(d.Root().AttributeText("u"), "ainb");
}

TEST(XmlDoc, EntityExpansionStaysBounded) {
    // l0 is three characters and each later entity holds ten references to the one before, so l9
    // would expand to 3 × 10^9 characters. Parse must refuse this with EXmlError.
    std::string doc = "<?xml version=\"1.0\"?>\n<!DOCTYPE r [\n<!ENTITY l0 \"lol\">\n";
    for (int i = 1; i <= 9; ++i) {
        doc += "<!ENTITY l" + std::to_string(i) + " \"";
        for (int k = 0; k < 10; ++k)
            doc += "&l" + std::to_string(i - 1) + ";";
        doc += "\">\n";
    }
    doc += "]>\n<r>&l9;</r>";
    EXPECT_THROW(XmlDocument::Parse(doc), EXmlError);
}

// libxml2 bounds nested expansion while it parses, but references to one flat
// entity repeated in the text are only expanded when the text is read.
TEST(XmlDoc, RepeatedEntityReferencesExpandWithinABudget) {
    // A thousand references to a 100000-character entity would give 10^8 characters in the
    // attribute and as many again in t. The sum of what is read must stay within
    // kXmlEntityTextBudget.
    const std::string big(100000, 'x');
    std::string refs;
    for (int i = 0; i < 1000; ++i)
        refs += "&big;";
    const auto doc = XmlDocument::Parse("<?xml version=\"1.0\"?>\n<!DOCTYPE r [ <!ENTITY big \"" + big +
                                        "\"> <!ENTITY s \"in\"> ]>\n<r a=\"" + refs + "\"><t>" + refs +
                                        "</t><u>a&s;b</u></r>");
    const std::size_t text = NodeText(doc.SelectNode("//t")).size();
    const std::size_t attribute = doc.Root().AttributeText("a").size();
    EXPECT_LE(text + attribute, kXmlEntityTextBudget);
    // Plain text, and what remains of the budget, still read as usual.
    EXPECT_EQ(ChildText(doc.Root(), "u"), "ab");
    // In a small document the budget is never reached, so s expands both in the text and in the
    // attribute.
    const auto small = XmlDocument::Parse("<?xml version=\"1.0\"?>\n<!DOCTYPE r [ <!ENTITY s \"in\"> ]>"
                                          "<r a=\"&s;&s;\"><u>a&s;b</u></r>");
    EXPECT_EQ(ChildText(small.Root(), "u"), "ainb");
    EXPECT_EQ(small.Root().AttributeText("a"), "inin");
}

TEST(XmlDoc, HtmlPages) {
    // The HTML parser repairs the markup: the unquoted attribute, the void br and img, and the
    // unclosed p, where the second p closes the first to give two p elements.
    const auto doc = XmlDocument::ParseHtml("<html><head><title>T &amp; more</title></head>"
                                            "<body><p class=x>one<br>two<p>three<img src='a.png'></body>");
    EXPECT_EQ(NodeText(doc.SelectNode("//title")), "T & more");
    EXPECT_EQ(doc.SelectNodes("//p").size(), 2u);
    EXPECT_EQ(doc.SelectNode("//p").AttributeText("class"), "x");
    EXPECT_EQ(doc.SelectNode("//img").AttributeText("src"), "a.png");
    // ParseHtml takes an explicit encoding for bytes that carry no declaration, and converts them
    // to UTF-8.
    const auto latin = XmlDocument::ParseHtml("<html><body><p>\xe9</p></body></html>", "ISO-8859-1");
    EXPECT_EQ(NodeText(latin.SelectNode("//p")), "\xC3\xA9");
}

TEST(XmlDoc, DocumentsMove) {
    auto a = XmlDocument::Parse("<r xmlns:p='urn:p'><p:x>1</p:x></r>");
    // The moved-to document still resolves p. Move-assigning a new document then rebinds p to that
    // document's declaration, urn:q, so //p:x finds the new element.
    XmlDocument b = std::move(a);
    EXPECT_EQ(NodeText(b.SelectNode("//p:x")), "1");
    b = XmlDocument::Parse("<s><p:x xmlns:p='urn:q'>2</p:x></s>");
    EXPECT_EQ(NodeText(b.SelectNode("//p:x")), "2");
}

TEST(XmlDoc, DescendantPathsSelectWhatXPathSelects) {
    // "//a/b" has a walk of its own; "(//a/b)" goes through libxml2's XPath.
    const auto doc = XmlDocument::Parse(R"(<!DOCTYPE rss [ <!ENTITY e "<item>in entity</item>"> ]>
<rss xmlns:p="urn:p"><channel><item>1</item><image/><item>2<item>nested</item></item>
<p:item>ns</p:item><item xmlns="urn:d">default</item><x><channel><item>deep</item></channel></x>
<item><title>t</title></item>&e;</channel><channel><image/></channel><item>outside</item></rss>)");
    // Each path runs twice, once as written and once in parentheses, and both runs must return the
    // same nodes in the same order. The fixture covers nesting, a prefixed item, a
    // default-namespace item, a channel deep inside x, an item coming from an entity, and the
    // undeclared prefix q.
    for (const char* path :
         {"//item", "//channel/item", "//channel/image", "//rss/channel/item", "//item/item", "//p:item",
          "//channel/p:item", "//q:item", "//item/title", "//rss", "//none"}) {
        const auto walked = doc.SelectNodes(path);
        const auto reference = doc.SelectNodes(std::string("(") + path + ")");
        EXPECT_EQ(walked, reference) << path;
        EXPECT_EQ(doc.SelectNode(path), reference.empty() ? XmlNode() : reference.front()) << path;
        // Absolute whatever the context.
        EXPECT_EQ(SelectNodes(doc.SelectNode("//title"), path), reference) << path;
    }
    // The count is pinned separately, so two evaluations that both returned nothing would not
    // pass.
    EXPECT_EQ(doc.SelectNodes("//item").size(), 6u);
}
