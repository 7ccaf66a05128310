// Reading a document's content without a tree, whole and in pieces: what it
// reads agrees with the tree, and it refuses what the parse refuses.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/utf_text.h"
#include "core/xml_content.h"
#include "core/xml_doc.h"
#include "tests/support/captured_stderr.h"
#include "tests/support/utf16_text.h"

using namespace lumen;
using lumen::test::Utf16le;

namespace {
// Writes what a content reader is told, with the attributes a feed reads.
class ContentLog final : public XmlContentReader {
public:
    std::string log;
    int throwAtElement = -1;

    void StartElement(const XmlStartTag& tag) override {
        if (throwAtElement-- == 0)
            throw std::runtime_error("reader stops");
        log += "<";
        log += tag.InNoNamespace() ? "" : "{ns}";
        log += tag.LocalName();
        for (const char* name : {"url", "length", "a"})
            if (auto value = tag.Attribute(name))
                log += std::string(" ") + name + "=[" + *value + "]";
        log += ">";
    }
    void EndElement() override { log += "</>"; }
    bool WantsText() const override { return true; }
    void Text(std::string_view text) override { log += text; }
};

std::string StreamLog(const std::string& bytes) {
    ContentLog reader;
    ReadXmlContent(bytes, reader);
    return reader.log;
}

// The same read, the document pushed in pieces of the given size.
std::string PushLog(const std::string& bytes, std::size_t piece) {
    ContentLog reader;
    XmlContentPush push(reader);
    for (std::size_t at = 0; at < bytes.size(); at += piece)
        push.Push(std::string_view(bytes).substr(at, piece));
    push.Finish();
    return reader.log;
}

constexpr std::size_t kPieceSizes[] = {1, 2, 3, 7, 64, 4096};

std::string TreeLog(const std::string& bytes) {
    const auto doc = XmlDocument::Parse(bytes);
    ContentLog reader;
    ReadXmlContent(doc.DocumentNode(), reader);
    return reader.log;
}
} // namespace

