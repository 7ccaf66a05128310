// The channel list of a Podshow account: the XML-RPC request built, sent and
// its answer read.
#include "engine/import/mashboard.h"

#include "core/http_transfer.h"
#include "core/nw_utils.h"
#include "core/xml_doc.h"
#include "engine/common_helpers.h"

namespace lumen {

namespace {

// Escaping keeps a user name or password holding "<" or "&" from breaking the request's XML.
std::string StringParam(const std::string& value) {
    return "<param><value><string>" + XMLEscape(value) + "</string></value></param>";
}

// The text of an XML-RPC <value>: its type element's text, or its own text
// when it has none (a plain string).
std::string ValueText(XmlNode value) {
    const XmlNode typed = value.FirstChildElement();
    // Example: "<value><string>abc</string></value>" and "<value>abc</value>" both give "abc".
    return NodeText(typed ? typed : value);
}

// The value of the struct member called name; empty when missing.
std::string MemberText(XmlNode structNode, std::string_view name) {
    // The first member with that name wins; a struct lacking "channel_rss" still yields a feed,
    // with an empty address.
    for (const XmlNode& member : structNode.ChildElements("member")) {
        if (ChildText(member, "name") == name)
            return ValueText(member.FirstChildElement("value"));
    }
    return {};
}

} // namespace

std::string BuildMashboardRequest(const std::string& user, const std::string& password) {
    return std::string("<?xml version=\"1.0\"?>\r\n<methodCall><methodName>") + kMashboardMethod +
           "</methodName><params>" + StringParam({}) + StringParam(user) + StringParam(password) +
           "</params></methodCall>";
}

bool ReadMashboardAnswer(std::string_view answer, TNewFeedList& list) {
    // A parse failure becomes TNWException, so callers handle a single exception type for
    // unreadable answers.
    XmlDocument doc = [&] {
        try {
            return XmlDocument::Parse(answer);
        } catch (const EXmlError& e) {
            throw TNWException(std::string("The channel list answer cannot be read: ") + e.what());
        }
    }();
    const XmlNode root = doc.Root();
    if (!root || root.Name() != "methodResponse")
        throw TNWException("The channel list answer is no method response");
    // A fault is a refusal, not an error: false with list unchanged and nothing raised.
    if (root.FirstChildElement("fault"))
        return false;
    const XmlNode value = SelectNode(root, "params/param/value");
    const XmlNode array = value.FirstChildElement();
    if (!array || array.Name() != "array")
        return false;
    const std::vector<XmlNode> elements = SelectNodes(array, "data/value");
    if (elements.empty())
        return false;
    // Feeds reach list only after the loop, so an exception raised while reading them leaves list
    // as it was.
    TNewFeedList found;
    for (const XmlNode& element : elements) {
        const XmlNode structNode = element.FirstChildElement();
        // A value that is not a struct is skipped without comment.
        if (!structNode || structNode.Name() != "struct")
            continue;
        found.emplace_back(MemberText(structNode, "channel_name"), MemberText(structNode, "channel_rss"));
    }
    list.insert(list.end(), found.begin(), found.end());
    // True whenever list is non-empty, including feeds it held before: list holding 2 feeds and an
    // array of 3 values with 1 struct gives 3 feeds and true, even when that struct's members are
    // missing.
    return !list.empty();
}

bool GetMashboardChannels(const std::string& baseUrl, TNewFeedList& list, const std::string& user,
                          const std::string& password, const std::atomic<bool>* stop) {
    // Example: a base ending in "/" loses the slash before kMashboardPath is appended; an empty
    // base fails here, before any network use.
    const std::string url = ServiceAddress(baseUrl, kMashboardPath);
    if (url.empty())
        throw TNWException("No address is set for the channel list service");
    // A fresh client per call, so no session or cookies carry over between calls.
    HttpClient client(GetProductTitle());
    HttpDocumentOptions options;
    options.stop = stop;
    const HttpDocument answer = client.Post(url, BuildMashboardRequest(user, password), "text/xml", options);
    if (!answer.ok)
        throw TNWException("The channel list request failed: " + answer.errorText);
    return ReadMashboardAnswer(answer.body, list);
}

} // namespace lumen
