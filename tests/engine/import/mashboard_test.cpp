/*
 * Tests GetMashboardChannels, which POSTs an XML-RPC call to the Mashboard path on a base address
 * and appends one feed per channel struct in the answer. The fixture's Answer replaces the
 * server's reply for that path, so each test can feed a crafted methodResponse. Answers that carry
 * no channels give false and leave the list unchanged. Transport and parse failures raise
 * TNWException instead, and the list is still left unchanged.
 */
#include "engine/import/mashboard.h"

#include <gtest/gtest.h>

#include "core/nw_utils.h"
#include "core/xml_doc.h"
#include "engine/common_helpers.h"
#include "tests/support/loopback_http_server.h"

namespace lumen {
namespace {

using Feeds = TNewFeedList;

std::string Response(const std::string& value) {
    return "<?xml version=\"1.0\"?><methodResponse><params><param><value>" + value +
           "</value></param></params></methodResponse>";
}

// One channel struct with an id member that the reader skips; the name and rss values are passed
// raw, so tests can give them with or without a <string> type.
std::string Channel(const std::string& nameValue, const std::string& rssValue) {
    return "<value><struct><member><name>channel_id</name><value><int>7</int></value></member>"
           "<member><name>channel_name</name><value>" +
           nameValue + "</value></member><member><name>channel_rss</name><value>" + rssValue +
           "</value></member></struct></value>";
}

const char* const kFault =
    "<?xml version=\"1.0\"?><methodResponse><fault><value><struct>"
    "<member><name>faultCode</name><value><int>4</int></value></member>"
    "<member><name>faultString</name><value><string>Bad login</string></value></member>"
    "</struct></value></fault></methodResponse>";

class MashboardTest : public ::testing::Test {
protected:
    void Answer(std::string body, int status = 200) {
        server.Handle(kMashboardPath, [body, status](const httplib::Request&, httplib::Response& res) {
            res.status = status;
            res.set_content(body, "text/xml");
        });
    }
    test::LoopbackHttpServer server;
};

TEST_F(MashboardTest, TheRequestHoldsTheMethodAndThreeEscapedStringsInOrder) {
    Answer(Response("<array><data>" + Channel("<string>A</string>", "<string>http://a/</string>") +
                    "</data></array>"));
    Feeds list;
    // The base ends with "/" here, yet the request path must still equal kMashboardPath, so the
    // joining does not double the slash.
    ASSERT_TRUE(GetMashboardChannels(server.BaseUrl() + "/", list, "me&<you", "p&ss<w>rd"));
    const auto seen = server.Requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "POST");
    EXPECT_EQ(seen[0].path, kMashboardPath);
    EXPECT_EQ(seen[0].contentType, "text/xml");
    EXPECT_EQ(seen[0].userAgent, GetProductTitle());
    // Checked on the raw body: the password's "&" and "<" are escaped as entities, not sent as
    // bare markup.
    EXPECT_NE(seen[0].body.find("p&amp;ss&lt;w"), std::string::npos) << seen[0].body;

    const XmlDocument call = XmlDocument::Parse(seen[0].body);
    EXPECT_EQ(call.Root().Name(), "methodCall");
    EXPECT_EQ(ChildText(call.Root(), "methodName"), kMashboardMethod);
    std::vector<std::string> params;
    for (const XmlNode& p : call.SelectNodes("/methodCall/params/param/value/string"))
        params.push_back(NodeText(p));
    // Three string parameters in this order: an empty first one, then the user and the password,
    // each coming back unescaped after parsing.
    EXPECT_EQ(params, (std::vector<std::string>{"", "me&<you", "p&ss<w>rd"}));
}

TEST_F(MashboardTest, EachStructGivesAFeedInAnswerOrderAndTheListIsAppendedTo) {
    const std::string longUrl = "http://example.org/" + std::string(300, 'r');
    // Mixes a typed string value with an untyped one and adds a bare int entry; the int is
    // skipped, and entities in the name are decoded.
    Answer(Response("<array><data>" +
                    Channel("<string>First &amp; best</string>", "<string>http://a/</string>") +
                    Channel("Untyped", longUrl) + "<value><int>3</int></value></data></array>"));
    Feeds list{{"Earlier", "http://earlier/"}};
    ASSERT_TRUE(GetMashboardChannels(server.BaseUrl(), list, "u", "p"));
    EXPECT_EQ(list,
              (Feeds{{"Earlier", "http://earlier/"}, {"First & best", "http://a/"}, {"Untyped", longUrl}}));
}

TEST_F(MashboardTest, AFaultANonArrayOrAnEmptyArrayGivesFalseAndLeavesTheList) {
    // Each answer has no usable channel: a fault, a non-array value, a lone struct, an empty array
    // in two spellings, and params with no value.
    const std::string answers[] = {
        kFault,
        Response("<string>no channels</string>"),
        Response("<struct><member><name>channel_name</name><value>A</value></member></struct>"),
        Response("<array><data></data></array>"),
        Response("<array/>"),
        "<?xml version=\"1.0\"?><methodResponse><params/></methodResponse>",
    };
    for (const std::string& answer : answers) {
        Answer(answer);
        Feeds list{{"Earlier", "http://earlier/"}};
        EXPECT_FALSE(GetMashboardChannels(server.BaseUrl(), list, "u", "p")) << answer;
        EXPECT_EQ(list, (Feeds{{"Earlier", "http://earlier/"}})) << answer;
    }
}

TEST_F(MashboardTest, TransportFailuresAreErrorsThatNeverHoldThePassword) {
    Answer("server trouble", 500);
    Feeds list{{"Earlier", "http://earlier/"}};
    // A 500 status raises instead of returning false. The message names the status but never the
    // password, since the error text may be shown or logged.
    try {
        GetMashboardChannels(server.BaseUrl(), list, "user", "hunter2");
        ADD_FAILURE() << "a 500 must raise";
    } catch (const TNWException& e) {
        EXPECT_NE(std::string(e.what()).find("500"), std::string::npos) << e.what();
        EXPECT_EQ(std::string(e.what()).find("hunter2"), std::string::npos) << e.what();
    }
    EXPECT_EQ(list.size(), 1u);

    // The answer is cut off, so the XML cannot be parsed, and that also raises.
    Answer("<methodResponse><params>");
    EXPECT_THROW(GetMashboardChannels(server.BaseUrl(), list, "u", "p"), TNWException);
    EXPECT_THROW(GetMashboardChannels("", list, "u", "p"), TNWException);
    // The stop flag is already set before the call, so the call raises without completing.
    std::atomic<bool> stop{true};
    EXPECT_THROW(GetMashboardChannels(server.BaseUrl(), list, "u", "p", &stop), TNWException);
    EXPECT_EQ(list.size(), 1u);
}

} // namespace
} // namespace lumen