// Reading without a tree tells what a walk of the parsed tree tells.
TEST(XmlContent, ContentReadWithoutATreeMatchesTheTree) {
    const struct {
        std::string bytes;
        std::string log;
    } cases[] = {
        {"<rss xmlns:itunes='urn:i'>\n<channel><title> T &amp; <![CDATA[<b>]]></title><!-- no --><?pi no?>"
         "<itunes:title>i</itunes:title><item><enclosure url='http://h/a?x=1&amp;y=2' length='1,2'/></item>"
         "</channel></rss>",
         "<rss>\n<channel><title> T & <b></>"
         "<{ns}title>i</><item><enclosure url=[http://h/a?x=1&y=2] length=[1,2]></></></></>"},
        {"<?xml version='1.0'?>\n<!DOCTYPE r [ <!ENTITY i 'in<b>side</b>'> <!ENTITY s 'S'> "
         "<!ENTITY x SYSTEM 'file:///nonexistent'> <!ATTLIST e url CDATA 'http://d/def.mp3'> ]>\n"
         "<r><e/><e url='a&s;b&#38;c&#169;'/><t>a&i;b&x;c&#169;&s;</t></r>",
         "<r><e url=[http://d/def.mp3]></><e url=[aSb&c\xC2\xA9]></><t>ainsidebc\xC2\xA9S</></>"},
        {"<r xmlns='urn:d'><a xmlns=''>plain</a><x:item>undeclared</x:item></r>",
         "<{ns}r><a>plain</><{ns}item>undeclared</></>"},
        {"<!DOCTYPE r [ <!ENTITY e '<item>in entity</item>'> ]><r>&e;&e;</r>", "<r>in entityin entity</>"},
        {"\n <?xml version='1.0' encoding='ISO-8859-1'?><r a='\xe9'>\xe9</r>", "<r a=[\xC3\xA9]>\xC3\xA9</>"},
        // An entity first met in an attribute nobody reads still gives its
        // text wherever it is met later, nested ones included.
        {"<!DOCTYPE r [ <!ENTITY e 'Entity text'> ]><r foo='&e;'><t>&e;</t></r>", "<r><t>Entity text</></>"},
        {"<!DOCTYPE r [ <!ENTITY n 'N'> <!ENTITY o '&lt;&n;&amp;'> ]><r><e x='&o;'/><t>&o;|&n;</t></r>",
         "<r><e></><t><N&|N</></>"},
        {"<!DOCTYPE r [ <!ENTITY n 'N'> <!ENTITY o 'O&n;'> ]><r><e x='&n;'/><t>&o;</t><e a='&o;'/></r>",
         "<r><e></><t>ON</><e a=[ON]></></>"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(StreamLog(c.bytes), c.log) << c.bytes;
        EXPECT_EQ(TreeLog(c.bytes), c.log) << c.bytes;
        // A document that arrives in pieces reads the same, wherever they end.
        for (const std::size_t piece : kPieceSizes)
            EXPECT_EQ(PushLog(c.bytes, piece), c.log) << piece << ": " << c.bytes;
    }
}

TEST(XmlContent, ContentReadFailsAsTheParseFails) {
    const auto reasonOf = [](const std::function<void()>& read) {
        try {
            read();
        } catch (const EXmlError& e) {
            return std::string(e.what());
        }
        return std::string();
    };
    for (const std::string text :
         {"<r><a></r>", "not xml", "<r>\xff\xfe</r>", "<r a='1' a='2'/>", "<r>&u;</r>", "<r/>x"}) {
        const std::string parseReason = reasonOf([&] { XmlDocument::Parse(text); });
        EXPECT_FALSE(parseReason.empty()) << text;
        EXPECT_EQ(reasonOf([&] { StreamLog(text); }), parseReason) << text;
    }
    // Documents that end early, also when they arrive in pieces.
    for (const std::string text : {"", " ", "\n\n", "\xEF\xBB\xBF", "<?xml version='1.0'?>", "<r>",
                                   "<r>\n<a x='1'>text", "<r><b/>\n<c>x", "not xml"}) {
        const std::string parseReason = reasonOf([&] { XmlDocument::Parse(text); });
        EXPECT_FALSE(parseReason.empty()) << text;
        EXPECT_EQ(reasonOf([&] { StreamLog(text); }), parseReason) << text;
        for (const std::size_t piece : kPieceSizes)
            EXPECT_EQ(reasonOf([&] { PushLog(text, piece); }), parseReason) << piece << ": " << text;
    }
    // A reader's own failure ends the read and comes out as it is.
    ContentLog reader;
    reader.throwAtElement = 1;
    EXPECT_THROW(ReadXmlContent(std::string("<r><a/><b/></r>"), reader), std::runtime_error);
    EXPECT_EQ(reader.log, "<r>");
}

// The start of a document decides its encoding and the blanks passed over;
// it may arrive a byte at a time.
TEST(XmlContent, ContentReadInPiecesKeepsEncodingsAndSkipsBlanks) {
    const std::string latin1 = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<r>\xe9</r>";
    const std::string utf8 = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><r>\xC3\xA9</r>";
    for (const std::string& bytes : {
             latin1,
             "\n" + latin1,
             " \r\n\t\n" + latin1,
             "\xEF\xBB\xBF\n\n" + utf8,
             "\xEF\xBB\xBF" + utf8,
             std::string("<?xml version=\"1.0\" encoding=\"windows-1252\"?><r>\x93\xe9\x94</r>"),
             Utf16le("<r>\xe9</r>"),
             Utf16le("\r\n <?xml version=\"1.0\" encoding=\"UTF-16\"?><r>\xe9</r>"),
         }) {
        const std::string expected = StreamLog(bytes);
        EXPECT_NE(expected.find("\xC3\xA9"), std::string::npos) << bytes;
        for (const std::size_t piece : kPieceSizes)
            EXPECT_EQ(PushLog(bytes, piece), expected) << piece << ": " << bytes;
    }
    // Bytes the declared encoding cannot convert fail the read, and nothing is printed.
    test::CapturedStderr err;
    for (const std::size_t piece : kPieceSizes)
        EXPECT_THROW(PushLog("<?xml version=\"1.0\" encoding=\"Shift_JIS\"?><r>\x81\x20\xff\xff</r>", piece),
                     EXmlError);
    EXPECT_EQ(err.Text(), "");
}

TEST(XmlContent, ContentReadExpandsEntitiesWithinTheBudget) {
    const std::string big(100000, 'x');
    std::string refs;
    for (int i = 0; i < 1000; ++i)
        refs += "&big;";
    const std::string log =
        StreamLog("<?xml version=\"1.0\"?>\n<!DOCTYPE r [ <!ENTITY big \"" + big +
                  "\"> <!ENTITY s \"in\"> ]>\n<r a=\"" + refs + "\"><t>" + refs + "</t><u>a&s;b</u></r>");
    EXPECT_LE(log.size(), kXmlEntityTextBudget + 100);
    EXPECT_NE(log.find("<u>ab</>"), std::string::npos); // the budget is spent
}

// ---- The streamed reader against the tree

namespace {
// What a read tells: its log, or "refused" when the document is refused.
std::string Outcome(const std::function<std::string()>& read) {
    try {
        return read();
    } catch (const EXmlError&) {
        return "refused";
    }
}

// The outcomes of a document read whole and in pieces of 1, 7 and 1024
// bytes, by the road each was read on.
std::vector<std::pair<std::string, std::string>> StreamedOutcomes(const std::string& bytes) {
    std::vector<std::pair<std::string, std::string>> out;
    out.emplace_back("whole", Outcome([&] { return StreamLog(bytes); }));
    for (const std::size_t piece : {1, 7, 1024})
        out.emplace_back(std::to_string(piece) + "-byte pieces",
                         Outcome([&] { return PushLog(bytes, piece); }));
    return out;
}

// Bytes as C escapes, for failure messages.
std::string Escaped(std::string_view bytes) {
    std::string out;
    for (const char c : bytes) {
        const auto u = static_cast<unsigned char>(c);
        if (u >= 32 && u < 127) {
            out += c;
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", u);
            out += hex;
        }
    }
    return out;
}
} // namespace

// The document with a comment longer than XmlContentPush holds after its
// first tag (or declaration): what follows is read while it arrives. A
// comment is no content, so the document reads as before.
std::string WithLongComment(const std::string& bytes) {
    const std::size_t at = bytes.find('>') + 1;
    return bytes.substr(0, at) + "<!--" + std::string(kXmlPushHeldBytes + 1000, 'c') + "-->" +
           bytes.substr(at);
}

// A document read as it arrives gives what the tree gives (the reading
// earlier versions did), or is refused as the tree refuses it, however the
// pieces fall; also when it is long enough to be read while it arrives.
TEST(XmlContent, StreamedReadAgreesWithTheTree) {
    const std::string longText(5000, 'x');
    const struct {
        std::string bytes;
        std::string tree;
    } cases[] = {
        // Line ends in CDATA read as in text (a GUID or a channel title keeps its identity).
        {"<rss><title><![CDATA[My\r\nShow]]></title><guid><![CDATA[a\rb\r\n]]></guid></rss>",
         "<rss><title>My\nShow</><guid>a\nb\n</></>"},
        {"<r><![CDATA[" + longText + "\r\n" + longText + "\r]]></r>",
         "<r>" + longText + "\n" + longText + "\n</>"},
        // NULs after the root end the document, whatever follows them.
        {std::string("<rss><title>a</title></rss>\0\0\0", 30), "<rss><title>a</></>"},
        {std::string("<rss/>\r\n<!-- c -->\0 x <", 24), "<rss></>"},
        // Overlong forms and surrogates in CDATA are refused as in text.
        {"<rss><title><![CDATA[My\xC0\xAFShow]]></title></rss>", "refused"},
        {"<r><![CDATA[\xE0\x80\xAF]]></r>", "refused"},
        {"<r><![CDATA[\xED\xA0\x80]]></r>", "refused"},
        // An encoding name only iconv knows.
        {"<?xml version=\"1.0\" encoding=\"U-T-F-8\"?><rss><title>caf\xC3\xA9</title></rss>",
         "<rss><title>caf\xC3\xA9</></>"},
        // Bytes the declared encoding cannot convert end the document there.
        {"<?xml version=\"1.0\" encoding=\"Shift_JIS\"?><r>a</r>\n\xff\xff<", "<r>a</>"},
        {"<?xml version=\"1.0\" encoding=\"Shift_JIS\"?><r>a\xff\xff</r>", "refused"},
    };
    for (const auto& c : cases) {
        for (const std::string& bytes : {c.bytes, WithLongComment(c.bytes)}) {
            SCOPED_TRACE(Escaped(bytes.substr(0, 200)));
            EXPECT_EQ(Outcome([&] { return TreeLog(bytes); }), c.tree);
            for (const auto& [road, outcome] : StreamedOutcomes(bytes))
                EXPECT_EQ(outcome, c.tree) << road;
        }
    }
    const std::string utf16 = Utf16le("<r>\xe9</r>") + std::string("\0\0", 2);
    EXPECT_EQ(Outcome([&] { return TreeLog(utf16); }), "<r>\xC3\xA9</>");
    for (const auto& [road, outcome] : StreamedOutcomes(utf16))
        EXPECT_EQ(outcome, "<r>\xC3\xA9</>") << road;
}

namespace {
// What a read tells, or its reason when the document is refused.
std::string OutcomeAndReason(const std::function<std::string()>& read) {
    try {
        return read();
    } catch (const EXmlError& e) {
        return std::string("refused: ") + e.what();
    }
}

// count bytes of blanks of every kind, line ends of both forms among them.
std::string Blanks(std::size_t count) {
    static constexpr std::string_view kBlanks = " \t\r\n \n  \r\n\t\r";
    std::string out;
    out.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
        out += kBlanks[i % kBlanks.size()];
    return out;
}
} // namespace

// Blanks before a declaration are passed over as the tree passes them over,
// and blanks before anything else are read as the tree reads them (its
// reasons count their lines), however long the run, wherever the pieces end
// and whichever road the reader takes: runs that cross what it holds, runs
// that are all there is, after a byte-order mark, in UTF-16.
TEST(XmlContent, LeadingBlanksReadAsTheTreeReadsThem) {
    const std::string declaration = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n";
    const std::string feed = "<rss><channel><title>caf\xe9</title></channel></rss>";
    const std::string mismatch = "<rss>\n<channel>\n<title>\n</rss>";
    const std::string rests[] = {
        declaration + feed,
        declaration + mismatch,
        declaration + "<rss>\n<a>",
        "<rss><channel><title>T</title></channel></rss>",
        mismatch,
        "<rss>\n<a>text",
        feed,
        "<?xml-stylesheet href='s.xsl'?><rss/>",
        "<?xmlx?><rss/>",
        "<?xml",
        "",
        "x",
    };
    const std::size_t runs[] = {1, 6, kXmlPushHeldBytes - 3, 2 * kXmlPushHeldBytes + 5};
    for (const std::size_t run : runs) {
        for (const std::string& rest : rests) {
            for (const std::string& bytes :
                 {Blanks(run) + rest, "\xEF\xBB\xBF" + Blanks(run) + rest,
                  WithLongComment(Blanks(run) + rest), "\xFF\xFE" + EncodeUtf16(Blanks(run) + rest, true)}) {
                SCOPED_TRACE(Escaped(bytes.substr(bytes.size() - std::min<std::size_t>(bytes.size(), 120))));
                SCOPED_TRACE(run);
                const std::string tree = OutcomeAndReason([&] { return TreeLog(bytes); });
                EXPECT_EQ(OutcomeAndReason([&] { return StreamLog(bytes); }), tree);
                for (const std::size_t piece : {std::size_t{7}, std::size_t{1024}, std::size_t{16384}})
                    if (piece > 7 || run < 100)
                        EXPECT_EQ(OutcomeAndReason([&] { return PushLog(bytes, piece); }), tree) << piece;
            }
        }
    }
    // What the tree makes of some of them.
    EXPECT_EQ(TreeLog(Blanks(kXmlPushHeldBytes + 2) + declaration + feed),
              "<rss><channel><title>caf\xC3\xA9</></></>");
    EXPECT_EQ(OutcomeAndReason([&] { return TreeLog(Blanks(30) + mismatch); }),
              "refused: Opening and ending tag mismatch: title line 11 and rss");
}

// A CDATA section right after a start tag (where feeds put their notes) reads
// as the tree reads it: its text with line ends as LF, refused where the tree
// refuses it, and the lines of what follows counted alike, on every road a
// document is read by and in the encodings feeds use.
TEST(XmlContent, CDataAfterAStartTagReadsAsTheTreeReadsIt) {
    const std::string contents[] = {
        "",
        "]",
        "]]",
        "]]]",
        "a]]b]>",
        "x\r\ny\nz\r",
        "\r\n\r\n\r",
        "\r",
        "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xA7 \xEF\xBF\xBD\t",
        "<p>a &amp; b</p>",
        "\xC0\xAF",
        "\xED\xA0\x80",
        "\xEF\xBF\xBE",
        "\xF4\x90\x80\x80",
        "\xE9",
        std::string(1, '\0'),
        "\x01",
        std::string(9000, 'x') + "\r\n" + std::string(9000, 'y'),
        Blanks(5000) + "\xC3\xA9",
    };
    for (const std::string& content : contents) {
        const std::string section = "<a><![CDATA[" + content + "]]></a>";
        for (const std::string& text : {
                 "<r>\n" + section + "<b/></r>",
                 "<r>\n" + section + "\n<b>\n</r>",
                 "<r>" + section + section + "<c>\r\n</r>",
                 "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r>" + section + "\n<b>\n</r>",
             }) {
            // Short and read once complete, or long and read while it arrives.
            for (const std::string& plain : {text, WithLongComment(text)}) {
                for (const std::string& form : {plain, "\xFF\xFE" + EncodeUtf16(plain, true)}) {
                    SCOPED_TRACE(Escaped(form.substr(0, 160)));
                    const std::string tree = OutcomeAndReason([&] { return TreeLog(form); });
                    EXPECT_EQ(OutcomeAndReason([&] { return StreamLog(form); }), tree);
                    for (const std::size_t piece : {std::size_t{7}, std::size_t{1024}})
                        if (piece > 7 || form.size() < kXmlPushHeldBytes)
                            EXPECT_EQ(OutcomeAndReason([&] { return PushLog(form, piece); }), tree) << piece;
                }
            }
        }
    }
    EXPECT_EQ(OutcomeAndReason([&] { return TreeLog("<r><a><![CDATA[x\r\ny\rz]]></a>\n<b>\n</r>"); }),
              "refused: Opening and ending tag mismatch: b line 3 and r");
}

// However many blanks a document begins with, a reader that takes it in a
// transfer's pieces holds at most kXmlPushHeldBytes and looks at each byte
// about once: 8 MiB of blanks cost as much as 8 MiB of anything.
TEST(XmlContent, APushedDocumentHoldsBoundedBytesWhateverItBeginsWith) {
    const std::string feed = "<rss><channel><title>T</title></channel></rss>";
    const std::string body = Blanks(8u << 20);
    for (const std::string& rest : {"<?xml version=\"1.0\"?>" + feed, feed}) {
        ContentLog reader;
        XmlContentPush push(reader);
        constexpr std::size_t kPiece = 16u << 10;
        for (std::size_t at = 0; at < body.size(); at += kPiece)
            ASSERT_TRUE(push.Push(std::string_view(body).substr(at, kPiece)));
        push.Push(rest);
        push.Finish();
        EXPECT_EQ(reader.log, "<rss><channel><title>T</></></>");
        const XmlContentPush::Costs costs = push.CostsSoFar();
        EXPECT_LE(costs.mostHeld, kXmlPushHeldBytes);
        EXPECT_LE(costs.startScanned, body.size() + kXmlPushHeldBytes);
    }
}

// A long document is read while it arrives: a reader's failure ends the read
// and comes out of Finish, and a read given up before its end (the transfer
// failed) stops without waiting for the rest.
TEST(XmlContent, ALongStreamedReadStopsOnTheReadersFailureOrWhenGivenUp) {
    std::string bytes = "<r>";
    while (bytes.size() < 4 * kXmlPushHeldBytes)
        bytes += "<a>text</a>";
    bytes += "</r>";
    ContentLog failing;
    failing.throwAtElement = 5000;
    {
        XmlContentPush push(failing);
        bool failed = false;
        for (std::size_t at = 0; at < bytes.size(); at += 1000)
            failed = !push.Push(std::string_view(bytes).substr(at, 1000)) || failed;
        EXPECT_TRUE(failed);
        EXPECT_THROW(push.Finish(), std::runtime_error);
    }
    EXPECT_EQ(failing.log.rfind("<r><a>text</>", 0), 0u);
    EXPECT_EQ(failing.log.size(), 3 + 4999 * 10u);

    // Given up halfway: the object goes without the rest, and the reader
    // never saw the document end.
    ContentLog reader;
    {
        XmlContentPush push(reader);
        EXPECT_TRUE(push.Push(std::string_view(bytes).substr(0, 2 * kXmlPushHeldBytes)));
    }
    EXPECT_LT(reader.log.size(), 2 * kXmlPushHeldBytes);
    const std::string rootEnd = "</></>";
    EXPECT_FALSE(reader.log.size() >= rootEnd.size() &&
                 reader.log.compare(reader.log.size() - rootEnd.size(), rootEnd.size(), rootEnd) == 0);
}

namespace {
// Feed documents for the comparison of the streamed reader with the tree:
// texts, CDATA sections, attribute values and the end of a small feed filled
// from pieces (line ends, NULs, bad UTF-8, references, comments, markup),
// under declarations of several encodings (iconv-only names and unknown ones
// included), with or without a byte-order mark, blanks before the
// declaration, a DTD subset, UTF-16 in both byte orders, long texts that
// cross the parser's reads, and now and then a byte changed at random.
class FeedDocuments {
public:
    explicit FeedDocuments(unsigned seed) : m_random(seed) {}

    std::string Next() {
        static const std::vector<std::string> encodings = {
            "",       "UTF-8",  "utf-8",    "U-T-F-8",  "UTF8",      "ISO-8859-1", "iso-8859-1",
            "latin1", "UTF-16", "UTF-16LE", "US-ASCII", "Shift_JIS", "x-unknown",  "windows-1252"};
        const std::string& encoding = Pick(encodings);
        std::string declaration;
        if (Chance(5))
            declaration = encoding.empty() ? "<?xml version='1.0'?>"
                                           : "<?xml version=\"1.0\" encoding=\"" + encoding + "\"?>";
        if (!declaration.empty() && Chance(3))
            declaration += Pick({"\n", "\r\n", "\r"});
        const std::string subset = Chance(3) ? "<!DOCTYPE rss [<!ENTITY e 'E\r\nx&#13;'>]>" : "";
        std::string doc = declaration + subset + "<rss version='2.0' xmlns:itunes='urn:i'><channel><title>" +
                          Fill(kText) + "</title><item><title><![CDATA[My" + Fill(kCData) +
                          "Show]]></title><guid>" + Fill(kText) + "</guid><enclosure url='http://h/" +
                          Fill(kAttribute) + "' length='1" + Fill(kAttribute) + "'/><description>" +
                          Fill(kText) + "<![CDATA[" + Fill(kCData) + "]]>" + Fill(kText) +
                          "</description><itunes:title>" + Fill(kText) +
                          "</itunes:title></item></channel></rss>" + Pick(kEnds);
        if (Chance(6))
            doc = Pick({"\n", " \r\n", "\t"}) + doc;
        switch (m_random() % 10) {
        case 0:
            doc = "\xEF\xBB\xBF" + doc;
            break;
        case 1:
            doc = "\xFF\xFE" + EncodeUtf16(doc, true);
            break;
        case 2:
            doc = "\xFE\xFF" + EncodeUtf16(doc, false);
            break;
        case 3:
            doc = EncodeUtf16(doc, true);
            break;
        case 4:
            doc = EncodeUtf16(doc, false);
            break;
        default:
            break;
        }
        if (Chance(15))
            doc[m_random() % doc.size()] = static_cast<char>(m_random());
        return doc;
    }

private:
    using Pieces = std::vector<std::string>;
    static inline const Pieces kCommon = {"\r",      "\n",       "\r\n",         "\r\r\n",
                                          "\n\r",    " ",        "\t",           "x",
                                          "My Show", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x8E\xA7"};
    static inline const Pieces kRisky = {"\xE9",         "\x93",         std::string(1, '\0'), "\xC0\xAF",
                                         "\xE0\x80\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80",   "\xFF",
                                         "\xC3",         "\x80",         "\xEF\xBF\xBE",       "\x01",
                                         "\xC2\x85",     "\xE2\x80\xA8"};
    static inline const Pieces kText = {"&amp;",          "&lt;",     "&#13;",    "&#xD;",
                                        "&#10;",          "&#x85;",   "&e;",      "<![CDATA[a\r\nb]]>",
                                        "<!-- c\r\n -->", "<?pi x?>", "<b>i</b>", "&#xC0;"};
    static inline const Pieces kCData = {"]]", "]", ">", "<![CDATA[", "&amp;", "<x>", "\r]]><![CDATA[\n"};
    static inline const Pieces kAttribute = {"&amp;", "&#13;", "&#10;", "&#xD;\n", "&e;", "\"", "<", "&#9;"};
    static inline const Pieces kEnds = {"",
                                        "",
                                        "\n",
                                        "\r\n",
                                        std::string(1, '\0'),
                                        std::string("\0\0\0", 3),
                                        std::string("\n\0garbage<", 10),
                                        std::string("\0\xFF\xFE", 3),
                                        "<!-- c -->",
                                        "<?pi x?>",
                                        "x",
                                        "<r/>",
                                        " \t",
                                        std::string("<!-- \0 -->", 10),
                                        "<!--",
                                        "<?",
                                        std::string("\0<r/>", 5),
                                        std::string("\r\0", 2)};

    bool Chance(unsigned oneIn) { return m_random() % oneIn == 0; }
    const std::string& Pick(const Pieces& pieces) { return pieces[m_random() % pieces.size()]; }

    // A few pieces, mostly harmless ones; now and then a long run that
    // crosses the parser's reads of 4,000 bytes.
    std::string Fill(const Pieces& own) {
        std::string out;
        const bool longRun = Chance(12);
        const unsigned count = longRun ? 200 + m_random() % 3000 : m_random() % 4;
        for (unsigned i = 0; i < count; ++i) {
            const unsigned kind = m_random() % 10;
            if (kind < 3)
                out += longRun && !Chance(4) ? "y" : Pick(own);
            else if (kind == 3 && (!longRun || Chance(500)))
                out += Pick(kRisky);
            else
                out += Pick(kCommon);
        }
        return out;
    }

    std::mt19937 m_random;
};
} // namespace

// Mutated feed documents, from a fixed seed: the streamed reader, whole and in
// pieces, gives what the tree gives or refuses what the tree refuses.
TEST(XmlContent, StreamedReadAgreesWithTheTreeOnMutatedFeeds) {
    FeedDocuments documents(20261213);
    int read = 0;
    int refused = 0;
    int disagreements = 0;
    for (int i = 0; i < 300 && disagreements < 5; ++i) {
        const std::string bytes = documents.Next();
        const std::string tree = Outcome([&] { return TreeLog(bytes); });
        ++(tree == "refused" ? refused : read);
        for (const auto& [road, outcome] : StreamedOutcomes(bytes)) {
            if (outcome == tree)
                continue;
            ++disagreements;
            ADD_FAILURE() << "document " << i << " read " << road << ": " << Escaped(outcome.substr(0, 300))
                          << "\ntree: " << Escaped(tree.substr(0, 300))
                          << "\nbytes: " << Escaped(bytes.substr(0, 600));
            break;
        }
    }
    // Both outcomes occur often, so the comparison reaches both.
    EXPECT_GT(read, 20);
    EXPECT_GT(refused, 20);
}
