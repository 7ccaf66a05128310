// TComms, the audiobook site as a feed source: its login, its subscription
// links and their feeds' titles.
#include "engine/import/comms.h"

#include "core/xml_doc.h"
#include "engine/settings_dm.h"

namespace lumen {

namespace {
// Sent as the user agent of every request this object's client makes.
constexpr const char* kUserAgent = "Mozilla/3.0 (compatible; Indy Library)";
} // namespace

// ServiceAddress with an empty path only drops trailing slashes, so a base ending in "//" loses
// both, and an empty base stays empty so that Login and GetFeeds return false before any request.
TComms::TComms(std::string baseUrl, const std::atomic<bool>* stop)
    : m_base(ServiceAddress(baseUrl, {})), m_stop(stop), m_webber(kUserAgent) {
    m_webber.AddHeader("Accept: text/html, */*");
}

// Each request gets the stop flag and a redirect hook into WebberRedirect; the hook captures this,
// so the options must not outlive the object.
HttpDocumentOptions TComms::Options() {
    HttpDocumentOptions options;
    options.stop = m_stop;
    options.redirect = [this](const std::string& newUrl) { WebberRedirect(newUrl); };
    return options;
}

// The substring may appear anywhere in the new address, and any request's redirect can set
// LoggedIn; only Login clears it.
void TComms::WebberRedirect(const std::string& newUrl) {
    if (newUrl.find("index.php") != std::string::npos)
        LoggedIn = true;
}

bool TComms::Login(const std::string& user, const std::string& password) {
    // Cleared first so that a success seen by an earlier login cannot count for this one.
    LoggedIn = false;
    if (m_base.empty())
        return false;
    const std::string body = BuildFormBody({{"handle", user}, {"password", password}, {"Submit", "Log in"}});
    const HttpDocument answer =
        m_webber.Post(m_base + "/login.php", body, "application/x-www-form-urlencoded", Options());
    // Success needs both a completed transfer and a redirect to "index.php" during this POST.
    return answer.ok && LoggedIn;
}

bool TComms::GetFeeds(TNewFeedList& list) {
    // LoggedIn is not checked here; the subscription page is reached through the cookies the login
    // left in the shared client.
    if (m_base.empty())
        return false;
    const HttpDocument page = m_webber.Get(m_base + "/account/subscriptions.php", Options());
    if (!page.ok)
        return false;
    // All links are gathered before any feed is fetched, so parse errors end the call before the
    // list is touched.
    std::vector<std::string> links;
    try {
        const XmlDocument doc = XmlDocument::ParseHtml(page.body);
        for (const XmlNode& a : doc.SelectNodes("//a"))
            links.push_back(a.AttributeText("href"));
    } catch (const std::exception&) {
        return false;
    }
    // The trailing "/" keeps a host whose name merely begins with the base's host from matching.
    const std::string site = m_base + "/";
    for (const std::string& href : links) {
        // Checked between links: a cancel returns false with the feeds found so far already
        // appended to list.
        if (Stopped())
            return false;
        if (href.compare(0, site.size(), site) != 0 || href.find("bookfeed") == std::string::npos)
            continue;
        try {
            // FetchFeedTitle catches its own failures, so a feed that cannot be read is still
            // listed, with an empty title.
            list.emplace_back(FetchFeedTitle(href), href);
        } catch (const std::exception&) {
            // One bad link costs only itself.
        }
    }
    return true;
}

std::string TComms::FetchFeedTitle(const std::string& url) {
    try {
        const HttpDocument feed = m_webber.Get(url, Options());
        if (!feed.ok)
            return {};
        const XmlDocument doc = XmlDocument::Parse(feed.body);
        return ChildText(doc.SelectNode("//channel"), "title");
    } catch (const std::exception&) {
        return {};
    }
}

// Pointers into the SettingsDM() object, not copies; the caller does not own them.
void TComms::GetSettings(TNWSettingString*& userSetting, TNWSettingString*& passwordSetting) {
    TSettingsDM& dm = SettingsDM();
    userSetting = &dm.PodioBooksUsernameSetting;
    passwordSetting = &dm.PodioBooksPasswordSetting;
}

} // namespace lumen
